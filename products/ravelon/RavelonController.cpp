#include "products/ravelon/RavelonController.h"

#include "products/ravelon/RavelonModels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvid::ravelon {

namespace {

constexpr int32_t legacyValueCount = 3;
// The first layout kept Amount as 32^v sections; later ones as n / 32.
constexpr float legacyAmountExponent = 3.4657359f; // ln 32
constexpr float legacyAmountStep = 0.033333335f;   // 1/30

} // namespace

RavelonController::RavelonController(std::shared_ptr<RavelonEditorModel> model, HostContext context)
    : ProgramBankController(model, context, programCount, StoredMark::cleared, firstLegacyFormat, lastLegacyFormat),
      ravelonModel(std::move(model))
{
}

RavelonController::~RavelonController() = default;

bool RavelonController::readsFormatOfItsOwn(int32_t formatVersion) const
{
    return isLegacyFormat(formatVersion);
}

std::wstring RavelonController::legacyProgramName(std::string_view field) const
{
    std::wstring name;
    for (const char c : field)
        name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return name;
}

void RavelonController::readLegacyValues(BodyReader& in, int32_t formatVersion)
{
    const int32_t count = in.int32();
    if (count <= 0)
        return;
    // Every value takes 4 bytes, the ones past the third too: a count the data cannot hold is
    // no record, and the rest is skipped so that the next program starts where it should.
    if (static_cast<uint64_t>(count) * 4 > in.left())
        throw StateBlobError("an early record claims more values than the data holds");
    ParameterBase* targets[legacyValueCount] = {&ravelonModel->amount, &ravelonModel->frequency,
                                                &ravelonModel->pinch};
    const int32_t used = std::min(count, legacyValueCount);
    for (int32_t k = 0; k < used; ++k) {
        float value = in.float32();
        // A damaged value changes nothing.
        if (!std::isfinite(value))
            continue;
        if (k == 0 && formatVersion <= firstLegacyFormat) {
            // 32^v sections, rounded; clamped first so the count stays within 1 to 32.
            const float v = std::clamp(value, 0.0f, 1.0f);
            const auto sections = static_cast<int32_t>(std::exp(v * legacyAmountExponent) + 0.5f);
            value = static_cast<float>(sections - 1) * legacyAmountStep;
        }
        targets[k]->setNormalised(value, ParameterSource::user);
    }
    in.take(static_cast<std::size_t>(count - used) * 4);
}

} // namespace corvid::ravelon
