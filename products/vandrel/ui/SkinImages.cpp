/*
 * Looks up skin pictures by resource name and sets up bitmaps that draw them. skinBitmap goes
 * through showSkinImage and that through skinImage, so a failed lookup is reported in one place
 * whichever way a caller comes in.
 */
#include "products/vandrel/ui/SkinImages.h"

#include "engine/platform/Logger.h"
#include "engine/ui/toolkit/GraphicsResources.h"

#include <set>

namespace corvid::vandrel {

std::shared_ptr<const Image> skinImage(const std::wstring& name)
{
    auto image = imageFromResource(name);
    if (!image) {
        // insert().second is true only for a name not yet in the set, so later lookups of it stay
        // silent.
        static std::set<std::wstring> reported;
        if (reported.insert(name).second)
            logWarning(L"Skin image missing or unreadable: " + name);
    }
    return image;
}

void showSkinImage(StaticBitmap& bitmap, const std::wstring& name)
{
    bitmap.setScaleMode(StaticBitmap::Stretch);
    auto image = skinImage(name);
    if (image)
        bitmap.setFixedSize(float(image->width()) / 2.0f, float(image->height()) / 2.0f);
    bitmap.setImage(std::move(image));
    bitmap.setMouseEnabled(false);
}

std::shared_ptr<StaticBitmap> skinBitmap(const std::wstring& name)
{
    auto bitmap = std::make_shared<StaticBitmap>();
    showSkinImage(*bitmap, name);
    return bitmap;
}

} // namespace corvid::vandrel
