#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/TipletList.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ProductDspModel.h"

#include <cstdint>
#include <memory>

namespace corvid::vandrel {

struct VandrelConstants
{
    static constexpr int32_t stateVersion = 1004;
    static constexpr float trimMin = -12.0f;
    static constexpr float meterMax = 10.0f;
    static constexpr int32_t clipCounterMax = 1000000;
};

// Positions in the complete parameter list (and the processing model's states).
namespace VandrelIndex {
inline constexpr int32_t midGlisk = 0;
inline constexpr int32_t highGlisk = 1;
inline constexpr int32_t vuRms = 2;
inline constexpr int32_t modulationConfigurationVersion = 3;
inline constexpr int32_t activeModulations = 4;
inline constexpr int32_t firstSlot = 9;
inline constexpr int32_t enabled = 409;
inline constexpr int32_t minimized = 410;
inline constexpr int32_t configuration = 414;
inline constexpr int32_t link = 415;
inline constexpr int32_t trim = 416;
inline constexpr int32_t vuPeak = 417;
inline constexpr int32_t clipCounter = 418;
inline constexpr int32_t count = 419;
} // namespace VandrelIndex

// The flagship's complete list, host list (Mid Glisk, High Glisk, Enabled, Trim) and save order.
const ProductParameterTable& vandrelParameterTable();

// Editor side. Own parameters in order: Mid Glisk, High Glisk, Trim, VU RMS, VU Peak,
// Configuration, Link, Clip Counter; `innerChain` holds the inner small modular host, which no
// saved state carries (every instance rebuilds it).
class VandrelEditorModel : public ProductEditorModel
{
public:
    VandrelEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~VandrelEditorModel() override;

    std::shared_ptr<MasterTipletList> getTipletList(int i) override;
    int getTipletListCount() override { return 1; }
    // The globals travel even inside a modular host.
    void readState(StateStream& s, int context) override;
    void writeState(StateStream& s) override;

    Parameter<float, false> midGlisk;
    Parameter<float, false> highGlisk;
    Parameter<float, false> trim;
    Parameter<float, false> vuRms;
    Parameter<float, false> vuPeak;
    Parameter<int32_t, false> configuration;
    Parameter<bool, false> link;
    Parameter<int32_t, false> clipCounter;
    std::shared_ptr<MasterTipletList> innerChain = std::make_shared<MasterTipletList>();
};

// Processing side: the shared sub-models, the eight own states and the mirror of the inner
// chain. A change of the chain rebuilds the modulation routing at the next sub-block.
class VandrelDspModel : public ProductDspModel<DspModel>
{
public:
    explicit VandrelDspModel(HostContext context);
    ~VandrelDspModel() override;

    SlaveTipletList& getTipletList(int i) override;
    int getTipletListCount() override { return 1; }

    void applyPendingChanges() noexcept { innerChain.applyPendingChanges(); }

    LinearMapper<float> unitMapper{0.0f, 1.0f};
    LinearMapper<float> meterMapper{0.0f, VandrelConstants::meterMax};
    LinearMapper<float> trimMapper{VandrelConstants::trimMin, 0.0f};
    LinearMapper<int32_t> configurationMapper{0, 1};
    BoolMapper linkMapper;
    LinearMapper<int32_t> clipCounterMapper{0, VandrelConstants::clipCounterMax};
    DspParameterState midGlisk;
    DspParameterState highGlisk;
    DspParameterState trim;
    DspParameterState vuRms;
    DspParameterState vuPeak;
    DspParameterState configuration;
    DspParameterState link;
    DspParameterState clipCounter;
    SlaveTipletList innerChain;

private:
    std::shared_ptr<LifeToken> listToken = makeLifeToken();
};

} // namespace corvid::vandrel
