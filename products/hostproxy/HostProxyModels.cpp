#include "products/hostproxy/HostProxyModels.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/registry/ProductTable.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace corvid::hostproxy {

namespace {

constexpr int32_t lastStateVersion = 1000;

} // namespace

const ProductParameterTable& hostProxyParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder builder(productId("prox"));
        for (int32_t g = 0; g < GlobalsEditorModel::globalParameterCount; ++g)
            builder.global(g);
        // The defaults in their order; an unused flag that is never stored holds position 407,
        // which stays empty so that the later positions keep their places.
        builder.defaults(enabled).empty().defaults(minimized).defaults(lowPrecisionWorkaround).defaults(heldState)
            .defaults(locked);
        std::vector<ParameterEntry> host = {S{S::Group::defaults, enabled}};
        for (int32_t k = 0; k < HostProxyIndex::macroCount; ++k) {
            builder.own(k);
            host.push_back(S{S::Group::own, k});
        }
        return builder.host(std::move(host)).build();
    }();
    return table;
}

ProxyMacroModulationSourceEditorModel::ProxyMacroModulationSourceEditorModel()
{
    // Live: a macro move never marks the preset edited, but it is stored and undoable.
    value.setup(L"Value", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                std::make_shared<PercentFormatter<float>>(), true, L"", true, 1, 2, true);
}

std::shared_ptr<ParameterBase> ProxyMacroModulationSourceEditorModel::getParameter(int i)
{
    return i == 0 ? share<ParameterBase>(&value) : nullptr;
}

HostProxyEditorModel::HostProxyEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(hostProxyParameterTable(), descriptor, context)
{
    externalInput.setup(L"External Input", {InputConfigEntry{L"Off", -1, -1, true}}, 2);
    // Nobody offers the hosting product's external input yet: the name stays "Off" and no
    // bus is read until the hosting product adds its choices.
    externalInput.select(kExternalInputId);

    std::vector<ParameterBase*> values;
    for (int32_t k = 0; k < HostProxyIndex::macroCount; ++k) {
        ProxyMacroModulationSourceEditorModel& macro = macros[static_cast<size_t>(k)];
        macro.setIndex(k);
        macro.setName(L"Macro " + std::to_wstring(k + 1));
        values.push_back(&macro.value);
    }
    bindTable(std::move(values));

    // The proxy has no version table: everything it stores has been stored since the first
    // version, in the scope it is stored in now.
    for (int i = 0; i < getAnyParameterCount(); ++i)
        if (const auto p = getAnyParameter(i); p && p->saveScope > 0)
            p->versionRanges = {ParameterVersionRange{0, lastStateVersion, p->saveScope}};
    externalInput.setVersionRanges({ParameterVersionRange{0, lastStateVersion, externalInput.getSaveScope()}});
}

HostProxyEditorModel::~HostProxyEditorModel() = default;


std::shared_ptr<EditorModelComponent> HostProxyEditorModel::getChild(int i)
{
    if (i < 2)
        return ProductEditorModel::getChild(i);
    if (i - 2 >= HostProxyIndex::macroCount)
        return {};
    return share<EditorModelComponent>(&macros[static_cast<size_t>(i - 2)]);
}

std::shared_ptr<SidechainSelector> HostProxyEditorModel::getSidechainSelector(int i)
{
    return i == 0 ? share(&externalInput) : nullptr;
}

ProxyMacroDspModel::ProxyMacroDspModel()
{
    value.raw = toRawData(0.0f);
    value.mapper = &mapper;
    value.ramped = true;
    value.modulated = true;
}

HostProxyDspModel::HostProxyDspModel(HostContext)
{
    std::vector<DspParameterState*> values;
    for (ProxyMacroDspModel& macro : macros)
        values.push_back(&macro.value);
    hostProxyParameterTable().bind(*this, values, defaults, globals);
}

HostProxyDspModel::~HostProxyDspModel() = default;


SidechainSelection& HostProxyDspModel::getSidechainSelection(int i)
{
    if (i != 0)
        throw std::out_of_range("");
    return externalInput;
}

} // namespace corvid::hostproxy
