// The lane view over a model of plain items: rebuilding with add icons, reuse of item
// components, insertion and drop indices, the drag that reorders, moves between lanes
// and duplicates, the in-between add icons, and the selector popup.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UILaneModel.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::ManualClock;

// Drives a real lane through pointer and modifier events and checks it against a recording model.
// The model's edits change its own list and then emit the list signal, which makes the lane
// rebuild, so a test sees both the call the lane made and the layout that follows. Layout is
// brought up to date by validating after each input, and positions read before that would be
// stale. The expected coordinates rest on items of this height stacked below a top padding of 3.
constexpr float kItemHeight = 50;

// One edit as the model received it. The defaulted equality lets whole vectors of calls be
// compared, so an extra or repeated call fails a test as surely as a wrong one.
struct Call
{
    std::string what;
    // Compared by address alone. Case tables that are built before their model exists leave it
    // null and fill it in before comparing.
    UILaneModel* source;
    int item;
    int index;
    bool operator==(const Call&) const = default;
};

// Items are ints; every edit is recorded and applied.
class IntLaneModel : public UILaneModel
{
public:
    // Each value gets its own shared pointer, and that pointer is the item's identity: two items
    // holding the same number would still be different items.
    explicit IntLaneModel(std::vector<int> values)
    {
        for (int v : values)
            items.push_back(std::make_shared<int>(v));
    }
    int getItemCount() override { return int(items.size()); }
    std::shared_ptr<void> getItem(int index) override { return items.at(size_t(index)); }
    // Keeps the popup it hands out, so that a test can close it later by taking it off its parent.
    std::shared_ptr<UIComponent> createSelector(int index, MouseEvent&) override
    {
        selectorIndices.push_back(index);
        selector = std::make_shared<UIComponent>();
        selector->setFixedSize(40, 40);
        return selector;
    }
    // The two heights differ so that a test can tell from the laid out size which kind of icon the
    // lane asked for.
    std::shared_ptr<UIComponent> createAddIcon(bool between) override
    {
        auto icon = std::make_shared<UIComponent>();
        icon->setFixedHeight(between ? 23 : 87);
        return icon;
    }
    // The tag carries the item's value into the component, which is how tests recognise whose
    // component they look at. Both lane components and the copy made for a drag are logged in
    // created, told apart by the flag.
    std::shared_ptr<UIComponent> createItemComponent(std::shared_ptr<void> item, bool dragging) override
    {
        auto c = std::make_shared<UIComponent>();
        c->setFixedSize(100, kItemHeight);
        c->tag = *std::static_pointer_cast<int>(item);
        created.emplace_back(*std::static_pointer_cast<int>(item), dragging);
        return c;
    }
    bool canReuseItemComponent(std::shared_ptr<UIComponent>) override { return reuse; }
    void updateItemComponent(std::shared_ptr<UIComponent>) override { ++updates; }
    // The index counts places while the item is still in its old one. Within one lane, taking the
    // item out shifts later places down by one: moving 1 in {1, 2, 3} to index 2 erases place 0,
    // then inserts at 1, giving {2, 1, 3}. Between lanes nothing shifts in the target, so the
    // index is used as given.
    void moveItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) override
    {
        calls.push_back({"move", source.get(), *std::static_pointer_cast<int>(item), index});
        auto* from = static_cast<IntLaneModel*>(source.get());
        // Finds the item by pointer, not by value. It must be in the source's list, because the
        // erase below uses the found position unchecked.
        auto it = std::find(from->items.begin(), from->items.end(), std::static_pointer_cast<int>(item));
        const int old = int(it - from->items.begin());
        from->items.erase(it);
        items.insert(items.begin() + (from == this && old < index ? index - 1 : index),
                     std::static_pointer_cast<int>(item));
        // The signals go out after both lists are final, so a lane that rebuilds on them never
        // sees the item in neither list or in both. A move inside one lane emits once.
        from->onItemListChanged().emit(*from);
        if (from != this)
            onItemListChanged().emit(*this);
    }
    // Nothing is taken out, so the index needs no correction and the source list stays as it was.
    // The copy is worth 100 more than its original, which makes it easy to spot: duplicating 2
    // gives 102.
    void duplicateItem(std::shared_ptr<UILaneModel> source, std::shared_ptr<void> item, int index) override
    {
        calls.push_back({"duplicate", source.get(), *std::static_pointer_cast<int>(item), index});
        items.insert(items.begin() + index, std::make_shared<int>(*std::static_pointer_cast<int>(item) + 100));
        onItemListChanged().emit(*this);
    }
    // Answers by index alone, whatever the item; tests list the refused places.
    bool canInsertAt(std::shared_ptr<void>, int index) override
    {
        return std::find(refused.begin(), refused.end(), index) == refused.end();
    }
    // The default of -1 matches no index, so no icon is forced to show unless a test asks for it.
    bool alwaysShowAddIcon(int index) override { return index == alwaysShown; }
    bool hasAddIcon(int) override { return addIcons; }
    const wchar_t* itemTypeName() override { return L"tiplet"; }
    // The order is top, right, bottom, left, so this is a bottom margin of 4.
    Insets addIconMargins() override { return {0, 0, 4, 0}; }

    std::vector<int> values() const
    {
        std::vector<int> v;
        for (auto& i : items)
            v.push_back(*i);
        return v;
    }

    std::vector<std::shared_ptr<int>> items;
    std::vector<std::pair<int, bool>> created;
    std::vector<int> selectorIndices;
    std::vector<Call> calls;
    std::vector<int> refused;
    std::shared_ptr<UIComponent> selector;
    bool reuse = true;
    bool addIcons = true;
    int alwaysShown = -1;
    int updates = 0;
};

class ModuleLane : public test::UIFixture<>
{
protected:
    ModuleLane() : UIFixture(400, 600) {}

    // The group goes into the lane's tag, which decides between which lanes items can be dragged;
    // lanes made with the default share one. The left margin places lanes side by side on the
    // root.
    std::shared_ptr<UILane> addLane(const std::shared_ptr<IntLaneModel>& model, float left, int32_t group = 29867)
    {
        auto lane = std::make_shared<UILane>(1);
        lane->tag = group;
        lane->setFixedSize(150, 580);
        lane->setMarginsLeftTop(left, 0);
        lane->setModel(model);
        ui->root()->addChild(lane);
        settle();
        return lane;
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i)
            frame(20);
    }
    // Validates after the move so that markers, gaps and icon visibility can be asserted at once.
    void moveTo(float x, float y)
    {
        ui->mouseMoveTo(x, y);
        ui->validate();
    }
    // Asks the model to drag the item at index, as an item's header would, from (x, y).
    void startDrag(IntLaneModel& model, int index, float x, float y)
    {
        // The pointer has to stand at the press position first: later moves drag the copy relative
        // to the point where it was grabbed.
        moveTo(x, y);
        const ModifierStates& m = ui->modifiers();
        // The press carries the modifiers held at this moment, so a key pressed before the drag
        // would be part of it.
        const bool keys[3] = {m[0], m[1], m[2]};
        MouseEvent press(MouseEvent::Down, 0, 0, keys, nullptr, false, x, y, 0, 0);
        // Hands over the model's own shared pointer, not a new one with the same value, since
        // moveItem later looks the item up by pointer.
        model.onItemDragRequested().emit(model.items.at(size_t(index)), press);
        ui->validate();
    }
    // The top of item i in UI coordinates.
    static float itemTop(const UILane& lane, int i) { return lane.items().at(size_t(i))->boundsInWindow().top; }
};

TEST_F(ModuleLane, RebuildPlacesAnAddIconBeforeEveryItemAndAfterTheLast)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    // Three items with an icon before each and one after the last make 2 * 3 + 1 children, so icon
    // i is child 2 * i and item i is child 2 * i + 1.
    ASSERT_EQ(lane->list()->children().size(), 7u);
    ASSERT_EQ(lane->addIcons().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lane->addIcons()[size_t(i)]->index, i);
        EXPECT_EQ(lane->list()->children()[size_t(2 * i)], lane->addIcons()[size_t(i)]);
        EXPECT_EQ(lane->addIcons()[size_t(i)]->visibility(), i == 3 ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(lane->addIcons()[size_t(i)]->margins(), (Insets{0, 0, 4, 0}));
    }
    EXPECT_EQ(lane->addIcons()[3]->size().height, 87);
    EXPECT_EQ(lane->getStyle<styles::DocTag>(),
              L"Click to add new tiplets. Hold CMD to add tiplets between existing ones. Hold ALT when dragging a "
              L"tiplet to duplicate it.");
    EXPECT_EQ(model->created, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}}));
    // A newly created component is also updated once, so a first build costs one creation and one
    // update for each item.
    EXPECT_EQ(model->updates, 3);
}

// An empty lane still has its end icon, or there would be nothing to click. Without icons the
// children are just the items. An always shown index makes that in-between icon visible beside the
// one at the end.
TEST_F(ModuleLane, AddIconsFollowTheModel)
{
    struct Case
    {
        std::vector<int> values;
        bool addIcons;
        int alwaysShown;
        size_t children;
        std::vector<UIComponent::Visibility> icons;
    } cases[] = {
        {{}, true, -1, 1, {UIComponent::Visible}},
        {{1, 2}, false, -1, 2, {}},
        {{1, 2}, true, 1, 5, {UIComponent::Gone, UIComponent::Visible, UIComponent::Visible}},
    };
    for (const auto& c : cases) {
        auto model = std::make_shared<IntLaneModel>(c.values);
        model->addIcons = c.addIcons;
        model->alwaysShown = c.alwaysShown;
        auto lane = addLane(model, 0);
        EXPECT_EQ(lane->list()->children().size(), c.children);
        std::vector<UIComponent::Visibility> icons;
        for (auto& icon : lane->addIcons())
            icons.push_back(icon->visibility());
        EXPECT_EQ(icons, c.icons);
        // Each case adds its own lane at the same spot, so the last one has to leave the root
        // first.
        lane->removeFromParent();
    }
}

TEST_F(ModuleLane, ItemComponentsAreKeptAcrossRebuildsWhenTheModelAllows)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    auto second = lane->items()[1];
    // The three edits turn {1, 2, 3} into {3, 2, 1}, then {3, 1}, then {3, 1, 4}: one reorder, one
    // removal and one addition in a single rebuild.
    std::swap(model->items[0], model->items[2]);
    model->items.erase(model->items.begin() + 1);
    model->items.push_back(std::make_shared<int>(4));
    model->onItemListChanged().emit(*model);
    ui->validate();
    ASSERT_EQ(lane->items().size(), 3u);
    EXPECT_EQ(lane->items()[0]->children().front()->tag, 3);
    EXPECT_EQ(lane->items()[2]->children().front()->tag, 4);
    // The container of the removed item has left the list. The test still holds it, so its parent
    // can be asked for.
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(model->created.size(), 4u); // only the new item got a component

    model->reuse = false;
    // Holding the old container keeps its address taken, so the inequality below cannot fail
    // through a new container landing in the same memory.
    auto first = lane->items()[0];
    model->onItemListChanged().emit(*model);
    ui->validate();
    EXPECT_NE(lane->items()[0], first);
    // Four components existed before; with reuse refused, all three items get new ones.
    EXPECT_EQ(model->created.size(), 7u);
}

TEST_F(ModuleLane, StateChangesRefreshEveryItem)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2});
    auto lane = addLane(model, 0);
    // The first build has already counted updates, so the counter starts over here.
    model->updates = 0;
    model->onItemStateChanged().emit(*model);
    ui->validate();
    EXPECT_EQ(model->updates, 2);
}

// A place changes at the middle of an item. The middles are at 28, 78 and 128, so 20 gives place
// 0, 29 gives 1, 60 is still 1, 79 gives 2, and anything past 128 gives 3, however far below the
// items.
TEST_F(ModuleLane, InsertionAndDropIndices)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    // Items stand at 3, 53, 103 (top padding 3; in-between icons are gone).
    ASSERT_EQ(lane->items()[1]->position().y, 53);
    struct Case
    {
        float y;
        int insertion;
    } cases[] = {{0, 0}, {20, 0}, {29, 1}, {60, 1}, {79, 2}, {150, 3}, {500, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(lane->insertionIndexAt(10, c.y), c.insertion) << c.y;
    // At y 29 the plain answer is place 1. With 1 and 2 refused the dragged item goes to 3, while
    // a null item gets the plain answer, refusals or not.
    model->refused = {1, 2};
    EXPECT_EQ(lane->dropIndexAt(model->items[0], 10, 29), 3);
    EXPECT_EQ(lane->dropIndexAt(nullptr, 10, 29), 1);
}

// The top of the dragged copy picks the place, not the pointer. A top of 40 lies between the
// middles 28 and 78 and gives place 1, which for item 0 is where it already stands, so there is no
// marker and no call. A top of 80 gives place 2, 140 gives 3, and 10 gives 0.
TEST_F(ModuleLane, DragReordersWithinTheLane)
{
    struct Case
    {
        int from;
        float dropY; // top of the dragged copy, lane coordinates
        bool marker;
        std::vector<Call> calls;
        std::vector<int> after;
    } cases[] = {
        {0, 40, false, {}, {1, 2, 3}},                 // beside itself: nothing
        {0, 80, true, {{"move", nullptr, 1, 2}}, {2, 1, 3}},
        {0, 140, true, {{"move", nullptr, 1, 3}}, {2, 3, 1}},
        {2, 10, true, {{"move", nullptr, 3, 0}}, {3, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
        auto lane = addLane(model, 0);
        // Grabbing 10 below the item's top means the copy's top is the pointer's y minus 10, which
        // is why the move below adds 10 to dropY.
        const float grabY = itemTop(*lane, c.from) + 10;
        startDrag(*model, c.from, 20, grabY);
        ASSERT_TRUE(lane->dragged());
        EXPECT_EQ(lane->dragged()->parent(), ui->root());
        EXPECT_TRUE(lane->items()[size_t(c.from)]->isDimmed());
        // The last component created is the drag copy. Items hold 1 to 3 in order, so the one at
        // index from has the value from + 1.
        EXPECT_EQ(model->created.back(), (std::pair<int, bool>{c.from + 1, true}));
        moveTo(20, c.dropY + 10);
        EXPECT_EQ(lane->marker()->visibility() == UIComponent::Visible, c.marker);
        if (c.marker) {
            EXPECT_EQ(lane->marker()->fixedSize().height, 30);
        }
        ui->mouseUp(0);
        ui->validate();
        EXPECT_FALSE(lane->dragged());
        std::vector<Call> expected = c.calls;
        // The model is made anew for each case, so its address can only be filled in now.
        for (auto& e : expected)
            e.source = model.get();
        EXPECT_EQ(model->calls, expected);
        EXPECT_EQ(model->values(), c.after);
        for (auto& container : lane->items())
            EXPECT_FALSE(container->isDimmed());
        lane->removeFromParent();
    }
}

TEST_F(ModuleLane, DropSuggestionOpensAGapAndPlacesTheMarker)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    startDrag(*model, 0, 20, itemTop(*lane, 0) + 10);
    // Two suggestions in a row: what the first one opened must be gone when the second is checked.
    moveTo(20, 140 + 10); // copy's top at 140: place 3... of 3 items: after the last
    moveTo(20, 80 + 10);  // place 2: before the third item
    ui->validate();
    EXPECT_EQ(lane->items()[2]->margins().top, 34); // 30 + the bottom margin 4
    EXPECT_EQ(lane->items()[1]->margins().top, 0);
    // Top padding 3 plus two items of 50, so the marker starts where the second item ends and
    // fills the gap above the third.
    EXPECT_EQ(lane->marker()->margins().top, 103); // the bottom of the item before
    EXPECT_EQ(lane->marker()->margins().left, 3);
    EXPECT_EQ(lane->marker()->margins().right, 3);
    ui->mouseUp(0);
    ui->validate();
    EXPECT_EQ(lane->marker()->visibility(), UIComponent::Gone);
    for (auto& container : lane->items())
        EXPECT_EQ(container->margins().top, 0);
}

TEST_F(ModuleLane, OptionKeyDuplicatesEvenBesideTheItem)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    startDrag(*model, 1, 20, itemTop(*lane, 1) + 10);
    EXPECT_TRUE(lane->items()[1]->isDimmed());
    // The key takes effect without a pointer move. The original is no longer dimmed because it
    // will stay where it is.
    ui->modifierDown(2);
    EXPECT_TRUE(lane->isDuplicating());
    EXPECT_FALSE(lane->items()[1]->isDimmed());
    // Still beside the item itself, where a move would offer nothing; a copy is a real change
    // there, so the marker shows.
    moveTo(20, itemTop(*lane, 1) + 12);
    EXPECT_EQ(lane->marker()->visibility(), UIComponent::Visible);
    ui->modifierUp(2);
    moveTo(20, itemTop(*lane, 1) + 14);
    EXPECT_TRUE(lane->items()[1]->isDimmed());
    EXPECT_EQ(lane->marker()->visibility(), UIComponent::Gone);
    ui->modifierDown(2);
    moveTo(20, itemTop(*lane, 1) + 10);
    ui->mouseUp(0);
    ui->validate();
    EXPECT_EQ(model->calls, (std::vector<Call>{{"duplicate", model.get(), 2, 1}}));
    // The copy lands at index 1, before the original.
    EXPECT_EQ(model->values(), (std::vector<int>{1, 102, 2, 3}));
}

TEST_F(ModuleLane, DragMovesToAnotherLaneOfTheSameGroupOnly)
{
    auto left = std::make_shared<IntLaneModel>(std::vector<int>{1, 2});
    auto right = std::make_shared<IntLaneModel>(std::vector<int>{7});
    auto leftLane = addLane(left, 0);
    auto rightLane = addLane(right, 200);
    startDrag(*left, 0, 20, 13);
    // The copy's top is at 60, below the middle of the right lane's single item at 28, so the
    // place is 1.
    moveTo(220, 70);
    EXPECT_EQ(rightLane->marker()->visibility(), UIComponent::Visible);
    EXPECT_EQ(leftLane->marker()->visibility(), UIComponent::Gone);
    ui->mouseUp(0);
    ui->validate();
    // The call goes to the model that receives the item, with the other one named as the source.
    EXPECT_EQ(right->calls, (std::vector<Call>{{"move", left.get(), 1, 1}}));
    EXPECT_EQ(left->values(), (std::vector<int>{2}));
    EXPECT_EQ(right->values(), (std::vector<int>{7, 1}));
    // Both lanes have rebuilt, which depends on moveItem emitting on both models.
    EXPECT_EQ(rightLane->items().size(), 2u);
    EXPECT_EQ(leftLane->items().size(), 1u);

    // A lane of another group is no drop place: the copy just goes.
    rightLane->tag = 5;
    startDrag(*left, 0, 20, 13);
    moveTo(220, 70);
    EXPECT_EQ(rightLane->marker()->visibility(), UIComponent::Gone);
    ui->mouseUp(0);
    ui->validate();
    // Still the one call from the first half. Moves are recorded by the receiving model, so the
    // left one has none at all.
    EXPECT_EQ(right->calls.size(), 1u);
    EXPECT_EQ(left->calls.size(), 0u);
    EXPECT_FALSE(leftLane->dragged());
    // Just the two lanes remain on the root, so the copy was taken off although nothing accepted
    // it.
    EXPECT_EQ(ui->root()->children().size(), 2u);
}

// With no items there is a single place, 0, however low the pointer is, and the marker sits at the
// top padding of 3 rather than at the pointer.
TEST_F(ModuleLane, EmptyLaneTakesTheDropAtItsTop)
{
    auto left = std::make_shared<IntLaneModel>(std::vector<int>{1});
    auto right = std::make_shared<IntLaneModel>(std::vector<int>{});
    addLane(left, 0);
    auto rightLane = addLane(right, 200);
    startDrag(*left, 0, 20, 13);
    moveTo(220, 300);
    EXPECT_EQ(rightLane->marker()->visibility(), UIComponent::Visible);
    EXPECT_EQ(rightLane->marker()->margins().top, 3);
    ui->mouseUp(0);
    ui->validate();
    EXPECT_EQ(right->calls, (std::vector<Call>{{"move", left.get(), 1, 0}}));
}

TEST_F(ModuleLane, CommandKeyShowsTheOneInBetweenIconUnderThePointer)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2, 3});
    auto lane = addLane(model, 0);
    // Lists the indices of the visible icons in lane order. The end icon, 3 here, is part of every
    // answer.
    auto visible = [&] {
        std::vector<int> shown;
        for (auto& icon : lane->addIcons())
            if (icon->visibility() == UIComponent::Visible)
                shown.push_back(icon->index);
        return shown;
    };
    // At 60 the pointer is in the upper half of the second item, so the place, and with it the
    // icon shown once the key is down, is 1.
    moveTo(20, 60);
    EXPECT_EQ(visible(), (std::vector<int>{3}));
    ui->modifierDown(1);
    ui->validate();
    EXPECT_EQ(visible(), (std::vector<int>{1, 3}));
    // The in-between icon now stands where the pointer was: the pointer decides again.
    moveTo(20, 10);
    EXPECT_EQ(visible(), (std::vector<int>{0, 3}));
    ui->modifierUp(1);
    ui->validate();
    EXPECT_EQ(visible(), (std::vector<int>{3}));
}

TEST_F(ModuleLane, AddIconOpensTheSelectorAndFreezesTheIcons)
{
    auto model = std::make_shared<IntLaneModel>(std::vector<int>{1, 2});
    auto lane = addLane(model, 0);
    const Rect end = lane->addIcons().back()->boundsInWindow();
    moveTo(end.centerX(), end.centerY());
    settle();
    EXPECT_EQ(lane->addIcons().back()->targetOpacity(), 1);
    EXPECT_EQ(lane->addIcons().front()->targetOpacity(), 0);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->validate();
    // The end icon carries the number of items as its index, so a new item would go after both.
    EXPECT_EQ(model->selectorIndices, (std::vector<int>{2}));
    EXPECT_TRUE(lane->isSelectorOpen());
    ASSERT_TRUE(model->selector->ui());

    // Without an open selector this key and position would show icon 1, as in the test before. It
    // stays hidden here, so the layout does not move under the popup.
    ui->modifierDown(1);
    moveTo(20, 60);
    EXPECT_EQ(lane->addIcons()[1]->visibility(), UIComponent::Gone);
    ui->modifierUp(1);

    // The lane notices the popup leaving the tree by itself; no call tells it to close.
    model->selector->removeFromParent();
    ui->validate();
    EXPECT_FALSE(lane->isSelectorOpen());
}

TEST_F(ModuleLane, SettingAnotherModelDropsTheFirst)
{
    auto first = std::make_shared<IntLaneModel>(std::vector<int>{1, 2});
    auto lane = addLane(first, 0);
    lane->setModel(nullptr);
    ui->validate();
    EXPECT_TRUE(lane->list()->children().empty());
    EXPECT_EQ(lane->getStyle<styles::DocTag>(), L"");
    // The test still owns the first model, so its signal can fire. The lane must have let go of
    // it, or it would fill up again.
    first->onItemListChanged().emit(*first);
    ui->validate();
    EXPECT_TRUE(lane->list()->children().empty());
}

TEST_F(ModuleLane, MarkerPaintsADashedTile)
{
    auto marker = std::make_shared<SuggestionMarker>();
    marker->setFixedSize(100, 30);
    ui->root()->addChild(marker);
    auto surface = test::renderAll(*ui);
    // The area read is larger than the marker, so paint outside it would widen the bounds. The
    // tile spans the full width and stays 2 clear of the top and bottom edges.
    EXPECT_EQ(test::inkBounds(*surface, IRect::makeWH(120, 40)), (IRect{0, 2, 100, 28}));
}

} // namespace
} // namespace corvid
