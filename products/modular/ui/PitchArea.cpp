/*
 * Builds the pitch-tracking page and keeps the model's visible flag in step with whether the page
 * is on screen. The constructor creates the keyboard first, because the plot and both limit
 * handles are given it, then the remaining controls, and makes the event connections last. The
 * controls are bound directly to parameters shared from the model, so their values do not pass
 * through the page. Visibility, attach, detach and window events all end in setVisible(), the one
 * place that writes the flag, and the destructor clears it.
 */
#include "products/modular/ui/PitchArea.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"
#include "products/modular/SourceEditorModels.h"
#include "products/modular/ui/PitchLimitEditor.h"
#include "products/modular/ui/SourcePlotters.h"

namespace corvid::modular {

namespace {

// The page writes "Visible" itself, as a UI edit without a gesture: the parameter is not
// undoable and has no save scope, so no undo entry and no edited preset come of it.
constexpr int32_t uiSource = 2;

// A knob of the right column with its caption, the parameter's name copied once.
template <typename P>
std::shared_ptr<HListContainer> knobRow(const std::shared_ptr<P>& parameter, std::shared_ptr<TipletKnob>& knob,
                                        std::shared_ptr<Label>& caption)
{
    auto row = std::make_shared<HListContainer>();
    row->setSpacing(5);
    // Both the knob and the caption are handed back through the reference arguments, so the page
    // can keep them as members while the row holds them as children.
    knob = std::make_shared<TipletKnob>();
    knob->setParameter(parameter);
    knob->setSizeVariant(1);
    // The knob's own label is off because the caption beside it already shows the parameter name.
    knob->setShowLabel(false);
    row->addChild(knob);
    caption = std::make_shared<Label>();
    caption->setMarginTop(5);
    caption->setText(parameterNameText(parameter.get()));
    row->addChild(caption);
    return row;
}

} // namespace

PitchAreaLayout PitchAreaLayout::multibandHost()
{
    // The values follow the field order left, width, knobsLeft, plotHelp. Here the keyboard and
    // the plot run from x 20 to 425, and the modulation knobs start at 25.
    return {20, 405, 25,
            L"The Pitch Tracker can be used to modulate most values in Gondra. Click the orange link icon to set "
            L"up modulations."};
}

PitchAreaLayout PitchAreaLayout::smallHost()
{
    return {30, 490, 35,
            L"The Pitch Tracker can be used to modulate most values in Varnick. Click the orange link icon to set "
            L"up modulations."};
}

PitchArea::PitchArea(std::shared_ptr<PitchModulationSourceEditorModel> model_, const PitchAreaLayout& layout)
    : model(std::move(model_))
{
    // Read once: unlike the MIDI page, this one keeps the colour it was made with.
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    // The argument has been moved from by now, so everything below goes through the member. The
    // reference stays valid because the page holds the model for its whole life.
    PitchModulationSourceEditorModel& m = *model;

    keyboard_ = std::make_shared<NoteKeyboard>();
    keyboard_->setMarginsLeftTop(layout.left, keyboardTop);
    keyboard_->setFixedSize(layout.width, keyboardHeight);
    keyboard_->setFirstOctave(firstOctave);
    keyboard_->setOctaves(octaves);
    // The keyboard serves as a scale under the trace and takes no input, so both interaction and
    // mouse handling are switched off.
    keyboard_->setInteractive(false);
    keyboard_->setMouseEnabled(false);
    addChild(keyboard_);

    // The trace sits on the keyboard's x axis: its x is the keyboard's.
    plotter_ = std::make_shared<PitchPlotter>(model, keyboard_);
    // The plot covers y 9 to 91 and the keyboard y 90 to 110, so they overlap by one unit.
    // Changing either pair of constants also changes that overlap.
    plotter_->setMarginsLeftTop(layout.left, plotTop);
    plotter_->setFixedSize(layout.width, plotHeight);
    // The plot lies over the keyboard's top row: a tick's repaint there draws no key.
    keyboard_->setCoveredBy(plotter_);
    plotter_->setStyle<styles::DocTag>(layout.plotHelp);

    // Both handles receive both parameters in swapped roles, one as the value to edit and the
    // other as the limit for dragging. With the limits at notes 40 and 60, the lower handle can be
    // dragged up to 59 and the upper one down to 41.
    const auto lowest = m.share(&m.lowestNote);
    const auto highest = m.share(&m.highestNote);
    lowerLimit_ = std::make_shared<PitchLimitEditor>(keyboard_);
    lowerLimit_->setParameter(lowest);
    // An empty lower bound leaves the bottom of the range open for this handle, and the upper
    // handle has its top open in the same way.
    lowerLimit_->setBounds(nullptr, highest);
    lowerLimit_->setVerticalAlignment(Stretch);
    plotter_->addChild(lowerLimit_);
    upperLimit_ = std::make_shared<PitchLimitEditor>(keyboard_);
    upperLimit_->setParameter(highest);
    upperLimit_->setBounds(lowest, nullptr);
    upperLimit_->setVerticalAlignment(Stretch);
    plotter_->addChild(upperLimit_);
    addChild(plotter_);

    auto column = std::make_shared<UIComponent>();
    // The gate picker takes the space from 23 to 68 units off the right edge (margin 23 plus width
    // 45), so this margin ends the column exactly where the picker begins.
    column->setMarginRight(68);
    column->setMarginsVertical(8, 8);
    auto knobs = std::make_shared<VListContainer>();
    knobs->setSpacing(5);
    knobs->setMarginTop(5);
    knobs->addChild(knobRow(m.share(&m.root), rootKnob_, rootCaption_));
    knobs->addChild(knobRow(m.share(&m.sensitivity), sensitivityKnob_, sensitivityCaption_));
    column->addChild(knobs);
    inputSelector_ = std::make_shared<TipletInputSelector>();
    inputSelector_->setSelector(m.share(&m.selector));
    inputSelector_->setMarginBottom(0);
    inputSelector_->setFixedWidth(70);
    inputSelector_->setStyle<styles::DocTag>(L"Select the input source for pitch tracking.");
    column->addChild(inputSelector_);
    addChild(column);

    gatePicker_ = std::make_shared<ThresholdPicker>();
    gatePicker_->setMarginRight(23);
    gatePicker_->setMarginsVertical(8, 8);
    gatePicker_->setFixedWidth(45);
    gatePicker_->setVuParameter(m.share(&m.inputLevel));
    gatePicker_->setThresholdParameter(m.share(&m.threshold));
    gatePicker_->setText(L"Gate");
    showParameterHelpText(*gatePicker_, &m.threshold);
    addChild(gatePicker_);

    modulationKnobs_ = std::make_shared<ModulationKnobsPopup>(m.getEditorModel(), false, false);
    // The source is addressed by owner and index. The index is narrowed to 16 bits, so it has to
    // fit that range.
    modulationKnobs_->setSourceId({ModulationOwner::self, static_cast<uint16_t>(m.source.getIndex())});
    modulationKnobs_->setMarginsLeftBottom(layout.knobsLeft, 31);
    modulationKnobs_->setKnobsPerLine(7);
    addChild(modulationKnobs_);

    // These connections come after all children exist, because the hover handler dereferences
    // modulationKnobs_ without a check.
    auto self = tracker();
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onHoverChanged(e); });
    onVisibilityChanged().connect(self, [this](UIComponent&) { updateVisible(); });
    onAttached().connect(self, [this](UIComponent&, const std::shared_ptr<UI>& ui) { onAttachedTo(ui); });
    onDetached().connect(self, [this](UIComponent&, const std::shared_ptr<UI>& ui) { onDetachedFrom(ui); });
}

PitchArea::~PitchArea()
{
    // Without this write a page destroyed while showing would leave the flag at 1 in a model that
    // others may still hold. The model is still alive here, since members are released after the
    // destructor body.
    setVisible(false);
}

void PitchArea::onHoverChanged(MouseEvent& event)
{
    // Entering the page or any of its controls shows the link icon; only leaving the page's
    // own background hides it (a control's leave is followed by the page's or another's enter).
    if (event.type() == MouseEvent::Enter)
        modulationKnobs_->setLinkVisible(true);
    else if (event.target().get() == this)
        modulationKnobs_->setLinkVisible(false);
}

void PitchArea::setVisible(bool on)
{
    // The bool becomes a raw 0 or 1. Callers do not check the current value first, so the same
    // value may be written several times in a row.
    model->visible.setRawValue(on, uiSource);
}

void PitchArea::updateVisible()
{
    // Three things must hold together: the page is showing, it has a UI, and that UI has a window.
    // The UI is tested before its window is asked for, so a page without one simply yields 0.
    const auto attached = ui();
    setVisible(isShowing() && attached && attached->window() != nullptr);
}

void PitchArea::onAttachedTo(const std::shared_ptr<UI>& attached)
{
    if (!attached)
        return;
    // This connection hangs on windowToken_ rather than on tracker(), so that a detach can end it
    // alone and leave the page's own connections in place.
    attached->onWindowChanged.connect(windowToken_, [this](UI&, const std::shared_ptr<UIWindow>& window) {
        onWindowChanged(window);
    });
    // The UI may already have a window when the page is attached, in which case no change event
    // would announce it, so the state is worked out at once.
    updateVisible();
}

void PitchArea::onDetachedFrom(const std::shared_ptr<UI>& old)
{
    // The connection was made on the UI being left, so it has to be ended there; otherwise window
    // changes of that UI would still reach this page.
    if (old)
        old->onWindowChanged.disconnect(windowToken_);
    // Writes 0 outright instead of calling updateVisible(), so the result does not depend on what
    // ui() returns during a detach.
    setVisible(false);
}

void PitchArea::onWindowChanged(const std::shared_ptr<UIWindow>& window)
{
    // Gaining a window is not enough by itself, since the page may be hidden, so that case goes
    // through the full test. Losing it settles the answer as 0.
    if (window)
        updateVisible();
    else
        setVisible(false);
}

} // namespace corvid::modular
