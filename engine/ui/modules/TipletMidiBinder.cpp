/*
 * Runs a MIDI learn row from three flags: enabled, bound and learning. A click clears the table's
 * last source and starts learning; update() then polls that source until it is learnable, stores
 * the binding and saves the table. refreshText() derives bound, the label and the cross from the
 * table, and commitProperties() turns the flags into colours. Changes made to the table elsewhere
 * arrive through onBindingsChanged(), so the row follows those too. Escape and loss of focus end
 * learning without a binding.
 */
#include "engine/ui/modules/TipletMidiBinder.h"

#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/modules/TipletCloseButton.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/ColorMatrix.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

namespace {

constexpr int midiPitchWheelSlot = 128;
constexpr int midiAftertouchSlot = 132;

// The instance's table, reached through the parameter's model.
std::shared_ptr<MidiBindings> bindingsOf(const ParameterBase& parameter)
{
    // The owner is held weakly and may be gone; a missing owner, model or table ends in null,
    // which the callers take as no bindings.
    const auto owner = parameter.owner.lock();
    const auto model = owner ? owner->getEditorModel() : nullptr;
    return model ? model->midiBindings : nullptr;
}

// Each of red, green and blue moves toward the theme's active colour by `strength`.
Paint midiLearnTint(float strength)
{
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0xFF8000 gives about 1.0,
    // 0.5 and 0.
    const uint32_t active = themePalette().active;
    const float toward[3] = {float((active >> 16) & 0xFF) / 255.0f, float((active >> 8) & 0xFF) / 255.0f,
                             float(active & 0xFF) / 255.0f};
    ColorMatrix matrix;
    matrix.m = {};
    for (int c = 0; c < 3; ++c) {
        // Each row has five numbers, the last an offset, so a channel becomes in * (1 - strength)
        // + strength * toward. With strength 0.25, an input of 0.4 and a target of 0.8 give 0.3 +
        // 0.2 = 0.5.
        matrix.m[size_t(c * 5 + c)] = 1 - strength;
        matrix.m[size_t(c * 5 + 4)] = strength * toward[c];
    }
    // Row 3, column 3 passes alpha through unchanged; left at the 0 set above, it would make the
    // row invisible.
    matrix.m[18] = 1;
    Paint paint;
    paint.setColorFilter(matrix);
    return paint;
}

} // namespace

// ---- TipletMidiBinder ----

TipletMidiBinder::TipletMidiBinder()
    : modulationArea_(std::make_shared<ModulationSelectorArea>()), label_(std::make_shared<Label>()),
      closeButton_(std::make_shared<TipletCloseButton>())
{
    setMouseEnabled(true);
    setFocusable(true);
    auto row = std::make_shared<HListContainer>();
    row->setHorizontalAlignment(Stretch);
    row->setVerticalAlignment(Center);
    row->setMouseEnabled(false);
    addChild(row);
    label_->setMouseEnabled(false);
    label_->setMarginsHorizontal(5, 0);
    label_->setHorizontalAlignment(Stretch);
    label_->setVerticalAlignment(Center);
    label_->setStyles(textStyles::normal);
    label_->setMarkup(false);
    row->addChild(label_);
    closeButton_->setMarginRight(2);
    closeButton_->setVerticalAlignment(Center);
    closeButton_->setVisibility(Gone);
    row->addChild(closeButton_);
    modulationArea_->setMarginsHorizontal(0, 0);

    auto self = tracker();
    closeButton_->clickHandler.onClick.connect(self, [this] { onCloseClicked(); });
    connectModulationRepaints(*this, modulationArea_->handler);
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this] { onClicked(); });
    focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).connect(self, [this](FocusEvent& e) { onFocusLost(e); });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKeyDown(e); });
}

TipletMidiBinder::~TipletMidiBinder() { clickHandler.detach(); }

ModulationSelectorHandler& TipletMidiBinder::modulationSelectorHandler() { return modulationArea_->handler; }

std::shared_ptr<MidiBindings> TipletMidiBinder::bindings() const
{
    return parameter_ ? bindingsOf(*parameter_) : nullptr;
}

void TipletMidiBinder::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (parameter_) {
        // Disconnects from the table that was connected, not from bindings(): the parameter's
        // model may by now lead to another table or to none.
        if (const auto table = followed_.lock())
            table->onChanged.disconnect(this, &TipletMidiBinder::onBindingsChanged);
        parameter_->onValueChanged.disconnect(this, &TipletMidiBinder::onValueChanged);
    }
    followed_.reset();
    parameter_ = parameter;
    if (parameter_) {
        auto self = tracker();
        parameter_->onValueChanged.then(self, this, &TipletMidiBinder::onValueChanged);
        if (const auto table = bindings()) {
            table->onChanged.then(self, this, &TipletMidiBinder::onBindingsChanged);
            followed_ = table;
        }
    }
    invalidate(&parameter_);
}

void TipletMidiBinder::setValueParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    if (valueParameter_)
        valueParameter_->onValueChanged.disconnect(this, &TipletMidiBinder::onValueChanged);
    valueParameter_ = parameter;
    if (valueParameter_)
        valueParameter_->onValueChanged.then(tracker(), this, &TipletMidiBinder::onValueChanged);
    invalidate(&valueParameter_);
    redraw();
}

void TipletMidiBinder::onValueChanged() { redraw(); }

std::wstring TipletMidiBinder::sourceText(int slot)
{
    // Slots 0 to 127 are controller numbers, so 74 gives "CC #74". A slot outside 0 to 132 gives
    // an empty text.
    if (slot >= 0 && slot < 128) {
        std::wstring text = L"CC #" + std::to_wstring(slot);
        switch (slot) {
        case 1: return text + L" - Mod Wheel";
        case 2: return text + L" - Breath Controller";
        case 4: return text + L" - Foot Controller";
        case 64: return text + L" - Sustain Pedal";
        default: return text;
        }
    }
    switch (slot) {
    case 128: return L"Pitch Wheel";
    case 129: return L"Pressure";
    case 130: return L"Note";
    case 131: return L"Velocity";
    case 132: return L"Aftertouch";
    default: return {};
    }
}

bool TipletMidiBinder::isLearnable(int slot)
{
    // Slots 74 and 132 pass, while 1 and 128 to 131 do not. The cleared value -1 fails too, which
    // keeps learning waiting.
    return (slot >= 0 && slot < midiPitchWheelSlot && slot != 1) || slot == midiAftertouchSlot;
}

bool TipletMidiBinder::takesBindings(const ParameterBase& parameter)
{
    if (parameter.index < 0 || parameter.hostIndex < 0 || parameter.flow != 1 || !parameter.hasMapper())
        return false;
    return bindingsOf(parameter) != nullptr;
}

void TipletMidiBinder::setLearning(bool on) { setProperty(learning, on); }

void TipletMidiBinder::refreshText()
{
    // While learning, the prompt stays whatever the table says and bound is not re-read, so
    // learning must be off before a call that should show the binding.
    if (learning) {
        setLabelTextWhenChanged(*label_, L"Move MIDI controller");
        closeButton_->setVisibility(Gone);
        return;
    }
    const auto table = bindings();
    const int slot = table && parameter_ ? table->findBinding(parameter_->index) : -1;
    setProperty(bound, slot != -1);
    std::wstring text;
    if (slot != -1)
        text = sourceText(slot);
    else
        text = enabled ? L"Click to bind" : L"None";
    setLabelTextWhenChanged(*label_, text);
    closeButton_->setVisibility(enabled && bound ? Visible : Gone);
}

void TipletMidiBinder::onClicked()
{
    const auto table = bindings();
    if (bound || !enabled || !parameter_ || !table)
        return;
    // Forgets a controller moved before the click, which update() would otherwise bind at once.
    table->setLastSource(-1);
    setLearning(true);
    refreshText();
    requestUpdate();
    learnStartMs = animationTimeMillis(*this);
}

void TipletMidiBinder::update()
{
    UIComponent::update();
    bool waiting = false;
    const auto table = bindings();
    if (learning && parameter_ && table) {
        const int source = table->getLastSource();
        if (!isLearnable(source)) {
            waiting = true;
            // The source is polled: each look that finds no learnable one asks for another update.
            requestUpdate();
        } else {
            // Learning ends first: the change event below re-reads the text.
            setLearning(false);
            table->setBinding(source, parameter_->index);
            table->save();
            refreshText();
        }
    }
    // The modulation pulse and the learning tint share one layer paint, and the pulse wins. The
    // last branch runs on the first update after both have ended and removes what they left.
    if (modulationArea_->handler.highlightPulse() > 0.0f) {
        setLayerPaint(modulationArea_->handler.highlightPaint(1.0f));
        requestUpdate();
    } else if (waiting) {
        const int32_t elapsed = int32_t(animationTimeMillis(*this) - learnStartMs);
        // A pulse level of 0 gives strength 0.15 and a level of 0.5 gives 0.3, so some tint
        // remains at level 0.
        setLayerPaint(midiLearnTint(0.15f + 0.3f * pulseLevel(elapsed)));
    } else if (hasLayerPaint()) {
        clearLayerPaint();
    }
}

void TipletMidiBinder::onFocusLost(FocusEvent&)
{
    if (learning) {
        // The update already requested while waiting then finds learning off and clears the tint.
        setLearning(false);
        refreshText();
    }
}

void TipletMidiBinder::onKeyDown(KeyEvent& event)
{
    // Escape is consumed only while learning; otherwise it travels on to other listeners.
    if (event.keyCode() != KeyCodes::Escape || !learning)
        return;
    setLearning(false);
    refreshText();
    event.stopPropagation();
}

void TipletMidiBinder::onCloseClicked()
{
    if (const auto table = bindings(); table && parameter_) {
        // A source of -1 removes the binding. bound stays true until the text is refreshed, which
        // lets onBindingsChanged() see the loss and set the parameter to 0.
        table->setBinding(-1, parameter_->index);
        // A removed binding must not come back with the next start.
        table->save();
    }
    if (learning)
        setLearning(false);
    refreshText();
}

void TipletMidiBinder::onBindingsChanged()
{
    const auto table = bindings();
    // Read before refreshText() overwrites it: a lost binding shows only as bound still being true
    // while the table finds none.
    const bool wasBound = bound;
    // Only a parameter that lost its own binding goes back to 0; the table changing
    // elsewhere leaves every other parameter as it is.
    if (parameter_ && table && wasBound && table->findBinding(parameter_->index) == -1)
        parameter_->setNormalised(0, ParameterSource::user);
    refreshText();
}

void TipletMidiBinder::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&enabled) || stylesDirty(flags))
        setBackgroundColor(enabled ? getStyle<styles::ControlBackgroundColor>()
                                   : getStyle<styles::PanelBackgroundColor>());
    if (flags.contains(&bound) || flags.contains(&learning) || stylesDirty(flags))
        label_->setStyle<styles::TextColor>(bound || learning ? getStyle<styles::TextColor>()
                                                              : getStyle<styles::PassiveColor>());
    // setParameter() leaves the text alone and marks its property dirty; the label and the cross
    // catch up here.
    if (flags.contains(&enabled) || flags.contains(&parameter_))
        refreshText();
}

void TipletMidiBinder::paint(Canvas& canvas)
{
    if (!valueParameter_)
        return;
    Paint paint;
    paint.setColor(bound ? getStyle<styles::ActiveColor>() : getStyle<styles::PassiveColor>());
    // The bar grows from the left with the value: a row 200 units wide at 0.25 gets a bar of 50.
    canvas.drawRect(Rect{0, 0, size().width * valueParameter_->getNormalised(), 1}, paint);
}

} // namespace corvid
