#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/gondra/GondraConstants.h"
#include "products/gondra/GondraDspModel.h"
#include "products/modular/SourceEditorModels.h"

#include <array>
#include <memory>

namespace corvid::gondra {

using modular::EnvelopeModulationSourceEditorModel;
using modular::LaneEditorModel;
using modular::LfoModulationSourceEditorModel;
using modular::MacroModulationSourceEditorModel;
using modular::MidiEditorModel;
using modular::PitchModulationSourceEditorModel;

// Where the bands go: "Main", "Main + Aux", "Aux Only"; typed text picks the first name it
// begins (any case), else "Main".
class OutputModeFormatter : public modular::ChoiceFormatter
{
public:
    OutputModeFormatter();
};

// The editor side of the multiband host: its seven own parameters, the seven lanes, the
// sources (eight macros, two LFOs, two envelopes, the pitch tracker, the MIDI sources) and
// the tables through which hosts, modulation and the saved state address them, all bound
// from gondraParameterTable(). The instance factory stores the spectrum block before it
// calls initialize.
class GondraEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    static constexpr int ownParameterCount = 7;
    static constexpr int persistentNameCount = kMacroCount;

    GondraEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~GondraEditorModel() override;

    void initialize() override;

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return ownParameterCount; }
    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override;
    int getSidechainSelectorCount() override { return kSelectableSourceCount; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override;
    int getTipletListCount() override { return kLaneCount; }
    std::shared_ptr<PersistentName> getPersistentName(int i) override;
    int getPersistentNameCount() override { return persistentNameCount; }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override;
    int getDataBlockCount() override { return 1; }
    std::shared_ptr<ModulationSourceInfo> getModulationSource(int i) override;
    int getModulationSourceCount() override { return kSourceCount; }

    modular::HostSourceModels hostSources() { return {macros, lfos, envelopes, pitch, midi}; }

    std::array<LaneEditorModel, kLaneCount> lanes;
    std::array<MacroModulationSourceEditorModel, kMacroCount> macros;
    std::array<LfoModulationSourceEditorModel, kLfoCount> lfos;
    std::array<EnvelopeModulationSourceEditorModel, kEnvelopeCount> envelopes;
    PitchModulationSourceEditorModel pitch;
    MidiEditorModel midi;

    std::array<Parameter<float, false>, kSplitCount> splits;
    Parameter<float, false> dspLatency;
    Parameter<float, false> speed;
    Parameter<GondraConstants::OutputMode, true> outputMode;
    // Holds position 425, where states of two early versions keep a flag nothing reads: its
    // bytes are passed over. Never stored, never shown.
    Parameter<bool, false> unusedDefault;

    std::shared_ptr<SpectrumBlock> spectrum; // stored by the instance factory before initialize

private:
    SpectrumBlock* dataBlock = nullptr; // the spectrum block once initialised
    std::array<ModulationSourceInfo*, kSourceCount> sources{};
    std::array<SidechainSelector*, kSelectableSourceCount> selectors{};
};

} // namespace corvid::gondra
