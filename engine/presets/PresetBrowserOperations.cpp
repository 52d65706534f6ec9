/*
 * Fills a preset's description, author and tags from the header at the start of its stream and the
 * text block that follows. The header's integers are read in order, the last one giving the text's
 * length in bytes, which is checked before memory is taken. The parsed document then supplies the
 * fields, and the tags are the hashtags found in the description.
 */
#include "engine/presets/PresetBrowserOperations.h"

#include "engine/core/model/PresetMetaData.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/presets/Tags.h"

#include <cstring>

namespace corvid {

namespace {

bool readInt32(std::istream& in, int32_t& value)
{
    char bytes[4];
    if (!in.read(bytes, 4))
        return false;
    // Little-endian: the bytes 02 01 00 00 give 0x102, or 258. An unsigned value keeps the shifts
    // clear of signed overflow.
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    value = static_cast<int32_t>(v);
    return true;
}

// Bytes the stream still holds, or -1 when it cannot tell.
int64_t bytesLeft(std::istream& in)
{
    const auto here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    const auto end = in.seekg(0, std::ios::end).tellg();
    // Back to where reading stood, so the caller's next read starts at the text and not at the
    // end.
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return int64_t(std::streamoff(end) - std::streamoff(here));
}

} // namespace

PresetBrowserOperations::PresetBrowserOperations(int mode, const std::wstring& extension)
    : BankBrowserOperations(extension), browserMode(mode)
{
}

PresetBrowserOperations::PresetBrowserOperations(int mode, const std::wstring& extension, std::string banksFolder)
    : BankBrowserOperations(extension, std::move(banksFolder)), browserMode(mode)
{
}

bool PresetBrowserOperations::hasPresetMetadata()
{
    return true;
}

void readPresetMetadataText(std::istream& in, PresetInfo& info)
{
    PresetMetaData document;
    try {
        int32_t format = 0;
        int32_t stateVersion = 0;
        int32_t mode = 0;
        int32_t length = 0;
        bool ok = readInt32(in, format) && readInt32(in, stateVersion);
        // Formats 2 to 999 carry one more integer before the length, so their text starts at byte
        // 16 instead of 12.
        if (ok && format >= 2 && format <= 999)
            ok = readInt32(in, mode);
        if (ok)
            ok = readInt32(in, length);
        // A length is trusted only as far as the file and a sane size go.
        const int64_t left = ok ? bytesLeft(in) : -1;
        if (ok && length >= 0 && length <= PresetBrowserOperations::maxMetadataBytes && (left < 0 || length <= left)) {
            std::string bytes(static_cast<size_t>(length), '\0');
            if (length == 0 || in.read(bytes.data(), length))
                document.fromString(fromUtf8(bytes));
        }
    } catch (...) {
        // Not a preset, or broken metadata: the preset shows with its name only.
    }
    // Reached after a failure too, so old values in info are replaced either way.
    info.description = document.getDescription();
    info.author = document.getAuthor();
    info.tags = extractHashTags(info.description);
}

void PresetBrowserOperations::readPresetMetadata(PresetInfo& info, std::unique_ptr<std::istream>& stream)
{
    // Mode 0 or a null stream leaves info as it was, sort key included.
    if (browserMode == 0 || !stream)
        return;
    readPresetMetadataText(*stream, info);
    info.sortKey = naturalSortKey(info.name);
}

} // namespace corvid
