// Styles on components: local values over inherited ones, propagation down the tree,
// and which keys a change invalidates.
#include "ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <typeinfo>

namespace corvid {
namespace {

using test::ManualClock;
using test::makeUI;
using test::place;
using test::Probe;

// Runs a small component tree on a hand-driven clock and watches which style keys each validation
// pass hands to the probes. A style set on a parent reaches its descendants at the next pass,
// which settle() triggers, whereas a component joining a parent inherits at once. Probes keep the
// flags of their commits and a commit count, so tests can check both what was invalidated and that
// nothing was. The clock is declared before the UI that is built from it, and the root comes from
// that UI.
class ComponentStyles : public ::testing::Test
{
protected:
    ManualClock clock;
    std::shared_ptr<UI> ui = makeUI(clock);
    std::shared_ptr<UIRoot> root = ui->root();

    void settle()
    {
        clock.now += 20;
        ui->validate();
    }
    // Looks at the latest commit only, and a probe that never committed counts as not dirty. Keys
    // are the addresses of the styles' type_info objects.
    static bool dirty(const Probe& p, const void* key)
    {
        return !p.committed.empty() && p.committed.back().contains(key);
    }
};

TEST_F(ComponentStyles, ALocalValueWinsAndTheInheritedOneReturnsWhenCleared)
{
    auto parent = place(root, 0, 0, 100, 100);
    auto child = place(parent, 0, 0, 10, 10);
    // The child's own value is set before the parent's, so the inherited one arrives later and
    // still must not replace it.
    child->setStyle<styles::TextColor>(0xFF00FF00u);
    parent->setStyle<styles::TextColor>(0xFFFF0000u);
    settle();
    EXPECT_EQ(child->getStyle<styles::TextColor>(), 0xFF00FF00u);
    // The inherited value changes while hidden. Clearing must then reveal this blue, not the red
    // that was there when the child was first covered.
    parent->setStyle<styles::TextColor>(0xFF0000FFu);
    settle();
    EXPECT_EQ(child->getStyle<styles::TextColor>(), 0xFF00FF00u);
    child->clearStyle<styles::TextColor>();
    settle();
    EXPECT_EQ(child->getStyle<styles::TextColor>(), 0xFF0000FFu) << "kept up to date while hidden";
    EXPECT_TRUE(dirty(*child, &typeid(styles::TextColor)));
    EXPECT_TRUE(child->stylesDirty(child->committed.back()));
}

TEST_F(ComponentStyles, ChangesPropagateDownTheTreeAndAnnounceThemselves)
{
    auto panel = place(root, 0, 0, 100, 100);
    auto box = place(panel, 0, 0, 50, 50);
    auto label = place(box, 0, 0, 10, 10);
    // The first pass is finished before the listeners are connected, so they record only the
    // changes made below.
    settle();
    std::vector<UIComponent*> changed;
    for (auto* c : {panel.get(), box.get(), label.get()})
        c->onStylesChanged().connect([&changed](UIComponent& s) { changed.push_back(&s); });
    panel->setStyle<styles::ActiveColor>(0xFF112233u);
    EXPECT_EQ(label->getStyle<styles::ActiveColor>(), themePalette().active) << "only at the next pass";
    settle();
    EXPECT_EQ(label->getStyle<styles::ActiveColor>(), 0xFF112233u);
    // The order matters too: a parent announces its change before its children do.
    EXPECT_EQ(changed, (std::vector<UIComponent*>{panel.get(), box.get(), label.get()}));
    EXPECT_TRUE(dirty(*label, &typeid(styles::ActiveColor)));
    EXPECT_FALSE(dirty(*label, &typeid(styles::TextColor)));

    changed.clear();
    panel->setStyle<styles::ActiveColor>(0xFF112233u);
    settle();
    EXPECT_TRUE(changed.empty()) << "the same value again invalidates nothing";
}

// Only TextSize changes, from 12 to 14, yet the four keys with equal values are invalidated along
// with it.
TEST_F(ComponentStyles, ASheetInvalidatesEveryKeyItHoldsWhenAnyChanged)
{
    auto probe = place(root, 0, 0, 10, 10);
    StyleCollection sheet;
    sheet.set<styles::TextSize>(12.0f);
    sheet.set<styles::TextWeight>(1);
    sheet.set<styles::TextBaseLine>(12.0f);
    sheet.set<styles::TextCapLine>(4.0f);
    sheet.set<styles::TextLineHeight>(15.0f);
    probe->setStyles(sheet);
    settle();
    sheet.set<styles::TextSize>(14.0f);
    probe->setStyles(sheet);
    settle();
    const DirtyFlags& flags = probe->committed.back();
    // Flags that mark everything would say nothing about single keys.
    ASSERT_FALSE(flags.all());
    for (const std::type_info* key : {&typeid(styles::TextSize), &typeid(styles::TextWeight),
                                      &typeid(styles::TextBaseLine), &typeid(styles::TextCapLine),
                                      &typeid(styles::TextLineHeight)})
        EXPECT_TRUE(flags.contains(key)) << key->name();
    EXPECT_TRUE(probe->stylesDirty(flags));
    // The five keys of the sheet and one more.
    EXPECT_EQ(flags.keys().size(), 6u);

    const int commits = probe->commits;
    probe->setStyles(sheet);
    settle();
    EXPECT_EQ(probe->commits, commits) << "nothing changed: nothing invalidated";
}

TEST_F(ComponentStyles, JoiningAParentInheritsItsValuesBeforeAttaching)
{
    auto styled = place(root, 0, 0, 100, 100);
    styled->setStyle<styles::TextSize>(20.0f);
    auto bare = place(root, 100, 0, 100, 100);
    settle();

    auto newcomer = std::make_shared<Probe>();
    auto grandchild = std::make_shared<Probe>();
    // The grandchild is added first, so joining has to carry the values through an existing
    // subtree.
    newcomer->addChild(grandchild);
    float seenWhenAttached = 0;
    newcomer->onAttached().connect(
        [&](UIComponent& c, std::shared_ptr<UI>) { seenWhenAttached = c.getStyle<styles::TextSize>(); });
    styled->addChild(newcomer);
    // No settle() has run since addChild(), so the value was passed on before the attached signal
    // fired.
    EXPECT_EQ(seenWhenAttached, 20.0f);
    EXPECT_EQ(grandchild->getStyle<styles::TextSize>(), 20.0f) << "the subtree at once";

    auto plainOne = std::make_shared<Probe>();
    bare->addChild(plainOne);
    EXPECT_TRUE(plainOne->styles().empty()) << "a parent without entries passes nothing";

    newcomer->removeFromParent();
    EXPECT_EQ(newcomer->getStyle<styles::TextSize>(), 20.0f) << "removal keeps inherited values";
    // The new parent has a weight but no size. Joining therefore merges key by key: the weight 2
    // is taken over and the old size 20 survives.
    bare->setStyle<styles::TextWeight>(2);
    settle();
    bare->addChild(newcomer);
    EXPECT_EQ(newcomer->getStyle<styles::TextSize>(), 20.0f) << "a key the new parent lacks stays";
    EXPECT_EQ(newcomer->getStyle<styles::TextWeight>(), 2);
}

TEST_F(ComponentStyles, ReadingWithoutAnEntryGivesTheKeysDefaultAndMakesNone)
{
    auto probe = place(root, 0, 0, 10, 10);
    EXPECT_EQ(probe->getStyle<styles::TextColor>(), 0xFFFFFFFFu) << "white, not the palette's text";
    EXPECT_EQ(probe->getStyle<styles::PanelBackgroundColor>(), themePalette().panel_background);
    // Reading must not store the default, or the component would gain an entry just by being
    // asked.
    EXPECT_TRUE(probe->styles().empty());

    StyleCollection sheet;
    sheet.set<styles::TextColor>(themePalette().text);
    root->setStyles(sheet);
    settle();
    EXPECT_EQ(probe->getStyle<styles::TextColor>(), themePalette().text) << "inherited from the root's sheet";

    // The entry here is inherited. If clearing dropped it, the read below would fall back to the
    // key's white default.
    probe->clearStyle<styles::TextColor>(); // not set locally: nothing
    probe->clearStyle<styles::DocTag>();    // no entry: nothing
    settle();
    EXPECT_EQ(probe->getStyle<styles::TextColor>(), themePalette().text);
}

TEST_F(ComponentStyles, ExpiredWeakReferencesCompareEqual)
{
    auto probe = place(root, 0, 0, 10, 10);
    {
        auto popupRoot = std::make_shared<UIComponent>();
        probe->setStyle<styles::PopupRoot>(popupRoot);
    }
    // The popup root has already been destroyed when this pass runs, so the stored reference is
    // expired from its first commit on.
    settle();
    const int commits = probe->commits;
    std::weak_ptr<UIComponent> alsoGone;
    {
        auto other = std::make_shared<UIComponent>();
        // This reference comes from a different object, so comparing by ownership would tell the
        // two apart; they match only because neither leads to a living component.
        alsoGone = other;
    }
    probe->setStyle<styles::PopupRoot>(alsoGone);
    settle();
    EXPECT_EQ(probe->commits, commits) << "two expired references are the same value";
}

} // namespace
} // namespace corvid
