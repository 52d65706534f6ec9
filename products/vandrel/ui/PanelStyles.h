#pragma once

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIComponent.h"

namespace corvid::vandrel {

// The panel's four text styles by size (11, 12, 15 or 22): family "Sans", normal weight,
// with the base line, cap line and line height of that size.
inline void setTextStyle(UIComponent& component, int size)
{
    struct Metrics
    {
        int size;
        float baseLine, capLine, lineHeight;
    };
    static constexpr Metrics table[] = {{11, 11, 4, 13}, {12, 12, 4, 15}, {15, 16, 5, 20}, {22, 22, 6, 27}};
    for (const Metrics& m : table) {
        if (m.size != size)
            continue;
        component.setStyle<styles::TextTypeFace>(L"Sans");
        component.setStyle<styles::TextWeight>(1);
        component.setStyle<styles::TextSize>(float(m.size));
        component.setStyle<styles::TextBaseLine>(m.baseLine);
        component.setStyle<styles::TextCapLine>(m.capLine);
        component.setStyle<styles::TextLineHeight>(m.lineHeight);
    }
}

} // namespace corvid::vandrel
