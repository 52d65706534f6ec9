// Host state of the VST3 instance: the controller's blob in a small length-prefixed envelope.
#include "engine/formats/vst3/Vst3.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/Logger.h"
#include "engine/platform/SaveRoom.h"

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace corvid {

using namespace Steinberg;

namespace {

constexpr int32_t envelopeMarker = 1;
// The host's claimed length is never trusted for an allocation: the blob grows by at most
// this much per read, as the bytes actually arrive.
constexpr uint32_t readChunk = 64 * 1024;

bool writeAll(IBStream& stream, const void* data, int32 size)
{
    int32 written = 0;
    return stream.write(const_cast<void*>(data), size, &written) == kResultOk && written == size;
}

bool readAll(IBStream& stream, void* data, int32 size)
{
    int32 read = 0;
    return stream.read(data, size, &read) == kResultOk && read == size;
}

bool writeWord(IBStream& stream, uint32_t value)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return writeAll(stream, bytes, 4);
}

bool readWord(IBStream& stream, uint32_t& value)
{
    unsigned char bytes[4] = {};
    if (!readAll(stream, bytes, 4))
        return false;
    value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return true;
}

bool readBlob(IBStream& stream, uint32_t length, std::string& blob)
{
    blob.clear();
    while (blob.size() < length) {
        const auto step = static_cast<uint32_t>(std::min<uint64_t>(readChunk, length - blob.size()));
        const size_t at = blob.size();
        blob.resize(at + step);
        if (!readAll(stream, blob.data() + at, static_cast<int32>(step)))
            return false;
    }
    return true;
}

// The bytes of a load are dropped when it ends; their room stays for the next load unless it
// is large.
struct LoadRoom
{
    std::string& bytes;
    ~LoadRoom()
    {
        bytes.clear();
        if (bytes.capacity() > kKeptSaveRoom)
            bytes.shrink_to_fit();
    }
};

} // namespace

tresult Vst3::getComponentSideState(IBStream* state)
{
    // Without an instance there is nothing to save: an empty state would pass for one.
    if (!state || !instance.controller)
        return kResultFalse;
    return runGuarded(tresult(kInternalError), [&]() -> tresult {
        // Saves what the host set, on whatever thread it set it.
        synchronizer.claimUiThread();
        if (!writeWord(*state, envelopeMarker))
            return kInternalError;
        Controller& controller = *instance.controller;
        const std::string& blob = saveIntoRoom(savedBlob, [&](std::ostream& out) { controller.saveState(out); });
        if (blob.size() > 0x7FFFFFFFu)
            return kInternalError;
        const auto length = static_cast<uint32_t>(blob.size());
        if (!writeWord(*state, length))
            return kInternalError;
        if (length > 0 && !writeAll(*state, blob.data(), static_cast<int32>(length)))
            return kInternalError;
        return kResultOk;
    });
}

// The controller is the component: the bytes a host hands the controller side were read
// by IComponent::setState already. Hosts refresh their own copy of the parameter values
// only when this answers ok; without that they keep showing, and later save, the values
// from before the load.
tresult PLUGIN_API Vst3::setComponentState(IBStream* state)
{
    return state && isReady() ? kResultOk : kResultFalse;
}

tresult Vst3::setComponentSideState(IBStream* state)
{
    if (!state)
        return kResultFalse;
    return runGuarded(tresult(kInternalError), [&]() -> tresult {
        // Values the host set before the load are applied first, so they cannot land on
        // top of the restored state later.
        synchronizer.claimUiThread();
        FlagScope loading(loadingState);
        uint32_t marker = 0;
        if (!readWord(*state, marker) || marker != static_cast<uint32_t>(envelopeMarker))
            return kInternalError;
        uint32_t length = 0;
        if (!readWord(*state, length))
            return kInternalError;
        if (length > 0x7FFFFFFFu || !instance.controller)
            return kInternalError;
        // A length no state of the product can have is refused before anything is read.
        if (length > instance.controller->getMaxStateSize()) {
            logWarning(L"VST3 state of " + std::to_wstring(length)
                       + L" bytes is larger than any of this product's; it was not loaded");
            return kResultFalse;
        }
        // Read into the room the last load left, and from there in place.
        LoadRoom room{loadedBlob};
        if (!readBlob(*state, length, room.bytes))
            return kInternalError;
        ByteViewBuffer bytes(room.bytes.data(), room.bytes.size());
        std::istream in(&bytes);
        // A blob the controller refused or could not read left the instance as it was,
        // undo history included; the host must hear that nothing was restored.
        if (instance.controller->loadState(in, 0) != LoadResult::accepted)
            return kResultFalse;
        if (auto undo = std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock()))
            undo->clear();
        return kResultOk;
    });
}

} // namespace corvid
