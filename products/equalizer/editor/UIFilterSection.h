#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {
class Label;
class TextButton;
class TipletKnob;
class TipletToggleButton;
class VListContainer;
template <typename T>
class ParameterProxy;
} // namespace corvid

namespace corvid::equalizer {

class EqualizerEditorModel;
class FilterSectionEditorModel;
class RollOffSpinner;

// The panel of one filter section in the filter lane, 157 units wide: a strip coloured by
// the section's channels, the on/off toggle with the caption (type word, direction symbol,
// cutoff), the cutoff, gain and Q knobs (Q shown in its type's real range), the roll-off
// and the channel buttons, and a remove button in the top-right corner. A disabled section
// is drawn through the disabled colour matrix. A change of type, channels, EQ mode, on/off
// or activity builds the controls anew. Main thread only; held by a shared pointer.
class UIFilterSection : public UIComponent
{
public:
    static constexpr float width = 157;
    static constexpr float stripHeight = 3;

    UIFilterSection();
    ~UIFilterSection() override;

    // Both empty: the panel empties. Subscriptions end with the panel or the next call.
    void setModel(std::shared_ptr<EqualizerEditorModel> editorModel, std::shared_ptr<FilterSectionEditorModel> section);
    // Unlit panels show at half opacity (over the disabled look when the section is off).
    void setLit(bool lit);
    bool isLit() const { return lit_; }

    const std::shared_ptr<FilterSectionEditorModel>& section() const { return section_; }
    // The controls of the current build; empty before setModel.
    const std::shared_ptr<UIComponent>& strip() const { return strip_; }
    const std::shared_ptr<TipletToggleButton>& enableToggle() const { return enableToggle_; }
    const std::shared_ptr<Label>& typeLabel() const { return typeLabel_; }
    const std::shared_ptr<Label>& symbolLabel() const { return symbolLabel_; }
    const std::shared_ptr<Label>& frequencyLabel() const { return frequencyLabel_; }
    const std::shared_ptr<TipletKnob>& cutoffKnob() const { return cutoffKnob_; }
    const std::shared_ptr<TipletKnob>& gainKnob() const { return gainKnob_; }
    const std::shared_ptr<TipletKnob>& qKnob() const { return qKnob_; }
    const std::shared_ptr<ParameterProxy<float>>& qProxy() const { return qProxy_; }
    const std::shared_ptr<RollOffSpinner>& rollOffSpinner() const { return rollOff_; }
    const std::shared_ptr<UIComponent>& stereoButtons() const { return stereoButtons_; }
    const std::shared_ptr<TextButton>& removeButton() const { return removeButton_; }
    // How often the controls were built.
    int64_t buildCount() const { return builds_; }

    // The remove button's click: the section goes inactive with the highest Sort Order and
    // the later ones close the gap, all as one undo step.
    void removeSection();

private:
    void rebuild();
    void buildControls(VListContainer& column);
    void updateCaption();
    void updateControlStates();
    void applyLayer();
    // Ends the gestures the current controls hold, before they go.
    void releaseControls();

    std::shared_ptr<EqualizerEditorModel> editorModel_;
    std::shared_ptr<FilterSectionEditorModel> section_;
    std::shared_ptr<int> modelToken_;
    std::shared_ptr<ParameterProxy<float>> qProxy_;
    std::shared_ptr<UIComponent> strip_;
    std::shared_ptr<TipletToggleButton> enableToggle_;
    std::shared_ptr<Label> typeLabel_;
    std::shared_ptr<Label> symbolLabel_;
    std::shared_ptr<Label> frequencyLabel_;
    std::shared_ptr<TipletKnob> cutoffKnob_;
    std::shared_ptr<TipletKnob> gainKnob_;
    std::shared_ptr<TipletKnob> qKnob_;
    std::shared_ptr<RollOffSpinner> rollOff_;
    std::shared_ptr<UIComponent> stereoButtons_;
    std::shared_ptr<TextButton> removeButton_;
    bool lit_ = true;
    bool disabledLook_ = false;
    int64_t builds_ = 0;
};

// The caption's type word and direction symbol of a filter type.
const wchar_t* sectionTypeWord(int32_t type);
const wchar_t* sectionTypeSymbol(int32_t type);
// The strip colour of a section's "Stereo" under an EQ mode (0 left/right, else mid/side).
uint32_t sectionStripColor(int32_t stereo, int32_t eqMode);

} // namespace corvid::equalizer
