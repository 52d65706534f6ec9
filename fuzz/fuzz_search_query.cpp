// Arbitrary UTF-8 as a search query (first line) and a preset's description (the rest):
// parsing, folding, hashtags and matching must never crash.
#include "fuzz/FuzzSeeds.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/PresetSearch.h"
#include "engine/presets/Tags.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto newline = bytes.find('\n');
    const std::wstring query = corvid::fromUtf8(bytes.substr(0, newline));
    const std::wstring description = newline == std::string::npos ? std::wstring() : corvid::fromUtf8(bytes.substr(newline + 1));
    corvid::PresetInfo info;
    info.name = query;
    info.description = description;
    info.tags = corvid::extractHashTags(description);
    corvid::matchSearchTerms(corvid::parseSearchQuery(query), info);
    const auto tags = corvid::parseTagList(description);
    corvid::completeTag(tags, query);
    corvid::findTagsInText(tags, description);
    return 0;
}

// Queries with quoted terms, field prefixes and hashtags, against descriptions with tags.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    return {
        {"apostrophe", "don't foo:bar\n#ab#cd #ok"},
        {"author", "by:\"John Doe\" bass\ndeep #low end"},
        {"tags", "#lead name:pad \"time: 120\"\n0:\nbass/low\n2:\nwarm/analog\nCr\xc3\xa8me #\xc3\xa6ther"},
    };
}
