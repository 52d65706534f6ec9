/*
 * Draws the compact equaliser module: a header, a preset row, two response curves over a spectrum,
 * and two knobs, with a separate large editor window opened from the preset row. Changes to band
 * gains, mix or sample rate only mark the curves as out of date; commitProperties later redesigns
 * both from the model's current values. The spectrum takes another path: update() runs on each
 * tick, moves audio from the model's output stream into a ring buffer and requests the next tick.
 * A lazily filled panel creates the module and passes it the owning editor, which the large window
 * needs.
 */
#include "products/graphiceq/ui/UIGraphicEq.h"

#include "engine/control/Controller.h"
#include "engine/platform/Colour.h"
#include "engine/platform/Resources.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/plot/BodePlot.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/KeptBackdrop.h"
#include "products/graphiceq/ui/GraphicEqCurve.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/AnalyserView.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/LargeViewWindowPanel.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace corvid::graphiceq {

namespace {

// Invalidation key: the response curves are out of date.
const int compactCurvesKey = 0;

// Lower limit of the curves' vertical scale in dB, so that small gains look small instead of
// filling the box.
constexpr float compactMinimumRange = 8.5f;
constexpr float compactRangeHeadroom = 1.1f;
// The spectrum and both curves use the same two limits; they must agree for a peak in one to line
// up with the other.
constexpr float compactMinHz = 20.0f;
constexpr float compactMaxHz = 20000.0f;

} // namespace

// editorModel_ is read from controller_ because the parameter has been moved from by then, which
// requires controller_ to be declared ahead of editorModel_. Without a model the frame is still
// laid out, but has no knobs and no curve updates.
UIGraphicEq::UIGraphicEq(std::shared_ptr<GraphicEqController> controller, HostContext context)
    : UITiplet(controller, context), controller_(std::move(controller)),
      editorModel_(controller_ ? controller_->graphicEqModel : nullptr)
{
    const ThemePalette& theme = themePalette();
    createHeader(L"", L"Graphic Equalizer");
    showSettingsButton = false;
    // The member's address serves as the invalidation key, as with compactCurvesKey.
    invalidate(&showSettingsButton);

    auto logoColumn = std::make_shared<UIComponent>();
    logoColumn->setVerticalAlignment(Stretch);
    logoColumn->setHorizontalAlignment(Center);
    logoColumn->setFixedWidth(70);
    // The logo's negative left margin pushes it past the column's edge; clipping keeps that part
    // from being drawn.
    logoColumn->setClipChildren(true);
    const Resource* logoBytes = Resource::get(L"wtge/logo.vec");
    auto logo = std::make_shared<VectorDrawing>(std::string_view(logoBytes ? logoBytes->bytes : std::string()));
    logo->setMarginLeft(-25);
    logo->setMarginTop(2);
    logo->setScale(0.7f);
    logo->setMouseEnabled(false);
    logo->setOverrideColor(true);
    logo->setColor(theme.handle);
    logoColumn->addChild(logo);
    if (headerRow())
        headerRow()->insertChild(0, logoColumn);

    auto column = std::make_shared<VListContainer>();
    column->setSpacing(0);
    column->setVerticalAlignment(Start);
    column->setMargins(4, 5, 6, 5);
    column->setBackgroundColor(theme.control_background);

    presetArea_ = std::make_shared<SmallPresetArea>(controller_,
                                                    std::dynamic_pointer_cast<TipletSettingsPanel>(settingsPanel()));
    presetArea_->setHorizontalAlignment(Stretch);
    presetArea_->onEditClicked().connect(tracker(), [this](SmallPresetArea&) { openLargeEditor(); });
    column->addChild(presetArea_);

    curveBox_ = std::make_shared<UIComponent>();
    curveBox_->setHorizontalAlignment(Stretch);
    curveBox_->setFixedHeight(curveHeight);
    curveBox_->setBackgroundColor(theme.control_background);
    curveBox_->setPaddingBottom(5);
    spectrumView_ = std::make_shared<SpectrumView2<11>>();
    spectrumView_->setMargins(0);
    spectrumView_->setMouseEnabled(false);
    spectrumView_->setStrokeEnabled(false);
    spectrumView_->setMinFrequency(compactMinHz);
    spectrumView_->setMaxFrequency(compactMaxHz);
    spectrumView_->setFalloff(80.0f);
    spectrumView_->setBackgroundColor(blendColors(theme.control_background, theme.active, 16.0f / 255.0f));
    curveBox_->addChild(spectrumView_);
    // Row 0 shows bandsA and row 1 bandsB. Both plots fill the same box on top of the spectrum, so
    // their panel backgrounds are transparent and neither takes the mouse.
    for (int row = 0; row < 2; ++row) {
        auto plot = std::make_shared<GraphicEqCurve>();
        plot->setMargins(0);
        plot->setMouseEnabled(false);
        plot->setFill(false);
        plot->setStrokeWidth(1.1f);
        plot->setStep(2.0f);
        plot->setStyle<styles::ActiveColor>(theme.text);
        plot->setStyle<styles::PanelBackgroundColor>(0u);
        // One 0 dB line: the lower plot draws it, the upper one leaves it transparent.
        plot->setStyle<styles::MainBackgroundColor>(row == 0 ? theme.main_background : 0u);
        // A starting scale only: redesignCurves replaces it, except without a model, when it
        // stays.
        plot->setRange(-16.0f, 16.0f, compactMinHz, compactMaxHz);
        plots_[size_t(row)] = plot;
        curveBox_->addChild(plot);
    }
    // Mix moves both curves alone: the box and the spectrum under them are copied back.
    setKeepsBackdrop(*plots_[0], true);
    column->addChild(curveBox_);

    auto knobRow = std::make_shared<HListContainer>();
    knobRow->setMarginLeft(15);
    knobRow->setMarginRight(15);
    knobRow->setPadding(5);
    knobRow->setSpacing(13);
    if (editorModel_) {
        addParameterKnob(*knobRow, editorModel_->gain, 0);
        addParameterKnob(*knobRow, editorModel_->mix, 1);
    }
    column->addChild(knobRow);
    contentArea->addChild(column);

    auto self = tracker();
    if (editorModel_) {
        GraphicEqEditorModel& m = *editorModel_;
        m.sampleRateChanged.connect(self, [this](double) { onSampleRateChanged(); });
        // Marks the curves instead of redesigning them at once, so a preset that moves many bands
        // does not run the filter design in each handler. The gain knob is not connected because
        // redesignCurves does not use it.
        const auto curvesChanged = [this](ParameterBase&, ParameterRawData, ParameterRawData) { invalidate(&compactCurvesKey); };
        m.mix.onValueChanged.connect(self, curvesChanged);
        // Pointers, because a list of the band sets themselves would hold copies, and the handlers
        // would be connected to those.
        for (auto* bands : {&m.bandsA, &m.bandsB})
            for (BandEditorModel& band : *bands)
                band.gain.onValueChanged.connect(self, curvesChanged);
        // The signal above reports later changes only, so the rate already in force is applied
        // here, before the first redesign.
        const float rate = float(m.getSampleRate());
        filterDesign_.prepare(rate);
        spectrumView_->setSampleRate(double(rate));
    }
    invalidate(&compactCurvesKey);
    // Starts the chain of ticks that update() keeps going.
    requestUpdate();
}

UIGraphicEq::~UIGraphicEq()
{
    // The large window edits this instance through this frame's controller: it must not
    // outlive the module it belongs to.
    if (auto popup = largeWindowPopup_.lock())
        popup->close();
}

// The parameter has to be a member of editorModel_, which must not be null, since the knob's
// handle is made from that model. The slot is the knob's index in knobs_.
void UIGraphicEq::addParameterKnob(UIComponent& row, Parameter<float, false>& parameter, int slot)
{
    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(Stretch);
    column->setStyle<styles::DocTag>(std::wstring(parameter.name.str()));
    auto knob = std::make_shared<TipletKnob>();
    knob->setHorizontalAlignment(Center);
    knob->setSizeVariant(2);
    knob->setShowLabel(false);
    const uint32_t background = getStyle<styles::ControlBackgroundColor>();
    knob->setStyle<styles::PanelBackgroundColor>(background);
    knob->setStyle<styles::EncoderColor>(blendColors(getStyle<styles::ActiveColor>(), background, 0.5f));
    knob->setParameter(shareModelMember(editorModel_, parameter));
    knobs_[size_t(slot)] = knob;
    column->addChild(knob);
    auto label = std::make_shared<Label>();
    label->setHorizontalAlignment(Center);
    label->setFixedWidth(40);
    label->setTextAlignment(Label::Center);
    label->setText(std::wstring(parameter.name.str()));
    column->addChild(label);
    row.addChild(column);
}

// Prepares the filter design for the new rate before marking the curves, because the redesign that
// follows depends on it. The spectrum is reset and redrawn only if its rate really differs.
void UIGraphicEq::onSampleRateChanged()
{
    if (!editorModel_)
        return;
    const float rate = float(editorModel_->getSampleRate());
    filterDesign_.prepare(rate);
    if (spectrumView_->sampleRate() != double(rate)) {
        spectrumView_->setSampleRate(double(rate));
        spectrumView_->redraw();
    }
    invalidate(&compactCurvesKey);
}

void UIGraphicEq::commitProperties(const DirtyFlags& flags)
{
    UITiplet::commitProperties(flags);
    if (flags.contains(&compactCurvesKey))
        redesignCurves();
}

// Returns the half-height of the scale, in dB, that fits both gain sets. The largest magnitude is
// raised by a tenth: a gain of 12 or -12 gives 13.2, while 7 gives 7.7 and so stays at the floor
// of 8.5. Values that are not finite are skipped, since one infinite gain would make the scale
// useless.
float UIGraphicEq::sharedRange(const float* gainsA, const float* gainsB, int count)
{
    float range = compactMinimumRange;
    for (const float* gains : {gainsA, gainsB})
        for (int i = 0; i < count; ++i)
            if (std::isfinite(gains[i]))
                range = std::max(range, compactRangeHeadroom * std::fabs(gains[i]));
    return range;
}

// Reads the model afresh, so it makes no difference which parameter caused the call or how many
// changed since the last one. The scale comes from the target gains and not from mix, so turning
// Mix moves the curves against a fixed scale.
void UIGraphicEq::redesignCurves()
{
    if (!editorModel_)
        return;
    ++redesigns_;
    GraphicEqEditorModel& m = *editorModel_;
    std::array<float, kBands> targetsA{}, targetsB{};
    for (int i = 0; i < kBands; ++i) {
        targetsA[size_t(i)] = m.bandsA[size_t(i)].gain.value;
        targetsB[size_t(i)] = m.bandsB[size_t(i)].gain.value;
    }
    // Both curves on one scale: each set's own range would draw them at different heights.
    const float range = sharedRange(targetsA.data(), targetsB.data(), kBands);
    // One buffer serves both rows, so within each pass designSections must come before setFilters;
    // otherwise a plot would be given the other row's sections.
    std::vector<BiquadCoefficients> sections(size_t(kBands), BiquadCoefficients{1, 0, 0, 0, 0});
    const float rate = float(m.getSampleRate());
    for (int row = 0; row < 2; ++row) {
        std::array<double, kBands> corrected{};
        // The targets are converted to corrected gains first; the sections are designed from
        // those, while the range above is taken from the uncorrected targets.
        filterDesign_.correctGains(corrected.data(), row == 0 ? targetsA.data() : targetsB.data());
        filterDesign_.designSections(sections.data(), corrected.data(), double(m.mix.value));
        plots_[size_t(row)]->setRange(-range, range, compactMinHz, compactMaxHz);
        plots_[size_t(row)]->setFilters(sections, 0.0f, rate);
    }
}

void UIGraphicEq::update()
{
    UITiplet::update();
    const auto stream = editorModel_ ? editorModel_->outputStream : nullptr;
    if (stream) {
        const int available = stream->available();
        // One block at least always stays for the next tick.
        if (available > analysisBlock) {
            // Rounds up and takes one off, so a remainder of between one sample and one block is
            // left. With a block of 100, for example, 250 waiting samples give 3 - 1 = 2 blocks
            // and leave 50, and 200 give one block and leave 100. The reads therefore do not run
            // the stream dry.
            const int blocks = (available + analysisBlock - 1) / analysisBlock - 1;
            for (int b = 0; b < blocks; ++b) {
                const int wanted = std::min(analysisBlock, stream->available());
                float* to = analysisBuffer_.data() + analysisPosition_;
                stream->read(to, wanted);
                // The position moves in whole blocks and wraps at analysisLength, which must be a
                // multiple of analysisBlock for each read to end inside the buffer.
                analysisPosition_ = (analysisPosition_ + analysisBlock) % analysisLength;
            }
            // Runs once per tick, however many blocks were read. The position is where the next
            // block will be written, which in a filled ring is the oldest sample.
            spectrumView_->analyze(std::span<const float>(analysisBuffer_), analysisPosition_, 1, analysisLength);
            ++analyses_;
        }
    }
    // Requested even without a stream, so the ticks go on and a stream that appears later is
    // picked up.
    requestUpdate();
}

void UIGraphicEq::paint(Canvas& canvas)
{
    // Not tinted with the product colour, unlike the default module frame.
    paintBackground(canvas, 0);
}

// Opens the large editor, or brings it to the front if it is already open, so one module has at
// most one such window. Needs both the owner and the controller and otherwise does nothing.
void UIGraphicEq::openLargeEditor()
{
    const std::shared_ptr<Editor> owner = owner_.lock();
    if (!owner || !controller_)
        return;
    if (auto open = largeWindowPopup_.lock()) {
        if (auto window = open->window()) {
            window->bringToFront();
            return;
        }
    }
    auto sizeHandler = std::make_shared<WindowSizeHandler>(controller_->getSettings(), L"");
    sizeHandler->setResizeMode(WindowSizeHandler::FreeSize);
    const Point at = windowToLocal(Point{50, 50});
    auto large = std::make_shared<UIGraphicEqLarge>(controller_, sizeHandler);
    large->setMargins(0);
    // Resizable: the size handler lets the user size it freely.
    auto popup = showPopupWindow(tracker(), large, PopupHost::NonModal | PopupHost::TitledWindow,
                                 PopupHost::Resizable, 0, at.x, at.y);
    // largeWindowPopup_ is not set yet, so after a failure the next click tries again.
    if (!popup || !popup->window() || !popup->popupUI())
        return;
    const std::shared_ptr<UI>& shown = popup->popupUI();
    const auto root = shown->root();
    // The default size; restoreSize runs further down, after the handler is attached, so that a
    // stored size can replace it.
    root->setFixedSize(largeWidth, largeHeight);
    root->setMinSize(largeWidth, largeMinimumHeight);
    auto blocker = std::make_shared<ModalBlocker>();
    blocker->setMargins(0);
    root->addChild(blocker);
    usePopupLayerOf(*root, *large);
    sizeHandler->attach(shown);
    const auto& window = popup->window();
    window->setTitle(editorModel_ ? std::wstring(editorModel_->getDescriptor().name) : std::wstring());
    sizeHandler->restoreSize();
    shown->validate();
    // Centred only after the size is restored and the layout validated; earlier, the window would
    // be centred for the default size.
    window->center();
    window->bringToFront();
    owner->connectModulationArea(shown);
    // Lets the next click find this window and the destructor close it.
    largeWindowPopup_ = popup;
}

GraphicEqPanel::GraphicEqPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, UIGraphicEq::contentHeight)
{
}

GraphicEqPanel::~GraphicEqPanel() = default;

// May be called before or after the frame exists: the owner is stored for populateContent and also
// passed on at once to a frame already there.
void GraphicEqPanel::setOwner(std::weak_ptr<Editor> owner)
{
    owner_ = std::move(owner);
    if (auto shown = graphicEqFrame())
        shown->setOwner(owner_);
}

// The cast gives null for a controller of another type, and the frame then has no editor model.
std::shared_ptr<UITiplet> GraphicEqPanel::makeFrame(HostContext context)
{
    return std::make_shared<UIGraphicEq>(std::dynamic_pointer_cast<GraphicEqController>(controller()), context);
}

// Gives a newly made frame the owner stored so far; without one, openLargeEditor returns early.
void GraphicEqPanel::populateContent(UITiplet& frame)
{
    if (auto* shown = dynamic_cast<UIGraphicEq*>(&frame))
        shown->setOwner(owner_);
}

} // namespace corvid::graphiceq
