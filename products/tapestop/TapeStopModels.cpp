/*
 * Declares the tape stop's parameters once and builds both models on them. The table names each
 * own parameter by its position in Own, and the editor and processing models hand over their
 * members in that same order, so position n means the same parameter on both sides. The table
 * fixes the complete list, the save order and the host's list; the constructors add ranges, texts
 * and starting values. Both models take their limits and defaults from TapeStopConstants, so they
 * begin in the same state.
 */
#include "products/tapestop/TapeStopModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::tapestop {

namespace {
// Own parameters in component order.
namespace Own {
// These count the own parameters alone and must match the member lists given to bindTable and bind
// below. They are not the positions of the complete list: curve is 3 here but 310 in
// TapeStopIndex.
inline constexpr int32_t play = 0;
inline constexpr int32_t startTime = 1;
inline constexpr int32_t stopTime = 2;
inline constexpr int32_t curve = 3;
inline constexpr int32_t currentSpeed = 4;
inline constexpr int32_t leftReelPosition = 5;
} // namespace Own
} // namespace

const ProductParameterTable& tapeStopParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and then shared: both models bind to this one object, and the
    // language makes a first call from two threads build it once. The order of the calls is the
    // layout itself, so moving one shifts the positions after it and breaks TapeStopIndex.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtts"));
        // "Curve" came after the first release: it sits behind "Enabled" in the save order and
        // behind it in the host's list.
        return b.own(Own::play)
            .own(Own::startTime)
            .own(Own::stopTime)
            .own(Own::currentSpeed)
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .defaults(enabled)
            .own(Own::curve)
            .slotMultipliers()
            .own(Own::leftReelPosition)
            .empty()
            .empty()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::own, Own::play}, S{S::Group::own, Own::startTime}, S{S::Group::own, Own::stopTime},
                   S{S::Group::defaults, enabled}, S{S::Group::own, Own::curve}})
            .build();
    }();
    return table;
}

// The base receives the table first, then the parameters are set up, and binding comes last.
TapeStopEditorModel::TapeStopEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(tapeStopParameterTable(), descriptor, context)
{
    using C = TapeStopConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto playRange = std::make_shared<BoolMapper>();
    static const auto playText = std::make_shared<BoolFormatter>(L"play", L"pause");
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, C::timeOffset);
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto curveRange = std::make_shared<LinearMapper<float>>(C::curveMin, C::curveMax);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto plainText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    play.setup(L"Play", 1, playRange, playText, true, L"The current state of the tape motor.", false, 1, 2, true);
    startTime.setup(L"Start Time", C::defaultTime, timeRange, timeText, true,
                    L"Time until the tape motor reaches full speed when starting.", false, 1, 2, true);
    stopTime.setup(L"Stop Time", C::defaultTime, timeRange, timeText, true,
                   L"Time until the tape motor reaches full stop when stopping.", false, 1, 2, true);
    curve.setup(L"Curve", C::defaultCurve, curveRange, plainText, true,
                L"The speed curve of the tape motor starting/stopping.", false, 1, 2, true);
    currentSpeed.setup(L"Current Speed", 0.0f, unitRange, plainText, false, L"The tape's current speed.", false, 2, 0,
                       false);
    leftReelPosition.setup(L"Left Reel Position", 0.0f, unitRange, plainText, false, L"", false, 2, 0, false);
    // Same order as Own. The two nulls are the empty places after the six parameters.
    bindTable({&play, &startTime, &stopTime, &curve, &currentSpeed, &leftReelPosition, nullptr, nullptr});
}

TapeStopEditorModel::~TapeStopEditorModel() = default;


TapeStopDspModel::TapeStopDspModel(HostContext)
{
    using C = TapeStopConstants;
    // Each state keeps a pointer to a mapper that is a member of this same object. The mappers are
    // declared before the states, so they are constructed earlier and outlive them; a copied model
    // would still point at the mappers of its source.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped,
                   bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = ramped;
        s.modulated = modulated;
    };
    // Play's raw value is made from an integer, the others' from floats, so a reader must convert
    // with the matching type. The tape starts out playing.
    init(play, playMapper, toRawData(int32_t{1}), false, true);
    init(startTime, startTimeMapper, toRawData(C::defaultTime), true, true);
    init(stopTime, stopTimeMapper, toRawData(C::defaultTime), true, true);
    init(curve, curveMapper, toRawData(C::defaultCurve), true, true);
    init(currentSpeed, currentSpeedMapper, toRawData(0.0f), false, false);
    init(leftReelPosition, leftReelPositionMapper, toRawData(0.0f), false, false);
    // Unlike the editor's list this one has no nulls, only the six states in the order of Own.
    tapeStopParameterTable().bind(*this, {&play, &startTime, &stopTime, &curve, &currentSpeed, &leftReelPosition},
                                  defaults, globals);
    outputChanges.reserve(1); // "Current Speed", listed at most once per hand-over
}

TapeStopDspModel::~TapeStopDspModel() = default;

} // namespace corvid::tapestop
