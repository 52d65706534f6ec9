#pragma once

#include "engine/ui/modules/TipletListPickerItem.h"
#include "engine/ui/widgets/Label.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class ListContainer;
template <typename T>
class ParameterFormatter;
namespace detail {
template <typename T>
class ParameterImpl;
}

// All values of an integer parameter at once, as a column (or row) of rows under an
// optional title; the current value's row is highlighted and a click selects a row.
// Main thread.
class TipletListPicker : public UIComponent
{
public:
    TipletListPicker();
    ~TipletListPicker() override;

    // 0 row, 1 column.
    void setOrientation(int32_t orientation);

    void setParameter(const std::shared_ptr<detail::ParameterImpl<int32_t>>& value) { setProperty(parameter, value); }
    void setReversed(bool value) { setProperty(reversed, value); }
    // The title's alignment (0 start, 1 centre, 2 end, 3 stretch) and the rows' text alignment.
    void setAlignment(int32_t value) { setProperty(alignment, value); }
    void setText(const std::wstring& value) { setProperty(text, value); }
    void setShowTitle(bool value) { setProperty(showTitle, value); }
    // Read when the title is shown or hidden.
    void setTitleGap(float value) { setProperty(titleGap, value); }
    void setEnabled(bool value) { setProperty(enabled, value); }
    void setFormatterOverride(const std::shared_ptr<ParameterFormatter<int32_t>>& value)
    {
        setProperty(formatterOverride, value);
    }

    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<Label>& title() const { return title_; }
    const std::shared_ptr<ListContainer>& list() const { return list_; }

    bool reversed = false;
    int32_t alignment = 1;
    std::wstring text;
    bool showTitle = true;
    std::shared_ptr<detail::ParameterImpl<int32_t>> parameter;
    float titleGap = 17;
    bool enabled = true;
    std::shared_ptr<ParameterFormatter<int32_t>> formatterOverride;

private:
    void rebuildRows();

    std::shared_ptr<Label> title_;
    std::shared_ptr<ListContainer> list_;
};

} // namespace corvid
