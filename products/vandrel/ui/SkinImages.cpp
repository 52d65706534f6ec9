#include "products/vandrel/ui/SkinImages.h"

#include "engine/platform/Logger.h"
#include "engine/ui/toolkit/GraphicsResources.h"

#include <set>

namespace corvid::vandrel {

std::shared_ptr<const Image> skinImage(const std::wstring& name)
{
    auto image = imageFromResource(name);
    if (!image) {
        static std::set<std::wstring> reported;
        if (reported.insert(name).second)
            logWarning(L"Skin image missing or unreadable: " + name);
    }
    return image;
}

} // namespace corvid::vandrel
