#include "engine/ui/editor/ParameterListPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

// Black or white, whichever reads better on the fill.
uint32_t parameterListTextColour(uint32_t fill)
{
    const int r = (fill >> 16) & 0xff, g = (fill >> 8) & 0xff, b = fill & 0xff;
    return (r * 299 + g * 587 + b * 114) / 1000 > 140 ? 0xff000000u : 0xffffffffu;
}

// Names the list knob's dial among the pictures of the paint cache.
const char parameterListDialTag = 0;

std::shared_ptr<Label> parameterListLabel(const std::wstring& text, uint32_t colour, float size)
{
    auto label = std::make_shared<Label>();
    label->setMarkup(false);
    label->setText(text);
    label->setTextAlignment(Label::Center);
    label->setWrapMode(Label::Ellipsis);
    label->setStyle<styles::TextColor>(colour);
    label->setStyle<styles::TextSize>(size);
    label->setMouseEnabled(false);
    return label;
}

} // namespace

ParameterListKnob::ParameterListKnob()
{
    setFixedSize(diameter, diameter);
}

void ParameterListKnob::bind(const std::shared_ptr<ParameterBase>& parameter)
{
    dragHandler.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
}

void ParameterListKnob::commitProperties(const DirtyFlags& flags)
{
    Knob::commitProperties(flags);
    // Without a film strip the dial keeps its own size.
    if (!skin().normalImage)
        setFixedSize(diameter, diameter);
}

void ParameterListKnob::paint(Canvas& canvas)
{
    if (skin().normalImage) {
        Knob::paint(canvas);
        return;
    }
    const float radius = std::min(size().width, size().height) / 2 - 2;
    if (radius <= 0)
        return;
    const float cx = size().width / 2, cy = size().height / 2;
    const uint32_t faceColour = dragHandler.dragging ? 0xff202020u : hoverHandler.hovered ? 0xff303030u : 0xff282828u;
    auto drawFace = [&](Canvas& target) {
        Paint face(faceColour);
        face.setAntiAlias(true);
        target.drawCircle(cx, cy, radius, face);
    };
    // The dial does not change with the value: one picture of it serves every render.
    if (const auto attached = ui())
        attached->paintCache().draw(canvas, {&parameterListDialTag, faceColour, size().width, size().height}, 0.0f,
                                    drawFace);
    else
        drawFace(canvas);

    const auto& parameter = dragHandler.getParameter();
    float u = parameter ? parameter->getNormalised() : 0.0f;
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    // 270 degrees of travel, starting at the lower left.
    const Rect track = Rect::makeXYWH(cx - radius + 3, cy - radius + 3, 2 * radius - 6, 2 * radius - 6);
    Paint arc(0xffe0e0e0u);
    arc.setAntiAlias(true);
    arc.setStyle(Paint::Style::Stroke);
    arc.setStrokeWidth(3);
    // The arc's stroke outline, filled: a ring sector with square ends, which costs the
    // drawing layer far less than stroking the curve.
    const float sweep = 270 * u;
    if (sweep > 0) {
        const float half = arc.strokeWidth() / 2;
        Path sector;
        sector.arcTo(track.inset(-half, -half), 135, sweep, true);
        sector.arcTo(track.inset(half, half), 135 + sweep, -sweep, false);
        sector.close();
        Paint fill = arc;
        fill.setStyle(Paint::Style::Fill);
        canvas.drawPath(sector, fill);
    }
    const float angle = (135 + 270 * u) * std::numbers::pi_v<float> / 180;
    canvas.drawLine(cx, cy, cx + std::cos(angle) * (radius - 3), cy + std::sin(angle) * (radius - 3), arc);
}

ParameterListPanel::ParameterListPanel(const std::shared_ptr<EditorModel>& model, std::wstring name, uint32_t colour)
    : model_(model), name_(std::move(name)), colour_((colour >> 24) == 0 ? (colour | 0xff000000u) : colour)
{
    const int count = model ? std::max(model->getHostParameterCount(), 0) : 0;
    const int rows = (count + columns - 1) / columns;
    setFixedSize(std::max(2 * border + columns * cellWidth, 400.0f),
                 std::max(titleHeight + rows * cellHeight + border, 200.0f));
    setBackgroundColor(colour_);
}

void ParameterListPanel::populate()
{
    const auto model = model_.lock();
    if (populated_ || !model)
        return;
    populated_ = true;
    const uint32_t text = parameterListTextColour(colour_);

    auto title = parameterListLabel(name_, text, 18.0f);
    title->setFixedSize(size().width - 2 * border, titleHeight - 8);
    title->setMarginsLeftTop(border, 6);
    addChild(title);

    const int count = std::max(model->getHostParameterCount(), 0);
    knobs_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto parameter = model->getHostParameter(i);
        const Rect bounds = knobBounds(i);
        const float left = border + static_cast<float>(i % columns) * cellWidth;

        auto knob = std::make_shared<ParameterListKnob>();
        knob->bind(parameter);
        knob->setMarginsLeftTop(bounds.left, bounds.top);
        addChild(knob);
        knobs_.push_back(knob);

        auto label = parameterListLabel(parameter ? parameter->name.str() : std::wstring(), text, 10.0f);
        label->setFixedSize(cellWidth - 4, 14);
        label->setMarginsLeftTop(left + 2, bounds.bottom + 2);
        addChild(label);

        auto value = std::make_shared<ParameterValueLabel>();
        value->setTextAlignment(Label::Center);
        value->setWrapMode(Label::Ellipsis);
        value->setStyle<styles::TextColor>(text);
        value->setMouseEnabled(false);
        value->setParameter(parameter);
        value->setFixedSize(cellWidth - 4, 14);
        value->setMarginsLeftTop(left + 2, bounds.bottom + 18);
        addChild(value);
    }
}

ParameterListPanel::ParameterListPanel(const std::shared_ptr<Controller>& controller)
    : ParameterListPanel(controller->getEditorModel(),
                         controller->getEditorModel()->getDescriptor().product.getName(),
                         controller->getEditorModel()->getDescriptor().product.getColour())
{
}

ParameterListPanel::~ParameterListPanel() = default;

} // namespace corvid
