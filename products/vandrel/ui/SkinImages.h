#pragma once

#include "engine/gfx/Image.h"
#include "engine/ui/widgets/StaticBitmap.h"

#include <memory>
#include <string>

namespace corvid::vandrel {

// A picture of the product's skin from the process-wide image cache. A missing or broken
// one comes back empty and is logged once per name: it then counts as 0 × 0 and draws
// nothing. Main thread.
std::shared_ptr<const Image> skinImage(const std::wstring& name);

// A skin picture drawn stretched over half its pixel size (the pictures are double
// resolution); it takes no mouse events.
std::shared_ptr<StaticBitmap> skinBitmap(const std::wstring& name);
// The same set-up on a bitmap the caller made (a subclass).
void showSkinImage(StaticBitmap& bitmap, const std::wstring& name);

} // namespace corvid::vandrel
