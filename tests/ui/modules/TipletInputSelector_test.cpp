// The key-input selector control: entries and selection mirror the selector, a choice in
// the list is written back once, changes from elsewhere are never written back.
#include "ui/modules/DropDownTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/SidechainSelection.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

// (label, id) of each entry of a drop-down.
std::vector<std::pair<std::wstring, uint64_t>> inputSelectorRows(const TipletDropDown& d)
{
    std::vector<std::pair<std::wstring, uint64_t>> rows;
    for (const PopupMenuItem& item : d.items())
        rows.emplace_back(item.label(), item.id());
    return rows;
}

// Fixture with a three-choice selector already bound to the control, which sits in a live UI.
// Tests either click through the window or change the selector directly, then compare both sides.
// One frame has run before a test body starts.
class InputSelectorTest : public test::UIFixture<>
{
protected:
    InputSelectorTest() : UIFixture(400, 300)
    {
        // Each choice is name, id, bus and whether it is available. Ids and buses differ on
        // purpose: "Sidechain 2" has id 2 but bus 1, and "Off" has id 0 and bus -1, so a mix-up of
        // the two shows. The trailing 0 makes the first choice current.
        keyInput->setup(L"Key Input",
                        {{L"Off", 0, -1, true}, {L"Sidechain", 1, 0, true}, {L"Sidechain 2", 2, 1, false}}, 0);
        keyInput->bindDsp(processing);
        // Connected before setSelector below, so a write-back during binding would be counted too.
        keyInput->onSelectionChanged.connect([this](SidechainSelector&) { ++selectorChanges; });
        control->setMarginsLeftTop(10, 10);
        control->setFixedWidth(120);
        // In the editor's window, so the list can be clicked without a display.
        control->dropDown()->setPopupInOwnWindow(false);
        ui->root()->addChild(control);
        control->setSelector(keyInput);
        frame();
    }
    void clickAt(const Rect& r) { test::clickInMiddle(*ui, [this] { frame(); }, r); }
    std::shared_ptr<PopupMenu> openList() { return test::clickDropDownRow(*ui, [this] { frame(); }, *control->dropDown()); }
    const PopupMenuItem& shown() const { return control->dropDown()->selectedItem(); }

    test::BundleResources resources;
    std::shared_ptr<SidechainSelector> keyInput = std::make_shared<SidechainSelector>();
    std::shared_ptr<SidechainSelection> processing = std::make_shared<SidechainSelection>();
    std::shared_ptr<TipletInputSelector> control = std::make_shared<TipletInputSelector>();
    int selectorChanges = 0;
};

// The fixture has done the binding, so this checks the state it leaves without touching anything
// further.
TEST_F(InputSelectorTest, BuildsOneEntryPerChoiceAndShowsTheCurrent)
{
    EXPECT_EQ(control->dropDown()->title(), L"Key Input");
    EXPECT_EQ(control->dropDown()->caption()->text(), L"Key Input");
    EXPECT_TRUE(control->dropDown()->popupInOwnWindow() == false); // changed by this fixture only
    // A fresh control shows the default, because the fixture has switched its own control to the
    // other setting.
    EXPECT_TRUE(TipletInputSelector().dropDown()->popupInOwnWindow());
    const std::vector<std::pair<std::wstring, uint64_t>> expected = {
        {L"Off", 0}, {L"Sidechain", 1}, {L"Sidechain 2", 2}};
    EXPECT_EQ(inputSelectorRows(*control->dropDown()), expected);
    EXPECT_EQ(shown().label(), L"Off");
    EXPECT_EQ(shown().id(), 0u);
    EXPECT_TRUE(shown().active());
    EXPECT_EQ(selectorChanges, 0); // binding writes nothing back
}

// Goes the whole way from a click to the audio side: the clicked row must set the selector's id,
// the pending bus in processing and the text on the closed control.
TEST_F(InputSelectorTest, AChoiceInTheListIsOneSelectionOfTheInput)
{
    struct Case
    {
        size_t row;
        int32_t id;
        int32_t bus;
        std::wstring text;
        // Running total since the fixture was built, not the changes made by this row.
        int changes;
    };
    // The order matters, as each case starts from the choice the one before it left. The second
    // case picks "Sidechain" while it is current, so the total stays at 1.
    const Case cases[] = {
        {1, 1, 0, L"Sidechain", 1},
        {1, 1, 0, L"Sidechain", 1}, // the current one again: nothing
        {2, 2, 1, L"Sidechain 2", 2},
        {0, 0, -1, L"Off", 3},
    };
    for (const Case& c : cases) {
        auto menu = openList();
        ASSERT_TRUE(menu) << "row " << c.row;
        clickAt(menu->buttons()[c.row]->boundsInWindow());
        EXPECT_EQ(keyInput->getCurrent().id, c.id) << "row " << c.row;
        EXPECT_EQ(processing->getPending(), c.bus) << "row " << c.row;
        EXPECT_EQ(control->dropDown()->valueLabel()->text(), c.text) << "row " << c.row;
        EXPECT_EQ(selectorChanges, c.changes) << "row " << c.row;
        // The pick also closes the list, so the next case can open a new one.
        EXPECT_FALSE(control->dropDown()->popup());
    }
}

TEST_F(InputSelectorTest, ChangesFromElsewhereMoveTheSelectionWithoutWritingBack)
{
    std::vector<int32_t> writes;
    // Records ids instead of a bare count: if the control answered a change by selecting again, a
    // second entry would follow the first.
    keyInput->onSelectionChanged.connect([&writes](SidechainSelector& s) { writes.push_back(s.getCurrent().id); });
    keyInput->select(1); // state load, undo
    EXPECT_EQ(shown().id(), 1u);
    EXPECT_EQ(shown().label(), L"Sidechain");
    EXPECT_EQ(writes, (std::vector<int32_t>{1}));

    // The host offers its buses: the list grows, the choice stays.
    keyInput->addChoices(std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{{L"Bus 3", 7, 2, true}}));
    const std::vector<std::pair<std::wstring, uint64_t>> grown = {
        {L"Off", 0}, {L"Sidechain", 1}, {L"Sidechain 2", 2}, {L"Bus 3", 7}};
    EXPECT_EQ(inputSelectorRows(*control->dropDown()), grown);
    EXPECT_EQ(shown().id(), 1u);
    // Still the single entry from select(1), so growing the list emits no selection change.
    EXPECT_EQ(writes, (std::vector<int32_t>{1}));
}

// A rename arrives as another offer with the same id, so the id ties the old entry to the new name
// and the choice survives.
TEST_F(InputSelectorTest, LabelsFollowRenames)
{
    auto extra = [](const std::wstring& name) {
        return std::make_shared<const InputConfig>(std::vector<InputConfigEntry>{{name, 7, 2, true}});
    };
    keyInput->addChoices(extra(L"Bus 3"));
    keyInput->select(7);
    // The last name is the one the entry began with, so going back to an earlier label is covered
    // as well.
    const std::wstring names[] = {L"Drums", L"Bass", L"Bus 3"};
    for (const std::wstring& name : names) {
        keyInput->addChoices(extra(name));
        frame();
        EXPECT_EQ(inputSelectorRows(*control->dropDown()).back(), std::make_pair(name, uint64_t(7)));
        EXPECT_EQ(control->dropDown()->valueLabel()->text(), name);
        EXPECT_EQ(keyInput->getCurrent().id, 7);
    }
}

TEST_F(InputSelectorTest, AnUnavailableChoiceIsShownPassive)
{
    struct Case
    {
        int32_t id;
        std::wstring text;
        bool active;
    };
    // The order matters for the last case: id 42 has no name of its own, so the text expected is
    // that of id 1, selected just before it.
    const Case cases[] = {
        {2, L"Sidechain 2", false}, // offered but not connected
        {1, L"Sidechain", true},
        {42, L"Sidechain", false}, // nobody offers it: the name stays, no bus
    };
    for (const Case& c : cases) {
        keyInput->select(c.id);
        frame();
        EXPECT_EQ(shown().id(), uint64_t(c.id));
        EXPECT_EQ(shown().active(), c.active) << c.id;
        EXPECT_EQ(control->dropDown()->valueLabel()->text(), c.text) << c.id;
    }
}

TEST_F(InputSelectorTest, RebindingAndUnbinding)
{
    auto other = std::make_shared<SidechainSelector>();
    // The only choice has id 5 although it is first in the list, so an id confused with a row
    // would show up here.
    other->setup(L"Detector", {{L"Input", 5, -1, true}}, 0);
    control->setSelector(other);
    frame();
    EXPECT_EQ(control->dropDown()->title(), L"Detector");
    EXPECT_EQ(inputSelectorRows(*control->dropDown()), (std::vector<std::pair<std::wstring, uint64_t>>{{L"Input", 5}}));
    EXPECT_EQ(shown().id(), 5u);

    keyInput->select(1); // the old selector no longer moves the control
    frame();
    EXPECT_EQ(shown().id(), 5u);
    EXPECT_EQ(other->getCurrent().id, 5);

    // A null selector is allowed and empties the control: no title, no entries, and a selected
    // item with an empty label, id 0 and not active.
    control->setSelector(nullptr);
    frame();
    EXPECT_EQ(control->dropDown()->title(), L"");
    EXPECT_TRUE(control->dropDown()->items().empty());
    EXPECT_EQ(shown().label(), L"");
    EXPECT_EQ(shown().id(), 0u);
    EXPECT_FALSE(shown().active());
}

// With nothing to list, the click still reports one opening and one dismissal but leaves no popup,
// so listeners that pair the two signals stay balanced.
TEST_F(InputSelectorTest, NoChoicesOpenNothing)
{
    auto empty = std::make_shared<SidechainSelector>();
    empty->setup(L"Key Input", {}, 0);
    control->setSelector(empty);
    frame();
    EXPECT_TRUE(control->dropDown()->items().empty());
    int opened = 0, dismissed = 0;
    control->dropDown()->onOpening.connect([&opened](TipletDropDown&) { ++opened; });
    control->dropDown()->onDismissed.connect([&dismissed](TipletDropDown&) { ++dismissed; });
    EXPECT_FALSE(openList());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(dismissed, 1);
}

// Disabling changes the painting, through a layer, but not the input: the list still opens and row
// 1 still reaches the selector.
TEST_F(InputSelectorTest, DisabledIsOnlyDimmed)
{
    control->setEnabled(false);
    frame();
    EXPECT_TRUE(control->hasLayerPaint());
    auto menu = openList();
    ASSERT_TRUE(menu);
    clickAt(menu->buttons()[1]->boundsInWindow());
    EXPECT_EQ(keyInput->getCurrent().id, 1);
    control->setEnabled(true);
    frame();
    EXPECT_FALSE(control->hasLayerPaint());
}

// Both owners have to let go, the parent and the fixture's pointer. The expired weak pointer then
// proves that no connection to the selector keeps the control alive, and the calls after it run
// with no control left to notify.
TEST_F(InputSelectorTest, AControlGoneLeavesTheSelectorAlone)
{
    std::weak_ptr<TipletInputSelector> gone = control;
    control->removeFromParent();
    control.reset();
    EXPECT_TRUE(gone.expired());
    keyInput->select(2);
    keyInput->addChoices(nullptr);
    EXPECT_EQ(keyInput->getCurrent().id, 2);
}

} // namespace
} // namespace corvid
