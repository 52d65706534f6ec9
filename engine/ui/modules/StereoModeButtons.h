#pragma once

#include "engine/ui/toolkit/ListContainer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class TextButton;
class VectorDrawing;

namespace detail {
template <typename T>
class ParameterImpl;
}

// Three buttons choosing the channels an edit applies to: both, the first only or the second
// only, where the pair is left/right or, with the mid/side flag set, mid/side. The look and
// help texts follow the two parameters alone, so automation, undo and presets show exactly
// as a click does. A column at first; setOrientation(Row) lays it out as a row.
class StereoModeButtons : public ListContainer
{
public:
    StereoModeButtons();
    ~StereoModeButtons() override;

    // Read only: 0 left/right, anything else mid/side.
    void setMidSideParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);
    // 0 both, 1 first channel only, 2 second channel only.
    void setModeParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);
    // First words of every help text ("Edit" at first).
    void setPrefix(const std::wstring& prefix);
    // Sets the mode to `mode` as one edit gesture of the editor.
    void select(int32_t mode);

    const std::wstring& prefix() const { return prefix_; }
    const std::shared_ptr<TextButton>& button(int index) const { return buttons_[size_t(index)]; }
    // The icon for (button, selected, mid/side).
    const std::shared_ptr<VectorDrawing>& icon(int button, bool selected, bool midSide) const;

    void commitProperties(const DirtyFlags& flags) override;

private:
    void watch(std::shared_ptr<detail::ParameterImpl<int32_t>>& member,
               const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter);

    std::wstring prefix_ = L"Edit";
    // [button][selected][midSide]
    std::array<std::shared_ptr<VectorDrawing>, 12> icons_;
    std::array<std::shared_ptr<TextButton>, 3> buttons_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> midSideParameter_;
    std::shared_ptr<detail::ParameterImpl<int32_t>> modeParameter_;
    int32_t paddedFor_ = -1; // the orientation the paddings were set for
};

} // namespace corvid
