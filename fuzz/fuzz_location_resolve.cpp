// Arbitrary location components (one per line, UTF-8) resolved against a root: the
// result is the root's folder or a path below it, or the location is refused.
#include "fuzz/FuzzSeeds.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/BrowserOperations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string rootFolder = "/nonexistent/corvid-fuzz-root";
    static corvid::DefaultBrowserOperations* ops = [] {
        auto* o = new corvid::DefaultBrowserOperations;
        corvid::FolderInfo info;
        info.readOnly = false;
        o->addRoot({L"user"}, info, rootFolder);
        return o;
    }();

    corvid::Location location{L"user"};
    std::string piece;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            location.push_back(corvid::fromUtf8(piece));
            piece.clear();
        } else {
            piece.push_back(bytes[i]);
        }
    }
    const auto resolved = ops->resolve(location);
    if (resolved) {
        const std::string& path = resolved.path;
        const bool inside = path == rootFolder || path.compare(0, rootFolder.size() + 1, rootFolder + "/") == 0;
        if (!inside || path.find("/../") != std::string::npos || path.find("/./") != std::string::npos
            || (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
            std::abort();
    }
    ops->getNativePath(location);
    ops->findLocation(bytes);
    return 0;
}

// Locations of presets in folders, with non-ASCII names, and one that tries to climb out.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    return {
        {"file", "Drums\nKick.wtgn"},
        {"unicode", "Cr\xc3\xa8me\nP\xc3\xa4" "d.wtgn"},
        {"dotdot", "..\n..\nx"},
    };
}
