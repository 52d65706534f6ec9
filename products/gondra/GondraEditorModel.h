#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/gondra/GondraConstants.h"
#include "products/gondra/GondraDspModel.h"
#include "products/modular/HostEditorModel.h"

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

// The editor side of the multiband host: its seven own parameters beside the seven lanes and
// the sources, all bound from gondraParameterTable(). The instance factory stores the
// spectrum block before it calls initialize.
class GondraEditorModel : public modular::HostEditorModel<kLaneCount>, public InModelStorage
{
public:
    static constexpr int ownParameterCount = 7;

    GondraEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~GondraEditorModel() override;

    void initialize() override;

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return ownParameterCount; }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override;
    int getDataBlockCount() override { return 1; }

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
};

} // namespace corvid::gondra
