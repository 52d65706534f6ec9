/*
 * Shows the input spectrum in the compact panel and lets the user drag the band splits over it.
 * Samples pass from the feeder to the spectrum view, while an overlay on top paints the marks and
 * takes the mouse. A move records the hovered mark, a press binds that split's parameter to the
 * drag handler, and each drag step comes back to dragSplitTo, which writes the parameter; its
 * change slot then redraws the overlay. The band layout is computed anew in each of these steps,
 * because lanes can be switched between events.
 */
#include "products/gondra/ui/UIGondra.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/ui/GondraSpectrum.h"
#include "products/gondra/ui/UIGondraLarge.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace corvid::gondra {

const modular::CompactPanelLayout& UIGondra::gondraLayout()
{
    static const modular::CompactPanelLayout layout{
        .iconResource = L"wgnd/icons/gondra.vec",
        .iconBoxWidth = 85,
        // The product's icon is 40 × 24 units (28 wide at 0.7): centred, not cut.
        .iconLeft = 28,
        .innerSpacing = 0,
        .innerBottomPadding = 5,
        .macroMargins = {5, 5, 0, 5},
        .macroPadding = {5, 5, 5, 5},
        .windowWidth = 1200,
        .windowHeight = 600,
        .windowMinimumHeight = 500,
    };
    return layout;
}

namespace {

// Null for a controller of another type as well as for none; the panel then runs without a model.
std::shared_ptr<GondraController> asGondra(const std::shared_ptr<Controller>& controller)
{
    return std::dynamic_pointer_cast<GondraController>(controller);
}

// The span refers to the model's own storage, so it is valid only while the model lives.
std::span<modular::MacroModulationSourceEditorModel> macrosOf(const GondraController* controller)
{
    if (!controller || !controller->getGondraEditorModel())
        return {};
    return controller->getGondraEditorModel()->macros;
}

} // namespace

// The base class is built before gondraController_ exists, so the cast is repeated in its
// arguments. The members then depend on their order of declaration: model_ reads
// gondraController_, and feeder_ may read model_.
UIGondra::UIGondra(modular::EditorLink editor, std::shared_ptr<Controller> controller, HostContext context,
                   std::shared_ptr<GondraSpectrumFeeder> feeder)
    : CompactHostPanel(editor, controller, context, macrosOf(asGondra(controller).get()),
                       asGondra(controller) ? asGondra(controller)->getHostMacros() : nullptr, gondraLayout()),
      gondraController_(asGondra(controller)),
      model_(gondraController_ ? gondraController_->getGondraEditorModel() : nullptr),
      feeder_(feeder ? std::move(feeder) : std::make_shared<GondraSpectrumFeeder>(model_))
{
    spectrum_ = std::make_shared<SpectrumView2<11>>();
    spectrum_->setHorizontalAlignment(Stretch);
    spectrum_->setFixedHeight(spectrumHeight);
    spectrum_->setMouseEnabled(false);
    spectrum_->setStrokeEnabled(false);
    // The axis ends are kept as logarithms for placing the marks; deriving the view's range from
    // them keeps the spectrum and the marks on one axis.
    spectrum_->setMinFrequency(std::exp(logMinFrequency));
    spectrum_->setMaxFrequency(std::exp(logMaxFrequency));
    spectrum_->setFalloff(80);
    spectrum_->setBackgroundColor((getStyle<styles::ActiveColor>() & 0x00FFFFFFu) | 0x10000000u);
    if (model_)
        spectrum_->setSampleRate(model_->getSampleRate());

    overlay_ = std::make_shared<UIComponent>();
    overlay_->setMargins(0);
    overlay_->setMouseEnabled(true);
    spectrum_->addChild(overlay_);
    addProductRow(spectrum_);

    const auto self = tracker();
    overlay_->onPaint().connect(self, [this](UIComponent&, Canvas& canvas) { paintSplits(canvas); });
    overlay_->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble)
        .connect(self, [this](MouseEvent& e) { onOverlayMouseMove(e); });
    overlay_->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble)
        .connect(self, [this](MouseEvent& e) { onOverlayMouseDown(e); });
    overlay_->mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble)
        .connect(self, [this](MouseEvent& e) { onOverlayMouseLeave(e); });

    if (model_) {
        model_->sampleRateChanged.connect(self, [this](double rate) { onSampleRateChanged(rate); });
        // The callback is stored in the model's parameters, so it holds the overlay weakly and
        // does not keep it alive.
        const std::weak_ptr<UIComponent> overlay = overlay_;
        const auto redrawOverlay = [overlay] {
            if (const auto shown = overlay.lock())
                shown->redraw();
        };
        for (auto& split : model_->splits)
            split.onValueChanged.connect(self, redrawOverlay);
        // Switching a band lane adds or removes a mark.
        for (int lane = 0; lane < modular::kBandLanes; ++lane)
            model_->lanes[size_t(lane)].enabled.onValueChanged.connect(self, redrawOverlay);
    }
    feeder_->spectrumReady.connect(self, [this](const float* samples) { onSpectrumData(samples); });

    // Presses start a drag only on a mark (onOverlayMouseDown), never by themselves.
    splitDrag_.attach(overlay_);
    splitDrag_.acceptedButtons.clear();
    // dragSplitTo works out the value and limits it between the neighbouring splits itself.
    splitDrag_.setClampDragValue(false);
    splitDrag_.setFineDragButtons({});
    splitDrag_.onDragEnd.connect(self, [this](DragHandler&, MouseEvent& e) { onSplitDragEnded(e); });

    // Requests the first update; update() then requests each following one.
    requestUpdate();
}

// Detaches while the panel's members still exist, since the handler calls back through a reference
// to the panel.
UIGondra::~UIGondra() { splitDrag_.detach(); }

std::shared_ptr<UIComponent> UIGondra::makeLargeView(std::shared_ptr<WindowSizeHandler> sizeHandler)
{
    if (!gondraController_)
        return nullptr;
    return std::make_shared<UIGondraLarge>(gondraController_, std::move(sizeHandler), feeder_, true);
}

void UIGondra::update()
{
    feeder_->update();
    requestUpdate();
    CompactHostPanel::update();
}

void UIGondra::onSampleRateChanged(double rate)
{
    if (rate == spectrum_->sampleRate())
        return;
    spectrum_->setSampleRate(rate);
    spectrum_->redraw();
}

void UIGondra::onSpectrumData(const float* samples)
{
    // Only a bare pointer arrives, so the sender must supply at least kSize floats.
    if (samples)
        spectrum_->analyze(std::span(samples, size_t(SpectrumView2<11>::kSize)), 0, 1, SpectrumView2<11>::kSize);
}

modular::BandLayout UIGondra::splitList() const
{
    return model_ ? computeBandLayout(*model_) : modular::BandLayout{};
}

int32_t UIGondra::nearestMark(std::span<const float> marks, float x)
{
    // Starting from the reach with a strict comparison leaves out a mark exactly 20 units away.
    // With marks at 100 and 130, x = 115 gives 0, the earlier of two equals, and x = 150 gives -1.
    float best = hoverReach;
    int32_t nearest = -1;
    for (size_t k = 0; k < marks.size(); ++k) {
        const float d = std::fabs(marks[k] - x);
        if (d < best) {
            nearest = int32_t(k);
            best = d;
        }
    }
    return nearest;
}

// Places a frequency by its logarithm, so equal ratios take equal widths: about 632 Hz, the
// geometric middle of the range, lies at x = 200 on an overlay 400 wide. The frequency must be
// above zero.
float UIGondra::unroundedX(float hz) const
{
    const float w = overlay_->size().width;
    return w * (std::log(hz) - logMinFrequency) / (logMaxFrequency - logMinFrequency);
}

float UIGondra::splitX(float hz) const
{
    const float s = pixelScale();
    // Rounds in device pixels, then adds half a pixel. An unrounded 100.3 becomes 100.5 at scale
    // 1, and at scale 2 it becomes 201.5 / 2 = 100.75.
    return (std::round(s * unroundedX(hz)) + 0.5f) / s;
}

void UIGondra::paintSplits(Canvas& canvas)
{
    if (!model_)
        return;
    const modular::BandLayout layout = splitList();
    const float h = overlay_->size().height;
    const uint32_t foreground = getStyle<styles::ForegroundColor>();
    const uint32_t handle = getStyle<styles::HandleColor>();
    Paint line;
    line.setAntiAlias(true);
    line.setStyle(Paint::Style::Stroke);
    line.setStrokeWidth(1);
    Paint flag;
    flag.setAntiAlias(true);
    flag.setStyle(Paint::Style::Fill);
    for (int k = 0; k < layout.splitCount; ++k) {
        const auto& split = model_->splits[size_t(layout.splits[k])];
        const float f = split.value;
        // The modulated position is held to 0..1 before it is mapped back to a frequency. Without
        // a mapper m equals f, and no second line is drawn.
        const float m = split.mapper ? split.mapper->fromNormalised(std::clamp(split.getModulatedNormalised(), 0.0f, 1.0f))
                                     : f;
        // Drawn before the split's own line, which therefore stays on top where the two meet.
        if (m != f) {
            line.setColor((themePalette().modulation & 0x00FFFFFFu) | 0x80000000u);
            const float xm = splitX(m);
            canvas.drawLine(xm, 1, xm, h - 1, line);
        }
        const uint32_t colour = k == hoveredSplit_ ? handle : foreground;
        const float x = splitX(f);
        line.setColor(colour);
        canvas.drawLine(x, 1, x, h - 1, line);
        flag.setColor(colour);
        Path flags;
        // Two mirrored triangles, 5.5 units wide and high, hang from the top with a gap of 1.5
        // units on either side of the line.
        flags.moveTo(x + 1.5f, 1).lineTo(x + 7, 1).lineTo(x + 1.5f, 6.5f).close();
        flags.moveTo(x - 1.5f, 1).lineTo(x - 7, 1).lineTo(x - 1.5f, 6.5f).close();
        canvas.drawPath(flags, flag);
    }
}

void UIGondra::onOverlayMouseMove(MouseEvent& event)
{
    // During a drag the highlight stays on the dragged mark, even when the pointer passes closer
    // to another.
    if (splitDrag_.dragging || !model_)
        return;
    const modular::BandLayout layout = splitList();
    std::array<float, modular::kSplits> marks{};
    // Unrounded positions make the hit test independent of the pixel scale. Only the first
    // splitCount entries are filled and passed on.
    for (int k = 0; k < layout.splitCount; ++k)
        marks[size_t(k)] = unroundedX(model_->splits[size_t(layout.splits[k])].value);
    const int32_t hovered =
        nearestMark(std::span(marks.data(), size_t(layout.splitCount)), overlay_->windowToLocal(event.position()).x);
    if (hovered != hoveredSplit_) {
        hoveredSplit_ = hovered;
        overlay_->redraw();
    }
}

void UIGondra::onOverlayMouseDown(MouseEvent& event)
{
    if (event.button() != 0 || !model_)
        return;
    const modular::BandLayout layout = splitList();
    // A band may have been switched off since the last move, so the remembered position is checked
    // against the fresh layout before it is used as an index.
    if (hoveredSplit_ < 0 || hoveredSplit_ >= layout.splitCount)
        return;
    const int32_t split = layout.splits[hoveredSplit_];
    // Shares ownership of the model while pointing at one split, so the parameter outlives the
    // drag. It must be bound before the drag begins.
    splitDrag_.setParameter(std::shared_ptr<ParameterBase>(model_, &model_->splits[size_t(split)]));
    splitDrag_.beginDrag(event, true);
    // Only a press that starts a drag is stopped; other presses go on bubbling.
    event.stopPropagation();
}

bool UIGondra::pointerOverOverlay(const MouseEvent& event) const
{
    const Point local = overlay_->windowToLocal(event.position());
    const SizeF& size = overlay_->size();
    // The left and top edges belong to the overlay, the right and bottom ones do not.
    return local.x >= 0 && local.y >= 0 && local.x < size.width && local.y < size.height;
}

void UIGondra::onOverlayMouseLeave(MouseEvent& event)
{
    // Releasing a drag's capture reports a leave even with the pointer still over the marks.
    if (splitDrag_.dragging || hoveredSplit_ < 0 || pointerOverOverlay(event))
        return;
    hoveredSplit_ = -1;
    overlay_->redraw();
}

void UIGondra::onSplitDragEnded(MouseEvent& event)
{
    // Leaves are ignored during a drag, so a highlight left behind by a pointer now outside is
    // cleared here. Lost capture clears it wherever the pointer is.
    if (pointerOverOverlay(event) && event.type() != MouseEvent::CaptureLost)
        return;
    if (hoveredSplit_ >= 0) {
        hoveredSplit_ = -1;
        overlay_->redraw();
    }
}

void UIGondra::dragSplitTo(MouseEvent& event)
{
    const auto& parameter = splitDrag_.getParameter();
    const float w = overlay_->size().width;
    if (!parameter || !model_ || w <= 0)
        return;
    const modular::BandLayout layout = splitList();
    int k = 0;
    // The handler knows only the parameter, so its place among the active splits, and with it its
    // neighbours, is found by address.
    while (k < layout.splitCount && &model_->splits[size_t(layout.splits[k])] != parameter.get())
        ++k;
    if (k == layout.splitCount)
        return; // its band was switched off during the drag
    auto& split = model_->splits[size_t(layout.splits[k])];
    if (!split.mapper)
        return;
    // The frequency under the pointer on the spectrum's axis, then the split's own range.
    const float x = overlay_->windowToLocal(event.position()).x;
    // The inverse of unroundedX. A drag can take x outside the overlay and hz beyond the axis; the
    // clamp below brings the result back into the split's range.
    const float hz = std::exp(logMinFrequency + (logMaxFrequency - logMinFrequency) * x / w);
    const float wanted = std::clamp(split.mapper->toNormalised(hz), 0.0f, 1.0f);
    // std::clamp lets a NaN through, so the check has to follow it.
    if (!std::isfinite(wanted))
        return;
    const float lower = k > 0 ? model_->splits[size_t(layout.splits[k - 1])].getNormalised() + dragGap : 0.0f;
    const float upper =
        k < layout.splitCount - 1 ? model_->splits[size_t(layout.splits[k + 1])].getNormalised() - dragGap : 1.0f;
    // With neighbours at 0.30 and 0.60 the split stays within 0.314..0.586. If they are less than
    // 0.028 apart the limits cross, and the upper one wins: 0.50 and 0.52 give 0.506. std::clamp
    // would be undefined for crossed limits.
    const float value = std::min(std::max(wanted, lower), upper);
    // An unchanged value is not written, so a pointer pushing against a limit sets nothing.
    if (std::isfinite(value) && value != split.getNormalised())
        split.setNormalised(value, ParameterSource::user);
}

// Sets the split from the pointer's absolute position rather than from the distance moved, so the
// mark meets the pointer again after being held at a limit.
void UIGondra::SplitDragHandler::onDragged(MouseEvent& event) { owner_.dragSplitTo(event); }

} // namespace corvid::gondra
