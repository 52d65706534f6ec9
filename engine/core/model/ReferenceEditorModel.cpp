/*
 * Sets up the mode and stereo parameters, hands them out by index, and converts the mode to and
 * from text.
 */
#include "engine/core/model/ReferenceEditorModel.h"

#include "engine/core/ParameterMapper.h"
#include "engine/core/model/PersistentName.h"
#include "engine/platform/TextUtils.h"

#include <array>

namespace corvid {

namespace {

// Both tables are indexed by the ReferenceConstants::Mode value, so their order must follow the
// enum.
constexpr std::array<const wchar_t*, 3> modeTexts{L"Off", L"Sidechain", L"Stored"};
constexpr std::array<const wchar_t*, 3> modeKeys{L"off", L"sidechain", L"stored"};

} // namespace

std::wstring ReferenceModeFormatter::format(int32_t value) const
{
    if (value < 0 || value >= static_cast<int32_t>(modeTexts.size()))
        return {};
    return modeTexts[static_cast<size_t>(value)];
}

int32_t ReferenceModeFormatter::parse(const std::wstring& text) const
{
    // The first key that begins with the typed text wins: "S" gives sidechain (1), "St" gives
    // stored (2). Text that matches no key falls back to off.
    const std::wstring typed = toLower(text);
    for (size_t i = 0; i < modeKeys.size(); ++i)
        if (startsWith(modeKeys[i], typed))
            return static_cast<int32_t>(i);
    return ReferenceConstants::off;
}

ReferenceEditorModel::ReferenceEditorModel()
    : referenceName(std::make_shared<PersistentName>()), parameters{&mode, &stereo}
{
    // ReferenceDspModel starts its mode at this same default, so the two sides agree before the
    // first change.
    mode.setup(L"Mode", ReferenceConstants::sidechain,
               std::make_shared<EnumMapper<ReferenceConstants::Mode>>(3), std::make_shared<ReferenceModeFormatter>(),
               false, L"", false, 1, 1, true);
    stereo.setup(L"Stereo", 0, std::make_shared<BoolMapper>(), std::make_shared<BoolFormatter>(L"On", L"Off"), false,
                 L"Controls whether stereo channels are referenced independently or in mono.", false, 1, 1, true);
}

ReferenceEditorModel::~ReferenceEditorModel() = default;

std::shared_ptr<ParameterBase> ReferenceEditorModel::getParameter(int i)
{
    // An index other than 0 (mode) or 1 (stereo) yields an empty pointer.
    if (i < 0 || i >= parameterCount)
        return {};
    return share(parameters[static_cast<size_t>(i)]);
}

} // namespace corvid
