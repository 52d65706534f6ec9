// Popup menus: item records, column layout, keyboard, submenus, search, hover, and menus
// kept inside the area they are shown over.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
namespace {

// An id of 0 is also what a default-built item has, so tests that read ids back from a report pass
// their own.
PopupMenuItem menuItem(const std::wstring& label, uint64_t id = 0)
{
    PopupMenuItem item;
    item.setLabel(label);
    item.setId(id);
    return item;
}

// Items "0", "1", ... with ids 100 + i.
std::vector<PopupMenuItem> numberedItems(int count)
{
    std::vector<PopupMenuItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(menuItem(std::to_wstring(i), uint64_t(100 + i)));
    return items;
}

// What a menu reported.
struct MenuRecord
{
    std::vector<uint64_t> chosen;
    std::vector<uint64_t> current;
    int cancelled = 0;
    int back = 0;

    // The lambdas keep a pointer to this record, so it must stay in place for as long as the menu
    // can report. Assigning a fresh MenuRecord to it clears the lists and counts without breaking
    // the connections, which is how tests with several menus reset it.
    void listen(PopupMenu& menu, const std::shared_ptr<int>& token)
    {
        menu.onItemChosen.connect(token, [this](PopupMenu&, const PopupMenuItem& i) { chosen.push_back(i.id()); });
        menu.onCurrentItemChanged.connect(token,
                                          [this](PopupMenu&, const PopupMenuItem& i) { current.push_back(i.id()); });
        menu.onCancelled.connect(token, [this](PopupMenu&) { ++cancelled; });
        menu.onBack.connect(token, [this](PopupMenu&) { ++back; });
    }
};

class PopupMenuTest : public test::UIFixture<>
{
protected:
    // The placement cases further down depend on this size: a menu asked for at (380, 290) starts
    // only 20 by 10 units from the far corner.
    PopupMenuTest() : UIFixture(400, 300) {}

    // A menu with the items shown over the root at (x, y), focused and validated.
    std::shared_ptr<PopupMenu> show(const std::vector<PopupMenuItem>& items, float x = 10, float y = 10,
                                    bool multiColumn = true)
    {
        // The listeners are connected before the menu is shown, so no report is missed. The first
        // frame lays the menu out, and it takes the focus after that, because key presses go to
        // whatever holds the focus. Each call replaces the host field, so a test that needs an
        // earlier host must close it first.
        auto menu = std::make_shared<PopupMenu>();
        menu->setMultiColumn(multiColumn);
        menu->setItems(items);
        menu->setMarginsLeftTop(x, y);
        record.listen(*menu, token);
        host = showPopupAt(ui->root(), menu, PopupHost::CloseOnClickOutside | PopupHost::ShowImmediately, 0);
        frame();
        menu->focus();
        frame();
        return menu;
    }
    void keys(const std::vector<int>& codes)
    {
        // A frame follows each key, so the effect of one is settled before the next arrives. In
        // {Down, Right, Left} the submenu opened by Right must have the focus when Left comes.
        for (int code : codes) {
            test::pressKey(*ui, code);
            frame();
        }
    }
    std::vector<size_t> columnSizes(const PopupMenu& menu)
    {
        std::vector<size_t> sizes;
        for (const auto& c : menu.columns())
            sizes.push_back(c.size());
        return sizes;
    }

    test::BundleResources resources;
    // One token serves the connections to the menu under test and to its submenus.
    std::shared_ptr<int> token = std::make_shared<int>(0);
    MenuRecord record;
    std::shared_ptr<PopupHost> host;
};

using namespace KeyCodes;

// ---- the item record ----

TEST(PopupMenuItemRecord, EqualityComparesTheChoiceNotThePresentation)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and work
        // on the item they are given.
        void (*change)(PopupMenuItem&);
        bool equal;
    };
    const Case cases[] = {
        {"nothing", [](PopupMenuItem&) {}, true},
        {"label", [](PopupMenuItem& i) { i.setLabel(L"other"); }, false},
        {"disabled", [](PopupMenuItem& i) { i.setDisabled(true); }, false},
        {"active", [](PopupMenuItem& i) { i.setActive(false); }, false},
        {"id", [](PopupMenuItem& i) { i.setId(7); }, false},
        {"index", [](PopupMenuItem& i) { i.setIndex(3); }, false},
        {"children", [](PopupMenuItem& i) { i.setChildren({menuItem(L"x")}); }, false},
        {"child label",
         [](PopupMenuItem& i) {
             // The child is edited in a copy of the list and set back. The number of children
             // stays the same, so equality has to look into the children to notice the change.
             auto children = i.children();
             children[0].setLabel(L"changed");
             i.setChildren(children);
         },
         false},
        {"icon", [](PopupMenuItem& i) { i.setIcon(L"save"); }, true},
        {"filtered", [](PopupMenuItem& i) { i.setFilteredOut(true); }, true},
        {"separator", [](PopupMenuItem& i) { i.setSeparator(true); }, true},
        {"column", [](PopupMenuItem& i) { i.setColumn(2); }, true},
    };
    PopupMenuItem base = menuItem(L"Item", 5);
    // The base needs a child because the "child label" case edits children[0].
    base.setChildren({menuItem(L"child")});
    for (const auto& c : cases) {
        // For this case the base loses its child, so the two items differ in having children at
        // all and not just in a child's label. The end of the loop body puts the child back for
        // the cases that follow.
        if (std::string(c.name) == "children")
            base.setChildren({});
        PopupMenuItem changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.name;
        // Both operators are checked, as one could be changed without the other.
        EXPECT_EQ(changed != base, !c.equal) << c.name;
        base.setChildren({menuItem(L"child")});
    }
}

TEST(PopupMenuItemRecord, DefaultsAndSelectability)
{
    PopupMenuItem item;
    EXPECT_TRUE(item.label().empty());
    EXPECT_TRUE(item.active());
    EXPECT_FALSE(item.disabled());
    EXPECT_EQ(item.id(), 0u);
    EXPECT_TRUE(item.selectable());
    item.setSeparator(true);
    EXPECT_FALSE(item.selectable());
    // The separator flag is cleared first, so that the next check rests on the filter flag alone.
    item.setSeparator(false);
    item.setFilteredOut(true);
    EXPECT_FALSE(item.selectable());
}

// ---- layout ----

TEST_F(PopupMenuTest, AutomaticColumnsHoldAtMostFifteenRows)
{
    struct Case
    {
        int items;
        std::vector<size_t> columns;
    };
    // The expected sizes fit items / 15 + 1 columns, rounded down, each filled with items /
    // columns rows, rounded up, until the items run out. 14 items give one column, 15 give two of
    // 8 and 7, and 31 give three of 11, 11 and 9. An empty menu still has one column with no rows.
    const Case cases[] = {
        {0, {0}},          {1, {1}},          {14, {14}},         {15, {8, 7}},
        {16, {8, 8}},      {29, {15, 14}},    {30, {10, 10, 10}}, {31, {11, 11, 9}},
    };
    for (const auto& c : cases) {
        // The menu is never shown: setItems alone must build the columns and the buttons.
        auto menu = std::make_shared<PopupMenu>();
        menu->setItems(numberedItems(c.items));
        EXPECT_EQ(columnSizes(*menu), c.columns) << c.items << " items";
        // The items were made without an index, so setItems has to number them by their place in
        // the list.
        for (size_t i = 0; i < menu->items().size(); ++i)
            EXPECT_EQ(menu->items()[i].index(), int32_t(i));
        EXPECT_EQ(menu->buttons().size(), size_t(c.items));
    }
}

TEST_F(PopupMenuTest, ClientColumnsKeepAnEmptyMiddleColumnAndUniformWidths)
{
    auto items = std::vector<PopupMenuItem>{menuItem(L"a"), menuItem(L"a much longer label"), menuItem(L"b")};
    items[2].setColumn(2);
    // With multi-column layout off, the columns come from the items. Two items keep the default
    // column 0 and one asks for column 2, so column 1 exists with nothing in it.
    auto menu = show(items, 10, 10, false);
    EXPECT_EQ(columnSizes(*menu), (std::vector<size_t>{2, 0, 1}));
    const auto& columns = menu->grid()->children();
    ASSERT_EQ(columns.size(), 3u);
    // The long label sets the width of column 0; the empty column and the one holding just "b"
    // must match it.
    EXPECT_GT(columns[0]->size().width, 40.0f);
    EXPECT_FLOAT_EQ(columns[1]->size().width, columns[0]->size().width);
    EXPECT_FLOAT_EQ(columns[2]->size().width, columns[0]->size().width);
}

TEST_F(PopupMenuTest, ColumnTitlesTakeEffectAtTheNextLayout)
{
    auto menu = std::make_shared<PopupMenu>();
    // Twenty items make two columns of ten rows, so a child count of 10 means that no title label
    // is present.
    menu->setItems(numberedItems(20));
    menu->setColumnTitle(1, L"Second");
    // Not laid out yet: the columns hold rows only.
    EXPECT_EQ(menu->grid()->children()[0]->children().size(), 10u);
    menu->layoutItems();
    const auto& columns = menu->grid()->children();
    ASSERT_EQ(columns.size(), 2u);
    auto first = std::dynamic_pointer_cast<Label>(columns[0]->children().front());
    auto second = std::dynamic_pointer_cast<Label>(columns[1]->children().front());
    ASSERT_TRUE(first && second);
    // Only column 1 was given a title, yet column 0 also starts with a label, an empty one. That
    // keeps the rows of both columns level.
    EXPECT_EQ(first->text(), L"");
    EXPECT_EQ(second->text(), L"Second");
    EXPECT_TRUE(second->getStyle<styles::TextItalic>());
    // An empty title counts as none: once no column has one, the next layout drops the labels
    // again and column 0 is back to its ten rows.
    menu->setColumnTitle(1, L"");
    menu->layoutItems();
    EXPECT_EQ(menu->grid()->children()[0]->children().size(), 10u);
}

// ---- keyboard ----

struct KeyCase
{
    const char* name;
    int count;                    // items "0", "1", ... with ids 100 + i
    std::vector<int> inert;       // disabled (odd positions in the list) or separators (even)
    int startHighlight;           // -1: none
    std::vector<int> keys;
    // Compared only in cases without a choice, since choosing takes the menu out of its parent.
    int highlight;                // expected
    // Left empty where the keys must not choose anything.
    std::optional<uint64_t> chosen;
};

TEST_F(PopupMenuTest, KeySequencesMoveTheHighlightAndChoose)
{
    // With 16 items the columns hold positions 0 to 7 and 8 to 15, so Right from 3 lands on 3 + 8
    // = 11, and Down from 7 goes on to 8. With 15 items the second column ends at 14, so Right
    // from the bottom row, 7, stops there. In the six-item cases position 2 is a heading and 3 is
    // disabled, so Down from 1 lands on 4.
    const KeyCase cases[] = {
        {"first down skips position 0", 3, {}, -1, {Down}, 1, {}},
        {"up with nothing highlighted", 3, {}, -1, {Up}, -1, {}},
        {"down steps over inert rows", 6, {2, 3}, 1, {Down}, 4, {}},
        {"up steps over inert rows", 6, {2, 3}, 4, {Up}, 1, {}},
        {"down stops at the end", 3, {}, 2, {Down}, 2, {}},
        {"down from a column's bottom", 16, {}, 7, {Down}, 8, {}},
        {"up from a column's top", 16, {}, 8, {Up}, 7, {}},
        {"right keeps the position", 16, {}, 3, {Right}, 11, {}},
        {"left keeps the position", 16, {}, 11, {Left}, 3, {}},
        {"right into a shorter column", 15, {}, 7, {Right}, 14, {}},
        {"return chooses", 5, {}, -1, {Down, Down, Return}, 2, 102u},
        {"return with nothing highlighted", 5, {}, -1, {Return}, -1, {}},
        {"return on a disabled row", 5, {3}, 3, {Return}, 3, {}},
        {"return on a heading", 5, {2}, 2, {Return}, 2, {}},
    };
    for (const auto& c : cases) {
        auto items = numberedItems(c.count);
        for (int i : c.inert)
            (i % 2 ? items[size_t(i)].setDisabled(true) : items[size_t(i)].setSeparator(true));
        // Cleared in place, because the record is shared by the cases and the check below expects
        // exactly one chosen id.
        record = {};
        auto menu = show(items);
        // A start of -1 leaves the menu as it was shown, with nothing highlighted.
        if (c.startHighlight >= 0)
            menu->setHighlightedItem(c.startHighlight);
        keys(c.keys);
        if (c.chosen) {
            EXPECT_EQ(record.chosen, std::vector<uint64_t>{*c.chosen}) << c.name;
            EXPECT_FALSE(menu->parent()) << c.name;
        } else {
            EXPECT_TRUE(record.chosen.empty()) << c.name;
            EXPECT_EQ(menu->highlightedItem(), c.highlight) << c.name;
            EXPECT_FALSE(menu->closed()) << c.name;
            menu->removeFromParent();
        }
        host->close();
        // The argument is in milliseconds, so this gives the closed host half a second to go
        // before the next case shows its menu.
        frame(500);
    }
}

TEST_F(PopupMenuTest, MovingOntoALeafMakesItCurrent)
{
    auto menu = show(numberedItems(4));
    keys({Down, Down});
    // The first Down lands on position 1, not 0, so id 100 is never reported.
    EXPECT_EQ(record.current, (std::vector<uint64_t>{101, 102}));
    EXPECT_EQ(menu->currentItem(), 2);
}

TEST_F(PopupMenuTest, LeftWithoutAColumnGoesBack)
{
    auto menu = show(numberedItems(4));
    // Four items make a single column, so there is nothing to the left. The menu reports this
    // through onBack and leaves it to the listener to act, staying open itself.
    keys({Left});
    EXPECT_EQ(record.back, 1);
    EXPECT_FALSE(menu->closed());
}

TEST_F(PopupMenuTest, EscapeCancelsOnceAndRemovesTheMenu)
{
    auto menu = show(numberedItems(4));
    // The second Escape comes when the menu is already gone and must not count as another
    // cancellation.
    keys({Escape, Escape});
    EXPECT_EQ(record.cancelled, 1);
    EXPECT_FALSE(menu->parent());
    EXPECT_TRUE(record.chosen.empty());
}

TEST_F(PopupMenuTest, ClosingTheHostCancelsButAChoiceIsNotCancelledAfterwards)
{
    auto menu = show(numberedItems(4));
    host->close();
    frame(500);
    EXPECT_EQ(record.cancelled, 1);

    // The second half reuses the record and expects zero cancellations, so the one counted above
    // has to be cleared.
    record = {};
    auto chosen = show(numberedItems(4));
    chosen->setHighlightedItem(1);
    keys({Return});
    // The menu has left its parent by now, so closing its host must not report a cancellation on
    // top of the choice.
    host->close();
    frame(500);
    EXPECT_EQ(record.chosen, std::vector<uint64_t>{101});
    EXPECT_EQ(record.cancelled, 0);
}

// ---- submenus ----

std::vector<PopupMenuItem> itemsWithSubmenu()
{
    auto items = numberedItems(3);
    // The children's ids start at 200, so a report shows by its number which level it came from.
    items[1].setChildren({menuItem(L"a", 200), menuItem(L"b", 201)});
    return items;
}

TEST_F(PopupMenuTest, RightOpensASubmenuBesideItsRow)
{
    auto menu = show(itemsWithSubmenu());
    keys({Down}); // onto the item with children: highlighted only
    EXPECT_EQ(menu->highlightedItem(), 1);
    EXPECT_FALSE(menu->openSubmenu());
    keys({Right});
    auto submenu = menu->openSubmenu();
    ASSERT_TRUE(submenu);
    // The submenu is a sibling of the menu that opened it, not its child. Removing the menu
    // therefore does not by itself remove the submenu, and the closing tests below check both.
    EXPECT_EQ(submenu->parent(), menu->parent());
    EXPECT_EQ(submenu->highlightedItem(), 0);
    EXPECT_TRUE(submenu->hasFocus());
    // The record listens to the outer menu only. Id 101 is the row whose submenu opened, and 200
    // is the submenu's first row, passed on by the outer menu.
    EXPECT_EQ(record.current, (std::vector<uint64_t>{101, 200}));
    const Rect row = menu->buttons()[1]->boundsInWindow();
    const Rect sub = submenu->boundsInWindow();
    // The submenu overlaps its row by 3 units and starts 2 units above it; half a unit is left for
    // rounding.
    EXPECT_NEAR(sub.left, row.right - 3, 0.5);
    EXPECT_NEAR(sub.top, row.top - 2, 0.5);
}

TEST_F(PopupMenuTest, LeftInASubmenuClosesItAndReturnsTheFocus)
{
    auto menu = show(itemsWithSubmenu());
    // In a submenu Left closes that level alone, while in the outermost menu it is just reported
    // as back. The outer menu must stay shown and report no cancellation.
    keys({Down, Right, Left});
    EXPECT_FALSE(menu->openSubmenu());
    EXPECT_TRUE(menu->hasFocus());
    EXPECT_TRUE(menu->parent());
    EXPECT_EQ(record.cancelled, 0);
}

TEST_F(PopupMenuTest, EscapeInASubmenuCancelsEveryLevelOnce)
{
    auto menu = show(itemsWithSubmenu());
    keys({Down, Right});
    auto submenu = menu->openSubmenu();
    ASSERT_TRUE(submenu);
    // The submenu is created when it opens, so its listeners can be connected only now, and what
    // it reported while opening is not in this record.
    MenuRecord subRecord;
    subRecord.listen(*submenu, token);
    keys({Escape});
    EXPECT_EQ(subRecord.cancelled, 1);
    // A single key press has to reach both levels, and each must report it once, not once for
    // itself and again for the other.
    EXPECT_EQ(record.cancelled, 1);
    EXPECT_FALSE(menu->parent());
    EXPECT_FALSE(submenu->parent());
}

TEST_F(PopupMenuTest, AChoiceInASubmenuIsReportedByEveryLevel)
{
    auto menu = show(itemsWithSubmenu());
    keys({Down, Return}); // Return opens it too
    auto submenu = menu->openSubmenu();
    ASSERT_TRUE(submenu);
    MenuRecord subRecord;
    subRecord.listen(*submenu, token);
    // The submenu opens with its first row highlighted, so one Down moves to the second, id 201.
    keys({Down, Return});
    EXPECT_EQ(subRecord.chosen, std::vector<uint64_t>{201});
    // The outer menu reports the id chosen in the submenu, so a listener on the outermost menu is
    // enough to learn of a choice at a deeper level.
    EXPECT_EQ(record.chosen, std::vector<uint64_t>{201});
    EXPECT_EQ(record.cancelled, 0);
    EXPECT_FALSE(menu->parent());
    EXPECT_FALSE(submenu->parent());
}

TEST_F(PopupMenuTest, ClosingTheHostTakesTheSubmenuAlongWithOneCancellation)
{
    auto menu = show(itemsWithSubmenu());
    keys({Down, Right});
    auto submenu = menu->openSubmenu();
    ASSERT_TRUE(submenu);
    MenuRecord subRecord;
    subRecord.listen(*submenu, token);
    // Only the host is closed here. The submenu has to go with it, and the outer menu must let go
    // of it, so openSubmenu is empty afterwards.
    host->close();
    frame(500);
    EXPECT_EQ(record.cancelled, 1);
    EXPECT_EQ(subRecord.cancelled, 1);
    EXPECT_FALSE(submenu->parent());
    EXPECT_FALSE(menu->openSubmenu());
}

TEST_F(PopupMenuTest, AListenerMayReplaceTheItemsWhenTheCurrentItemChanges)
{
    auto menu = show(numberedItems(4));
    std::vector<std::wstring> seen;
    // The items are replaced before the label is read, on purpose. The item handed to the listener
    // must stay valid although the list it came from is gone, so the label must still read "3"
    // when only two items are left.
    menu->onCurrentItemChanged.connect(token, [&](PopupMenu& m, const PopupMenuItem& item) {
        m.setItems(numberedItems(2));
        seen.push_back(item.label());
    });
    menu->setCurrentItem(3);
    EXPECT_EQ(seen, std::vector<std::wstring>{L"3"});
    EXPECT_EQ(menu->items().size(), 2u);
}

TEST_F(PopupMenuTest, ASubmenuNeedsAParent)
{
    // The menu is never added to a parent. A submenu is placed in its menu's parent, so here the
    // item becomes current without one opening.
    auto menu = std::make_shared<PopupMenu>();
    menu->setItems(itemsWithSubmenu());
    menu->setCurrentItem(1);
    EXPECT_EQ(menu->currentItem(), 1);
    EXPECT_FALSE(menu->openSubmenu());
    // The list has three items, so 7 is out of range. It clears both the current item and the
    // highlight instead of being ignored or cut to the last row.
    menu->setCurrentItem(7);
    EXPECT_EQ(menu->currentItem(), -1);
    EXPECT_EQ(menu->highlightedItem(), -1);
}

// ---- hover ----

TEST_F(PopupMenuTest, HoverHighlightsAtOnceAndOpensTheSubmenuAfterAQuarterSecond)
{
    auto menu = show(itemsWithSubmenu());
    const Rect row = menu->buttons()[1]->boundsInWindow();
    ui->mouseMoveTo(row.centerX(), row.centerY());
    frame(20);
    EXPECT_EQ(menu->highlightedItem(), 1);
    EXPECT_FALSE(menu->openSubmenu());
    // With the first frame this makes 20 + 10 * 20 = 220 ms of hovering, still short of the
    // quarter second.
    for (int i = 0; i < 10; ++i)
        frame(20); // 0.2 s
    EXPECT_FALSE(menu->openSubmenu());
    // Five more frames bring it to 320 ms, past the delay, so the submenu must be open by then.
    for (int i = 0; i < 5; ++i)
        frame(20);
    ASSERT_TRUE(menu->openSubmenu());
    // Opening by hover makes the row current, just as opening it by key does.
    EXPECT_EQ(menu->currentItem(), 1);
}

TEST_F(PopupMenuTest, ClickingARowChoosesItsItem)
{
    auto menu = show(numberedItems(3));
    const Rect row = menu->buttons()[2]->boundsInWindow();
    ui->mouseMoveTo(row.centerX(), row.centerY());
    frame();
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(record.chosen, std::vector<uint64_t>{102});
}

TEST_F(PopupMenuTest, DisabledRowsAndHeadingsTakeNoPointer)
{
    auto items = numberedItems(3);
    items[1].setDisabled(true);
    items[2].setSeparator(true);
    auto menu = show(items);
    // Row 1 is disabled and row 2 is a heading. Both must ignore the hover as well as the click,
    // so the highlight is checked after the whole gesture.
    for (int i : {1, 2}) {
        const Rect row = menu->buttons()[size_t(i)]->boundsInWindow();
        ui->mouseMoveTo(row.centerX(), row.centerY());
        frame();
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(menu->highlightedItem(), -1) << i;
    }
    EXPECT_TRUE(record.chosen.empty());
    // Dimming is done with a layer paint on the row. A heading is just as inert as a disabled row,
    // but is told apart by italic text and not by dimming.
    EXPECT_TRUE(menu->buttons()[1]->row()->hasLayerPaint());
    EXPECT_FALSE(menu->buttons()[2]->row()->hasLayerPaint()); // headings stay undimmed
    EXPECT_TRUE(menu->buttons()[2]->label()->getStyle<styles::TextItalic>());
}

// ---- search ----

std::vector<PopupMenuItem> searchItems(const std::vector<std::wstring>& labels)
{
    std::vector<PopupMenuItem> items;
    for (size_t i = 0; i < labels.size(); ++i)
        items.push_back(menuItem(labels[i], 300 + i));
    return items;
}

TEST_F(PopupMenuTest, SearchRanksMatchesAndDimsTheRest)
{
    struct Case
    {
        const char* name;
        std::vector<std::wstring> labels;
        // Positions of the items set inactive. They rank lower but can still match, and they are
        // not disabled.
        std::vector<int> passive;
        std::wstring query;
        int highlight;
        std::vector<bool> filtered;
    };
    // A match at the start of a label beats one after a space, which beats one inside a word. For
    // "ab", About wins over Tab and Grab all. When About is passive, the active Tab wins although
    // it matches only inside the word, so being active counts for more than the place of the
    // match.
    const Case cases[] = {
        {"start beats inside", {L"Tab", L"About", L"Grab all"}, {}, L"ab", 1, {false, false, false}},
        {"case is ignored", {L"Tab", L"ABOUT", L"Grab all"}, {}, L"aB", 1, {false, false, false}},
        {"ties go to the earlier", {L"Tab", L"Grab"}, {}, L"ab", 0, {false, false}},
        {"after a space beats inside", {L"Tab", L"Big ab"}, {}, L"ab", 1, {false, false}},
        {"active beats passive", {L"About", L"Tab"}, {0}, L"ab", 1, {false, false}},
        {"no match dims everything", {L"One", L"Two"}, {}, L"zz", -1, {true, true}},
        {"partial", {L"Low cut", L"High cut", L"Gain"}, {}, L"cut", 0, {false, false, true}},
    };
    for (const auto& c : cases) {
        auto items = searchItems(c.labels);
        for (int i : c.passive)
            items[size_t(i)].setActive(false);
        auto menu = show(items);
        menu->setSearchable(true);
        frame();
        menu->searchField()->setText(c.query);
        frame();
        EXPECT_EQ(menu->highlightedItem(), c.highlight) << c.name;
        for (size_t i = 0; i < c.filtered.size(); ++i) {
            // The filter result has to arrive in three places: the menu's own list, the item held
            // by the row's button, and the dimming that is drawn.
            EXPECT_EQ(menu->items()[i].filteredOut(), c.filtered[i]) << c.name << " " << i;
            EXPECT_EQ(menu->buttons()[i]->item().filteredOut(), c.filtered[i]) << c.name << " " << i;
            EXPECT_EQ(menu->buttons()[i]->row()->hasLayerPaint(), c.filtered[i]) << c.name << " " << i;
        }
        host->close();
        frame(500);
    }
}

TEST_F(PopupMenuTest, SearchAndReturnNeverChooseADisabledItemOrAHeading)
{
    // All three labels match "ab". The two at the start of a word would rank first, but one is a
    // heading and the other is disabled, so the highlight must go to Cab, id 302.
    auto items = searchItems({L"Abacus", L"About", L"Cab"});
    items[0].setSeparator(true); // a heading that matches best
    items[1].setDisabled(true);  // a disabled row that matches next best
    auto menu = show(items);
    menu->setSearchable(true);
    frame();
    menu->searchField()->setText(L"ab");
    frame();
    EXPECT_EQ(menu->highlightedItem(), 2);
    keys({Return});
    EXPECT_EQ(record.chosen, std::vector<uint64_t>{302});

    // Only inert rows match: the highlight stays, Return chooses nothing.
    record = {};
    // The query "d" matches Heading and Dead but not Live, so the row that could be chosen does
    // not match and the rows that match cannot be chosen.
    auto inert = show(searchItems({L"Heading", L"Dead", L"Live"}));
    // This is a copy of the menu's list, so the changes take effect only when it is set again.
    auto inertItems = inert->items();
    inertItems[0].setSeparator(true);
    inertItems[1].setDisabled(true);
    inert->setItems(inertItems);
    inert->setSearchable(true);
    frame();
    inert->searchField()->setText(L"d");
    frame();
    EXPECT_EQ(inert->highlightedItem(), -1);
    // Return must reach the menu itself, so that an empty record means it refused to choose and
    // not that the key went elsewhere.
    inert->focus();
    keys({Return});
    EXPECT_TRUE(record.chosen.empty());
    EXPECT_FALSE(inert->closed());
}

TEST_F(PopupMenuTest, ClearingTheQueryUndimsWithoutMovingTheHighlight)
{
    auto menu = show(searchItems({L"One", L"Two", L"Three"}));
    menu->setSearchable(true);
    frame();
    menu->searchField()->setText(L"thr");
    frame();
    EXPECT_EQ(menu->highlightedItem(), 2);
    // A query without a match leaves the highlight where the previous one put it, here on Three.
    menu->searchField()->setText(L"zzz");
    frame();
    EXPECT_EQ(menu->highlightedItem(), 2);
    menu->searchField()->setText(L"");
    frame();
    EXPECT_EQ(menu->highlightedItem(), 2);
    for (const auto& item : menu->items())
        EXPECT_FALSE(item.filteredOut());
}

TEST_F(PopupMenuTest, ArrowKeysAndReturnPassFromTheSearchFieldToTheMenu)
{
    // The menu is built by hand because show() gives the menu the focus, which would hide whether
    // setFocusSearch puts it in the search field.
    auto menu = std::make_shared<PopupMenu>();
    menu->setSearchable(true);
    menu->setFocusSearch(true);
    menu->setItems(searchItems({L"One", L"Two", L"Three"}));
    record.listen(*menu, token);
    menu->setMarginsLeftTop(10, 10);
    host = showPopupAt(ui->root(), menu, PopupHost::ShowImmediately, 0);
    frame();
    EXPECT_TRUE(menu->searchField()->hasFocus());
    // The characters go in through the UI, so they arrive in the field only if it really has the
    // focus. "tw" matches just Two, at position 1.
    for (wchar_t c : std::wstring(L"tw"))
        ui->textInput(c);
    frame();
    EXPECT_EQ(menu->searchField()->text(), L"tw");
    EXPECT_EQ(menu->highlightedItem(), 1);
    keys({Return});
    EXPECT_EQ(record.chosen, std::vector<uint64_t>{301});
}

// ---- room: menus stay inside what they are shown over ----

TEST_F(PopupMenuTest, MenusArePlacedInsideTheAreaAndScrollWhenLarger)
{
    struct Case
    {
        const char* name;
        int items;
        bool multiColumn;
        std::wstring label;
        // The position asked for; the menu may have to move away from it to stay inside the area.
        float x, y;
        bool scrollsDown, scrollsAcross;
    };
    // Columns are limited to 15 rows, so the multi-column cases grow sideways: 60 items make 5
    // columns of 12 rows, and 200 make 14 columns of at most 15. That is why even the largest case
    // scrolls only across. To get a menu that scrolls down, the 60 items must be in a single
    // column.
    const Case cases[] = {
        {"fits where placed", 5, true, L"item", 20, 20, false, false},
        {"past the right and bottom edges", 5, true, L"item", 380, 290, false, false},
        {"taller than the area", 60, false, L"item", 10, 10, true, false},
        {"wider than the area", 60, true, L"a rather long label for a menu row", 10, 10, false, true},
        {"both", 200, true, L"a rather long label for a menu row", 100, 100, false, true},
    };
    for (const auto& c : cases) {
        std::vector<PopupMenuItem> items;
        for (int i = 0; i < c.items; ++i)
            items.push_back(menuItem(c.label + L" " + std::to_wstring(i), uint64_t(i)));
        auto menu = show(items, c.x, c.y, c.multiColumn);
        for (int i = 0; i < 5; ++i)
            frame();
        const Rect area = ui->root()->boundsInWindow();
        const Rect shown = menu->boundsInWindow();
        EXPECT_GE(shown.left, area.left) << c.name;
        EXPECT_GE(shown.top, area.top) << c.name;
        EXPECT_LE(shown.right, area.right + 0.5f) << c.name;
        EXPECT_LE(shown.bottom, area.bottom + 0.5f) << c.name;

        const auto& down = *menu->verticalScroller();
        const auto& across = *menu->scroller();
        // A scroller has something to scroll when its content is larger than itself by more than
        // half a unit, which leaves room for rounding.
        EXPECT_EQ(down.content()->size().height > down.size().height + 0.5f, c.scrollsDown) << c.name;
        EXPECT_EQ(across.content()->size().width > across.size().width + 0.5f, c.scrollsAcross) << c.name;

        // The last row is brought into view when it is highlighted.
        menu->setHighlightedItem(c.items - 1);
        for (int i = 0; i < 5; ++i)
            frame();
        // The two directions have separate scrollers, so the row's top and bottom are held against
        // one viewport and its left and right against the other.
        const Rect row = menu->buttons().back()->boundsInWindow();
        const Rect viewport = down.boundsInWindow();
        const Rect viewportAcross = across.boundsInWindow();
        EXPECT_GE(row.top, viewport.top - 0.5f) << c.name;
        EXPECT_LE(row.bottom, viewport.bottom + 0.5f) << c.name;
        EXPECT_GE(row.left, viewportAcross.left - 0.5f) << c.name;
        EXPECT_LE(row.right, viewportAcross.right + 0.5f) << c.name;
        host->close();
        frame(500);
    }
}

TEST_F(PopupMenuTest, AParentSizedByItsContentSetsNoLimit)
{
    // As the root of a popup window of its own: it takes the menu's size.
    auto parent = std::make_shared<UIComponent>();
    ui->root()->addChild(parent);
    auto menu = std::make_shared<PopupMenu>();
    menu->setItems(numberedItems(20));
    parent->addChild(menu);
    for (int i = 0; i < 5; ++i)
        frame();
    const auto& across = *menu->scroller();
    // Guards the comparison below, which would also hold if both widths were zero.
    EXPECT_GT(across.size().width, 20.0f);
    EXPECT_FLOAT_EQ(across.size().width, across.content()->size().width);
    EXPECT_FLOAT_EQ(parent->size().width, menu->size().width);
    EXPECT_FLOAT_EQ(menu->verticalScroller()->size().height,
                    menu->verticalScroller()->content()->size().height);
}

TEST_F(PopupMenuTest, TheWheelScrollsATallMenu)
{
    auto menu = show(numberedItems(60), 10, 10, false);
    frame();
    EXPECT_FLOAT_EQ(menu->verticalScroller()->scrollOffset(), 0);
    const Rect shown = menu->boundsInWindow();
    // The wheel acts on what is under the pointer, so the pointer has to be over the menu first.
    ui->mouseMoveTo(shown.centerX(), shown.centerY());
    ui->mouseWheel(false, 0, -1);
    for (int i = 0; i < 5; ++i)
        frame();
    // Offsets run from 0 at the top to negative values further down.
    EXPECT_LT(menu->verticalScroller()->scrollOffset(), 0);
}

// ---- rows ----

TEST_F(PopupMenuTest, FixedWidthMenusCutLongLabels)
{
    auto menu = std::make_shared<PopupMenu>();
    menu->setFixedWidth(80);
    menu->setItems({menuItem(L"a label far too long for eighty units of width")});
    menu->setMarginsLeftTop(10, 10);
    host = showPopupAt(ui->root(), menu, PopupHost::ShowImmediately, 0);
    frame();
    frame();
    const auto& label = *menu->buttons()[0]->label();
    EXPECT_EQ(label.wrapMode(), Label::Ellipsis);
    EXPECT_LE(menu->size().width, 80.5f);
    EXPECT_LE(label.boundsInWindow().right, menu->boundsInWindow().right);
}

TEST_F(PopupMenuTest, RowsShowTheirItem)
{
    // Each row gets one property of its own, so the others can show the opposite: row 1 has no
    // icon and row 0 has no arrow.
    auto items = numberedItems(3);
    items[0].setIcon(L"save");
    items[1].setChildren({menuItem(L"child")});
    items[2].setActive(false);
    auto menu = show(items);
    const auto& buttons = menu->buttons();
    EXPECT_EQ(buttons[0]->icon()->visibility(), UIComponent::Visible);
    EXPECT_EQ(buttons[1]->icon()->visibility(), UIComponent::Gone);
    EXPECT_EQ(buttons[0]->arrow()->visibility(), UIComponent::Gone);
    EXPECT_EQ(buttons[1]->arrow()->visibility(), UIComponent::Visible);
    EXPECT_EQ(buttons[2]->label()->getStyle<styles::TextColor>(), buttons[2]->getStyle<styles::PassiveColor>());
    // The highlighted row swaps its colours.
    menu->setHighlightedItem(0);
    frame();
    EXPECT_EQ(buttons[0]->backgroundColor(), buttons[0]->getStyle<styles::ActiveColor>());
    EXPECT_EQ(buttons[1]->backgroundColor(), buttons[1]->getStyle<styles::ControlBackgroundColor>());
}

TEST_F(PopupMenuTest, TheSubmenuArrowPointsRight)
{
    auto items = numberedItems(1);
    items[0].setChildren({menuItem(L"child")});
    auto menu = show(items);
    const auto& arrow = *menu->buttons()[0]->arrow();
    const Rect box = arrow.boundsInWindow();
    auto surface = test::renderAll(*ui);
    // The ink of the arrow's colour (white text on the dark row) around the arrow.
    int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    // The search goes 4 pixels beyond the arrow's box on each side, so ink drawn outside the box
    // is measured too. The bounds start inverted, so the first bright pixel sets all four.
    for (int32_t y = int32_t(box.top) - 4; y < int32_t(box.bottom) + 4; ++y)
        for (int32_t x = int32_t(box.left) - 4; x < int32_t(box.right) + 4; ++x)
            if ((surface->pixel(x, y) & 0xFFu) > 0xC0u) {
                left = std::min(left, x);
                // Right and bottom are one past the last bright pixel, so right - left is a width:
                // a single pixel at x = 7 gives 8 - 7 = 1.
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    // Without a bright pixel right is still -1, and the sizes compared below would mean nothing.
    ASSERT_GE(right, 0);
    // A triangle pointing right is taller than wide.
    EXPECT_GT(bottom - top, right - left);
}

TEST_F(PopupMenuTest, IndentMovesRowTextAndSearchRow)
{
    auto menu = show(numberedItems(2));
    EXPECT_FLOAT_EQ(menu->buttons()[0]->row()->padding().left, 16);
    // Turning the indent off takes 10 units from the left padding of a row that is already shown,
    // from 16 to 6, and the search row goes to 5.
    menu->setIndent(false);
    frame();
    EXPECT_FLOAT_EQ(menu->buttons()[0]->row()->padding().left, 6);
    EXPECT_FLOAT_EQ(menu->searchRow()->padding().left, 5);
}

} // namespace
} // namespace corvid
