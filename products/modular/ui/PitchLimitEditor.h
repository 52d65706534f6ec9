#pragma once

#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/parameters/ValueOverlayHandler.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {
class NoteKeyboard;
template <typename T, bool isEnum>
class Parameter;
} // namespace corvid

namespace corvid::modular {

// A note-limit handle over the pitch trace: a one-pixel line with two barbs at its top, on
// the centre of its note's key of the page's keyboard (which shares the trace's x axis). A
// horizontal drag across the whole parent covers the whole note range; the drag stops one
// semitone short of the other limit. The note's name shows in a bubble at the top of the line.
// It follows its parameter however that changes (automation, presets, undo). Main thread only.
class PitchLimitEditor : public UIComponent
{
public:
    static constexpr float width = 11;
    // The line's left edge within the handle.
    static constexpr float lineOffset = 4;

    explicit PitchLimitEditor(std::shared_ptr<NoteKeyboard> keyboard);
    ~PitchLimitEditor() override;

    void setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter);
    // The other limit this one stays above (lower) or below (upper); either may be empty.
    // They constrain dragging only: typed, automated or loaded values are not compared.
    void setBounds(const std::shared_ptr<Parameter<int32_t, false>>& lower,
                   const std::shared_ptr<Parameter<int32_t, false>>& upper);

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    ParameterDragHandler dragHandler;
    ValueOverlayHandler valueOverlay;

private:
    void reposition();
    void updateMinimum();
    void updateMaximum();

    std::shared_ptr<Parameter<int32_t, false>> limitParameter;
    std::shared_ptr<Parameter<int32_t, false>> lowerBound;
    std::shared_ptr<Parameter<int32_t, false>> upperBound;
    std::shared_ptr<NoteKeyboard> keyboard;
};

} // namespace corvid::modular
