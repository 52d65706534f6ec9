#include "products/torvax/TorvaxController.h"

#include "engine/core/model/EditorModel.h"
#include "engine/platform/TextConversions.h"
#include "products/torvax/TorvaxModels.h"

#include <algorithm>
#include <utility>

namespace corvid::torvax {

namespace {

// The earliest layouts' format words: only the five sound values, normalised.
constexpr int32_t firstLegacyFormat = 1000;
constexpr int32_t lastLegacyFormat = 1003;
constexpr int32_t legacyValueCount = 5;

} // namespace

TorvaxController::TorvaxController(std::shared_ptr<TorvaxEditorModel> model, HostContext context)
    : ProgramBankController(model, context, programCount, StoredMark::kept, firstLegacyFormat, lastLegacyFormat),
      torvaxModel(std::move(model))
{
}

TorvaxController::~TorvaxController() = default;

std::wstring TorvaxController::legacyProgramName(std::string_view field) const
{
    return fromUtf8(std::string(field));
}

void TorvaxController::readLegacyValues(BodyReader& in, int32_t)
{
    const int32_t count = std::max(in.int32(), 0);
    // Every value takes 4 bytes, the skipped ones too: a count the data cannot hold is no record.
    if (static_cast<uint64_t>(count) * 4 > in.left())
        throw StateBlobError("an earlier record claims more values than the data holds");

    ParameterBase* targets[legacyValueCount] = {&torvaxModel->drive, &torvaxModel->fuzz, &torvaxModel->width,
                                                &torvaxModel->color, &torvaxModel->mix};
    AtomicBlock block(*torvaxModel);
    const int32_t used = std::min(count, legacyValueCount);
    for (int32_t k = 0; k < used; ++k)
        targets[k]->setNormalised(in.float32(), ParameterSource::user);
    // Values past the fifth are no parameter of this product; the next record follows them.
    in.take(static_cast<std::size_t>(count - used) * 4);
}

} // namespace corvid::torvax
