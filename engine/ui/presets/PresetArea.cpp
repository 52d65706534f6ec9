/*
 * Shows the current preset in a bar and writes in-place edits back to the controller and its
 * metadata. Controller, metadata and favourites signals lead to refreshContent or refreshFavorite,
 * which reread everything rather than patch single values. Commits from the fields go the other
 * way. Layout changes pass through updateFieldLayout, and update() runs on every tick to scroll a
 * description that is too long. Both refreshContent and updateFieldLayout clear scrollStarted_,
 * which makes the next scrolling tick begin a new cycle. TagAutoCompleter supplies hashtag
 * suggestions to the description field.
 */
#include "engine/ui/presets/PresetArea.h"

#include "engine/control/Controller.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/AuthorSetting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <string_view>

namespace corvid {

namespace {

// Right padding of the description's content; also the fade panel's width.
constexpr float descriptionEndRoom = 20;
// The description scroll: the wait before the first cycle after a change, the wait
// (fading in during its first 286 ms) before each further one, and the speed.
constexpr int32_t firstScrollWaitMillis = 2000;
// At 0.035 pixels per millisecond this wait is worth 100 pixels of travel, as long as the hold and
// fade-out at the end of a cycle.
constexpr int32_t nextScrollWaitMillis = 2857;
// That is 35 pixels per second, so an overflow of 350 pixels takes 10 seconds to scroll through.
constexpr double scrollPixelsPerMilli = 0.035;

std::wstring withoutCharacters(std::wstring text, std::wstring_view removed)
{
    std::erase_if(text, [&](wchar_t c) { return removed.find(c) != std::wstring_view::npos; });
    return text;
}

// A name is stored as the current preset's and later proposed as a file name: one line.
std::wstring singleLineName(std::wstring text)
{
    // Characters are deleted without a replacement: "My\nPad" becomes "MyPad".
    std::erase_if(text, [](wchar_t c) { return c < 0x20 || c == 0x7F; });
    return text;
}

// Null when the controller's model is of another type. Callers test for that, and the heart is
// then disabled.
std::shared_ptr<BrowserModel> browserModelOf(Controller& controller)
{
    return std::dynamic_pointer_cast<BrowserModel>(controller.getBrowserModel());
}

} // namespace

TagAutoCompleter::TagAutoCompleter() : tags_(loadTagList()) {}

TagAutoCompleter::TagAutoCompleter(std::vector<TagEntry> tags) : tags_(std::move(tags)) {}

// Looks back from the caret for the nearest "#", gathers matching names and returns each with the
// range from that "#" to the caret. No "#", or a non-tag character between it and the caret, gives
// no suggestions.
std::vector<AutoCompleter::Suggestion> TagAutoCompleter::complete(const std::wstring& text, int32_t caret)
{
    // At caret 0 nothing precedes the caret, and cursor - 1 below would wrap around.
    if (caret <= 0)
        return {};
    const size_t cursor = std::min(size_t(caret), text.size());
    // For "a #pad" with the caret at 6 the search starts at index 5 and finds 2, which makes the
    // prefix "pad".
    const size_t hash = text.rfind(L'#', cursor - 1);
    if (hash == std::wstring::npos)
        return {};

    // After a bare "#" this list is the whole answer. With a prefix it is filtered first, and
    // matches from the tag list follow without duplicates, so tags the text already mentions come
    // first.
    std::vector<std::wstring> names = findTagsInText(tags_, text);
    if (hash + 1 != cursor) {
        const std::wstring prefix = text.substr(hash + 1, cursor - hash - 1);
        if (!std::all_of(prefix.begin(), prefix.end(), isTagCharacter))
            return {};
        std::erase_if(names, [&](const std::wstring& name) { return !name.starts_with(prefix); });
        for (auto& name : completeTag(tags_, prefix))
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
    }

    // Completing inside a word keeps the rest of it apart.
    const std::wstring suffix = cursor < text.size() && isTagCharacter(text[cursor]) ? L" " : L"";
    std::vector<Suggestion> suggestions;
    suggestions.reserve(names.size());
    // The offered text includes the "#", because the range being completed starts at the "#" and
    // not after it.
    for (const auto& name : names)
        suggestions.push_back({L"#" + name + suffix, hash, cursor});
    return suggestions;
}

// Builds the children first, then connects the signals, then fills in the values, since the
// handlers use the child pointers without checking them.
PresetArea::PresetArea(const std::shared_ptr<Controller>& controller) : controller_(controller)
{
    auto row = std::make_shared<HListContainer>();
    row->setMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    addChild(row);

    browserButtons_ = std::make_shared<LargeBrowserButtons>();
    row->addChild(browserButtons_);

    favoritePanel_ = std::make_shared<UIComponent>();
    favoritePanel_->setPadding(0, 8, 0, 8);
    favoritePanel_->setMarginsVertical(2, 2);
    // The click handler sits on the panel, so the icon must not take the mouse events itself.
    favoritePanel_->setMouseChildren(false);
    favoritePanel_->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
    favoriteIcon_ = presetIcon(L"icons/heart.vec", 1.5f);
    favoriteIcon_->setVerticalAlignment(Center);
    favoritePanel_->addChild(favoriteIcon_);
    row->addChild(favoritePanel_);

    row->addChild(createInfoPanel());

    auto self = tracker();
    // A new preset file can change both the texts and the favourite state, hence two connections.
    // An edit or a metadata change only touches the texts.
    controller_->onPresetFileChanged.connect(self, [this] { refreshContent(); });
    controller_->onPresetFileChanged.connect(self, [this] { refreshFavorite(); });
    controller_->onPresetEditedChanged.connect(self, [this] { refreshContent(); });
    controller_->getMetaData().onChanged.connect(self, [this] { refreshContent(); });
    if (auto model = browserModelOf(*controller_))
        model->onFavoritesChanged.connect(self, [this] { refreshFavorite(); });

    favoriteClickHandler_.acceptedButtons = {0};
    favoriteClickHandler_.attach(favoritePanel_);
    favoriteClickHandler_.onClick.connect(self, [this] { toggleFavorite(); });
    // Press and hover both influence the heart's colour, so either change recomputes it.
    favoriteClickHandler_.onPressedChanged.connect(self, [this] { updateFavoriteIcon(); });
    favoriteClickHandler_.onHoverChanged.connect(self, [this] { updateFavoriteIcon(); });

    nameField_->onTextCommitted.connect(self, [this](EditableField&, const std::wstring& text) {
        onNameCommitted(text);
    });
    nameField_->onEditingChanged.connect(self, [this] { updateFieldLayout(); });
    authorField_->onTextCommitted.connect(self, [this](EditableField&, const std::wstring& text) {
        onAuthorCommitted(text);
    });
    // The author's width is subtracted from the room for the name, so a longer author has to
    // shorten the name label.
    authorField_->onResized().connect(self, [this] { updateFieldLayout(); });
    descriptionField_->onTextCommitted.connect(self, [this](EditableField&, const std::wstring& text) {
        onDescriptionCommitted(text);
    });
    descriptionField_->onEditingChanged.connect(self, [this] { updateFieldLayout(); });
    column_->onResized().connect(self, [this] { updateFieldLayout(); });

    // When the clock is shifted, the start moves with it and the elapsed time stays the same. A
    // negative shift works too: the conversion to uint32_t wraps, and adding it subtracts.
    followAnimationClock(*this, [this](int32_t shift) { scrollStartTime_ += uint32_t(shift); });

    refreshContent();
    refreshFavorite();
    // Starts the chain of ticks; from here on update() requests the next one itself.
    requestUpdate();
}

PresetArea::~PresetArea() = default;

// Builds two stacked rows: edited mark, name and author above, and the description below with the
// fade panel at its right edge. The members assigned here are used by the rest of the constructor,
// so this has to run before the signals are connected.
std::shared_ptr<UIComponent> PresetArea::createInfoPanel()
{
    auto panel = std::make_shared<UIComponent>();
    panel->setMargins(2, 0, 2, 0);
    infoPanel_ = panel;

    column_ = std::make_shared<VListContainer>();
    column_->setSpacing(0);
    column_->setMarginsHorizontal(0, 10);
    column_->setMarginsVertical(0, 2);
    panel->addChild(column_);

    auto nameRow = std::make_shared<HListContainer>();
    nameRow->setSpacing(0);
    nameRow->setHorizontalAlignment(Stretch);
    nameRow->setVerticalAlignment(Stretch);
    nameRow->setClipChildren(true);
    column_->addChild(nameRow);

    editedMark_ = std::make_shared<Label>();
    // The asterisk is meant literally, so mark-up is switched off before the text is set.
    editedMark_->setMarkup(false);
    editedMark_->setText(L"*");
    editedMark_->setVisibility(Gone);
    nameRow->addChild(editedMark_);

    nameField_ = std::make_shared<EditableField>(true, L"Untitled");
    nameField_->setStyles(textStyles::large);
    nameRow->addChild(nameField_);

    authorRow_ = std::make_shared<HListContainer>();
    authorRow_->setSpacing(0);
    authorRow_->setHorizontalAlignment(Stretch);
    authorRow_->setMarginTop(7);
    nameRow->addChild(authorRow_);

    userIcon_ = presetIcon(L"icons/user.vec", 5.0f / 9.0f);
    userIcon_->setMarginLeft(5);
    userIcon_->setMarginBottom(3);
    authorRow_->addChild(userIcon_);

    authorField_ = std::make_shared<EditableField>(false, L"Author");
    authorField_->setMarginLeft(2);
    authorField_->setMarginBottom(2);
    authorField_->editBox()->setMaxLength(maxAuthorLength);
    authorRow_->addChild(authorField_);

    auto spacer = std::make_shared<UIComponent>();
    spacer->setMargins(0, 0, 0, 0);
    authorRow_->addChild(spacer);

    auto descriptionRow = std::make_shared<UIComponent>();
    descriptionRow->setHorizontalAlignment(Stretch);
    column_->addChild(descriptionRow);

    descriptionScroller_ = std::make_shared<Scroller>(0);
    descriptionScroller_->setLayerPaint(Paint());
    descriptionScroller_->setHorizontalAlignment(Stretch);
    // update() sets the offset on each tick, so a wheel movement would be overwritten at once.
    descriptionScroller_->setWheelEnabled(false);
    // The extra room lets the end of the text scroll clear of the fade panel, which has the same
    // width.
    descriptionScroller_->content()->setPaddingRight(descriptionEndRoom);
    descriptionRow->addChild(descriptionScroller_);

    descriptionField_ = std::make_shared<EditableField>(true, L"No description");
    descriptionField_->setAutoCompleter(std::make_shared<TagAutoCompleter>());
    descriptionScroller_->content()->addChild(descriptionField_);

    fadePanel_ = std::make_shared<GradientPanel>();
    fadePanel_->setMarginRight(0);
    fadePanel_->setVerticalAlignment(Stretch);
    fadePanel_->setFixedWidth(descriptionEndRoom);
    // Without this the panel would catch clicks meant for the description beneath it.
    fadePanel_->setMouseEnabled(false);
    fadePanel_->setVisibility(Gone);
    descriptionRow->addChild(fadePanel_);
    return panel;
}

void PresetArea::setBrowserView(std::shared_ptr<BrowserView> view)
{
    browserView_ = std::move(view);
    if (browserView_)
        browserButtons_->setBrowserView(browserView_);
    else
        browserButtons_->clearBrowserView();
}

void PresetArea::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // The first child is the row the constructor adds; it has no member of its own, so the order
    // of children matters here.
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        children().front()->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    if (flags.contains(&typeid(styles::PanelBackgroundColor))) {
        const uint32_t panel = getStyle<styles::PanelBackgroundColor>();
        favoritePanel_->setBackgroundColor(panel);
        infoPanel_->setBackgroundColor(panel);
        // The shared fade runs into the main background: here that is the panel's colour.
        fadePanel_->setStyle<styles::MainBackgroundColor>(panel);
    }
    // Palette colours have no style key tested here, so they are applied only when everything is
    // marked as changed.
    if (flags.all()) {
        const ThemePalette& palette = themePalette();
        descriptionField_->setStyle<styles::TextColor>(palette.foreground);
        userIcon_->setColor(palette.foreground);
        updateFavoriteIcon();
    }
}

// Rereads name, edited mark, description and author together, whichever signal came in, and
// restarts the description scroll with its first wait.
void PresetArea::refreshContent()
{
    const PresetFile& current = controller_->getCurrentPresetFile();
    // A preset without a location or a name never shows the mark, even if the controller reports
    // edits.
    const bool edited = !current.location.empty() && !current.name.empty() && controller_->isPresetEdited();
    editedMark_->setVisibility(edited ? Visible : Gone);
    nameField_->setText(current.name);
    PresetMetaData& metaData = controller_->getMetaData();
    // Line breaks and tabs would break the one-line strip; the metadata keeps them.
    descriptionField_->setText(withoutCharacters(metaData.getDescription(), L"\r\t\n"));
    authorField_->setText(metaData.getAuthor());
    scrollStarted_ = false;
}

void PresetArea::onNameCommitted(const std::wstring& text)
{
    // Works on a copy, so the location and the other fields are handed back unchanged along with
    // the new name.
    PresetFile file = controller_->getCurrentPresetFile();
    const std::wstring name = singleLineName(text);
    if (name != file.name) {
        file.name = name;
        controller_->setCurrentPresetFile(file);
    }
    // Read back from the controller so that the field shows the cleaned name. This matters even if
    // nothing changed: "Pad" plus a control character equals the stored "Pad", yet the field still
    // holds the raw input.
    nameField_->setText(controller_->getCurrentPresetFile().name);
}

void PresetArea::onAuthorCommitted(const std::wstring& text)
{
    // A non-empty author also becomes the default for later presets. Clearing the field only
    // clears this preset's author and leaves the default alone.
    if (!text.empty()) {
        // A failure to store the default is only logged, so the metadata below is still updated.
        try {
            AuthorSetting().set(text);
        } catch (const std::exception& e) {
            logWarning(L"The default author could not be stored: " + fromUtf8(e.what()));
        }
    }
    controller_->getMetaData().setAuthor(text);
}

void PresetArea::onDescriptionCommitted(const std::wstring& text)
{
    controller_->getMetaData().setDescription(text);
}

// Without a location or a browser model there is nothing to mark, so the heart is shown as off and
// takes no clicks.
void PresetArea::refreshFavorite()
{
    const PresetFile& current = controller_->getCurrentPresetFile();
    auto model = browserModelOf(*controller_);
    if (current.location.empty() || !model) {
        isFavorite_ = false;
        favoritePanel_->setMouseEnabled(false);
    } else {
        // The location goes through makeFileNode here and in toggleFavorite, so both ask the model
        // about the same form of it.
        isFavorite_ = model->isFavorite(model->makeFileNode(current.location).location);
        favoritePanel_->setMouseEnabled(true);
    }
    updateFavoriteIcon();
}

// Repeats the checks of refreshFavorite and asks the model for the opposite of the state last
// shown. isFavorite_ is not changed here.
void PresetArea::toggleFavorite()
{
    auto model = browserModelOf(*controller_);
    const PresetFile& current = controller_->getCurrentPresetFile();
    if (!model || current.location.empty())
        return;
    const WujFileNode node = model->makeFileNode(current.location);
    // The model's change signal brings the new state back through refreshFavorite.
    if (!node.location.empty())
        model->setFavorite(node.location, !isFavorite_);
}

void PresetArea::updateFavoriteIcon()
{
    const ThemePalette& palette = themePalette();
    // Keeps the text colour's lower 24 bits and replaces the top byte, the alpha, with 0x44, about
    // 27 percent: 0xFFE0E0E0 becomes 0x44E0E0E0.
    uint32_t color = (palette.text & 0x00FFFFFFu) | 0x44000000u;
    // A press under the pointer wins over the favourite colour. Dragging off the heart while
    // pressed drops the highlight again.
    if (favoriteClickHandler_.isPressed() && favoriteClickHandler_.isHovered())
        color = palette.text;
    else if (isFavorite_)
        color = palette.active;
    if (favoriteIcon_->color() != color)
        favoriteIcon_->setColor(color);
}

// Switches the name and description between display and editing. Runs when editing begins or ends
// in either field and when the column or the author field is resized.
void PresetArea::updateFieldLayout()
{
    if (descriptionField_->isEditing()) {
        // While editing, the field is exactly as wide as the view. Otherwise the view is only its
        // minimum: a short text still fills the strip, and a long one may grow past it, which is
        // the overflow update() scrolls through.
        descriptionField_->setFixedWidth(descriptionScroller_->size().width);
    } else {
        descriptionField_->setMinWidth(descriptionScroller_->size().width);
        descriptionField_->clearFixedWidth();
    }
    if (!nameField_->isEditing()) {
        authorRow_->setVisibility(Visible);
        nameField_->setHorizontalAlignment(Start);
        float rowWidth = 0;
        if (auto nameRow = nameField_->parent())
            rowWidth = nameRow->size().width;
        // The name gets what the author leaves, less 20 pixels: a row of 300 with an author of 80
        // allows 200. The lower bound of 0 covers a row that is still unsized or too narrow.
        nameField_->label()->setMaxWidth(std::max(0.0f, rowWidth - 20 - authorField_->size().width));
    } else {
        // Editing the name takes over the whole row, so the author disappears and the label's
        // limit is lifted.
        authorRow_->setVisibility(Gone);
        nameField_->setHorizontalAlignment(Stretch);
        nameField_->label()->setMaxWidth(FLT_MAX);
    }
    scrollStarted_ = false;
}

void PresetArea::setScrollOpacity(float opacity)
{
    // Clamped before scaling, since converting an out-of-range float to uint8_t is undefined. The
    // fraction is cut off, so 0.5 gives 127.
    const auto alpha = uint8_t(std::clamp(opacity, 0.0f, 1.0f) * 255);
    // Only a changed 8-bit value repaints the strip.
    if (descriptionScroller_->layerPaint().alpha() == alpha)
        return;
    Paint paint = descriptionScroller_->layerPaint();
    paint.setAlpha(alpha);
    descriptionScroller_->setLayerPaint(paint);
}

// Works out offset and opacity from the time since the cycle's start instead of adding up steps,
// so late or skipped frames do not change the speed. Each path ends by requesting the next tick.
void PresetArea::update()
{
    UIComponent::update();
    const float textWidth = descriptionField_->label()->size().width;
    const float viewWidth = descriptionScroller_->size().width;
    // A text of 400 in a view of 300 gives 400 + 20 - 300 = 120 pixels to scroll. A value below 20
    // means the text is narrower than the view and can stand still.
    const float overflow = textWidth + descriptionEndRoom - viewWidth;
    if (overflow < descriptionEndRoom || descriptionField_->isEditing()) {
        if (descriptionScroller_->scrollOffset() != 0)
            descriptionScroller_->scrollTo(false, 0);
        setScrollOpacity(1);
        fadePanel_->setVisibility(Gone);
        // Keeps ticking while idle, so a later change of text or width is noticed without a
        // signal.
        requestUpdate();
        return;
    }

    const uint32_t now = animationTimeMillis(*this);
    if (!scrollStarted_) {
        // The start lies in the future, so the elapsed time is negative for as long as the wait
        // lasts.
        scrollStartTime_ = now + firstScrollWaitMillis;
        scrollStarted_ = true;
    }
    // The unsigned difference read as signed stays right when the millisecond counter wraps.
    const auto elapsed = int32_t(now - scrollStartTime_);
    double travel = elapsed * scrollPixelsPerMilli;
    double opacity = 1;
    // The first wait reaches back only to -2000 ms, where 10 - 7 = 3 is clamped to 1, so a changed
    // text is fully visible at once. Further waits start at -2857 ms, where the result is 0.
    if (travel < 0) {
        // 10 per 2857 ms: only the last 286 ms of a wait of 2857 ms fade in.
        opacity = std::clamp(10 + elapsed * 0.0035, 0.0, 1.0);
        travel = 0;
    } else if (travel > overflow) {
        // Held at the end for 90 pixels' worth of time, then out over the next 10.
        opacity = std::clamp((overflow - travel) * 0.1 + 10, 0.0, 1.0);
        // With an overflow of 120 the end is reached after about 3.4 s, the fade-out starts at 210
        // pixels (6 s) and this restart comes after 220. The strip is transparent by then, so the
        // jump back to the beginning on the next tick is not seen.
        if (travel > overflow + 100)
            scrollStartTime_ = now + nextScrollWaitMillis;
    }
    // Travel keeps growing during the hold, so it is capped at the overflow; the negative offset
    // moves the content to the left.
    const float offset = -float(std::min<double>(overflow, travel));
    if (descriptionScroller_->scrollOffset() != offset)
        descriptionScroller_->scrollTo(false, offset);
    setScrollOpacity(float(opacity));
    fadePanel_->setVisibility(Visible);
    requestUpdate();
}

} // namespace corvid
