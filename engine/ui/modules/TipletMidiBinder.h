#pragma once

#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class FocusEvent;
class KeyEvent;
class Label;
class MidiBindings;
class ModulationSelectorArea;
class ModulationSelectorHandler;
class TipletCloseButton;
class ParameterBase;

// MIDI learn for one parameter: a slim row naming the MIDI source bound to it ("CC #74",
// "Pitch Wheel"), "Click to bind" when none is. A click starts learning ("Move MIDI
// controller", pulsing toward the active colour); the first learnable source the audio side
// reports binds the parameter, and the table is saved. The cross removes the binding.
// The table is the instance's MidiBindings, reached through the parameter's editor model.
// Main thread; the last source is read from the table without a lock.
class TipletMidiBinder : public UIComponent
{
public:
    TipletMidiBinder();
    ~TipletMidiBinder() override;

    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    // Optional: its normalised value is drawn as a bar one unit high.
    void setValueParameter(const std::shared_ptr<ParameterBase>& parameter);
    void setEnabled(bool value) { setProperty(enabled, value); }

    // The text of a source slot: "CC #1 - Mod Wheel", "Pitch Wheel", ...
    static std::wstring sourceText(int slot);
    // Whether learning accepts the slot: not the mod wheel, pitch wheel, pressure, note or
    // velocity, which would bind on every touch of the keyboard.
    static bool isLearnable(int slot);
    // Whether MIDI can drive the parameter: a host parameter the processing side takes
    // (an input with a mapper) of an instance that has a bindings table.
    static bool takesBindings(const ParameterBase& parameter);

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<TipletCloseButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<ParameterBase>& parameter() const { return parameter_; }
    // Kept outside the tree: its handler, which the owner gives a model and target, only
    // pulses the binder while a modulation concerns them.
    const std::shared_ptr<ModulationSelectorArea>& modulationArea() const { return modulationArea_; }
    ModulationSelectorHandler& modulationSelectorHandler();

    bool enabled = false;
    bool bound = false;
    bool learning = false;
    ClickHandler clickHandler;
    uint32_t learnStartMs = 0;

private:
    std::shared_ptr<MidiBindings> bindings() const;
    void setLearning(bool on);
    void refreshText();
    void onClicked();
    void onCloseClicked();
    void onBindingsChanged();
    void onFocusLost(FocusEvent& event);
    void onKeyDown(KeyEvent& event);
    void onValueChanged();

    std::shared_ptr<ParameterBase> parameter_;
    std::shared_ptr<ParameterBase> valueParameter_;
    // The table whose changes the binder follows.
    std::weak_ptr<MidiBindings> followed_;
    std::shared_ptr<ModulationSelectorArea> modulationArea_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<TipletCloseButton> closeButton_;
};

} // namespace corvid
