#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvid::hostproxy {

// Positions in the complete parameter list (and the processing model's states). The
// global parameters keep their global index as position: 0..405.
namespace HostProxyIndex {
inline constexpr int32_t enabled = 406;
inline constexpr int32_t unusedDefault = 407; // an empty position: never stored, never read
inline constexpr int32_t minimized = 408;
inline constexpr int32_t lowPrecisionWorkaround = 409;
inline constexpr int32_t heldState = 410;
inline constexpr int32_t locked = 411;
inline constexpr int32_t firstMacro = 412; // macro k + 1 at firstMacro + k
inline constexpr int32_t macroCount = 8;
inline constexpr int32_t count = firstMacro + macroCount;
} // namespace HostProxyIndex

// The id under which a hosting product offers its external side-chain input ("ext").
inline constexpr int32_t kExternalInputId = 0x657874;

// The proxy's complete list, host list ("Enabled", then the eight macro values) and save order.
const ProductParameterTable& hostProxyParameterTable();

// One macro of the hosting product, as the proxy carries it: a single "Value", 0 to 100 %.
class ProxyMacroModulationSourceEditorModel : public EditorModelComponent
{
public:
    ProxyMacroModulationSourceEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 1; }

    Parameter<float, false> value;
};

// Editor side: no parameters of its own at the top, ten children (globals, defaults,
// "Macro 1" to "Macro 8") and the "External Input" selector.
class HostProxyEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    HostProxyEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~HostProxyEditorModel() override;

    std::shared_ptr<ParameterBase> getParameter(int) override { return {}; }
    int getParameterCount() override { return 0; }
    int getChildCount() override { return 2 + HostProxyIndex::macroCount; }
    std::shared_ptr<EditorModelComponent> getChild(int i) override;
    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override;
    int getSidechainSelectorCount() override { return 1; }

    std::array<ProxyMacroModulationSourceEditorModel, HostProxyIndex::macroCount> macros;
    SidechainSelector externalInput;
};

// Processing side of one macro: its value state and the state's own mapper.
struct ProxyMacroDspModel
{
    ProxyMacroDspModel();
    ProxyMacroDspModel(const ProxyMacroDspModel&) = delete;
    ProxyMacroDspModel& operator=(const ProxyMacroDspModel&) = delete;

    DspParameterState value;
    LinearMapper<float> mapper{0.0f, 1.0f};
};

// Processing side: the shared sub-models, the eight macros and the External Input bus that
// the module behind the proxy reads after the proxy's processor has run.
class HostProxyDspModel : public ProductDspModel<DspModel>
{
public:
    explicit HostProxyDspModel(HostContext context);
    ~HostProxyDspModel() override;

    // Only index 0, the External Input; any other throws std::out_of_range.
    SidechainSelection& getSidechainSelection(int i) override;
    int getSidechainSelectionCount() override { return 1; }

    // Audio thread: a pending External Input bus becomes current.
    void updateSidechainSelection() noexcept { externalInput.update(); }

    std::array<ProxyMacroDspModel, HostProxyIndex::macroCount> macros;
    SidechainSelection externalInput;
};

} // namespace corvid::hostproxy
