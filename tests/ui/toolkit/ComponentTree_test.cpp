// The component tree: ownership, attachment and its signals, visibility, coordinates,
// property invalidation and watchers, per-tick updates and the frame step's passes.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Matrix.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace corvid {
namespace {

using test::LogCapture;
using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

// Each test gets its own hand-driven clock, a UI built on it and that UI's root. The declaration
// order matters: members are initialised from top to bottom, so the clock must exist before makeUI
// takes it, and the UI before its root is asked for. Destruction runs the other way round, so the
// clock goes last.
class ComponentTree : public ::testing::Test
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock);
    std::shared_ptr<UIRoot> root = ui->root();

    // Moves the clock first and validates afterwards, so the validation sees the new time. The
    // default of 20 ms lies above the 16 ms that must be exceeded for a tick, so an ordinary call
    // brings a tick as well as the passes; 17 is the smallest step that does so.
    void nextFrame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
};

TEST_F(ComponentTree, AddedChildrenKnowParentAndUIAndLayOutOnTheNextPass)
{
    auto parent = std::make_shared<Probe>();
    auto child = std::make_shared<Probe>();
    parent->addChild(child);
    EXPECT_EQ(child->parent(), parent);
    // Adding to a parent that is itself loose links the two but gives neither a UI; that comes
    // only when the parent joins the root.
    EXPECT_EQ(child->ui(), nullptr);
    root->addChild(parent);
    EXPECT_EQ(parent->ui(), ui);
    EXPECT_EQ(child->ui(), ui) << "the whole subtree is attached";
    EXPECT_EQ(root->indexOfChild(parent), 0);
    EXPECT_EQ(parent->indexInParent(), 0);

    nextFrame();
    EXPECT_EQ(parent->commits, 1);
    EXPECT_EQ(child->commits, 1);
    EXPECT_TRUE(child->committed[0].all()) << "the first validation sees every key";
    EXPECT_GE(parent->layouts, 1);

    nextFrame();
    EXPECT_EQ(child->commits, 1) << "nothing changed: no commit";
}

TEST_F(ComponentTree, RemovingAChildEmitsItsFormerIndexAndDetachesIt)
{
    auto parent = std::make_shared<Probe>();
    root->addChild(parent);
    std::vector<std::shared_ptr<UIComponent>> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(std::make_shared<Probe>());
        parent->addChild(kids.back());
    }
    std::vector<int> removedAt;
    // By the time this runs the child has no parent, so its old place cannot be asked of it any
    // more. The signal therefore carries the index: the middle one of three children reports 1.
    parent->onChildRemoved().connect([&](UIComponent& p, int index, std::shared_ptr<UIComponent> c) {
        EXPECT_EQ(&p, parent.get());
        EXPECT_EQ(c, kids[1]);
        EXPECT_EQ(c->parent(), nullptr) << "detached before the signal";
        removedAt.push_back(index);
    });
    auto middle = kids[1];
    parent->removeChild(middle);
    EXPECT_EQ(removedAt, std::vector<int>{1});
    EXPECT_EQ(middle->ui(), nullptr);
    EXPECT_EQ(parent->children(), (std::vector<std::shared_ptr<UIComponent>>{kids[0], kids[2]}));

    // A component that is not a child: repainted when showing, layout invalidated, no signal.
    nextFrame();
    // The frame before has already committed what the real removal made dirty, so one more commit
    // after this count can only come from removing the stranger.
    const int before = parent->commits;
    auto stranger = std::make_shared<Probe>();
    parent->removeChild(stranger);
    EXPECT_EQ(removedAt.size(), 1u);
    nextFrame();
    EXPECT_EQ(parent->commits, before + 1);
    EXPECT_TRUE(parent->committed.back().contains(DirtyFlags::layout));
}

TEST_F(ComponentTree, RemoveAllChildrenDetachesWithoutChildRemovedSignals)
{
    auto parent = std::make_shared<Probe>();
    root->addChild(parent);
    auto child = std::make_shared<Probe>();
    auto grandchild = std::make_shared<Probe>();
    parent->addChild(child);
    child->addChild(grandchild);
    std::vector<std::string> log;
    parent->onChildRemoved().connect([&] { log.push_back("removed"); });
    for (auto [c, name] : {std::pair{child.get(), "child"}, std::pair{grandchild.get(), "grandchild"}}) {
        // The copy is needed because the lambdas below outlive this turn of the loop, and because
        // a structured binding cannot be captured by a lambda before C++20.
        std::string n = name;
        c->onDetaching().connect([&log, n] { log.push_back(n + " detaching"); });
        c->onDetached().connect([&log, n](UIComponent&, std::shared_ptr<UI> old) {
            log.push_back(n + " detached" + (old ? "" : " from nothing"));
        });
    }
    parent->removeAllChildren();
    // Detaching is announced through the whole subtree before the first detached signal, so a
    // listener to detaching still finds a subtree that nobody has left. The log has no "removed"
    // entry: clearing the list does not report single children.
    EXPECT_EQ(log, (std::vector<std::string>{"child detaching", "grandchild detaching", "child detached",
                                             "grandchild detached"}));
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(grandchild->parent(), child) << "the subtree stays whole";
}

TEST_F(ComponentTree, MovingASubtreeWithinOneUIDetachesAndAttachesItAgain)
{
    auto a = std::make_shared<Probe>(), b = std::make_shared<Probe>(), moved = std::make_shared<Probe>();
    root->addChild(a);
    root->addChild(b);
    a->addChild(moved);
    std::vector<std::string> log;
    moved->onDetaching().connect([&] { log.push_back("detaching"); });
    moved->onDetached().connect([&] { log.push_back("detached"); });
    moved->onAttached().connect([&](UIComponent&, std::shared_ptr<UI> now) {
        EXPECT_EQ(now, ui);
        log.push_back("attached");
    });
    // Nothing is remembered between the two calls: the first takes the subtree out of the UI, the
    // second brings it back into the same one. Listeners therefore see a full round, even though
    // the UI is equal before and after.
    moved->removeFromParent();
    b->addChild(moved);
    EXPECT_EQ(log, (std::vector<std::string>{"detaching", "detached", "attached"}));
    EXPECT_EQ(moved->parent(), b);
}

TEST_F(ComponentTree, MoveChildClampsTheIndexAndIgnoresStrangers)
{
    // The target is the index that the child has after the move. Moving child 0 to 1000 is clamped
    // to the last place, 2, and gives 1, 2, 0; moving child 1 to -5 is clamped to 0 and gives 1,
    // 0, 2. The last row moves a child to its own place, which must change nothing.
    struct Case
    {
        int from;
        int to;
        std::vector<int> order;
    } cases[] = {
        {0, 1000, {1, 2, 0}},
        {2, 0, {2, 0, 1}},
        {1, -5, {1, 0, 2}},
        {1, 1, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        auto parent = std::make_shared<UIComponent>();
        std::vector<std::shared_ptr<UIComponent>> kids;
        for (int i = 0; i < 3; ++i) {
            kids.push_back(std::make_shared<UIComponent>());
            // The tag records the original position, so that the order after the move can be read
            // as plain numbers.
            kids.back()->tag = i;
            parent->addChild(kids.back());
        }
        parent->moveChild(kids[size_t(c.from)], c.to);
        std::vector<int> order;
        for (const auto& k : parent->children())
            order.push_back(k->tag);
        EXPECT_EQ(order, c.order) << c.from << " to " << c.to;
    }
    auto parent = std::make_shared<UIComponent>();
    auto only = std::make_shared<UIComponent>();
    parent->addChild(only);
    // The component passed here was never added, and a move must not add it by the back door: the
    // count stays at 1.
    parent->moveChild(std::make_shared<UIComponent>(), 0);
    EXPECT_EQ(parent->children().size(), 1u);

    auto front = std::make_shared<UIComponent>();
    parent->insertChild(0, front);
    EXPECT_EQ(parent->children().front(), front);
    // The front is the end of the child list, not its beginning: inserted at index 0 the component
    // is first, and bringing it to the front makes it the last.
    front->bringToFront();
    EXPECT_EQ(parent->children().back(), front);
}

TEST_F(ComponentTree, AncestryQueries)
{
    auto a = std::make_shared<UIComponent>(), b = std::make_shared<UIComponent>(),
         c = std::make_shared<UIComponent>(), other = std::make_shared<UIComponent>();
    a->addChild(b);
    b->addChild(c);
    // The inclusive flag matters only when both sides are the same component: c against itself is
    // false without it and true with it. It does not turn an unrelated component or a null pointer
    // into an ancestor.
    struct Case
    {
        UIComponent* of;
        UIComponent* other;
        bool inclusive;
        bool descendant;
    } cases[] = {
        {c.get(), a.get(), false, true}, {c.get(), c.get(), false, false}, {c.get(), c.get(), true, true},
        {a.get(), c.get(), false, false}, {c.get(), other.get(), true, false}, {b.get(), nullptr, true, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].of->isDescendantOf(cases[i].other, cases[i].inclusive), cases[i].descendant) << i;
        // The same question is asked from the other end and must get the same answer. The row with
        // the null pointer has no object to ask, so it is left out.
        if (cases[i].other) {
            EXPECT_EQ(cases[i].other->isAncestorOf(cases[i].of, cases[i].inclusive), cases[i].descendant) << i;
        }
    }
    EXPECT_EQ(other->indexInParent(), -1);
    // Only direct children have an index: c is a grandchild of a, so the search gives -1 just as
    // it does for a component without a parent.
    EXPECT_EQ(a->indexOfChild(c), -1);
}

TEST_F(ComponentTree, VisibilityRepaintsBothWaysAndTellsTheSubtree)
{
    auto parent = place(root, 10, 10, 50, 40);
    auto child = place(parent, 0, 0, 10, 10);
    nextFrame();
    std::vector<UIComponent*> told;
    // The listener sits on the child while only the parent is changed, so a call proves that the
    // news travels down.
    child->onVisibilityChanged().connect([&](UIComponent& c) { told.push_back(&c); });

    Region seen;
    // Each emission overwrites the region kept here, so it holds what the latest one reported.
    ui->onDirtyRegion.connect([&](const Region& r) { seen = r; });
    parent->setVisibility(UIComponent::Hidden);
    EXPECT_EQ(told, std::vector<UIComponent*>{child.get()});
    EXPECT_EQ(child->visibility(), UIComponent::Visible) << "its own value stays";
    EXPECT_FALSE(child->isShowing());
    EXPECT_TRUE(child->isVisible());
    nextFrame();
    EXPECT_TRUE(seen.contains(IRect::makeXYWH(10, 10, 50, 40))) << "hiding repaints";

    parent->setVisibility(UIComponent::Hidden);
    EXPECT_EQ(told.size(), 1u) << "unchanged: nothing";
    // Emptied so that the region left over from hiding cannot satisfy the check for showing, which
    // expects the same rectangle.
    seen.setEmpty();
    parent->setVisible(true);
    nextFrame();
    EXPECT_TRUE(seen.contains(IRect::makeXYWH(10, 10, 50, 40))) << "showing repaints";
    EXPECT_TRUE(child->isShowing());

    // The second argument counts only when the component is made invisible: without it the result
    // is Hidden, which keeps its space in the layout, with it Gone, which gives the space up. A
    // visible component ignores it.
    struct Case
    {
        bool visible;
        bool collapse;
        UIComponent::Visibility expected;
        bool takesSpace;
    } cases[] = {{true, true, UIComponent::Visible, true},
                 {false, false, UIComponent::Hidden, true},
                 {false, true, UIComponent::Gone, false}};
    for (const Case& c : cases) {
        child->setVisible(c.visible, c.collapse);
        EXPECT_EQ(child->visibility(), c.expected);
        EXPECT_EQ(child->takesSpace(), c.takesSpace);
    }
    auto loose = std::make_shared<UIComponent>();
    EXPECT_TRUE(loose->isShowing()) << "a visible root without a UI shows";
}

TEST_F(ComponentTree, BoundsInWindowFollowPositionsAndTransformsButNotTheRoots)
{
    // The root is moved and scaled on purpose. Window coordinates start at the root's own content,
    // so its bounds stay at 0, 0 with 200 by 100, and the panel below keeps 10, 20.
    root->setPosition(30, 30);
    root->setTransform(Matrix::makeScale(2, 2));
    EXPECT_EQ(root->boundsInWindow(), Rect::makeWH(200, 100));

    auto panel = place(root, 10, 20, 100, 60);
    auto knob = place(panel, 5, 5, 10, 10);
    nextFrame();
    EXPECT_EQ(panel->boundsInWindow(), Rect::makeXYWH(10, 20, 100, 60));
    EXPECT_EQ(knob->boundsInWindow(), Rect::makeXYWH(15, 25, 10, 10));
    // The knob's corner is at 10 + 5 = 15 and 20 + 5 = 25 in the window, so its local point 1, 2
    // lands on 16, 27. The next line takes the same way back.
    EXPECT_EQ(knob->localToWindow({1, 2}), (Point{16, 27}));
    EXPECT_EQ(knob->windowToLocal({16, 27}), (Point{1, 2}));

    panel->setTransform(Matrix::makeScale(2, 2));
    // The scale works from the panel's corner: the knob's offset of 5, 5 becomes 10, 10, which
    // added to 10, 20 gives 20, 30, and its size doubles to 20. No frame runs in between, so the
    // transform must count at once.
    EXPECT_EQ(knob->boundsInWindow(), Rect::makeXYWH(20, 30, 20, 20));
}

TEST_F(ComponentTree, APassVisitsOnlyDirtyComponentsAndWhatTheirCommitsDirty)
{
    auto a = place(root, 0, 0, 10, 10);
    auto b = place(root, 0, 0, 10, 10);
    // The component lies two levels below b, and the sibling below a, which was added to the root
    // before b. The pass is thus in another branch when the sibling becomes dirty.
    auto deep = place(place(b, 0, 0, 10, 10), 0, 0, 5, 5);
    auto sibling = place(a, 0, 0, 5, 5);
    nextFrame();
    const int before[] = {a->commits, sibling->commits, deep->commits};
    static const char key[] = "key";
    // Dirty deep down; its commit dirties a component whose subtree the pass has left.
    deep->onCommit = [&](Probe&, const DirtyFlags&) {
        // Holds for the first commit after the baseline only. Without the condition, each later
        // commit of the deep component would dirty the sibling again and blur the count.
        if (deep->commits == before[2] + 1)
            sibling->invalidate(key);
    };
    deep->invalidate(key);
    nextFrame();
    EXPECT_EQ(a->commits, before[0]) << "clean: not visited";
    EXPECT_EQ(deep->commits, before[2] + 1);
    EXPECT_EQ(sibling->commits, before[1] + 1) << "dirtied during the pass: committed in the next one";
    EXPECT_FALSE(sibling->hasDirtyFlags());

    // Made dirty while detached, then attached under a clean parent.
    auto loose = std::make_shared<Probe>();
    auto looseChild = place(loose, 0, 0, 5, 5);
    nextFrame();
    looseChild->invalidate(key);
    const int looseBefore = looseChild->commits;
    a->addChild(loose);
    nextFrame();
    EXPECT_EQ(looseChild->commits, looseBefore + 1);
}

TEST_F(ComponentTree, MovesReachEveryWatcherBelowWhateverMoved)
{
    auto top = place(root, 0, 0, 10, 10);
    auto middle = place(top, 0, 0, 10, 10);
    auto watched = place(middle, 0, 0, 5, 5);
    auto unwatched = place(top, 0, 0, 5, 5);
    int moves = 0;
    // Connections made with this token last as long as it does. It is declared after the counter
    // and so dies before it, which keeps the lambda from outliving what it refers to.
    auto token = std::make_shared<int>(0);
    watched->onMoved().connect(token, [&] { ++moves; });
    nextFrame();
    int before = moves;
    // Only the top component changes its place. The watched one, two levels down, keeps its
    // position within its parent, yet its place in the window shifts and it must hear of it once.
    top->setMarginsLeftTop(3, 0);
    nextFrame();
    EXPECT_EQ(moves, before + 1);
    // A watched subtree built apart and attached later.
    auto apart = std::make_shared<Probe>();
    auto apartWatched = place(apart, 0, 0, 5, 5);
    int apartMoves = 0;
    apartWatched->onMoved().connect(token, [&] { ++apartMoves; });
    // The subtree is hung below a branch that had no watcher until now. The next move of the top
    // must find the way down there too, so the knowledge that somebody listens has to travel up
    // when a subtree is attached.
    unwatched->addChild(apart);
    nextFrame();
    before = moves;
    const int apartBefore = apartMoves;
    top->setMarginsLeftTop(6, 0);
    nextFrame();
    EXPECT_EQ(moves, before + 1);
    EXPECT_EQ(apartMoves, apartBefore + 1);
}

TEST_F(ComponentTree, InvalidatingAKeyTwiceKeepsOneEntry)
{
    auto probe = place(root, 0, 0, 10, 10);
    nextFrame();
    // The address of this variable is the key; its value plays no part.
    int key = 0;
    probe->invalidate(&key);
    probe->invalidate(&key);
    nextFrame();
    // A set in which everything is dirty lists no single keys, so this has to be ruled out before
    // the list is compared.
    ASSERT_FALSE(probe->committed.back().all());
    EXPECT_EQ(probe->committed.back().keys(), std::vector<const void*>{&key});
}

TEST_F(ComponentTree, WatchersFireOncePerValidationWithAnyOfTheirKeysDirty)
{
    auto probe = std::make_shared<Probe>();
    int a = 0, b = 0, c = 0;
    std::vector<std::string> log;
    // The reference stands for the watcher itself, so comparing addresses shows whether a second
    // request found the same one. The order of the keys does not matter, but a list with a key
    // given twice is not reduced to the watcher of that single key.
    EventSlot<UIComponent&>& ab = probe->onPropertiesChanged({&a, &b});
    ab.connect([&] { log.push_back("ab"); });
    EXPECT_EQ(&probe->onPropertiesChanged({&b, &a}), &ab) << "same keys in any order";
    EXPECT_NE(&probe->onPropertiesChanged({&a, &a}), &probe->onPropertyChanged(&a)) << "duplicates count";
    probe->onPropertyChanged(&c).connect([&] { log.push_back("c"); });

    root->addChild(probe);
    nextFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"ab", "c"})) << "the first validation fires every watcher";

    log.clear();
    // Two keys of one watcher become dirty before a single validation: it fires once, not once for
    // each key, and the watcher of c stays silent.
    probe->invalidate(&a);
    probe->invalidate(&b);
    nextFrame();
    EXPECT_EQ(log, std::vector<std::string>{"ab"});
}

TEST_F(ComponentTree, StyleChangesOfTextKeysMarkTheTextPaintAndFontForRebuild)
{
    // Derives from the probe to reach the flags, which are not open to the test. Clearing them by
    // hand after the first validation makes sure that a later true comes from the style change
    // alone.
    struct TextProbe : Probe
    {
        bool paintDirty() const { return textPaintDirty_; }
        void clean() { textPaintDirty_ = fontDirty_ = false; }
    };
    auto probe = place<TextProbe>(root, 0, 0, 10, 10);
    nextFrame();
    probe->clean();
    // The colour is the control case: a style change that has nothing to do with text must leave
    // the text paint alone, while the text size must mark it.
    probe->setStyle<styles::ActiveColor>(0xFF123456u);
    nextFrame();
    EXPECT_FALSE(probe->paintDirty());
    probe->setStyle<styles::TextSize>(20.0f);
    nextFrame();
    EXPECT_TRUE(probe->paintDirty());
}

TEST_F(ComponentTree, UpdatesRunOnceOnTheNextTick)
{
    auto probe = place(root, 0, 0, 10, 10);
    nextFrame();
    probe->requestUpdate();
    probe->requestUpdate();
    EXPECT_TRUE(probe->isUpdatePending());
    nextFrame();
    EXPECT_EQ(probe->updates, 1);
    EXPECT_FALSE(probe->isUpdatePending());

    probe->onUpdateHook = [](Probe& p) { p.requestUpdate(); }; // every tick from now on
    probe->requestUpdate();
    // The clock has not moved since the last frame, so the pending update has to wait although a
    // validation runs.
    ui->validate(); // within the same 16 ms: no tick
    EXPECT_EQ(probe->updates, 1);
    nextFrame(17);
    EXPECT_EQ(probe->updates, 2) << "asked again from update: not twice in one tick";
    nextFrame(17);
    EXPECT_EQ(probe->updates, 3);
}

TEST_F(ComponentTree, AnUpdateAskedWhileDetachedRunsOnceAttached)
{
    auto probe = std::make_shared<Probe>();
    // There is no UI to take the request yet. It must stay with the component and be honoured at
    // the first tick after attaching, without being asked for again.
    probe->requestUpdate();
    nextFrame();
    EXPECT_EQ(probe->updates, 0);
    root->addChild(probe);
    nextFrame();
    EXPECT_EQ(probe->updates, 1);
}

TEST_F(ComponentTree, TicksAreTimedByTheClock)
{
    // A tick needs more than 16 ms since the last one: 16 brings none, 17 brings one. Steps that
    // fall short add up, so with 10 and 10 the second validation ticks with a delta of 0.020. In
    // the last row the clock runs from 0xFFFFFFF0 over the end to 24, and the unsigned difference
    // is still 40.
    struct Case
    {
        uint32_t start;
        std::vector<uint32_t> steps; // milliseconds between validates
        int ticks;
        float lastDelta;
    } cases[] = {
        {1000, {5, 5, 5}, 0, 0},
        {1000, {16}, 0, 0},
        {1000, {17}, 1, 0.017f},
        {1000, {10, 10}, 1, 0.020f},
        {1000, {17, 17, 17}, 3, 0.017f},
        {0xFFFFFFF0u, {40}, 1, 0.040f}, // the 32-bit clock wraps
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ManualClock own;
        // The UI is made 2000 ms before the start. For a start of 1000 this already wraps below
        // zero, which is harmless because unsigned differences stay right across the wrap.
        own.now = cases[i].start - 2000;
        auto fresh = makeUI(own);
        own.now = cases[i].start;
        fresh->validate(); // long after the settling tick: ticks, so the last tick is at start
        int ticks = 0;
        // Connected only after the validation above, so that the tick which sets the starting time
        // is not counted.
        fresh->onTick.connect([&] { ++ticks; });
        for (uint32_t step : cases[i].steps) {
            own.now += step;
            fresh->validate();
        }
        EXPECT_EQ(ticks, cases[i].ticks) << "case " << i;
        // Rows that expect no tick have no delta to compare, so their 0 is only a filler.
        if (ticks) {
            EXPECT_FLOAT_EQ(fresh->tickDelta(), cases[i].lastDelta) << "case " << i;
        }
    }
}

TEST_F(ComponentTree, AComponentThatKeepsInvalidatingItselfIsCutOffAndLoggedOnce)
{
    LogCapture log;
    auto restless = place(root, 0, 0, 10, 10);
    int key = 0;
    nextFrame();
    // Every commit makes the component dirty again, so the passes would never run out of work by
    // themselves. The limit ends the frame, which makes the number of commits equal to the number
    // of passes allowed.
    restless->onCommit = [&key](Probe& p, const DirtyFlags&) { p.invalidate(&key); };
    const int before = restless->commits;
    restless->invalidate(&key);
    nextFrame();
    EXPECT_EQ(restless->commits - before, UI::maxValidationPasses);
    EXPECT_FALSE(ui->isValidating());
    nextFrame();
    EXPECT_EQ(restless->commits - before, 2 * UI::maxValidationPasses) << "the next frame goes on";
    const auto warnings = log.taken();
    // Two frames in a row were cut off, but only one warning may appear, or a restless component
    // would flood the log. It has to name the component's type so that the culprit can be found.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(L"Probe"), std::wstring::npos) << std::string(warnings[0].begin(), warnings[0].end());

    // Without the hook the leftover dirt is worked off in the next frames, and after that the
    // count must stand still: being cut off does no lasting harm.
    restless->onCommit = nullptr;
    nextFrame();
    nextFrame();
    const int settled = restless->commits;
    nextFrame();
    EXPECT_EQ(restless->commits, settled);
}

TEST_F(ComponentTree, AValidationStartedFromInsideOneReturnsAtOnce)
{
    int ticks = 0;
    ui->onTick.connect([&] {
        ++ticks;
        ui->validate(); // before the tick time is stored: would tick again and again
    });
    auto probe = place(root, 0, 0, 10, 10);
    // Starts at -1 so that the 0 expected below also proves that the hook ran at all.
    int nestedCommits = -1;
    probe->onCommit = [&](Probe& p, const DirtyFlags&) {
        const int before = p.commits;
        ui->validate();
        nestedCommits = p.commits - before;
    };
    nextFrame();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(nestedCommits, 0);
    EXPECT_FALSE(ui->isValidating());
}

TEST_F(ComponentTree, NoValidationIsRequestedWhileOneRuns)
{
    int requests = 0;
    // Connected before the probe is placed, because attaching it is itself a change that must ask
    // for a validation; the count is then set back for the actual test.
    ui->onNeedsValidation.connect([&] { ++requests; });
    auto probe = place(root, 0, 0, 10, 10);
    EXPECT_GT(requests, 0);
    requests = 0;
    // The flag lives inside the lambda, hence mutable, and limits the change to the first commit.
    // The running validation picks the new layout up in its own passes, so the host need not be
    // asked.
    probe->onCommit = [done = false](Probe& p, const DirtyFlags&) mutable {
        if (!done)
            p.setFixedWidth(30); // invalidates layouts while the passes run
        done = true;
    };
    nextFrame();
    EXPECT_EQ(requests, 0);
}

// Outside a validation, every change asks the host window for a pass: hosted module editors
// only paint what such a request brings about.
TEST_F(ComponentTree, EveryChangeOutsideAValidationAsksForAPass)
{
    auto probe = place(root, 0, 0, 10, 10);
    nextFrame();
    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"repaint", [&] { probe->repaint(); }},
        {"part repainted", [&] { probe->repaintPart({1, 1, 4, 4}); }},
        {"ui rectangle", [&] { ui->invalidateRect({0, 0, 5, 5}); }},
        {"pixel rectangle", [&] { ui->invalidatePixelRect({0, 0, 3, 3}); }},
        {"properties", [&] { ui->invalidateProperties(); }},
        {"layout", [&] { probe->setFixedWidth(20); }},
        {"backing scale", [&] { ui->setBackingScale(1.5f); }},
    };
    for (const Change& change : changes) {
        int requests = 0;
        auto listening = std::make_shared<int>(0);
        ui->onNeedsValidation.connect(listening, [&] { ++requests; });
        change.make();
        // At least one request is the rule, since a single change may well ask more than once.
        EXPECT_GE(requests, 1) << change.what;
        // Dropping the token ends the connection, whose lambda refers to a counter of this turn
        // only. The frame that follows settles the change, so that the next one again starts from
        // a validated UI.
        listening.reset();
        nextFrame();
    }
}

TEST_F(ComponentTree, AFreshUIHasAHundredUnitRootAndItsPixelSize)
{
    auto fresh = std::make_shared<UI>();
    EXPECT_EQ(fresh->root()->size(), (SizeF{100, 100}));
    EXPECT_EQ(fresh->pixelSize(), (SizeF{100, 100}));
    EXPECT_EQ(fresh->pixelSizeRounded(), (ISize{100, 100}));
    EXPECT_EQ(fresh->root()->ui(), fresh) << "the root is attached from the start";

    std::vector<SizeF> announced;
    fresh->onPixelSizeChanged.connect([&](const SizeF& s) { announced.push_back(s); });
    fresh->setBackingScale(2);
    fresh->validate();
    // At a backing scale of 2 this gives 200.6 by 101 pixels, announced unrounded, while the
    // rounded size is 201 by 101. The second validation finds the size unchanged and must add no
    // third entry.
    fresh->root()->setFixedSize(100.3f, 50.5f);
    fresh->validate();
    fresh->validate();
    EXPECT_EQ(announced, (std::vector<SizeF>{{200, 200}, {200.6f, 101}}));
    EXPECT_EQ(fresh->pixelSizeRounded(), (ISize{201, 101}));
}

TEST_F(ComponentTree, ScaleChangesKeepThePointersPixelPosition)
{
    std::vector<std::string> log;
    ui->onUIScaleChanged.connect([&] { log.push_back("ui"); });
    ui->onBackingScaleChanged.connect([&] { log.push_back("backing"); });
    ui->onScaleChanged.connect([&] { log.push_back("scale"); });
    ui->mouseMoveTo(100, 50);
    ui->setUIScale(2);
    // The pointer stays on pixel 100, 50. A scale of 2 makes that 50, 25 in units, and with the
    // backing scale of 2 on top the factor is 4, which gives 25, 12.5.
    EXPECT_EQ(ui->mousePosition(), (Point{50, 25}));
    ui->setUIScale(2);
    ui->setBackingScale(2);
    EXPECT_EQ(ui->mousePosition(), (Point{25, 12.5f}));
    // The repeated call with the same UI scale leaves no trace. For each real change the specific
    // signal comes before the general one.
    EXPECT_EQ(log, (std::vector<std::string>{"ui", "scale", "backing", "scale"}));
    EXPECT_FLOAT_EQ(ui->pixelScale(), 4);
    EXPECT_FLOAT_EQ(root->pixelScale(), 4);
    // Without a UI there is no scale to take over, so a loose component counts one pixel to the
    // unit.
    EXPECT_FLOAT_EQ(std::make_shared<UIComponent>()->pixelScale(), 1);
}

TEST_F(ComponentTree, AWindowChangeIsAnnouncedOnceAndShowsACursorHiddenByTheOldOne)
{
    struct CursorWindow : UIWindow
    {
        int shown = 0;
        int hidden = 0;
        bool showCursor() override
        {
            ++shown;
            return true;
        }
        bool hideCursor() override
        {
            ++hidden;
            return true;
        }
    };
    auto first = std::make_shared<CursorWindow>(), second = std::make_shared<CursorWindow>();
    int changes = 0;
    ui->onWindowChanged.connect([&] { ++changes; });
    ui->setWindow(first);
    ui->setWindow(first);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ui->window(), first);

    auto dragged = place(root, 0, 0, 50, 50);
    ui->captureMouse(dragged, true);
    EXPECT_EQ(first->hidden, 1);
    // The window that hid the cursor has to show it again before it is let go, since the UI will
    // not talk to it afterwards.
    ui->setWindow(second);
    EXPECT_EQ(first->shown, 1);
    EXPECT_EQ(changes, 2);
}

TEST(ComponentOwnership, ComponentsWorkOutsideASharedPointerAndTrackFromTheirConstructor)
{
    struct SelfListening : UIComponent
    {
        int resized = 0;
        SelfListening()
        {
            // No owner exists yet: the tracker is the non-owning self reference.
            onResized().connect(tracker(), [this] { ++resized; });
        }
    };
    EventSlot<> outside;
    int outsideCalls = 0;
    {
        // Lives on the stack, so no shared pointer owns it. Connecting, taking children and
        // handing out a tracker must work all the same, and the listener made in the constructor
        // must hear exactly one resize over the next two calls.
        SelfListening onStack;
        onStack.applySize(0, 0);
        onStack.setFixedSize(20, 10);
        EXPECT_EQ(onStack.resized, 1);
        auto child = std::make_shared<UIComponent>();
        onStack.addChild(child);
        EXPECT_EQ(child->parent().get(), &onStack);
        outside.connect(onStack.tracker(), [&] { ++outsideCalls; });
        outside.emit();
        EXPECT_EQ(outsideCalls, 1);
        auto owned = std::make_shared<SelfListening>();
        owned->setFixedSize(5, 5);
        EXPECT_EQ(owned->resized, 1);
        const auto handedOut = owned->tracker();
        // Neither side ordering before the other means that both share one control block.
        // Comparing the addresses would not do, because a non-owning reference points to the same
        // object.
        EXPECT_FALSE(handedOut.owner_before(owned) || owned.owner_before(handedOut))
            << "owned components hand out owning references";
        // The two are the variable itself and the tracker just taken. The connection made in the
        // constructor must not count, or the component would keep itself alive for good.
        EXPECT_EQ(owned.use_count(), 2);
    }
    outside.emit();
    EXPECT_EQ(outsideCalls, 1) << "the connection ended with the component";
}

TEST(ComponentOwnership, ARemovedSubtreeHeldByNobodyIsDestroyedAtOnce)
{
    auto parent = std::make_shared<UIComponent>();
    std::weak_ptr<UIComponent> watch;
    {
        auto child = std::make_shared<UIComponent>();
        watch = child;
        parent->addChild(child);
    }
    EXPECT_FALSE(watch.expired());
    // The parent holds the last reference, and it is given up while the child's own method runs.
    // The object has to last to the end of that call and be gone by the next line.
    parent->children().front()->removeFromParent();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace corvid
