#pragma once

#include "engine/ui/toolkit/UI.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

// The editor shown until a product has a panel of its own: a toolkit UI whose root has
// a fixed size, is filled with the product's colour and carries its name. It has no
// controls, so input does nothing. Main thread only.
class EditorPanel : public UI
{
public:
    // Size of the panel in UI units.
    static constexpr float width = 400.0f;
    static constexpr float height = 200.0f;

    // colour: 0xAARRGGBB; a fully transparent colour is drawn opaque.
    EditorPanel(std::wstring name, uint32_t colour);

    const std::wstring& name() const { return productName; }
    uint32_t colour() const { return fillColour; }

private:
    std::wstring productName;
    uint32_t fillColour;
};

} // namespace corvid
