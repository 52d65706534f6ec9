#pragma once

#include "engine/ui/modules/TipletDropDown.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

template <typename T>
class ParameterFormatter;
namespace detail {
template <typename T>
class ParameterImpl;
}

// The drop-down of an integer parameter (enumerations, on/off, small ranges): one entry per
// value of the range, labelled by the formatter, with the entry of the current value
// selected. A choice is one edit inside one gesture. With preview on, the highlighted entry
// of the open list is applied at once and dismissing the list restores the value it had
// when the list opened. Main thread only.
class TipletParameterDropDown : public TipletDropDown
{
public:
    // Never more entries than this, whatever the range.
    static constexpr int32_t maxItems = 4096;
    // Previews are changes of this source; the selection does not follow them.
    static constexpr int32_t previewSource = 0x80;

    TipletParameterDropDown();
    ~TipletParameterDropDown() override;

    void setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter)
    {
        setProperty(parameter_, parameter);
    }
    const std::shared_ptr<detail::ParameterImpl<int32_t>>& parameter() const { return parameter_; }
    // Labels the entries instead of the parameter's own formatter.
    void setFormatterOverride(const std::shared_ptr<ParameterFormatter<int32_t>>& formatter)
    {
        setProperty(formatterOverride_, formatter);
    }
    const std::shared_ptr<ParameterFormatter<int32_t>>& formatterOverride() const { return formatterOverride_; }
    // Not empty: the title instead of the parameter's name.
    void setText(const std::wstring& text) { setProperty(text_, text); }
    const std::wstring& text() const { return text_; }
    void setPreviewOnHighlight(bool on) { setProperty(previewOnHighlight_, on); }
    bool previewOnHighlight() const { return previewOnHighlight_; }

    bool previewing() const { return previewing_; }

    void commitProperties(const DirtyFlags& flags) override;

private:
    void startPreview();
    void previewItem(const PopupMenuItem& item);
    void restore();
    void commitChoice();
    void followParameter();
    void rebuildItems();
    void refreshTitle();

    std::shared_ptr<detail::ParameterImpl<int32_t>> parameter_;
    std::shared_ptr<ParameterFormatter<int32_t>> formatterOverride_;
    std::wstring text_;
    bool previewOnHighlight_ = false;
    std::shared_ptr<detail::ParameterImpl<int32_t>> watched_;
    bool previewing_ = false;
    int32_t savedValue_ = 0;
    bool updating_ = false;
};

} // namespace corvid
