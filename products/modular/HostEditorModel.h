#pragma once

#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/modular/SourceEditorModels.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvid::modular {

// The editor side every modular host shares: its lanes and its sources (eight macros, two
// LFOs, two envelopes, the pitch tracker, the MIDI sources), and the tables through which
// hosts, modulation and the saved state address them. A host adds its own parameters.
template <int Lanes>
class HostEditorModel : public ProductEditorModel
{
public:
    static constexpr int laneCount = Lanes;
    static constexpr int persistentNameCount = kMacroCount;

    using ProductEditorModel::ProductEditorModel;

    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override
    {
        return i >= 0 && i < kSelectableSourceCount ? share(selectors[static_cast<size_t>(i)]) : nullptr;
    }
    int getSidechainSelectorCount() override { return kSelectableSourceCount; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        return i >= 0 && i < Lanes ? share(&lanes[static_cast<size_t>(i)].modules) : nullptr;
    }
    int getTipletListCount() override { return Lanes; }
    std::shared_ptr<PersistentName> getPersistentName(int i) override
    {
        return i >= 0 && i < persistentNameCount ? share(&macros[static_cast<size_t>(i)].persistentName) : nullptr;
    }
    int getPersistentNameCount() override { return persistentNameCount; }
    std::shared_ptr<ModulationSourceInfo> getModulationSource(int i) override
    {
        return i >= 0 && i < kSourceCount ? share(sources[static_cast<size_t>(i)]) : nullptr;
    }
    int getModulationSourceCount() override { return kSourceCount; }

    HostSourceModels hostSources() { return {macros, lfos, envelopes, pitch, midi}; }

    std::array<LaneEditorModel, Lanes> lanes;
    std::array<MacroModulationSourceEditorModel, kMacroCount> macros;
    std::array<LfoModulationSourceEditorModel, kLfoCount> lfos;
    std::array<EnvelopeModulationSourceEditorModel, kEnvelopeCount> envelopes;
    PitchModulationSourceEditorModel pitch;
    MidiEditorModel midi;

protected:
    // The lanes and sources, in the order the parameter table binds them.
    std::vector<EditorModelComponent*> hostChildren()
    {
        std::vector<EditorModelComponent*> children;
        children.reserve(Lanes + kMacroCount + kLfoCount + kEnvelopeCount + 2);
        for (LaneEditorModel& lane : lanes)
            children.push_back(&lane);
        for (MacroModulationSourceEditorModel& macro : macros)
            children.push_back(&macro);
        for (LfoModulationSourceEditorModel& lfo : lfos)
            children.push_back(&lfo);
        for (EnvelopeModulationSourceEditorModel& envelope : envelopes)
            children.push_back(&envelope);
        children.push_back(&pitch);
        children.push_back(&midi);
        return children;
    }

    // Lane names and chains, then the sources. Host parameter names are built from these, so
    // they hold from the start, with or without an editor.
    void setUpLanesAndSources(std::span<const std::wstring, Lanes> laneNames, ParameterVersionRange chains,
                              const HostSourceSetup& setup, HostContext context)
    {
        for (int k = 0; k < Lanes; ++k) {
            LaneEditorModel& lane = lanes[static_cast<size_t>(k)];
            lane.setIndex(k);
            lane.setName(laneNames[static_cast<size_t>(k)]);
            lane.modules.setVersionRanges({chains});
            lane.modules.setHostContextValue(context.processorCount);
        }
        setUpHostSources(hostSources(), setup, sources, selectors);
    }

private:
    std::array<ModulationSourceInfo*, kSourceCount> sources{};
    std::array<SidechainSelector*, kSelectableSourceCount> selectors{};
};

} // namespace corvid::modular
