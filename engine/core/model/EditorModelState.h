#pragma once

#include "engine/core/model/StateStream.h"

#include <cstdint>

namespace corvid {

class EditorModel;

// The saved form of an editor model, the same scheme for every product:
//   int32 globals flag (omitted before format version 4),
//   each stored parameter of the complete list in order (4 bytes each),
//   then the stored module lists, side-chain selections, data blocks and persistent names.
// Products implement EditorModel::readState/writeState by calling these.
struct EditorModelStateLayout
{
    // The modular hosts and the flagship keep their globals even when hosted.
    bool globalsAlwaysIncluded = false;

    static EditorModelStateLayout forModel(const EditorModel& model);
};

void writeEditorModelState(EditorModel& model, StateStream& s, const EditorModelStateLayout& layout);
inline void writeEditorModelState(EditorModel& model, StateStream& s)
{
    writeEditorModelState(model, s, EditorModelStateLayout::forModel(model));
}

// Reads a state written by this scheme. The stored form is checked against the bytes that
// remain before anything changes: a truncated or corrupt body, or where the input ends with
// the body (StateStream::bodyEndsInput) one of this version or an older one with bytes left
// over, is refused with the model untouched, no event fired and failbit set on the input.
// Before a body it takes changes anything, the stream's `bodyAccepted` runs. Returns whether
// it was read.
bool readEditorModelState(EditorModel& model, StateStream& s, int context, const EditorModelStateLayout& layout);
inline bool readEditorModelState(EditorModel& model, StateStream& s, int context)
{
    return readEditorModelState(model, s, context, EditorModelStateLayout::forModel(model));
}

} // namespace corvid
