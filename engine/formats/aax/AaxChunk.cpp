// The one state chunk of the AAX instance: the controller's saved-state blob.
#include "engine/formats/aax/AAXParameters.h"

#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/SaveRoom.h"

#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

namespace corvid {

using namespace aax;

namespace {

// The largest data size a chunk record can carry: header and data must fit a 32-bit size.
constexpr int64_t kMaxChunkData = std::numeric_limits<int32_t>::max() - static_cast<int64_t>(kChunkHeaderSize);

} // namespace

const std::string& AAXParameters::writeBlob() const
{
    const std::shared_ptr<corvid::Controller> controller = instance.controller;
    // A host asks for the size and then the chunk: two saves a time, into the same room.
    return saveIntoRoom(savedBlob, [&](std::ostream& out) { controller->saveState(out); });
}

AAX_Result AAXParameters::GetNumberOfChunks(int32_t* count) const
{
    if (!count)
        return AAX_ERROR_NULL_OBJECT;
    *count = 1;
    return AAX_SUCCESS;
}

AAX_Result AAXParameters::GetChunkIDFromIndex(int32_t index, AAX_CTypeID* id) const
{
    if (index != 0)
        return AAX_ERROR_INVALID_CHUNK_INDEX;
    if (!id)
        return AAX_ERROR_NULL_OBJECT;
    *id = chunkId;
    return AAX_SUCCESS;
}

AAX_Result AAXParameters::GetChunkSize(AAX_CTypeID id, uint32_t* size) const
{
    if (id != chunkId)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    if (!instance.controller)
        return AAX_ERROR_NOT_INITIALIZED;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        const std::string& blob = writeBlob();
        if (static_cast<int64_t>(blob.size()) > kMaxChunkData)
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        chunkSize = static_cast<int32_t>(blob.size());
        *size = static_cast<uint32_t>(chunkSize);
        return AAX_SUCCESS;
    });
}

AAX_Result AAXParameters::GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) const
{
    if (id != chunkId)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    if (!instance.controller)
        return AAX_ERROR_NOT_INITIALIZED;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        const std::string& blob = writeBlob();
        // The state changed since the host asked for the size: the host's room does not fit.
        if (static_cast<int64_t>(blob.size()) != chunkSize)
            return AAX_ERROR_INCORRECT_CHUNK_SIZE;
        chunk->fVersion = instance.editorModel->getVersion();
        std::memset(chunk->fName, 0, sizeof chunk->fName);
        std::memcpy(chunk->fName, chunkName, std::strlen(chunkName));
        std::memcpy(chunk->fData, blob.data(), blob.size());
        chunk->fSize = static_cast<int32_t>(blob.size());
        return AAX_SUCCESS;
    });
}

AAX_Result AAXParameters::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk)
{
    if (id != chunkId)
        return AAX_ERROR_INVALID_CHUNK_ID;
    if (!chunk)
        return AAX_ERROR_NULL_OBJECT;
    // A size no record can have is not read at all.
    if (chunk->fSize < 0 || chunk->fSize > kMaxChunkData)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    if (!instance.controller)
        return AAX_ERROR_NOT_INITIALIZED;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        // Read where the record lies: no copy of the host's bytes.
        ByteViewBuffer bytes(chunk->fData, static_cast<size_t>(chunk->fSize));
        std::istream in(&bytes);
        const std::shared_ptr<corvid::Controller> controller = instance.controller;
        // A blob the controller refused or could not read left the instance as it was, undo
        // history included; the host must hear that nothing was restored.
        if (controller->loadState(in, 0) != LoadResult::accepted)
            return AAX_ERROR_MALFORMED_CHUNK;
        if (const auto undo = undoHandler())
            undo->clear();
        return AAX_SUCCESS;
    });
}

AAX_Result AAXParameters::CompareActiveChunk(const AAX_SPlugInChunk* chunk, AAX_CBoolean* isEqual) const
{
    if (!chunk || !isEqual)
        return AAX_ERROR_NULL_OBJECT;
    if (chunk->fChunkID != chunkId) {
        *isEqual = 1;
        return AAX_SUCCESS;
    }
    if (!instance.controller)
        return AAX_ERROR_NOT_INITIALIZED;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        const std::string& blob = writeBlob();
        *isEqual = chunk->fSize >= 0 && static_cast<size_t>(chunk->fSize) == blob.size()
                           && std::memcmp(chunk->fData, blob.data(), blob.size()) == 0
                       ? 1
                       : 0;
        return AAX_SUCCESS;
    });
}

} // namespace corvid
