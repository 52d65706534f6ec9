// The module selector: its menu is the module catalogue in catalogue order, a choice (also
// from a filtered list) reports the catalogue entry, a dismissal reports nothing, and the
// lanes' factory places it and adds the chosen module.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/modules/TipletSelector.h"
#include "engine/ui/modules/UITipletLaneModel.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/widgets/EditBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Two modules of one name and a third sorting after them; registered before the catalogue
// is first read (it is built once per process).
constexpr int32_t kSelectorB = productId("Tsl2");
constexpr int32_t kSelectorLateA = productId("Tsl9");
constexpr int32_t kSelectorEarlyA = productId("Tsl3");

template <int32_t Id>
PluginDescriptor describeSelectorModule(HostContext)
{
    PluginDescriptor d;
    d.id = Id;
    d.version = 0x10000;
    // Both A ids take the second branch and so share one name, which leaves only the id to order
    // them in the catalogue.
    const std::wstring name = Id == kSelectorB ? L"Selector test B" : L"Selector test A";
    const std::wstring code = Id == kSelectorB ? L"Tsl2" : Id == kSelectorLateA ? L"Tsl9" : L"Tsl3";
    d.product = ProductInfo(code, name, {name}, L"tsl", 0xFF000000, true);
    return d;
}

PluginInstance createNoSelectorModule(HostContext)
{
    return {};
}

// Runs during static initialisation, before any test body. The modules go in as B, late A, early
// A, the reverse of the order the first test expects, so plain registration order cannot pass for
// sorting. The && chain makes the flag true only when all three additions succeed.
const bool selectorModulesRegistered =
    ModuleRegistry::add(kSelectorB, &describeSelectorModule<kSelectorB>, &createNoSelectorModule)
    && ModuleRegistry::add(kSelectorLateA, &describeSelectorModule<kSelectorLateA>, &createNoSelectorModule)
    && ModuleRegistry::add(kSelectorEarlyA, &describeSelectorModule<kSelectorEarlyA>, &createNoSelectorModule);

// Position of a module in the catalogue, which is also its item id in the menu; -1 when the
// catalogue has no such id.
int catalogueIndex(int32_t id)
{
    const auto& entries = TipletFactory::entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    return it == entries.end() ? -1 : int(it - entries.begin());
}

using namespace KeyCodes;

class TipletSelectorTest : public test::UIFixture<>
{
protected:
    TipletSelectorTest() : UIFixture(400, 300) {}
    // The lanes' factory is static and outlives a test, and the last test empties it; installing
    // again here keeps that from reaching later tests.
    ~TipletSelectorTest() override { TipletSelector::install(); } // the process's default

    // Opens a selector as a popup and gives it the focus. A test that needs its own selector, for
    // example with a placement set, passes it in; otherwise one is built from the fixture's
    // registry. The handler is connected before the popup appears and copies each reported entry
    // into chosen, which keeps growing over several calls.
    std::shared_ptr<TipletSelector> show(std::shared_ptr<TipletSelector> selector = nullptr)
    {
        if (!selector)
            selector = std::make_shared<TipletSelector>(registry);
        selector->onEntryChosen.connect(token, [this](const TipletFactoryEntry& e) { chosen.push_back(e); });
        host = showPopupAt(ui->root(), selector, PopupHost::CloseOnClickOutside | PopupHost::ShowImmediately, 0);
        frame();
        selector->focus();
        frame();
        return selector;
    }
    void keys(const std::vector<int>& codes)
    {
        for (int code : codes) {
            test::pressKey(*ui, code);
            frame();
        }
    }

    test::BundleResources resources;
    std::shared_ptr<TipletRegistry> registry = std::make_shared<TipletRegistry>();
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::vector<TipletFactoryEntry> chosen;
    std::shared_ptr<PopupHost> host;
};

TEST_F(TipletSelectorTest, ListsTheCatalogueInItsOrderWithPositionsAsIds)
{
    ASSERT_TRUE(selectorModulesRegistered);
    const auto& entries = TipletFactory::entries();
    auto selector = std::make_shared<TipletSelector>(registry);
    EXPECT_TRUE(selector->searchable());
    ASSERT_EQ(selector->items().size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(selector->items()[i].label(), entries[i].name) << i;
        EXPECT_EQ(selector->items()[i].id(), uint64_t(i)) << i;
    }
    // Equal names sort by id, both before the later name.
    const int earlyA = catalogueIndex(kSelectorEarlyA);
    const int lateA = catalogueIndex(kSelectorLateA);
    const int b = catalogueIndex(kSelectorB);
    // Needed before the neighbour checks: a missing early A gives -1, and with late A at 0 and B
    // at 1 both of them would still hold.
    ASSERT_GE(earlyA, 0);
    EXPECT_EQ(lateA, earlyA + 1);
    EXPECT_EQ(b, lateA + 1);
    // The proxy must not be in the catalogue at all. Its index is then -1, which casts to the
    // largest uint64_t and matches no row; if it were listed, its position would equal the id of
    // one row and fail here.
    for (const auto& item : selector->items())
        EXPECT_NE(item.id(), uint64_t(catalogueIndex(TipletFactory::proxyModuleId)));
}

TEST_F(TipletSelectorTest, AChoiceReportsTheEntryOfItsRow)
{
    struct Case
    {
        const char* name;
        std::wstring query;   // typed into the search field first, when not empty
        int32_t row;          // the catalogue module highlighted before Return (0: the search's pick)
        std::optional<int32_t> reported;
    };
    const Case cases[] = {
        {"second of two equal names", L"", kSelectorLateA, kSelectorLateA},
        {"first of two equal names", L"", kSelectorEarlyA, kSelectorEarlyA},
        {"search narrows to one", L"test b", 0, kSelectorB},
        {"search then a dimmed row is not chosen", L"test b", kSelectorEarlyA, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chosen.clear();
        auto selector = show();
        if (!c.query.empty()) {
            selector->searchField()->setText(c.query);
            frame();
        }
        // Row 0 leaves the highlight to the search: "test b" matches only B among the three
        // modules, and Return has to report it. In the last case the highlight is forced onto
        // early A, which the same query filters out, so Return must report nothing.
        if (c.row != 0)
            selector->setHighlightedItem(catalogueIndex(c.row));
        selector->focus();
        keys({Return});
        if (c.reported) {
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0], TipletFactory::entries()[size_t(catalogueIndex(*c.reported))]);
            EXPECT_TRUE(selector->closed());
        } else {
            EXPECT_TRUE(chosen.empty());
        }
        // A case that reports nothing may leave the popup open, so each round closes its host and
        // lets a long frame pass before the next selector is shown.
        host->close();
        frame(500);
    }
}

TEST_F(TipletSelectorTest, AnItemBeyondTheCatalogueReportsNothing)
{
    auto selector = show();
    auto items = selector->items();
    PopupMenuItem beyond;
    beyond.setLabel(L"Beyond");
    // Ids are catalogue positions, so the entry count is the first id with no entry behind it.
    // Return on this row must not index the catalogue with it.
    beyond.setId(TipletFactory::entries().size());
    items.push_back(beyond);
    selector->setItems(items);
    frame();
    selector->setHighlightedItem(int32_t(items.size() - 1));
    selector->focus();
    keys({Return});
    EXPECT_TRUE(chosen.empty());
}

TEST_F(TipletSelectorTest, EscapeAndClickingOutsideReportNothing)
{
    auto escaped = show();
    // Highlighting a real module first makes the check meaningful: Escape must not report the row
    // that Return would have chosen.
    escaped->setHighlightedItem(catalogueIndex(kSelectorB));
    keys({Escape});
    EXPECT_TRUE(escaped->closed());

    auto outside = show();
    host->close();
    frame(500);
    EXPECT_TRUE(outside->closed());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(TipletSelectorTest, ThePlacementIsTheTopLeftCornerInsideTheHost)
{
    auto selector = std::make_shared<TipletSelector>(registry);
    EXPECT_EQ(selector->placement(), (Point{0, 0}));
    selector->setPlacement({120, 40});
    show(selector);
    const Rect inHost = selector->bounds();
    EXPECT_FLOAT_EQ(inHost.left, 120);
    EXPECT_FLOAT_EQ(inHost.top, 40);
}

TEST_F(TipletSelectorTest, TheLanesFactoryPlacesItKeepsTheRegistryAndPassesTheChoice)
{
    // Emptied first, so that the assertion below proves install() filled it and not an earlier
    // installation.
    UITipletLaneModel::selectorFactory() = {};
    TipletSelector::install();
    ASSERT_TRUE(UITipletLaneModel::selectorFactory());
    std::vector<int32_t> ids;
    std::weak_ptr<TipletRegistry> weakRegistry = registry;
    auto popup = UITipletLaneModel::selectorFactory()(registry, Point{30, 50},
                                                      [&](int32_t id) { ids.push_back(id); });
    // Drops the fixture's own reference. From here the registry lives only through what the
    // factory handed out, which the weak pointer observes.
    registry.reset();
    auto selector = std::dynamic_pointer_cast<TipletSelector>(popup);
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->placement(), (Point{30, 50}));
    EXPECT_FALSE(weakRegistry.expired()) << "the selector keeps the registry alive";
    show(selector);
    selector->setHighlightedItem(catalogueIndex(kSelectorB));
    keys({Return});
    EXPECT_EQ(ids, std::vector<int32_t>{kSelectorB});
    // Every remaining holder of the popup is released before the registry is expected to be gone;
    // a single one left over would keep the selector, and with it the registry, alive.
    host.reset();
    selector.reset();
    popup.reset();
    ui.reset(); // the UI may still name the closed popup as its focus
    EXPECT_TRUE(weakRegistry.expired());
}

} // namespace
} // namespace corvid
