#pragma once

#include "engine/gfx/ColorMatrix.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/ui/toolkit/StyleCollection.h"
#include "engine/ui/toolkit/ThemePalette.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class UIComponent;
class PopupHost;

// Declares a style key (at namespace or class scope): a marker type with its value type
// and default.
#define CORVID_STYLE_KEY(Name, Type, defaultExpression)                                                            \
    struct Name                                                                                                    \
    {                                                                                                              \
        using Value = Type;                                                                                        \
        static Value defaultValue() { return defaultExpression; }                                                  \
    }

// The toolkit's style keys. Colours are 0xAARRGGBB; a colour key whose default is a
// palette entry reads it when a value is made or read without an entry.
namespace styles {

CORVID_STYLE_KEY(TextColor, uint32_t, 0xFFFFFFFFu);
CORVID_STYLE_KEY(TextColorHover, uint32_t, 0xFFFFFFFFu);
CORVID_STYLE_KEY(TextColorLink, uint32_t, 0x00000000u);
CORVID_STYLE_KEY(TextSize, float, 10.0f);
// 0 light, 1 normal, 2 bold.
CORVID_STYLE_KEY(TextWeight, int32_t, 1);
CORVID_STYLE_KEY(TextItalic, bool, false);
// A font family.
CORVID_STYLE_KEY(TextTypeFace, std::wstring, std::wstring());
CORVID_STYLE_KEY(TextUnderline, bool, false);
CORVID_STYLE_KEY(TextLinkUnderline, int32_t, 0);
// 0 as written, 1 upper case, 2 lower case.
CORVID_STYLE_KEY(TextCase, int32_t, 0);
CORVID_STYLE_KEY(TextBaseLine, float, 10.0f);
CORVID_STYLE_KEY(TextCapLine, float, 3.0f);
CORVID_STYLE_KEY(TextLineHeight, float, 13.0f);
CORVID_STYLE_KEY(TextLeading, float, 0.0f);
CORVID_STYLE_KEY(WindowBackgroundColor, uint32_t, themePalette().window_background);
CORVID_STYLE_KEY(MainBackgroundColor, uint32_t, themePalette().main_background);
CORVID_STYLE_KEY(PanelBackgroundColor, uint32_t, themePalette().panel_background);
CORVID_STYLE_KEY(ControlBackgroundColor, uint32_t, themePalette().control_background);
CORVID_STYLE_KEY(ForegroundColor, uint32_t, themePalette().foreground);
CORVID_STYLE_KEY(ActiveColor, uint32_t, themePalette().active);
CORVID_STYLE_KEY(PassiveColor, uint32_t, themePalette().passive);
CORVID_STYLE_KEY(EncoderColor, uint32_t, themePalette().encoder);
CORVID_STYLE_KEY(HandleColor, uint32_t, themePalette().handle);
CORVID_STYLE_KEY(AlertColor, uint32_t, themePalette().alert);
CORVID_STYLE_KEY(KnobColor, uint32_t, themePalette().knob);
CORVID_STYLE_KEY(SelectionBackgroundColor, uint32_t, themePalette().selection_background);
CORVID_STYLE_KEY(GridMajorColor, uint32_t, themePalette().grid_major);
CORVID_STYLE_KEY(GridMinorColor, uint32_t, themePalette().grid_minor);
CORVID_STYLE_KEY(DisabledColorMatrix, ColorMatrix, disabledColorMatrix());
// The pointer shape over the component; while a meta mode is active, the second one.
CORVID_STYLE_KEY(MouseCursor, corvid::MouseCursor, corvid::MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
CORVID_STYLE_KEY(MetaModeMouseCursor, corvid::MouseCursor,
                 corvid::MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
// Help text of the component.
CORVID_STYLE_KEY(DocTag, std::wstring, std::wstring());
// 0 shift, 1 command, 2 option.
CORVID_STYLE_KEY(FineTuneModifier, int32_t, 0);
// The component over which the subtree's popups are shown.
CORVID_STYLE_KEY(PopupRoot, std::weak_ptr<UIComponent>, std::weak_ptr<UIComponent>());
CORVID_STYLE_KEY(OwningPopupHost, std::weak_ptr<PopupHost>, std::weak_ptr<PopupHost>());
// A resource name.
CORVID_STYLE_KEY(CorvidOverlayBackgroundResource, std::wstring, std::wstring());

// The component itself (not its children) takes part in mouse dispatch during a meta
// mode carrying P. Only a value set on the component counts.
template <typename P>
struct MetaModeFilter
{
    using Value = bool;
    static Value defaultValue() { return false; }
};

// The component and its subtree take part in mouse dispatch during a meta mode
// carrying P.
template <typename P>
struct InheritedMetaModeFilter
{
    using Value = bool;
    static Value defaultValue() { return false; }
};

} // namespace styles

} // namespace corvid
