#include "engine/ui/toolkit/GraphicsResources.h"

#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <cstring>
#include <forward_list>
#include <utility>

namespace corvid {

namespace {

template <typename T>
struct CacheEntry
{
    std::wstring key;
    std::shared_ptr<const T> value;
    // The file it was made from (images only), to find another file with the same bytes.
    std::shared_ptr<const LargeBuffer> source;
};

// Few distinct entries, newest first; never evicted until the teardown.
std::forward_list<CacheEntry<Typeface>>& typefaceCache()
{
    static std::forward_list<CacheEntry<Typeface>> cache;
    return cache;
}

std::forward_list<CacheEntry<Image>>& imageCache()
{
    static std::forward_list<CacheEntry<Image>> cache;
    return cache;
}

template <typename T>
const CacheEntry<T>* findEntry(const std::forward_list<CacheEntry<T>>& cache, const std::wstring& key)
{
    for (const auto& entry : cache)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

// A bundle typeface with the file bytes it reads in place.
struct FaceWithBytes
{
    LargeBuffer bytes;
    std::shared_ptr<const Typeface> face; // declared after the bytes: freed before them
};

bool graphicsInitialised = false;

std::wstring slantName(uint32_t slant)
{
    switch (slant) {
    case 0: return L"n";
    case 1: return L"i";
    case 2: return L"o";
    default: return L"";
    }
}

} // namespace

std::shared_ptr<const Typeface> typefaceFor(const std::wstring& family, uint32_t style)
{
    const int32_t weight = int32_t(style & 0xFFFFu);
    const int32_t width = int32_t((style >> 16) & 0xFFu);
    const uint32_t slant = (style >> 24) & 0xFFu;
    const std::wstring key =
        family + L"_" + slantName(slant) + L"_" + std::to_wstring(width) + L"_" + std::to_wstring(weight);
    auto& cache = typefaceCache();
    if (const auto* entry = findEntry(cache, key))
        return entry->value;

    const std::string name = toUtf8(family);
    std::wstring resource;
    if (family == L"Sans") {
        const bool bold = weight > 400;
        resource = slant == 0 ? (bold ? L"fonts/Roboto-Bold.ttf" : L"fonts/Roboto-Regular.ttf")
                              : (bold ? L"fonts/Roboto-BoldItalic.ttf" : L"fonts/Roboto-Italic.ttf");
    } else if (endsWith(name, ".ttf")) {
        resource = family;
    }

    std::shared_ptr<const Typeface> typeface;
    bool fromResource = false;
    if (!resource.empty()) {
        // Read into memory of its own (the shared huge-page blocks, not a few hundred fresh
        // small pages) that the face reads in place, so it lives as long as the face does.
        auto owned = std::make_shared<FaceWithBytes>();
        owned->bytes = readResourceBytes(resource);
        if (owned->bytes) {
            owned->face = Typeface::makeFromMemory(owned->bytes.data(), owned->bytes.size());
            if (owned->face)
                typeface = std::shared_ptr<const Typeface>(owned, owned->face.get());
            fromResource = true;
        } else if (resourceExists(resource)) {
            Resource::get(resource); // warns about an empty file
        }
    }
    if (!fromResource) {
        FontStyle wanted;
        wanted.weight = weight;
        wanted.width = width;
        wanted.slant = FontStyle::Slant(slant <= 2 ? slant : 0);
        typeface = Typeface::makeFromSystemFamily(name, wanted);
        if (!typeface)
            typeface = Typeface::makeDefault();
    }
    cache.push_front({key, typeface, nullptr});
    return typeface;
}

std::shared_ptr<const Image> imageFromResource(const std::wstring& name)
{
    auto& cache = imageCache();
    if (const auto* entry = findEntry(cache, name))
        return entry->value;
    auto source = std::make_shared<const LargeBuffer>(readResourceBytes(name));
    std::shared_ptr<const Image> image;
    // Files with the same bytes under other names (a skin's identical knob strips) share one
    // decoded image: decoding a large strip is most of an editor's first opening.
    for (const auto& entry : cache)
        if (entry.value && entry.source && entry.source->size() == source->size() && source->size() > 0 &&
            std::memcmp(entry.source->data(), source->data(), source->size()) == 0) {
            image = entry.value;
            source = entry.source;
            break;
        }
    if (!image && *source)
        image = Image::decodePng(source);
    cache.push_front({name, image, std::move(source)});
    return image;
}

void initGraphics()
{
    // The drawing layer sets itself up on first use (the font system when text is first
    // measured or drawn); the flag keeps this step once per process, as the library
    // start-up may run many times.
    if (graphicsInitialised)
        return;
    graphicsInitialised = true;
}

void releaseGraphicsCaches()
{
    std::forward_list<CacheEntry<Image>> images;
    images.swap(imageCache());
    images.clear();
    std::forward_list<CacheEntry<Typeface>> typefaces;
    typefaces.swap(typefaceCache());
    typefaces.clear();
}

} // namespace corvid
