/*
 * Builds the editor-side and processing-side parameter models of a 31-band equaliser, plus the
 * table that both are bound to. The table fixes each parameter's place in the complete list,
 * naming it by own number or by child and index. The editor model supplies its parameters and
 * children in matching order, while the processing model supplies its states and a function that
 * resolves child entries. Reordering one side alone would therefore attach values to the wrong
 * parameters. Loading goes through readState, which also converts bodies older than 1002.
 */
#include "products/graphiceq/GraphicEqModels.h"

#include "engine/core/SharedText.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/PersistentName.h"
#include "engine/registry/ProductTable.h"

#include <array>
#include <memory>

namespace corvid::graphiceq {

namespace {

using C = GraphicEqConstants;

} // namespace

std::shared_ptr<MonoStream> makeMonoStream() { return makeOnZeroPages<MonoStream>(); }

std::shared_ptr<PairStream> makePairStream() { return makeOnZeroPages<PairStream>(); }

std::shared_ptr<SpectrumBlock> makeSpectrumBlock()
{
    auto block = std::make_shared<SpectrumBlock>();
    block->stateMode = 1;
    // The range ends at C::stateVersion, so raising that constant extends it without a change
    // here.
    block->stateVersions = {ParameterVersionRange{1003, C::stateVersion, 1}};
    return block;
}

const ProductParameterTable& graphicEqParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built by the first caller and then shared by reference for the life of the process. The
    // order of the calls below decides the positions, so it has to stay in step with the
    // GraphicEqIndex constants.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtge"));
        b.own(0) // Mix
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slots()
            .defaults(enabled)
            .empty()
            .defaults(minimized);
        // Children 2 to 32 take positions 409 to 439, so band 0 lands on bandA(0) = 409 and band
        // 30 on 439.
        for (int32_t band = 0; band < C::bandCount; ++band)
            b.child(GraphicEqEditorModel::firstBandA + band, 0);
        // Own parameters 1 to 9 fill positions 440 to 448, between the two band sets; own 10 and
        // 11 come at the very end, at 488 and 489.
        for (int32_t own = 1; own <= 9; ++own) // the meters, EQ Mode, Falloff, Spectrum, Configuration, Gain
            b.own(own);
        for (int32_t band = 0; band < C::bandCount; ++band)
            b.child(GraphicEqEditorModel::firstBandB + band, 0);
        // The profile's two switches sit between the reference's Mode (480) and Stereo (483), so
        // the reference's entries are not adjacent. The closing host call names four entries: Mix,
        // enabled, own 5 (EQ Mode) and own 9 (Gain).
        b.child(GraphicEqEditorModel::referenceChild, 0) // Mode
            .child(GraphicEqEditorModel::profileChild, 0)  // Available
            .child(GraphicEqEditorModel::profileChild, 1)  // Measuring
            .child(GraphicEqEditorModel::referenceChild, 1) // Stereo
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .own(10) // Y Axis Min
            .own(11) // Y Axis Max
            .host({S{S::Group::own, 0}, S{S::Group::defaults, enabled}, S{S::Group::own, 5}, S{S::Group::own, 9}});
        return b.build();
    }();
    return table;
}

BandEditorModel::BandEditorModel()
{
    // Function statics, so the 62 band models of an instance, and those of later instances, share
    // one name, help text, mapper and formatter.
    static const SharedText name = SharedText::intern(L"Band Gain");
    static const SharedText help = SharedText::intern(L"Gain for this frequency band.");
    static const auto range = std::make_shared<LinearMapper<float>>(C::bandMin, C::bandMax);
    static const auto text = std::make_shared<RawFormatter<float>>(true, 2, L"dB");
    gain.setupInterned(name, 0.0f, range, text, false, help, false, 1, 2, true);
}

std::shared_ptr<ParameterBase> BandEditorModel::getParameter(int i) { return share(parameterAt(i)); }

ParameterBase* BandEditorModel::parameterAt(int i) { return i == 0 ? &gain : nullptr; }

ProfileEditorModel::ProfileEditorModel()
{
    static const auto range = std::make_shared<BoolMapper>();
    static const auto text = std::make_shared<BoolFormatter>(L"", L"");
    available.setup(L"Available", 0, range, text, false, L"", false, 1, 1, true);
    measuring.setup(L"Measuring", 0, range, text, false, L"", false, 1, 0, false);
}

std::shared_ptr<ParameterBase> ProfileEditorModel::getParameter(int i) { return share(parameterAt(i)); }

// Indices follow the table's child entries: 0 is Available, 1 is Measuring, and anything else
// gives null.
ParameterBase* ProfileEditorModel::parameterAt(int i)
{
    if (i == 0)
        return &available;
    if (i == 1)
        return &measuring;
    return nullptr;
}

GraphicEqEditorModel::GraphicEqEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(graphicEqParameterTable(), descriptor, context)
{
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto axisRange = std::make_shared<LinearMapper<float>>(-C::axisLimit, C::axisLimit);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto plainFloat = std::make_shared<RawFormatter<float>>(false, 3, L"");

    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    setupEqualizerSharedParameters(
        {msLeft, peakLeft, msRight, peakRight, eqMode, falloff, spectrum, configuration, gain});
    // The view writes these; they never mark a preset edited.
    axisMin.setup(L"Y Axis Min", C::axisLimit, axisRange, plainFloat, false, L"", true, 1, 1, true);
    axisMax.setup(L"Y Axis Max", -C::axisLimit, axisRange, plainFloat, false, L"", true, 1, 1, true);

    // The list starts at child number 2, so its slots 0, 31, 62 and 63 correspond to firstBandA
    // (2), firstBandB (33), referenceChild (64) and profileChild (65). Set A has to be complete
    // before set B begins.
    std::vector<EditorModelComponent*> children;
    children.reserve(2 * C::bandCount + 2);
    for (int32_t band = 0; band < C::bandCount; ++band) {
        bandsA[static_cast<size_t>(band)].setIndex(band);
        children.push_back(&bandsA[static_cast<size_t>(band)]);
    }
    for (int32_t band = 0; band < C::bandCount; ++band) {
        bandsB[static_cast<size_t>(band)].setIndex(band);
        children.push_back(&bandsB[static_cast<size_t>(band)]);
    }
    children.push_back(&reference);
    children.push_back(&profile);
    // The position in this list is the number that own(n) uses in the table: mix is 0, gain is 9,
    // axisMin is 10 and axisMax is 11.
    bindTable({&mix, &msLeft, &peakLeft, &msRight, &peakRight, &eqMode, &falloff, &spectrum, &configuration, &gain,
               &axisMin, &axisMax},
              std::move(children));
    for (int32_t band = 0; band < C::bandCount; ++band) {
        // Names count from 1 while indices count from 0: the band with index 0 is "Band A 1" and
        // the last is "Band A 31".
        bandsA[static_cast<size_t>(band)].setName(L"Band A " + std::to_wstring(band + 1));
        bandsB[static_cast<size_t>(band)].setName(L"Band B " + std::to_wstring(band + 1));
    }
    reference.referenceName->setVersionRanges({ParameterVersionRange{1003, C::stateVersion, 1}});
    reference.referenceName->setRevision(1);
    reference.referenceName->setId(0);
}

// Drops this model's shares of the streams before its members are destroyed. A stream itself lives
// on while the processing model still holds it.
GraphicEqEditorModel::~GraphicEqEditorModel()
{
    sidechainStream.reset();
    spectrumStream.reset();
    outputStream.reset();
}

void GraphicEqEditorModel::initialize()
{
    ProductEditorModel::initialize();
}

std::shared_ptr<PersistentName> GraphicEqEditorModel::getPersistentName(int i)
{
    return i == 0 ? reference.referenceName : nullptr;
}

// The index tells the two blocks apart, since both have the same type: 0 is the reference's
// spectrum and 1 the measured profile. Either pointer is empty until it has been assigned.
std::shared_ptr<DataBlockBase> GraphicEqEditorModel::getDataBlock(int i)
{
    if (i == 0)
        return referenceBlock;
    if (i == 1)
        return profile.profileBlock;
    return {};
}

// The version is tested only after the base read has succeeded; a failed read returns without
// touching set B. For a body of version 1001 with band 5 of set A at 4 dB, band 5 of set B is set
// to 4 dB too, whereas a body of version 1002 keeps both sets as read.
void GraphicEqEditorModel::readState(StateStream& s, int context)
{
    if (!readEditorModelState(*this, s, context) || s.stateVersion >= 1002)
        return;
    // Bodies before 1002 hold one band set, which then drove both channels: a Mid/Side mode
    // would otherwise leave that curve on the mid only.
    AtomicBlock block(*this);
    for (int32_t band = 0; band < C::bandCount; ++band)
        bandsB[static_cast<size_t>(band)].gain.setRawValue(bandsA[static_cast<size_t>(band)].gain.value,
                                                            ParameterSource::state);
}


GraphicEqDspModel::GraphicEqDspModel(HostContext)
{
    // Each state keeps a pointer to its mapper, not a copy. The mappers are members of this same
    // model, so they have to stay at their address for as long as the states are used.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        s.modulated = modulated;
    };
    // Mix and Gain are the two states set up here with the modulated flag on; the others get
    // false.
    init(mix, mixMapper, toRawData(1.0f), true);
    for (DspParameterState* meter : {&msLeft, &peakLeft, &msRight, &peakRight})
        init(*meter, meterMapper, toRawData(0.0f), false);
    // The raw value's type follows the mapper: int32_t for enums, switches and Configuration,
    // float for the linear float ranges.
    init(eqMode, eqModeMapper, toRawData(int32_t{C::midSide}), false);
    init(falloff, falloffMapper, toRawData(int32_t{C::medium}), false);
    init(spectrum, spectrumMapper, toRawData(int32_t{C::thirdOctave}), false);
    init(configuration, configurationMapper, toRawData(int32_t{0}), false);
    init(gain, gainMapper, toRawData(0.0f), true);
    // Same crossed pair as the editor's defaults, 31.5 and -31.5, so both sides start out saying
    // that no range is saved.
    init(axisMin, axisMapper, toRawData(C::axisLimit), false);
    init(axisMax, axisMapper, toRawData(-C::axisLimit), false);
    for (size_t band = 0; band < bandsA.size(); ++band) {
        init(bandsA[band], bandMapper, toRawData(0.0f), false);
        init(bandsB[band], bandMapper, toRawData(0.0f), false);
    }
    init(reference.mode, reference.modeMapper, toRawData(int32_t{ReferenceConstants::sidechain}), false);
    init(reference.stereo, reference.stereoMapper, toRawData(int32_t{0}), false);
    init(available, switchMapper, toRawData(int32_t{0}), false);
    init(measuring, switchMapper, toRawData(int32_t{0}), false);
    // The states are listed in the same own-number order as in the editor model. Entries that
    // belong to children go through the function, which turns child and index into a state: child
    // 40 falls in 33 to 63 and gives bandsB[7].
    graphicEqParameterTable().bind(
        *this,
        {&mix, &msLeft, &peakLeft, &msRight, &peakRight, &eqMode, &falloff, &spectrum, &configuration, &gain, &axisMin,
         &axisMax},
        defaults, globals, [this](const ParameterEntry& e) -> DspParameterState* {
            const int32_t c = e.child;
            if (c >= GraphicEqEditorModel::firstBandA && c < GraphicEqEditorModel::firstBandB)
                return &bandsA[static_cast<size_t>(c - GraphicEqEditorModel::firstBandA)];
            if (c >= GraphicEqEditorModel::firstBandB && c < GraphicEqEditorModel::referenceChild)
                return &bandsB[static_cast<size_t>(c - GraphicEqEditorModel::firstBandB)];
            // The reference and the profile own two states each, so the entry's index picks
            // between them: 0 for the first, otherwise the second.
            if (c == GraphicEqEditorModel::referenceChild)
                return e.index == 0 ? &reference.mode : &reference.stereo;
            if (c == GraphicEqEditorModel::profileChild)
                return e.index == 0 ? &available : &measuring;
            return nullptr;
        });
    outputChanges.reserve(4); // the four meters, each listed at most once per hand-over
}

// Releases this side's shares of the streams and of both spectrum blocks, the reference's
// included, ahead of member destruction.
GraphicEqDspModel::~GraphicEqDspModel()
{
    sidechainStream.reset();
    spectrumStream.reset();
    outputStream.reset();
    profileBlock.reset();
    reference.referenceBlock.reset();
}

} // namespace corvid::graphiceq
