#pragma once

// Small table-driven product models for the saved-state tests: each binds plain own parameters
// to the positions of one product's version table, so that the shared reader and writer meet
// that table's ranges without the product's own controls.

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// Where a table's own parameters sit around the shared ones.
struct TableTestLayout
{
    enum class Shape
    {
        // "Enabled", `lead` own, four globals, slot triples, the configuration version, `middle`
        // own, slot multipliers, the defaults' switches, the second "Locked", `tail` own.
        enabledFirst,
        // `lead` own, the five first globals, every slot whole, the defaults' switches, the
        // second "Locked".
        ownFirst,
        // The saturation product's list.
        saturation,
    };

    const char* id;
    int32_t version; // the product's own state version: the last of its table
    Shape shape;
    int32_t lead = 0;
    int32_t middle = 0;
    int32_t tail = 0;
    bool selector = false; // a "Sidechain" selector written after the parameters

    int32_t ownCount() const { return shape == Shape::saturation ? 13 : lead + middle + tail; }
};

inline int32_t tableTestId(const char* id)
{
    char text[5] = {id[0], id[1], id[2], id[3], 0};
    return productId(text);
}

inline const std::vector<TableTestLayout>& tableTestLayouts()
{
    using Shape = TableTestLayout::Shape;
    static const std::vector<TableTestLayout> layouts = {
        {"wtfi", 1040, Shape::enabledFirst, 4, 0, 1},
        {"wtvf", 1037, Shape::enabledFirst, 5, 2, 0},
        {"wtla", 1029, Shape::ownFirst, 6},
        {"wtdt", 1038, Shape::enabledFirst, 6, 0, 0},
        {"wtbc", 1038, Shape::enabledFirst, 6, 1, 0},
        {"wtpd", 1023, Shape::ownFirst, 6, 0, 0, true},
        {"wtvx", 1040, Shape::saturation},
        {"wtps", 1039, Shape::enabledFirst, 4, 1, 1},
    };
    return layouts;
}

inline ProductParameterTable buildTableTestTable(const TableTestLayout& layout)
{
    using namespace SharedParameter;
    using S = ParameterEntry;
    using Shape = TableTestLayout::Shape;
    ProductParameterTable::Builder b(tableTestId(layout.id));
    int32_t own = 0;
    auto ownRun = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            b.own(own++);
    };
    auto switches = [&] {
        b.defaults(minimized).defaults(lowPrecisionWorkaround).defaults(heldState).global(sourceMaxedOut).defaults(
            locked);
    };
    switch (layout.shape) {
    case Shape::enabledFirst:
        b.defaults(enabled);
        ownRun(layout.lead);
        b.global(activeModulations).global(selectedSource).global(highlightedSource).global(highlightedTarget);
        b.slotTriples().global(modulationConfigurationVersion);
        ownRun(layout.middle);
        b.slotMultipliers();
        switches();
        ownRun(layout.tail);
        break;
    case Shape::ownFirst:
        ownRun(layout.lead);
        b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slots()
            .defaults(enabled);
        switches();
        break;
    case Shape::saturation:
        b.defaults(enabled);
        ownRun(7);
        b.global(activeModulations).global(selectedSource).global(highlightedSource).global(highlightedTarget);
        b.slotTriples();
        ownRun(1);
        b.global(modulationConfigurationVersion);
        ownRun(5);
        b.slotMultipliers();
        switches();
        break;
    }
    return b.host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}}).build();
}

class TableTestProduct : public ProductEditorModel
{
public:
    static PluginDescriptor makeDescriptor(const TableTestLayout& layout)
    {
        PluginDescriptor d;
        d.id = tableTestId(layout.id);
        d.stateVersion = layout.version;
        return d;
    }

    TableTestProduct(const TableTestLayout& layout, const ProductParameterTable& table, int32_t hostKind)
        : ProductEditorModel(table, makeDescriptor(layout), HostContext{hostKind, 1, 0}),
          parameters(static_cast<size_t>(layout.ownCount()))
    {
        static const auto range = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
        std::vector<ParameterBase*> list;
        for (size_t i = 0; i < parameters.size(); ++i) {
            parameters[i].setup(L"P" + std::to_wstring(i), 0.125f, range, nullptr, true, L"", false, 1, 2, true);
            list.push_back(&parameters[i]);
        }
        if (layout.selector) {
            addSidechainSelector({{0, layout.version, 2}});
            sidechainSelector->addChoices(
                std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{{L"INPUT 3+4", 0, 0, true}}));
        }
        bindTable(std::move(list));
    }

    std::vector<Parameter<float, false>> parameters;
};

// One instance of the test product of `layout`; the tables are built once per layout.
inline std::shared_ptr<TableTestProduct> makeTableTestProduct(const TableTestLayout& layout, int32_t hostKind = 1)
{
    static std::vector<std::unique_ptr<ProductParameterTable>> tables;
    const auto& all = tableTestLayouts();
    size_t at = 0;
    while (at < all.size() && std::string(all[at].id) != layout.id)
        ++at;
    if (tables.size() < all.size())
        tables.resize(all.size());
    if (!tables[at])
        tables[at] = std::make_unique<ProductParameterTable>(buildTableTestTable(layout));
    auto model = std::make_shared<TableTestProduct>(layout, *tables[at], hostKind);
    model->initialize();
    return model;
}

} // namespace corvid::test
