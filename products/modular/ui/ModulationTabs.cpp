#include "products/modular/ui/ModulationTabs.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/modular/SourceEditorModels.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace corvid::modular {

namespace {

// Two rounded top corners, square bottom ones: the tab sits on its page.
RoundRect tabShape(const SizeF& size)
{
    return RoundRect::makeRectRadii(Rect{0, 0, size.width, size.height}, {2, 2, 0, 0});
}

// The glow's gradient runs down the tab: each of its pixel rows is one colour. Where the tab
// lies on whole device pixels at a power-of-two scale, the back end gives a gradient the same
// pixels wherever it is drawn, so one column of it is drawn and spread along the rows, and the
// shape is filled from that picture: the same pixels at the cost of a copy, where filling with
// the gradient itself composites every row through the back end's general path.
struct GlowRows
{
    std::shared_ptr<const Image> picture;
    int32_t left = 0, top = 0;
};

std::optional<GlowRows> glowRows(const Canvas& canvas, const Paint& gradient, const SizeF& size)
{
    const Gradient* g = gradient.gradient().get();
    if (!g || g->start().x != g->end().x)
        return std::nullopt;
    const Matrix& total = canvas.getTotalMatrix();
    const float s = total.scaleX;
    int exponent = 0;
    if (total.skewX != 0 || total.skewY != 0 || total.scaleY != s || !(s > 0)
        || std::frexp(s, &exponent) != 0.5f || exponent < -4 || exponent > 5)
        return std::nullopt;
    const float left = total.transX, top = total.transY;
    const float width = s * size.width, height = s * size.height;
    const auto whole = [](float v) { return v == std::floor(v); };
    if (!whole(left) || !whole(top) || !whole(width) || !whole(height) || std::abs(left) >= 1e6f
        || std::abs(top) >= 1e6f || width < 1 || height < 1 || width > 4096 || height > 4096)
        return std::nullopt;
    const int32_t w = int32_t(width), h = int32_t(height);
    auto column = Surface::make(1, h);
    if (!column)
        return std::nullopt;
    Canvas& target = column->canvas();
    target.setMatrix(Matrix::makeTranslate(-left, -top));
    target.concat(total);
    Paint src;
    src.setColor(gradient.color());
    src.setGradient(gradient.gradient());
    src.setBlendMode(BlendMode::Src);
    target.drawPaint(src);
    const uint32_t* colours = column->pixels();
    const int32_t step = column->stride() / 4;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        std::fill_n(pixels.begin() + ptrdiff_t(y) * w, w, colours[ptrdiff_t(y) * step]);
    auto picture = Image::makeFromPixels(w, h, std::move(pixels));
    if (!picture)
        return std::nullopt;
    return GlowRows{std::move(picture), int32_t(left), int32_t(top)};
}

} // namespace

ModulationSourceId ownSourceId(const ModulationSourceInfo& source)
{
    return {ModulationOwner::self, static_cast<uint16_t>(source.getIndex())};
}

std::vector<ModulationSourceId> midiPageSources(const MidiEditorModel& midi)
{
    std::vector<ModulationSourceId> ids{ownSourceId(midi.modWheel.source), ownSourceId(midi.pitchWheel.source)};
    // The first group holds sources 0 to 2, the second starts at 3; the page shows three of each.
    for (size_t row = 0; row < 3; ++row) {
        ids.push_back(ownSourceId(midi.sources[row].source));
        ids.push_back(ownSourceId(midi.sources[3 + row].source));
    }
    return ids;
}

// ---- ModulationAreaButton ----

ModulationAreaButton::ModulationAreaButton(std::shared_ptr<EditorModel> editorModel, const std::wstring& title,
                                           std::vector<ModulationSourceId> tabSources)
    : sources(std::move(tabSources)), model(std::move(editorModel))
{
    if (GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr)
        globals->highlightedSource.onValueChanged.connect(tracker(), [this] { onHighlightedSourceChanged(); });
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));

    label = std::make_shared<Label>();
    label->setText(title);
    label->setMarginLeft(0);
    label->setMarginRight(0);
    label->setHorizontalAlignment(Center);
    label->setVerticalAlignment(Center);
    label->setTextAlignment(Label::Center);
    addChild(label);

    // Pressing with the pointer on the tab, and leaving it while pressed, change the look.
    clickHandler.redrawOnDrag = true;
    clickHandler.redrawOnHover = true;
    clickHandler.attach(tracker());
    // A modulation drag does not keep the pointer from the tabs: its source may be on another page.
    setMetaModeFiltered(false);
    followAnimationClock(*this, [this](int32_t shift) { pulseStart += static_cast<uint32_t>(shift); });
}

ModulationAreaButton::~ModulationAreaButton() { clickHandler.detach(); }

void ModulationAreaButton::setSelected(bool on)
{
    if (selected == on)
        return;
    selected = on;
    redraw();
}

bool ModulationAreaButton::isActive() const
{
    return selected || (clickHandler.isPressed() && clickHandler.isHovered());
}

bool ModulationAreaButton::isHighlighted() const
{
    const GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
    if (!globals)
        return false;
    const ModulationSourceId highlighted = globals->highlightedSource.value;
    return std::any_of(sources.begin(), sources.end(), [&](const ModulationSourceId& id) {
        return id.owner != ModulationOwner::none && id == highlighted;
    });
}

void ModulationAreaButton::onHighlightedSourceChanged()
{
    if (sources.empty())
        return;
    // Every change restarts the pulse at full strength; only a tab whose glow comes or goes
    // repaints.
    pulseStart = animationTimeMillis(*this);
    const bool matches = isHighlighted();
    if (matches || glowing)
        redraw();
    glowing = matches;
}

void ModulationAreaButton::update()
{
    UIComponent::update();
    // An update asked for before the glow ended finds nothing to draw: the end redrew already.
    if (!isActive() && isHighlighted())
        redraw();
}

void ModulationAreaButton::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const bool active = isActive();
    const RoundRect shape = tabShape(size());
    Paint fill;
    fill.setAntiAlias(true);
    fill.setColor(active ? getStyle<styles::MainBackgroundColor>() : getStyle<styles::PanelBackgroundColor>());
    canvas.drawRoundRect(shape, fill);
    if (active || !isHighlighted())
        return;

    const float h = size().height;
    const float level = pulseLevel(static_cast<int32_t>(animationTimeMillis(*this) - pulseStart));
    const float y0 = h - level * h;
    const uint32_t glow = (themePalette().modulation & 0x00FFFFFFu) | 0x80000000u;
    fill.setColor(0xFF000000u);
    fill.setGradient(Gradient::makeLinear(Point{0, y0}, Point{0, y0 + h}, {0x00000000u, glow}));
    if (auto rows = glowRows(canvas, fill, size()))
        fill.setImage(std::move(rows->picture), rows->left, rows->top);
    canvas.drawRoundRect(shape, fill);
    // The glow breathes on: the next tick repaints this tab.
    requestUpdate();
}

// ---- ModulationArea ----

ModulationArea::ModulationArea(std::shared_ptr<EditorModel> editorModel, SizeF tabs)
    : model(std::move(editorModel)), tabSize(tabs)
{
    tabRow = std::make_shared<HListContainer>();
    tabRow->setSpacing(1);
    tabRow->setHorizontalAlignment(Stretch);
    addChild(tabRow);

    // Stretches over what the tabs leave of the row; the colour is the one of this moment.
    filler = std::make_shared<UIComponent>();
    filler->setMargins(0, 0, 0, 0);
    filler->setBackgroundColor(filler->getStyle<styles::PanelBackgroundColor>());
    tabRow->addChild(filler);
}

ModulationArea::~ModulationArea() = default;

void ModulationArea::addTab(const std::wstring& title, const std::shared_ptr<UIComponent>& page,
                            const std::shared_ptr<EditorModel>& tabModel, std::vector<ModulationSourceId> sources)
{
    auto button = std::make_shared<ModulationAreaButton>(tabModel, title, std::move(sources));
    button->setFixedSize(tabSize.width, tabSize.height);
    button->tag = static_cast<int32_t>(buttons.size());
    // The tab, never its title, is what the pointer hits.
    button->setMouseChildren(false);
    button->clickHandler.onClick.connect(tracker(), [this](UIComponent& c, MouseEvent& e) { onTabClicked(c, e); });
    // Tabs go before the filler, which stays last.
    tabRow->insertChild(static_cast<int>(buttons.size()), button);
    buttons.push_back(button);

    page->setMargins(tabSize.height, 0, 0, 0);
    addChild(page);
    pages.push_back(page);

    const bool first = buttons.size() == 1;
    button->setSelected(first);
    page->setVisibility(first ? Visible : Hidden);
}

void ModulationArea::addSingleSourceTab(const std::wstring& title, const std::shared_ptr<UIComponent>& page,
                                        const std::shared_ptr<EditorModel>& tabModel, ModulationSourceId source)
{
    std::vector<ModulationSourceId> sources;
    if (source.owner != ModulationOwner::none)
        sources.push_back(source);
    addTab(title, page, tabModel, std::move(sources));
}

void ModulationArea::selectTab(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= buttons.size())
        return;
    for (size_t j = 0; j < buttons.size(); ++j) {
        const bool on = static_cast<int32_t>(j) == index;
        buttons[j]->setSelected(on);
        pages[j]->setVisibility(on ? Visible : Hidden);
    }
}

int32_t ModulationArea::selectedTab() const
{
    for (size_t j = 0; j < buttons.size(); ++j)
        if (buttons[j]->isSelected())
            return static_cast<int32_t>(j);
    return -1;
}

void ModulationArea::onTabClicked(UIComponent& component, MouseEvent&) { selectTab(component.tag); }

} // namespace corvid::modular
