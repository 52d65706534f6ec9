// File drop targets in a window's file-drag meta mode, as the platform view drives it:
// which drags show a target, hover highlight and dashes on the frame clock, the drop,
// the end of the drag; bank targets.
#include "ToolkitTestSupport.h"

#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/VectorDrawing.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvid {
namespace {

using test::place;

// The one target under test lies in a panel that fills the 300 by 200 window. A test starts a drag
// with enter(), moves it with over() and finishes it with ui->endMetaMode(), then reads what the
// target did from its visibility and from the flags on the payload, which the UI and the test
// share. frame() lets the clock run, in milliseconds where a number is given.
class DropTargets : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    std::shared_ptr<test::Probe> panel = place(ui->root(), 0, 0, 300, 200);
    std::shared_ptr<FileDropTarget> target = std::make_shared<FileDropTarget>();
    // Null until the first enter(), so over() and the flag checks need a drag to have begun.
    std::shared_ptr<FileDragDropMetaModePayload> drag;

    DropTargets() : UIFixture(300, 200)
    {
        // With no margins the target's edges are the panel's, so the pixels in the painting test
        // count from the window's corner.
        target->setMargins(0);
        panel->addChild(target);
        frame();
    }
    // A drag of these paths entering the window, as the platform view begins it.
    void enter(std::vector<std::string> paths)
    {
        // Each drag gets a new payload, so accepted, overTarget and dropped start afresh and
        // cannot be left over from the drag before.
        drag = std::make_shared<FileDragDropMetaModePayload>();
        for (auto& p : paths)
            drag->files.emplace_back(p);
        ui->beginMetaMode(drag);
        frame();
    }
    // A position update of the drag: the platform clears the flag first.
    void over(float x, float y)
    {
        drag->overTarget = false;
        ui->mouseMoveTo(x, y);
    }
    bool shown() const { return target->visibility() == UIComponent::Visible; }
};

TEST_F(DropTargets, WithoutExtensionsOneFileOfAnyKindShowsTheTarget)
{
    enter({"/tmp/some.thing"});
    EXPECT_TRUE(shown());
    EXPECT_TRUE(drag->accepted);
    ui->endMetaMode();
    EXPECT_FALSE(shown());

    enter({"/tmp/a.wav", "/tmp/b.wav"});
    EXPECT_FALSE(shown()) << "more than one file is not considered";
    EXPECT_FALSE(drag->accepted);
    ui->endMetaMode();
    target->setAllowMultiple(true);
    enter({"/tmp/a.wav", "/tmp/b.wav"});
    EXPECT_TRUE(shown());
}

TEST_F(DropTargets, ExtensionsAreComparedInLowerCase)
{
    target->setExtensions({L"preset", L""});
    struct Case
    {
        const char* path;
        bool accepted;
    };
    // The last suffix decides, so archive.tar.preset passes, while presets, though it begins
    // alike, does not. The name .preset passes whether it is read as an extension or as having
    // none, since the list holds both.
    for (const Case& c : {Case{"/x/Lead.PRESET", true}, Case{"/x/lead.preset", true}, Case{"/x/lead.presets", false},
                          Case{"/x/README", true}, Case{"/x/archive.tar.preset", true}, Case{"/x/.preset", true}})
        EXPECT_EQ(target->accepts(c.path), c.accepted) << c.path;
    target->setExtensions({L"preset"});
    EXPECT_FALSE(target->accepts("/x/README")) << "no extension matches only an empty entry";
}

TEST_F(DropTargets, BankTargetsTakeSeveralBanksButNoFolders)
{
    auto banks = std::make_shared<BankDropTarget>();
    banks->setMargins(0);
    // The plain target leaves so that the bank target is the one the drags reach.
    target->removeFromParent();
    panel->addChild(banks);
    frame();
    EXPECT_EQ(banks->text(), L"Drop to install sound bank.");
    EXPECT_EQ(banks->extensions(), (std::vector<std::wstring>{L"bank"}));
    ASSERT_NE(banks->icon(), nullptr);
    EXPECT_FALSE(banks->icon()->paths().empty()) << "the download icon of the bundle";

    enter({"/x/Pads.BANK", "/x/notes.txt"});
    EXPECT_EQ(banks->visibility(), UIComponent::Visible) << "the first file is a bank";
    ui->endMetaMode();
    enter({"/x/notes.txt"});
    EXPECT_EQ(banks->visibility(), UIComponent::Gone);
    ui->endMetaMode();
    test::ScratchFolder scratch;
    // The folder has to be on disk, because its name alone would pass as Pads.BANK did above.
    boost::filesystem::create_directories(scratch / "Drums.bank");
    enter({scratch / "Drums.bank"});
    EXPECT_EQ(banks->visibility(), UIComponent::Gone) << "a folder is no bank, whatever its name";
}

TEST_F(DropTargets, HoveringLightsTheTargetAndOffersTheDrop)
{
    target->setIcon(L"icons/download.vec");
    target->setText(L"Drop to load preset.");
    enter({"/tmp/a.preset"});
    const uint32_t active = target->getStyle<styles::ActiveColor>();
    over(150, 100);
    EXPECT_TRUE(target->isHovered());
    EXPECT_TRUE(drag->overTarget);
    frame();
    EXPECT_EQ(target->getStyle<styles::TextColor>(), active);
    EXPECT_EQ(target->icon()->color(), active) << "the icon follows the text colour";
    EXPECT_TRUE(target->icon()->isOverrideColor());

    over(150, 250); // out of the window: nothing under the pointer takes it
    EXPECT_FALSE(drag->overTarget);
    ui->mouseLeave();
    frame();
    EXPECT_NE(target->getStyle<styles::TextColor>(), active);
    EXPECT_EQ(target->icon()->color(), 0xFFFFFFFFu);

    // Hovered again first, since the leave above has already put the colour back and the last
    // check would otherwise prove nothing about the end of the drag.
    over(150, 100);
    frame();
    ui->endMetaMode();
    frame();
    EXPECT_FALSE(shown());
    EXPECT_EQ(target->getStyle<styles::TextColor>(), 0xFFFFFFFFu) << "the end of the drag restores the colour";
}

TEST_F(DropTargets, DashesMoveTenUnitsASecondOnlyWhileHovered)
{
    enter({"/tmp/a.wav"});
    frame(500);
    EXPECT_EQ(target->dashPhase(), 0) << "not hovered: still";
    over(150, 100);
    // Two frames of 100 ms make 0.2 s, which at 10 units a second is a phase of 2.
    frame(100);
    frame(100);
    EXPECT_NEAR(target->dashPhase(), 2.0f, 0.01f);
    ui->mouseLeave();
    frame(300);
    const float kept = target->dashPhase();
    over(150, 100);
    frame(50);
    EXPECT_NEAR(target->dashPhase(), kept + 0.5f, 0.01f) << "it goes on from where it stopped";
}

TEST_F(DropTargets, ADropOnTheTargetIsReportedOnce)
{
    std::vector<std::vector<std::string>> drops;
    auto token = std::make_shared<int>(0);
    target->onDrop.connect(token, [&drops](FileDragDropMetaModePayload& p) {
        std::vector<std::string> paths;
        for (const auto& f : p.files)
            paths.push_back(f.string());
        drops.push_back(paths);
    });
    enter({"/tmp/a.wav"});
    over(150, 100);
    // The platform turns the drop into a move to its position and a left release.
    ui->mouseUp(0);
    // An assertion, because drops[0] below would be out of range on an empty list.
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], (std::vector<std::string>{"/tmp/a.wav"}));
    EXPECT_TRUE(drag->dropped) << "the drag source is told the drop was taken";
    ui->endMetaMode();
    EXPECT_FALSE(shown());
    // A release after the drag has ended is an ordinary one and must add no second report.
    ui->mouseUp(0);
    EXPECT_EQ(drops.size(), 1u);
}

TEST_F(DropTargets, ItPaintsADashedBorderInTheTextColour)
{
    enter({"/tmp/a.wav"});
    frame();
    auto surface = test::renderAll(*ui);
    // Along the top edge, from 2: dashes of 8, gaps of 4, stroked 2 wide around y = 2.
    EXPECT_EQ(surface->pixel(5, 2), 0xFFFFFFFFu);
    // A dash and a gap take 12 units, so the first dash covers x from 2 to 10 and the gap 10 to
    // 14: x = 5 is painted and x = 12 is not. The target is not hovered, so the phase is still 0.
    EXPECT_EQ(surface->pixel(12, 2), 0x80000000u) << "a gap shows the dimmed background";
    // x = 5 lies inside the left border, whose stroke covers 1 to 3, so the background alone is
    // seen.
    EXPECT_EQ(surface->pixel(5, 50), 0x80000000u);
    EXPECT_EQ(surface->pixel(150, 100) >> 24, 0xE0u) << "the row's own background over the dimming";
}

TEST_F(DropTargets, ATargetTakenOutOfItsWindowIgnoresItsDrags)
{
    target->removeFromParent();
    enter({"/tmp/a.wav"});
    EXPECT_FALSE(shown());
    EXPECT_FALSE(drag->accepted);
    ui->endMetaMode();
    panel->addChild(target);
    enter({"/tmp/a.wav"});
    EXPECT_TRUE(shown()) << "and listens again once back";
}

} // namespace
} // namespace corvid
