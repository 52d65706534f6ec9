// The module drop-down: height, selection announcements and vetoes, the list it opens
// and what choosing, cancelling and clicking again do.
#include "ui/modules/DropDownTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/widgets/WidgetTestSupport.h"

#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/PopupMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

// The index is left at its default here; setItems numbers the entries by position, while a test
// that selects an entry directly sets an index itself where it matters.
PopupMenuItem dropDownEntry(const std::wstring& label, uint64_t id, bool disabled = false)
{
    PopupMenuItem item;
    item.setLabel(label);
    item.setId(id);
    item.setDisabled(disabled);
    return item;
}

// What a drop-down announced, in order: "opening", "dismissed", "changing <id>/<source>",
// "changed <id>/<source>".
struct DropDownLog
{
    std::vector<std::string> events;
    bool veto = false;

    // The listeners capture this log by address, so it must stay in place and outlive the events
    // it hears. Sources are recorded as numbers: in these tests a choice made by calling
    // setSelectedItem shows 0 and one made in the open list shows 1.
    void listen(TipletDropDown& d, const std::shared_ptr<int>& token)
    {
        d.onOpening.connect(token, [this](TipletDropDown&) { events.push_back("opening"); });
        d.onDismissed.connect(token, [this](TipletDropDown&) { events.push_back("dismissed"); });
        // The answer goes back through the allow reference. The event is recorded before the veto,
        // so a refused change still leaves its "changing" entry, without a "changed" one after it.
        d.onSelectionChanging.connect(token, [this](TipletDropDown&, const PopupMenuItem& i, int32_t s, bool& allow) {
            events.push_back("changing " + std::to_string(i.id()) + "/" + std::to_string(s));
            if (veto)
                allow = false;
        });
        d.onSelectionChanged.connect(token, [this](TipletDropDown&, const PopupMenuItem& i, int32_t s) {
            events.push_back("changed " + std::to_string(i.id()) + "/" + std::to_string(s));
        });
    }
};

class DropDownTest : public test::UIFixture<>
{
protected:
    DropDownTest() : UIFixture(400, 300)
    {
        dropDown->setMarginsLeftTop(20, 20);
        dropDown->setFixedWidth(120);
        // The ids run with the positions, 10 + index, so row 3 is id 13. Row 2 is the disabled
        // one. Nothing is selected yet, which the tests see as id 0.
        dropDown->setItems({dropDownEntry(L"Off", 10), dropDownEntry(L"Left", 11), dropDownEntry(L"Locked", 12, true),
                            dropDownEntry(L"Right", 13)});
        ui->root()->addChild(dropDown);
        log.listen(*dropDown, token);
        frame();
    }
    void clickAt(const Rect& r) { test::clickInMiddle(*ui, [this] { frame(); }, r); }
    // Returns the menu that the click opened. Tests keep this pointer to look at the menu after
    // the drop-down has let go of it.
    std::shared_ptr<PopupMenu> clickRow() { return test::clickDropDownRow(*ui, [this] { frame(); }, *dropDown); }

    test::BundleResources resources;
    std::shared_ptr<TipletDropDown> dropDown = std::make_shared<TipletDropDown>();
    std::shared_ptr<int> token = std::make_shared<int>(0);
    DropDownLog log;
};

// Without the caption the height is the row's 16. With it, the title height and 1 more are added:
// 16 + 17 + 1 = 34 and 16 + 25 + 1 = 42. A title height set while the caption is hidden has no
// effect on the height. The last case repeats the first to show that going back restores it.
TEST_F(DropDownTest, HeightFollowsTheCaption)
{
    struct Case
    {
        bool showTitle;
        float titleHeight;
        float height;
    };
    const Case cases[] = {{true, 17, 34}, {false, 17, 16}, {true, 25, 42}, {false, 25, 16}, {true, 17, 34}};
    for (const Case& c : cases) {
        dropDown->setShowTitle(c.showTitle);
        dropDown->setTitleHeight(c.titleHeight);
        frame();
        EXPECT_EQ(dropDown->fixedSize().height, c.height) << c.showTitle << " " << c.titleHeight;
        // Hiding takes the caption out of the tree instead of just making it invisible.
        EXPECT_EQ(dropDown->caption()->parent() != nullptr, c.showTitle);
    }
}

// Two entries count as the same when label, id, disabled, active and index all agree; the icon
// takes no part. Each case edits one property of a copy of the base entry, so a property dropped
// from the comparison fails under its own name.
TEST_F(DropDownTest, OnlyADifferentEntryIsAChange)
{
    PopupMenuItem base = dropDownEntry(L"Left", 11);
    base.setIndex(1);
    dropDown->setSelectedItem(base);
    log.events.clear();

    struct Case
    {
        const char* what;
        void (*edit)(PopupMenuItem&);
        bool changes;
    };
    const Case cases[] = {
        {"the same entry", [](PopupMenuItem&) {}, false},
        {"only the icon", [](PopupMenuItem& i) { i.setIcon(L"zoom"); }, false},
        {"label", [](PopupMenuItem& i) { i.setLabel(L"Links"); }, true},
        {"id", [](PopupMenuItem& i) { i.setId(99); }, true},
        {"disabled", [](PopupMenuItem& i) { i.setDisabled(true); }, true},
        {"active", [](PopupMenuItem& i) { i.setActive(false); }, true},
        {"index", [](PopupMenuItem& i) { i.setIndex(3); }, true},
    };
    for (const Case& c : cases) {
        PopupMenuItem entry = base;
        c.edit(entry);
        // Selecting the base again at the end of the previous case may have been a change too, so
        // its events are dropped here.
        log.events.clear();
        dropDown->setSelectedItem(entry);
        // The id is read after the edit, so the id case expects 99 in both events and the others
        // 11. Source 0 marks a choice made by the program.
        const std::vector<std::string> expected =
            c.changes ? std::vector<std::string>{"changing " + std::to_string(entry.id()) + "/0",
                                                 "changed " + std::to_string(entry.id()) + "/0"}
                      : std::vector<std::string>{};
        EXPECT_EQ(log.events, expected) << c.what;
        dropDown->setSelectedItem(base); // back for the next case
    }
}

TEST_F(DropDownTest, AVetoKeepsSelectionTextAndIcon)
{
    PopupMenuItem first = dropDownEntry(L"Left", 11);
    first.setIcon(L"zoom");
    dropDown->setSelectedItem(first);
    frame();
    const size_t iconPaths = dropDown->icon()->paths().size();
    // Without this, an icon that failed to load would give 0 paths before and after, and the
    // comparison at the end would show nothing.
    ASSERT_GT(iconPaths, 0u);

    // The veto is turned on after the first selection, which would otherwise be refused as well.
    // The new entry has no icon, so an icon updated too early would show as a changed path count.
    log.veto = true;
    log.events.clear();
    dropDown->setSelectedItem(dropDownEntry(L"Right", 13));
    frame();
    EXPECT_EQ(log.events, (std::vector<std::string>{"changing 13/0"}));
    EXPECT_EQ(dropDown->selectedItem().id(), 11u);
    EXPECT_EQ(dropDown->valueLabel()->text(), L"Left");
    EXPECT_EQ(dropDown->icon()->paths().size(), iconPaths);
}

TEST_F(DropDownTest, TextAndIconFollowTheSelection)
{
    struct Case
    {
        std::wstring label;
        std::wstring icon;
        bool showText;
        std::wstring shown;
        bool hasIcon;
    };
    const Case cases[] = {
        {L"Left", L"zoom", true, L"Left", true},
        {L"Right", L"", true, L"Right", false}, // an empty icon name clears the icon
        {L"Side", L"zoom", false, L"", true},   // no text, yet the change is announced
        {L"Mid", L"", false, L"", false},
    };
    // Each case gets a new id, so it counts as a different entry and must give both events, even
    // where no text is shown.
    uint64_t id = 1;
    for (const Case& c : cases) {
        dropDown->setShowSelectedText(c.showText);
        PopupMenuItem entry = dropDownEntry(c.label, id);
        entry.setIcon(c.icon);
        log.events.clear();
        dropDown->setSelectedItem(entry);
        frame();
        EXPECT_EQ(log.events.size(), 2u) << "entry " << id;
        EXPECT_EQ(dropDown->valueLabel()->text(), c.shown) << "entry " << id;
        EXPECT_EQ(!dropDown->icon()->paths().empty(), c.hasIcon) << "entry " << id;
        ++id;
    }
}

// Both entries arrive with index 7 and leave with 0 and 1: the drop-down overwrites whatever the
// caller put there. Because the index is part of comparing entries, this keeps two otherwise equal
// rows apart.
TEST_F(DropDownTest, EntriesAreNumberedByPosition)
{
    PopupMenuItem a = dropDownEntry(L"a", 1), b = dropDownEntry(L"b", 2);
    a.setIndex(7);
    b.setIndex(7);
    dropDown->setItems({a, b});
    ASSERT_EQ(dropDown->items().size(), 2u);
    EXPECT_EQ(dropDown->items()[0].index(), 0);
    EXPECT_EQ(dropDown->items()[1].index(), 1);
}

TEST_F(DropDownTest, ChoosingInTheListSelectsAsTheUser)
{
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->items().size(), 4u);
    EXPECT_EQ(menu->bounds().width(), 122); // the drop-down's width + 2
    EXPECT_FALSE(menu->indent());
    // The fourth button is the entry at index 3. Choosing it closes the list without a "dismissed"
    // event, which is kept for lists closed with no choice made.
    clickAt(menu->buttons()[3]->boundsInWindow());
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening", "changing 13/1", "changed 13/1"}));
    EXPECT_EQ(dropDown->selectedItem().label(), L"Right");
    EXPECT_EQ(dropDown->selectedItem().index(), 3);
    EXPECT_EQ(dropDown->valueLabel()->text(), L"Right");
    // The drop-down forgets the menu and the menu leaves the window; the local pointer is what
    // keeps it alive for the second check.
    EXPECT_FALSE(dropDown->popup());
    EXPECT_FALSE(menu->parent());
}

TEST_F(DropDownTest, TheListsCurrentEntryIsPassedOn)
{
    std::vector<uint64_t> current;
    dropDown->onCurrentItemChanged.connect(
        token, [&current](TipletDropDown&, const PopupMenuItem& item) { current.push_back(item.id()); });
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    current.clear(); // the pointer may have rested on a row already
    const Rect r = menu->buttons()[3]->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    for (int i = 0; i < 20; ++i)
        frame(); // past the hold time
    // One entry is expected although many frames pass with the pointer at rest: the event reports
    // a change of the current row, not the time spent on it.
    EXPECT_EQ(current, (std::vector<uint64_t>{13}));
    EXPECT_EQ(dropDown->selectedItem().id(), 0u); // only a choice selects
}

TEST_F(DropDownTest, ADisabledEntryIsNeverChosen)
{
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    // A click on the disabled row isn't even offered for a veto, so no "changing" event appears.
    clickAt(menu->buttons()[2]->boundsInWindow());
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening"}));
    EXPECT_EQ(dropDown->selectedItem().id(), 0u);
    EXPECT_EQ(dropDown->popup(), menu); // still open
}

TEST_F(DropDownTest, PopupWidthSetByTheOwner)
{
    dropDown->setPopupWidth(200);
    frame();
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    // A width set by the owner is used as it is, without the 2 units added to the drop-down's own
    // width.
    EXPECT_EQ(menu->bounds().width(), 200);
}

// The flag is a style-like float and not a bool: 0 turns it off, and 0.5 counts as on just as 1
// does.
TEST_F(DropDownTest, TheListTakesTheStylesUnlessTurnedOff)
{
    dropDown->setStyle<styles::PassiveColor>(0xFF123456u);
    struct Case
    {
        float flag;
        bool takes;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{0.5f, true}}) {
        dropDown->setPopupTakesStyles(c.flag);
        frame();
        auto menu = clickRow();
        ASSERT_TRUE(menu) << c.flag;
        // The menu's own style set is searched, and find may give null, so each check tests the
        // pointer and isSet before reading the value.
        const auto* passive = menu->styles().find<styles::PassiveColor>();
        EXPECT_EQ(passive && passive->isSet && passive->value() == 0xFF123456u, c.takes) << c.flag;
        const auto* textCase = menu->styles().find<styles::TextCase>(); // the row's own
        EXPECT_EQ(textCase && textCase->isSet && textCase->value() == 1, c.takes) << c.flag;
        const auto* cursor = menu->styles().find<styles::MouseCursor>();
        EXPECT_FALSE(cursor && cursor->isSet) << c.flag; // the row's pointing hand stays on the row
        dropDown->setSelectedItem(dropDownEntry(L"Off", 10)); // closes the list
        frame();
    }
}

TEST_F(DropDownTest, TheOpenListTakesTheKeys)
{
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    test::pressKey(*ui, KeyCodes::Escape); // no hovering needed first
    frame();
    EXPECT_FALSE(dropDown->popup());
    frame();
    // A second Escape after the list has closed must do nothing; the log below would show another
    // "dismissed" otherwise.
    test::pressKey(*ui, KeyCodes::Escape);
    frame();
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening", "dismissed"}));
    EXPECT_FALSE(dropDown->popup());
    EXPECT_EQ(dropDown->selectedItem().id(), 0u);

    // Down moves to the next entry (the pointer may rest on one), Enter chooses it.
    log.events.clear();
    menu = clickRow();
    ASSERT_TRUE(menu);
    // With nothing highlighted the index is -1, so Down goes to row 0 and Enter chooses id 10;
    // with the pointer resting on row 0 it goes to row 1 and id 11. The expected id is computed to
    // cover both.
    const int32_t next = menu->highlightedItem() + 1;
    ASSERT_LT(next, 2); // the third entry is disabled
    test::pressKey(*ui, KeyCodes::Down);
    frame();
    test::pressKey(*ui, KeyCodes::Return);
    frame();
    const std::string id = std::to_string(10 + next);
    // A choice made by key carries source 1, the same as one made with the mouse.
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening", "changing " + id + "/1", "changed " + id + "/1"}));
}

// The old list is dismissed before the new one is announced, so a listener that pairs the two
// events sees them balanced.
TEST_F(DropDownTest, ClickingWhileOpenReplacesTheList)
{
    auto first = clickRow();
    ASSERT_TRUE(first);
    dropDown->open(); // what a click on the row does while the list covers it
    frame();
    auto second = dropDown->popup();
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening", "dismissed", "opening"}));
    ASSERT_TRUE(second);
    // The test still holds the first menu, so its address can't be reused and a different pointer
    // really means a new menu.
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->parent());
}

TEST_F(DropDownTest, AProgramChoiceClosesTheList)
{
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    // The call closes the open list itself and reports source 0, although the user had opened it.
    dropDown->setSelectedItem(dropDownEntry(L"Off", 10));
    frame();
    EXPECT_FALSE(dropDown->popup());
    EXPECT_FALSE(menu->parent());
    EXPECT_EQ(dropDown->valueLabel()->text(), L"Off");
    // Closing the list this way is no dismissal.
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening", "changing 10/0", "changed 10/0"}));
}

TEST_F(DropDownTest, NothingToListOrNoWindowOpensNothing)
{
    struct Case
    {
        bool entries;
        bool attached;
        std::vector<std::string> events;
    };
    // Opening is announced before anything is checked. With no entries "dismissed" follows at
    // once, attached or not. With entries but no window just "opening" is heard, so a listener
    // can't count on a "dismissed" after each "opening".
    const Case cases[] = {
        {false, true, {"opening", "dismissed"}},
        {true, false, {"opening"}},
        {false, false, {"opening", "dismissed"}},
    };
    for (const Case& c : cases) {
        auto d = std::make_shared<TipletDropDown>();
        if (c.entries)
            d->setItems({dropDownEntry(L"One", 1)});
        if (c.attached)
            ui->root()->addChild(d);
        // Each case has its own drop-down and log, as the fixture's log listens to the fixture's
        // drop-down.
        DropDownLog seen;
        seen.listen(*d, token);
        d->open();
        frame();
        EXPECT_EQ(seen.events, c.events) << c.entries << " " << c.attached;
        EXPECT_FALSE(d->popup());
        d->removeFromParent();
    }
}

TEST_F(DropDownTest, AListOutlivingTheDropDownChangesNothing)
{
    auto menu = clickRow();
    ASSERT_TRUE(menu);
    // The tree and the fixture each hold a reference, and both are dropped below. The weak pointer
    // expiring then shows that the open menu and its listeners don't keep the drop-down alive.
    std::weak_ptr<TipletDropDown> gone = dropDown;
    dropDown->removeFromParent();
    dropDown.reset();
    frame();
    EXPECT_TRUE(gone.expired());
    // The list may be gone by now or still be on screen; both are accepted. If it is still there,
    // choosing a row must add no event, so the log keeps its single "opening".
    if (menu->parent() && menu->buttons().size() > 1)
        clickAt(menu->buttons()[1]->boundsInWindow()); // must not reach the dead control
    EXPECT_EQ(log.events, (std::vector<std::string>{"opening"}));
}

} // namespace
} // namespace corvid
