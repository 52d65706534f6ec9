#pragma once

#include "engine/core/ParameterFormatter.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid::vandrel {

class CorvidKnob;

// The value read-out under a knob. It lies inside the knob's subtree, so a press on it
// turns the knob; a press released without moving opens a text field in its place at the
// first frame 100 ms later (so a double-click can still come), a double-click opens it at
// once. Return commits, Escape restores, losing focus (also to another window) ends it.
class KnobParameterLabel : public UIComponent
{
public:
    explicit KnobParameterLabel(const std::shared_ptr<CorvidKnob>& knob);
    ~KnobParameterLabel() override;

    void setParameter(const std::shared_ptr<ParameterBase>& parameter);
    const std::shared_ptr<ParameterBase>& parameter() const { return parameter_; }
    // Characters the field takes (4 unless told; the Trim read-out's "-11.5" needs 5).
    void setMaxTextLength(int32_t length);

    bool isEditing() const { return editBox_->isVisible(); }
    const std::shared_ptr<ParameterValueLabel>& valueLabel() const { return valueLabel_; }
    const std::shared_ptr<ParameterEditBox>& editBox() const { return editBox_; }

    void beginEditing();
    void endEditing();

    void update() override;

    static constexpr uint32_t clickDelayMs = 100;

private:
    void onKnobDragStart(MouseEvent& event);
    void onKnobDrag();
    void onKnobDragEnd();
    void onDoubleClick(MouseEvent& event);
    void onWindowFocusLost();

    std::shared_ptr<ParameterBase> parameter_;
    std::shared_ptr<ParameterValueLabel> valueLabel_;
    std::shared_ptr<ParameterEditBox> editBox_;
    bool clickPending_ = false;
    uint32_t releaseTime_ = 0;
    std::shared_ptr<int> viewFocusToken_ = std::make_shared<int>(0);
};

// The Trim read-out's numbers: one decimal without a trailing ".0", no unit, and " 0" for
// anything that rounds to zero.
class TrimFormatter : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

} // namespace corvid::vandrel
