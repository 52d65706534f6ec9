/*
 * Gives the editor side's parameters their names, defaults, ranges and text formats and binds them
 * to the product table. Mappers and formatters are built once and used by every instance. The
 * constructor sets up the own parameters, binds them, then names the lanes and sources. The
 * spectrum block is stored from outside afterwards, and initialize publishes it as the single data
 * block.
 */
#include "products/gondra/GondraEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

#include <string>
#include <vector>

namespace corvid::gondra {

namespace {

// Upper end of the three ranges below, so they all run up to the same version and differ only in
// where they begin.
constexpr int32_t kStateVersion = 1044;

// Every lane's module chain, the LFOs' and envelopes' input choices: in every state.
const ParameterVersionRange kAlways{0, kStateVersion, 2};
// The pitch tracker's input choice came with the pitch tracker.
const ParameterVersionRange kSincePitch{1009, kStateVersion, 2};
// Macro names: older states keep them in the controller's part of the body.
const ParameterVersionRange kSinceMacroNames{1043, kStateVersion, 2};

struct Shared
{
    std::shared_ptr<ExponentialMapper<float>> split = std::make_shared<ExponentialMapper<float>>(60.0f, 12000.0f, 0.0f);
    std::shared_ptr<HzFormatter<float>> hz = std::make_shared<HzFormatter<float>>(false);
    std::shared_ptr<LinearMapper<float>> latency = std::make_shared<LinearMapper<float>>(0.0f, 100.0f);
    std::shared_ptr<MsFormatter<float>> ms = std::make_shared<MsFormatter<float>>();
    std::shared_ptr<ExponentialMapper<float>> speed = std::make_shared<ExponentialMapper<float>>(4.0f, 16.0f, 0.0f);
    std::shared_ptr<RawFormatter<float>> speedText = std::make_shared<RawFormatter<float>>(false, 1, L"");
    std::shared_ptr<EnumMapper<GondraConstants::OutputMode>> outputMode =
        std::make_shared<EnumMapper<GondraConstants::OutputMode>>(3);
    std::shared_ptr<OutputModeFormatter> outputModeText = std::make_shared<OutputModeFormatter>();
    std::shared_ptr<BoolMapper> toggle = std::make_shared<BoolMapper>();
    std::shared_ptr<RawFormatter<bool>> rawBool = std::make_shared<RawFormatter<bool>>();
};

// Built on the first call; a local static is initialised once even when two threads arrive
// together.
const Shared& shared()
{
    static const Shared s;
    return s;
}

} // namespace

OutputModeFormatter::OutputModeFormatter() : ChoiceFormatter({L"Main", L"Main + Aux", L"Aux Only"}) {}

GondraEditorModel::GondraEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : HostEditorModel(gondraParameterTable(), descriptor, context)
{
    const Shared& s = shared();
    const wchar_t* const splitNames[kSplitCount] = {L"Split 1 Frequency", L"Split 2 Frequency", L"Split 3 Frequency",
                                                    L"Split 4 Frequency"};
    // Each default is about 2.9 times the one before it, so the splits start in ascending order
    // and nearly evenly spaced on a logarithmic axis.
    const float splitDefaults[kSplitCount] = {169.0f, 488.0f, 1400.0f, 4040.0f};
    for (int k = 0; k < kSplitCount; ++k)
        splits[static_cast<size_t>(k)].setup(splitNames[k], splitDefaults[k], s.split, s.hz, true, L"", false, 1, 2,
                                             true);
    dspLatency.setup(L"DSP Latency", 0.0f, s.latency, s.ms, false, L"", false, 2, 0, false);
    speed.setup(L"Speed", 8.0f, s.speed, s.speedText, true, L"", false, 1, 2, true);
    outputMode.setup(L"Output Mode", GondraConstants::main, s.outputMode, s.outputModeText, true,
                     L"\u00B7 MAIN: All audio is mixed to the main plugin output. \u00B7 MAIN + AUX: All audio is "
                     L"mixed to the main plugin output, but the individual bands are also routed to aux plugin "
                     L"outputs. \u00B7 AUX ONLY: Individual bands are routed to aux plugin outputs, and main plugin "
                     L"output is silent.",
                     false, 1, 1, true);
    unusedDefault.setup(L"Unused", 0, s.toggle, s.rawBool, false, L"", false, 1, 0, false);

    // Eight entries are bound although ownParameterCount is 7: the last one is bound to the table
    // but is not handed out by getParameter.
    bindTable({&splits[0], &splits[1], &splits[2], &splits[3], &dspLatency, &speed, &outputMode, &unusedDefault},
              hostChildren());

    // Lanes 1 to 5 carry the bands, 6 and 7 the chains before and after them.
    const std::wstring laneNames[kLaneCount] = {L"Band 1", L"Band 2", L"Band 3", L"Band 4",
                                                L"Band 5", L"Pre FX", L"Post FX"};
    setUpLanesAndSources(laneNames, kAlways, {kAlways, kSincePitch, kSinceMacroNames, L"LFO #"}, context);
}

GondraEditorModel::~GondraEditorModel()
{
    // The raw pointer refers to the block that spectrum keeps alive, so it is cleared before that
    // reference is dropped.
    dataBlock = nullptr;
    spectrum.reset();
}

void GondraEditorModel::initialize()
{
    ProductEditorModel::initialize();
    // Taken once: a block stored after this point would not show through getDataBlock until
    // initialize ran again.
    dataBlock = spectrum.get();
}

std::shared_ptr<ParameterBase> GondraEditorModel::getParameter(int i)
{
    // Limits the index to the seven own parameters; a negative index, or 7 and above, yields null.
    return i >= 0 && i < ownParameterCount ? ProductEditorModel::getParameter(i) : nullptr;
}

std::shared_ptr<DataBlockBase> GondraEditorModel::getDataBlock(int i)
{
    return i == 0 ? share<DataBlockBase>(dataBlock) : nullptr;
}

} // namespace corvid::gondra
