// The flagship's panel in its editor: where its controls sit and which take the pointer,
// how it opens on the instance's state, the snapshot buttons with copy, flash and undo,
// linked Glisk knobs, the bypassed look, glows and titles, the tooltips with their timing
// and shared switch, and the credits view with its two links.
#include "platform/SettingsTestSupport.h"
#include "products/VandrelRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/gfx/Region.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/vandrel/VandrelEditor.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"
#include "products/vandrel/ui/Meter.h"
#include "products/vandrel/ui/PresetPicker.h"
#include "products/vandrel/ui/SkinImages.h"
#include "products/vandrel/ui/ToolTipContainer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_panel_test {

namespace fs = boost::filesystem;

Point centreOf(const UIComponent& component)
{
    const Rect r = component.boundsInWindow();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// One editor of one instance, its window root on a clock the test moves.
struct OpenEditor
{
    // `before` gets the rig while no editor exists yet, which is how a test checks that the panel
    // opens on given state and does not merely react to later changes.
    OpenEditor(corvid::test::ManualClock& clock, int32_t hostKind = 1,
               const std::function<void(test::VandrelRig&)>& before = {})
    {
        if (before)
            before(rig);
        editor = std::make_shared<VandrelEditor>(rig.controller, hostKind);
        editor->getUndoHandler()->setContext(&rig.instance);
        ui = editor->ui;
        ui->setClock(clock.function());
        panel = editor->getPanel();
        panel->populate();
    }
    // The undo handler holds a pointer to the rig's instance. It is cleared here, while the
    // instance still exists, in case the handler is kept alive by someone else.
    ~OpenEditor()
    {
        if (editor)
            editor->getUndoHandler()->setContext(nullptr);
    }

    // Declared first and so destroyed last, after the editor, window root and panel that work on
    // it.
    test::VandrelRig rig;
    std::shared_ptr<VandrelEditor> editor;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIVandrelLarge> panel;
};

// Holds the editor under test in `open` and, for tests about shared settings, another in `second`.
// Both run on the same clock. The loose pointers are shortcuts into `open` and are set by make(),
// which every test using them has to call first.
class VandrelPanelTest : public ::testing::Test
{
protected:
    // Other tests of this executable ran without the bundle and cached empty pictures.
    VandrelPanelTest()
    {
        releaseGraphicsCaches();
        clearResourceCache();
        // The tooltip switch is kept in this file and the last fade-out time is shared by all
        // bubbles. Either would carry over from one test to the next.
        fs::remove(settingsPath());
        ToolTipContainer::resetLastHideTime();
    }
    ~VandrelPanelTest() override
    {
        // The editors go before the settings file and the bundle they were opened on. The resource
        // root is then looked up again without the bundle.
        second.reset();
        open.reset();
        fs::remove(settingsPath());
        resources.reset();
        initResourceRoot();
    }

    static std::string settingsPath() { return getPaths().supportFolder + "Vandrel.conf"; }

    // Replaces any editor already open, so one test can call it repeatedly for several starting
    // states. The closing frame lays the panel out; bounds read before that would not be settled.
    void make(int32_t hostKind = 1, const std::function<void(test::VandrelRig&)>& before = {})
    {
        open.emplace(clock, hostKind, before);
        ui = open->ui;
        panel = open->panel;
        model = open->rig.model;
        frame();
    }
    // Advances time and updates layout and animations without painting. Tests that need pixels or
    // a painted state render separately.
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    void moveTo(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        frame();
    }
    // Takes 40 ms of clock time, 20 before the press and 20 after the release. Tests that measure
    // delays have to allow for that.
    void click(const UIComponent& component)
    {
        moveTo(centreOf(component));
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    // A press at `at`, a move by dy in steps, a release.
    void drag(Point at, float dy)
    {
        moveTo(at);
        ui->mouseDown(0);
        for (int i = 1; i <= 4; ++i)
            ui->mouseMoveTo(at.x, at.y + dy * float(i) / 4);
        ui->mouseUp(0);
        frame();
    }
    std::shared_ptr<UndoHandler> undo() const { return open->editor->getUndoHandler(); }

    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    std::optional<OpenEditor> open;
    std::optional<OpenEditor> second;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIVandrelLarge> panel;
    std::shared_ptr<VandrelEditorModel> model;
};

// ---- construction ----

TEST_F(VandrelPanelTest, IsTheRootsOnlyChildAt720By540WithItsControlsInPlace)
{
    make();
    const auto& root = ui->root();
    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->children()[0], panel);
    // -1 stands for a size that was not fixed. The root must take its 720 × 540 from laying out
    // the panel.
    EXPECT_EQ(root->fixedSize().width, -1) << "the root has no size of its own";
    EXPECT_EQ(root->fixedSize().height, -1);
    EXPECT_EQ(root->size().width, 720);
    EXPECT_EQ(root->size().height, 540);

    struct Place
    {
        const char* what;
        float value, expected;
    };
    const Rect mid = panel->midKnob()->boundsInWindow(), high = panel->highKnob()->boundsInWindow();
    const Rect bypass = panel->bypassSwitch()->boundsInWindow(), link = panel->linkSwitch()->boundsInWindow();
    const Rect trim = panel->trimKnob()->boundsInWindow(), logo = panel->logo()->boundsInWindow();
    const Rect meter = panel->meter()->boundsInWindow();
    // The High and Trim knobs are pinned by their right edges, and Trim and the meter's height by
    // differences as well, so a changed picture size shows up as a moved edge.
    const Place places[] = {
        {"Mid knob left", mid.left, 98},        {"Mid knob top", mid.top, 281},
        {"Mid knob width", mid.right - mid.left, 200},
        {"High knob right", high.right, 614},   {"High knob top", high.top, 281},
        {"bypass left", bypass.left, 33},       {"bypass top", bypass.top, 449},
        {"link left", link.left, 304},          {"link top", link.top, 357},
        {"Trim right", trim.right, 691},        {"Trim bottom", trim.bottom, 514.5f},
        {"logo top", logo.top, 72},             {"meter left", meter.left, 207},
        {"meter top", meter.top, 94},           {"meter width", meter.right - meter.left, 307},
        {"meter height", meter.bottom - meter.top, 150},
        {"glow layer top", panel->glowLayer()->boundsInWindow().top, 15},
        {"top bar height", panel->topBar()->size().height, 36},
    };
    for (const Place& p : places)
        EXPECT_NEAR(p.value, p.expected, 0.01f) << p.what;
}

TEST_F(VandrelPanelTest, HitRectanglesDecideWhichControlTakesThePointer)
{
    make();
    struct Probe
    {
        const char* what;
        Point at;
        std::shared_ptr<UIComponent> expectedIn;
        bool inside;
    };
    // Points are written as the control's corner plus an offset. The Mid knob is 200 wide, so its
    // centre is 100 in; the point 10, 10 lies about 127 from that centre, outside a circle of
    // radius 100, although it is inside the bounds.
    const Probe probes[] = {
        {"Mid knob centre", {98 + 100, 281 + 100}, panel->midKnob(), true},
        {"Mid knob corner, outside its circle", {98 + 10, 281 + 10}, panel->midKnob(), false},
        {"High knob centre", {614 - 100, 281 + 100}, panel->highKnob(), true},
        {"bypass inside", {33 + 30, 449 + 30}, panel->bypassSwitch(), true},
        {"bypass corner", {33 + 3, 449 + 3}, panel->bypassSwitch(), false},
        {"link inside", {304 + 40, 357 + 20}, panel->linkSwitch(), true},
        {"link left edge", {304 + 5, 357 + 20}, panel->linkSwitch(), false},
        {"Trim centre", {691 - 35, 514.5f - 35}, panel->trimKnob(), true},
        {"Trim corner", {691 - 68, 514.5f - 68}, panel->trimKnob(), false},
    };
    for (const Probe& p : probes) {
        const auto hit = ui->hoveredComponentAt(true, p.at.x, p.at.y);
        // The pointer may land on a part inside the control, so a hit on any descendant counts.
        const bool in = hit && hit->isDescendantOf(p.expectedIn, true);
        EXPECT_EQ(in, p.inside) << p.what;
    }
    // Background, glows and logo never take a click.
    for (const auto& passive : {panel->background(), std::static_pointer_cast<UIComponent>(panel->midGlow()),
                                std::static_pointer_cast<UIComponent>(panel->highGlow()),
                                std::static_pointer_cast<UIComponent>(panel->logo())}) {
        const Point c = centreOf(*passive);
        const auto hit = ui->hoveredComponentAt(true, c.x, c.y);
        // Finding nothing at all is fine here; what must not happen is that the picture itself is
        // hit.
        EXPECT_FALSE(hit && hit->isDescendantOf(passive, true));
    }
    // A press on a glow reaches the knob beneath it.
    const Rect glow = panel->midGlow()->boundsInWindow();
    // 60 in and at most 60 down from the knob's corner is inside its circle: (40, 40) from the
    // centre is about 57. If the glow ends higher, the point moves up with it, and the check is
    // made as long as it stays more than 25 below the knob's top, where it is still within about
    // 85 of the centre.
    const Point overKnob{98 + 60, std::min(glow.bottom - 1, 281.0f + 60)};
    if (overKnob.y > 281 + 25) {
        const auto hit = ui->hoveredComponentAt(true, overKnob.x, overKnob.y);
        EXPECT_TRUE(hit && hit->isDescendantOf(panel->midKnob(), true));
    }
}

// The points the installed-window harness (tests/host/x11/VandrelWindowHost_test.cpp) presses.
TEST_F(VandrelPanelTest, TheHostHarnessPointsReachTheirControls)
{
    make();
    // These are literal window positions, because the other program cannot ask the panel for them.
    // When a control moves, this test fails and its message gives the control's new centre.
    const struct
    {
        const char* what;
        Point at;
        std::shared_ptr<UIComponent> control;
    } points[] = {
        {"Mid knob", {198, 381}, panel->midKnob()},
        {"undo", {523, 18}, panel->undoButton()},
        {"snapshot A", {588, 18}, panel->aButton()},
        {"next preset", {237, 22}, panel->presetPicker()->getNextButton()},
    };
    for (const auto& p : points) {
        const auto hit = ui->hoveredComponentAt(true, p.at.x, p.at.y);
        const Point c = centreOf(*p.control);
        EXPECT_TRUE(hit && hit->isDescendantOf(p.control, true)) << p.what << ": its centre is " << c.x << ", " << c.y;
    }
}

TEST_F(VandrelPanelTest, APressOnAReadoutDragsItsKnob)
{
    make();
    // The read-out lies over its knob, so a drag begun there must turn the knob as if it had
    // started on the knob.
    for (const auto& [readout, parameter] :
         {std::pair{panel->midReadout(), &model->midGlisk}, std::pair{panel->highReadout(), &model->highGlisk}}) {
        const float before = parameter->value;
        drag(centreOf(*readout), -60);
        EXPECT_GT(parameter->value, before + 0.05f);
        // Time passes before the check, so that a text field opening with a delay would be caught
        // too.
        frame(200);
        EXPECT_FALSE(readout->isEditing()) << "a drag opens no text field";
    }
}

// ---- opening state ----

TEST_F(VandrelPanelTest, OpensOnTheInstancesState)
{
    struct Case
    {
        const char* what;
        bool link, enabled;
        std::optional<bool> storedTooltips;
    };
    // An empty `storedTooltips` means that no settings file is written, and the switch must then
    // be on. The stored-on and stored-off cases show that the file wins when there is one.
    const Case cases[] = {
        {"fresh", false, true, std::nullopt},
        {"link on", true, true, true},
        {"bypassed", false, false, std::nullopt},
        {"tooltips stored off", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file, so it is removed first; the new one must exist
        // before make(), because the panel is to read it while opening.
        fs::remove(settingsPath());
        if (c.storedTooltips)
            SettingsFile(L"Vandrel").put(L"showTooltips", *c.storedTooltips);
        // The values are set before the editor exists, so the checks below cover the panel's first
        // look and not its response to a change.
        make(1, [&](test::VandrelRig& rig) {
            rig.model->link.setRawValue(c.link, ParameterSource::host);
            rig.model->defaultsModel.enabled.setRawValue(c.enabled, ParameterSource::host);
        });
        const UIComponent::Visibility mark = c.link ? UIComponent::Visible : UIComponent::Gone;
        EXPECT_EQ(panel->midLinkMark()->visibility(), mark);
        EXPECT_EQ(panel->highLinkMark()->visibility(), mark);
        EXPECT_EQ(panel->midGlow()->visibility(), c.enabled ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(panel->midKnob()->skin().normalImage,
                  skinImage(c.enabled ? L"VnDl/mid_glisk_knob.png" : L"VnDl/mid_glisk_knob_bypassed.png"));
        const bool tooltips = c.storedTooltips.value_or(true);
        EXPECT_EQ(panel->tooltipLayer()->visibility(), tooltips ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(panel->tooltipButton()->images(),
                  loadButtonImages(tooltips ? L"VnDl/tooltip/selected_" : L"VnDl/tooltip/normal_"));
        // Closes this editor before the next round deletes the settings file it works with.
        open.reset();
    }
}

TEST_F(VandrelPanelTest, VersionLabelNamesTheArchitectureAndTheFormat)
{
    make();
    EXPECT_EQ(panel->versionLabel()->text(), L"Version 1.0.9 - x86_64 - VST 3");
    // Four host kinds have a format name. The others, such as 3, 4 and 7, leave out the last part
    // together with its dash. The second value is the text expected for the same version and
    // architecture.
    const std::pair<int32_t, const wchar_t*> cases[] = {
        {1, L"Version 1.0.9 - x86_64 - VST 3"}, {0, L"Version 1.0.9 - x86_64 - VST 2"},
        {2, L"Version 1.0.9 - x86_64 - AudioUnit"}, {5, L"Version 1.0.9 - x86_64 - AAX"},
        {3, L"Version 1.0.9 - x86_64"}, {4, L"Version 1.0.9 - x86_64"}, {7, L"Version 1.0.9 - x86_64"},
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ(UIVandrelLarge::versionText(model->getDescriptor().version, kind), text) << kind;
}

// ---- snapshots ----

TEST_F(VandrelPanelTest, SnapshotButtonsSwitchAndShowTheLiveOne)
{
    make();
    struct Step
    {
        std::shared_ptr<CorvidButton> clicked;
        int32_t configuration;
    };
    // Either button switches to the other snapshot, whichever one is live: from A (0) a click on A
    // gives B (1), the next gives A again, and B does the same.
    const Step steps[] = {{panel->aButton(), 1}, {panel->aButton(), 0}, {panel->bButton(), 1}, {panel->bButton(), 0}};
    for (const Step& s : steps) {
        click(*s.clicked);
        ASSERT_EQ(model->configuration.value, s.configuration);
        const bool aLive = s.configuration == 0;
        EXPECT_EQ(panel->aButton()->images(), loadButtonImages(aLive ? L"VnDl/a/selected_" : L"VnDl/a/normal_"));
        EXPECT_EQ(panel->bButton()->images(), loadButtonImages(aLive ? L"VnDl/b/normal_" : L"VnDl/b/selected_"));
        // The copy button's arrow and its tooltip both name the direction from the live snapshot
        // to the other, so they turn round with each switch.
        EXPECT_EQ(panel->copyButton()->images(), loadButtonImages(aLive ? L"VnDl/copyright/" : L"VnDl/copyleft/"));
        EXPECT_EQ(panel->copyTooltip()->label()->text(), aLive ? L"Copy A to B" : L"Copy B to A");
    }
}

TEST_F(VandrelPanelTest, ACopyIsOneUndoEntryAndKeepsTheEditedMark)
{
    make();
    VandrelController& controller = *open->rig.controller;
    // Set as the host would set it, which leaves the undo history empty, as asserted below.
    // Without this change both snapshots would be equal and a copy could not be told from doing
    // nothing.
    model->midGlisk.setRawValue(0.7f, ParameterSource::host);
    const std::string previous = controller.getOtherConfiguration();
    const std::string live = controller.getConfiguration();
    ASSERT_NE(previous, live);
    const bool edited = controller.isPresetEdited();
    ASSERT_FALSE(undo()->canUndo());

    click(*panel->copyButton());
    EXPECT_EQ(controller.getOtherConfiguration(), live);
    EXPECT_EQ(controller.isPresetEdited(), edited);
    EXPECT_FLOAT_EQ(model->midGlisk.value, 0.7f) << "the live snapshot stays";
    ASSERT_TRUE(undo()->canUndo());

    // Undo restores the receiving snapshot, not the live one, and a single step must be enough to
    // empty the history.
    undo()->undo();
    EXPECT_EQ(controller.getOtherConfiguration(), previous);
    EXPECT_FALSE(undo()->canUndo()) << "one click, one entry";
    undo()->redo();
    EXPECT_EQ(controller.getOtherConfiguration(), live);
}

TEST_F(VandrelPanelTest, CopyFlashesTheReceivingSnapshotThreeTimesWithinASecond)
{
    make();
    // The strength follows a sine that peaks at 1/6 s. Half way there, at 1/12 s, it is sin(45°):
    // 256 × 0.7071 is cut to 181, and 181 / 255 is about 0.71.
    EXPECT_FLOAT_EQ(UIVandrelLarge::flashAlpha(0), 0);
    EXPECT_FLOAT_EQ(UIVandrelLarge::flashAlpha(1.0f / 6), 1);
    EXPECT_FLOAT_EQ(UIVandrelLarge::flashAlpha(1.0f / 12), std::trunc(256 * std::sin(3.14159265f / 4)) / 255);

    for (const int32_t live : {0, 1}) {
        SCOPED_TRACE(live);
        model->configuration.setRawValue(live, ParameterSource::host);
        // Lets the flash from the previous round run out, since otherwise its overlay would be
        // mistaken for this round's.
        frame(2000);
        // The flash belongs to the snapshot that receives the copy: B when A is live and the
        // reverse. `quiet` is the overlay of the live one, which must stay hidden throughout.
        const auto& overlay = live == 0 ? panel->bFlashOverlay() : panel->aFlashOverlay();
        const auto& holder = live == 0 ? panel->bHolder() : panel->aHolder();
        const auto& quiet = live == 0 ? panel->aFlashOverlay() : panel->bFlashOverlay();
        click(*panel->copyButton());
        int pulses = 0;
        bool rising = true;
        float last = 0;
        // Samples every 10 ms and counts a pulse when the strength first falls after a rise. The
        // peaks lie at 1/6, 1/2 and 5/6 s, which makes three. The loop ends early when the overlay
        // disappears.
        for (int ms = 0; ms < 1000; ms += 10) {
            frame(10);
            if (overlay->visibility() != UIComponent::Visible)
                break;
            // SrcATop paints where something is already drawn. The holder's own layer limits that
            // to the button's shape; drawn straight onto the panel, the overlay would colour the
            // background as well.
            EXPECT_TRUE(holder->hasLayerPaint());
            EXPECT_EQ(overlay->layerPaint().blendMode(), BlendMode::SrcATop);
            const float alpha = float(overlay->layerPaint().alpha()) / 255;
            if (rising && alpha < last) {
                ++pulses;
                rising = false;
            } else if (!rising && alpha > last) {
                rising = true;
            }
            last = alpha;
            EXPECT_EQ(quiet->visibility(), UIComponent::Gone);
        }
        frame(20);
        EXPECT_EQ(pulses, 3);
        EXPECT_EQ(overlay->visibility(), UIComponent::Gone);
        EXPECT_FALSE(holder->hasLayerPaint());
        // A flash that kept asking for ticks after its end would keep an idle editor busy.
        EXPECT_FALSE(panel->isUpdatePending()) << "an ended flash asks for no tick";
    }

    // A second copy restarts the flash.
    model->configuration.setRawValue(0, ParameterSource::host);
    click(*panel->copyButton());
    frame(500);
    const uint32_t first = panel->bFlash().startTime;
    click(*panel->copyButton());
    EXPECT_GT(panel->bFlash().startTime, first);
    frame(900);
    EXPECT_EQ(panel->bFlashOverlay()->visibility(), UIComponent::Visible);
}

// ---- link ----

TEST_F(VandrelPanelTest, LinkedGliskKnobsFollowEachOtherInTheirOwnRanges)
{
    make();
    struct Case
    {
        const char* what;
        bool link;
        bool dragHigh;
        float mid, high;
    };
    // The third row starts the follower at 0.95, where any leader movement above 0.05 would carry
    // it past 1.
    const Case cases[] = {
        {"linked, High leads", true, true, 0.3f, 0.4f},
        {"linked, Mid leads", true, false, 0.3f, 0.4f},
        {"linked, follower at its end", true, true, 0.95f, 0.2f},
        {"unlinked", false, true, 0.3f, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->link.setRawValue(c.link, ParameterSource::host);
        model->midGlisk.setRawValue(c.mid, ParameterSource::host);
        model->highGlisk.setRawValue(c.high, ParameterSource::host);
        frame();
        drag(centreOf(c.dragHigh ? *panel->highKnob() : *panel->midKnob()), -30);
        const float leaderMove = c.dragHigh ? model->highGlisk.value - c.high : model->midGlisk.value - c.mid;
        const float followerValue = c.dragHigh ? model->midGlisk.value : model->highGlisk.value;
        const float followerStart = c.dragHigh ? c.mid : c.high;
        // Guards the cases themselves: a smaller movement would leave the follower of the third
        // case short of its end, and the limit would go untested.
        ASSERT_GT(leaderMove, 0.05f);
        if (!c.link)
            EXPECT_FLOAT_EQ(followerValue, followerStart);
        else
            EXPECT_NEAR(followerValue, std::min(followerStart + leaderMove, 1.0f), 1e-4f);
    }
    // The Trim knob is never linked.
    model->link.setRawValue(true, ParameterSource::host);
    const float mid = model->midGlisk.value, high = model->highGlisk.value, trim = model->trim.value;
    // Dragged downwards, because Trim starts at the top of its range and could not move up.
    drag(centreOf(*panel->trimKnob()), 30);
    EXPECT_NE(model->trim.value, trim);
    EXPECT_EQ(model->midGlisk.value, mid);
    EXPECT_EQ(model->highGlisk.value, high);
}

TEST_F(VandrelPanelTest, SwitchingLinkOffDuringALinkedDragKeepsTheFollowerUntilTheDragEnds)
{
    make();
    model->link.setRawValue(true, ParameterSource::host);
    // Both start at 0.2, so a follower that kept pace to the end must equal the leader.
    model->midGlisk.setRawValue(0.2f, ParameterSource::host);
    model->highGlisk.setRawValue(0.2f, ParameterSource::host);
    const Point at = centreOf(*panel->highKnob());
    moveTo(at);
    ui->mouseDown(0);
    ui->mouseMoveTo(at.x, at.y - 10);
    // The link goes off between two moves of one drag. The follower must take the second move as
    // well; stopping half way would leave the pair apart by a distance nobody chose.
    model->link.setRawValue(false, ParameterSource::host);
    ui->mouseMoveTo(at.x, at.y - 20);
    ui->mouseUp(0);
    frame();
    EXPECT_GT(model->highGlisk.value, 0.21f);
    EXPECT_NEAR(model->midGlisk.value, model->highGlisk.value, 1e-4f) << "it followed to the end of the drag";
    const float mid = model->midGlisk.value;
    // The switch's new state takes effect at the next press.
    drag(at, -20);
    EXPECT_EQ(model->midGlisk.value, mid) << "the next drag is not linked";
}

TEST_F(VandrelPanelTest, LinkedResetResetsBothGliskKnobs)
{
    make();
    struct Case
    {
        const char* what;
        bool link, byDoubleClick, onHigh;
    };
    const Case cases[] = {
        {"linked, double-click on Mid", true, true, false},
        {"linked, Alt-press on High", true, false, true},
        {"unlinked, double-click on High", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->link.setRawValue(c.link, ParameterSource::host);
        // The two values differ, so when unlinked the test can tell that the other knob kept its
        // own value.
        model->midGlisk.setRawValue(0.6f, ParameterSource::host);
        model->highGlisk.setRawValue(0.7f, ParameterSource::host);
        // On the knob above its read-out (a double-click on the read-out opens its text field).
        const Rect knob = (c.onHigh ? panel->highKnob() : panel->midKnob())->boundsInWindow();
        moveTo({(knob.left + knob.right) / 2, knob.top + 45});
        if (c.byDoubleClick) {
            ui->mouseDown(0);
            ui->mouseUp(0);
            // When nothing takes the double-click, the second press is sent as an ordinary one.
            // Either way exactly one release follows.
            if (!ui->mouseDoubleClick(0))
                ui->mouseDown(0);
            ui->mouseUp(0);
        } else {
            // Modifier 2 is the Alt key of the case's name. It is let go again so that it does not
            // reach into the next case.
            ui->modifierDown(2);
            ui->mouseDown(0);
            ui->mouseUp(0);
            ui->modifierUp(2);
        }
        frame();
        auto& own = c.onHigh ? model->highGlisk : model->midGlisk;
        auto& other = c.onHigh ? model->midGlisk : model->highGlisk;
        EXPECT_FLOAT_EQ(own.value, 0);
        EXPECT_FLOAT_EQ(other.value, c.link ? 0.0f : (c.onHigh ? 0.6f : 0.7f));
    }
}

// ---- looks ----

TEST_F(VandrelPanelTest, GlowsFollowTheirGliskValues)
{
    make();
    // The expected alphas follow 256 × √value, cut to a whole number and limited to 255: 0.25
    // gives 128, 0.5 gives 181, and 1 would give 256 and is held at 255. Zero and below show no
    // glow.
    const std::pair<float, uint8_t> cases[] = {{0, 0}, {-0.1f, 0}, {0.25f, 128}, {1, 255}, {0.5f, 181}};
    for (const auto& [value, alpha] : cases) {
        model->midGlisk.setRawValue(value, ParameterSource::host);
        model->highGlisk.setRawValue(value, ParameterSource::host);
        frame();
        EXPECT_EQ(panel->midGlow()->opacity(), model->midGlisk.value > 0 ? alpha : 0) << value;
        EXPECT_EQ(panel->highGlow()->opacity(), model->highGlisk.value > 0 ? alpha : 0) << value;
    }
}

// A glow covers half the panel: a Glisk step repaints its own glow's inked part only when the
// glow's 8-bit alpha moves, never its transparent rest and never the other Glisk's.
TEST_F(VandrelPanelTest, AGliskStepRepaintsItsGlowOnlyWhenTheGlowChanges)
{
    make();
    // Collects what every frame marks for repainting until a test empties it. The handler refers
    // to this local, and `life`, which is passed along with the connection, is declared after it
    // and so ends before it.
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    // Rounds outwards, so the rectangle includes pixels that the component covers in part.
    auto pixels = [&](const UIComponent& c) {
        const Rect b = c.boundsInWindow();
        const float s = ui->pixelScale();
        return IRect{int32_t(std::floor(b.left * s)), int32_t(std::floor(b.top * s)), int32_t(std::ceil(b.right * s)),
                     int32_t(std::ceil(b.bottom * s))};
    };
    // Alphas 162 → 162 and 162 → 163.
    const struct
    {
        bool mid;
        float from, to;
        bool glowRepaints;
    } cases[] = {{true, 0.401f, 0.403f, false}, {true, 0.403f, 0.41f, true},
                 {false, 0.401f, 0.403f, false}, {false, 0.403f, 0.41f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mid ? "Mid " : "High ") + std::to_string(c.from) + " -> " + std::to_string(c.to));
        auto& stepped = c.mid ? model->midGlisk : model->highGlisk;
        const StaticBitmap& glow = c.mid ? *panel->midGlow() : *panel->highGlow();
        const IRect own = pixels(glow);
        const IRect other = pixels(c.mid ? *panel->highGlow() : *panel->midGlow());
        const Rect ink = c.mid ? panel->midGlowInk() : panel->highGlowInk();
        const Rect at = glow.boundsInWindow();
        // Rounds inwards, unlike `pixels`: the repaint is asked to cover pixels that lie wholly
        // within the ink, and a half-covered edge must not decide the result.
        const IRect inked = IRect{int32_t(std::ceil((at.left + ink.left) * ui->pixelScale())),
                                  int32_t(std::ceil((at.top + ink.top) * ui->pixelScale())),
                                  int32_t(std::floor((at.left + ink.right) * ui->pixelScale())),
                                  int32_t(std::floor((at.top + ink.bottom) * ui->pixelScale()))}
                                .intersected(own);
        ASSERT_FALSE(inked.isEmpty());
        model->midGlisk.setRawValue(0.401f, ParameterSource::host);
        model->highGlisk.setRawValue(0.401f, ParameterSource::host);
        // The starting value gets a frame of its own and the region is emptied after it, so that
        // what is collected next comes from the one step being tested.
        stepped.setRawValue(c.from, ParameterSource::host);
        frame();
        dirty = Region();
        stepped.setRawValue(c.to, ParameterSource::host);
        frame();
        ASSERT_FALSE(dirty.isEmpty()) << "the knob repaints";
        EXPECT_FALSE(dirty.intersects(other)) << "the other glow";
        EXPECT_EQ(dirty.contains(inked), c.glowRepaints) << "its own glow's ink";
        // The picture is larger than its ink. Repainting all of it would mean that the transparent
        // border was included for nothing.
        EXPECT_FALSE(dirty.contains(own)) << "its own glow's transparent part";
    }
}

// Once the panel was painted, a step that moves a glow's alpha by one level repaints the pixels
// that level changes: beyond its knob, yet short of the glow's whole ink (its faint edge keeps
// its pixels), and the picture kept from before then matches a full render.
TEST_F(VandrelPanelTest, AShownGlowRepaintsOnlyThePixelsItsNewAlphaChanges)
{
    make();
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        const auto pixels = [&](const Rect& b) {
            return IRect{int32_t(std::floor(b.left * scale)), int32_t(std::floor(b.top * scale)),
                         int32_t(std::ceil(b.right * scale)), int32_t(std::ceil(b.bottom * scale))};
        };
        // Alphas 162 → 163.
        model->midGlisk.setRawValue(0.403f, ParameterSource::host);
        frame();
        // This render is both the picture to be patched later and what makes the glow count as
        // painted; the narrower repaint relies on that.
        auto kept = corvid::test::renderAll(*ui);
        dirty = Region();
        model->midGlisk.setRawValue(0.41f, ParameterSource::host);
        frame();
        ASSERT_EQ(panel->midGlow()->opacity(), 163);
        const Rect at = panel->midGlow()->boundsInWindow();
        const Rect ink = panel->midGlowInk().offset(at.left, at.top);
        const IRect knob = pixels(panel->midKnob()->boundsInWindow());
        // If the repaint lay wholly within the knob, cutting it to the knob would change nothing.
        // A difference means that it reaches beyond, which is the glow's doing.
        EXPECT_NE(knob.intersected(dirty.bounds()), dirty.bounds()) << "the glow repaints";
        EXPECT_FALSE(dirty.contains(pixels(ink).intersected(pixels(at)))) << "short of its whole ink";
        // Paints the dirty region alone onto the older picture. A changed pixel left out of that
        // region keeps its old colour and shows up in the comparison with a full render.
        ui->render(kept->canvas(), dirty);
        EXPECT_EQ(corvid::test::differingPixels(*kept, *corvid::test::renderAll(*ui)), 0);
        // Emptied so that the change of scale at the start of the next round begins with nothing
        // left over.
        dirty = Region();
    }
}

// Glisk steps and bypass at both scales, with the pointer away or over the Mid knob (its
// highlight, hover strip, title and, after a while, its tooltip over the glow), each repainting
// only what it dirtied into the picture kept from before, give the pixels of a full render.
TEST_F(VandrelPanelTest, RepaintsAfterGliskStepsMatchAFullRender)
{
    make();
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const struct
    {
        float scale;
        bool overMid;
    } passes[] = {{1, false}, {2, false}, {1, true}, {2, true}};
    for (const auto& pass : passes) {
        const float scale = pass.scale;
        SCOPED_TRACE(::testing::Message() << "scale " << scale << (pass.overMid ? ", over Mid" : ""));
        ui->setBackingScale(scale);
        moveTo(pass.overMid ? centreOf(*panel->midKnob()) : Point{5, 530});
        model->defaultsModel.enabled.setRawValue(1, ParameterSource::host);
        frame();
        auto kept = corvid::test::renderAll(*ui);
        dirty = Region();
        // One change, one frame, one partial repaint, one comparison. The kept picture is carried
        // from step to step and is not renewed, so something missed early cannot be hidden by
        // starting afresh.
        const auto step = [&](const std::string& what, const std::function<void()>& change) {
            change();
            frame();
            ui->render(kept->canvas(), dirty);
            dirty = Region();
            EXPECT_EQ(corvid::test::differingPixels(*kept, *corvid::test::renderAll(*ui)), 0) << what;
        };
        // Mid climbs from 0.05 to 0.05 + 0.0125 × 60 = 0.8 while High falls from 0.95 to 0.2, so
        // growing and shrinking glows are both covered. The hover passes take every third value,
        // 21 in place of 61.
        for (int i = 0; i <= 60; i += pass.overMid ? 3 : 1) {
            const float value = 0.05f + 0.0125f * float(i);
            step("Mid " + std::to_string(value), [&] { model->midGlisk.setRawValue(value, ParameterSource::host); });
            step("High " + std::to_string(value), [&] { model->highGlisk.setRawValue(1 - value, ParameterSource::host); });
        }
        step("bypassed", [&] { model->defaultsModel.enabled.setRawValue(0, ParameterSource::host); });
        // Mid changes while bypass hides its glow. Switching back on must then show the glow for
        // 0.3 and not the one from before the bypass.
        step("Mid 0.3", [&] { model->midGlisk.setRawValue(0.3f, ParameterSource::host); });
        step("enabled", [&] { model->defaultsModel.enabled.setRawValue(1, ParameterSource::host); });
        step("Mid 0", [&] { model->midGlisk.setRawValue(0, ParameterSource::host); });
    }
}

// What a glow changes under its knob's opaque body cannot show: a step that moves the glow's
// alpha but not the knob's frame leaves the body's upper part out of the repaint (the read-out
// below it changes on its own), whether or not the pointer is over the knob.
TEST_F(VandrelPanelTest, AGlowStepLeavesWhatItsKnobCoversOpaque)
{
    make();
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const struct
    {
        float scale;
        bool overMid;
    } cases[] = {{1, false}, {2, false}, {1, true}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << (c.overMid ? ", over Mid" : ""));
        ui->setBackingScale(c.scale);
        moveTo(c.overMid ? centreOf(*panel->midKnob()) : Point{5, 530});
        // 256 × √0.405 is 162.9 and 256 × √0.406 is 163.1, so this tiny step moves the glow's
        // alpha from 162 to 163 while the knob stays on the same frame of its strip.
        model->midGlisk.setRawValue(0.405f, ParameterSource::host);
        frame();
        // The panel has to be painted once, because the repaint is narrowed by comparison with
        // what was last shown.
        corvid::test::renderAll(*ui);
        const uint8_t alpha = panel->midGlow()->opacity();
        const int32_t cell = panel->midKnob()->currentCell();
        dirty = Region();
        model->midGlisk.setRawValue(0.406f, ParameterSource::host);
        frame();
        // These two assertions hold up the case: if the glow did not move there would be nothing
        // to repaint, and if the knob's frame changed its body would be repainted with good
        // reason.
        ASSERT_NE(panel->midGlow()->opacity(), alpha);
        ASSERT_EQ(panel->midKnob()->currentCell(), cell);
        const Rect knob = panel->midKnob()->boundsInWindow();
        const Point centre = centreOf(*panel->midKnob());
        // A patch 20 wide and 15 high, from 55 to 40 above the knob's centre, well away from the
        // read-out.
        const IRect body{int32_t((centre.x - 10) * c.scale), int32_t((centre.y - 55) * c.scale),
                         int32_t((centre.x + 10) * c.scale), int32_t((centre.y - 40) * c.scale)};
        EXPECT_FALSE(dirty.intersects(body)) << "the body's upper part";
        // A strip just left of the knob, where the glow is in the open. It must be repainted,
        // which rules out that the body was spared because nothing was repainted at all.
        const IRect beside{int32_t((knob.left - 20) * c.scale), int32_t(centre.y * c.scale),
                           int32_t((knob.left - 10) * c.scale), int32_t((centre.y + 10) * c.scale)};
        EXPECT_TRUE(dirty.contains(beside)) << "the glow beside the knob";
    }
}

TEST_F(VandrelPanelTest, BypassShowsTheBypassedLookAndBack)
{
    make();
    // Goes through both changes twice, so that a look which is set once and not undone, or undone
    // once and not set again, is noticed.
    for (const bool enabled : {false, true, false, true}) {
        SCOPED_TRACE(enabled);
        model->defaultsModel.enabled.setRawValue(enabled, ParameterSource::host);
        frame();
        const auto look = enabled ? UIComponent::Visible : UIComponent::Gone;
        EXPECT_EQ(panel->midGlow()->visibility(), look);
        EXPECT_EQ(panel->highGlow()->visibility(), look);
        const struct
        {
            std::shared_ptr<CorvidKnob> knob;
            const wchar_t *on, *off;
        } strips[] = {{panel->midKnob(), L"VnDl/mid_glisk_knob.png", L"VnDl/mid_glisk_knob_bypassed.png"},
                      {panel->highKnob(), L"VnDl/high_glisk_knob.png", L"VnDl/high_glisk_knob_bypassed.png"},
                      {panel->trimKnob(), L"VnDl/trim_knob.png", L"VnDl/trim_knob_bypassed.png"}};
        for (const auto& s : strips) {
            EXPECT_EQ(s.knob->skin().normalImage, skinImage(enabled ? s.on : s.off));
            // The bypassed strip must keep the layout of 128 frames in one column; the frame shown
            // for a value would otherwise jump when bypass is switched.
            EXPECT_EQ(s.knob->skin().rows, 128);
            EXPECT_EQ(s.knob->skin().columns, 1);
        }
        // In bypass both of the switch's buttons use the same pictures, so the link state is not
        // told apart by them.
        EXPECT_EQ(panel->linkSwitch()->offButton()->images(),
                  loadButtonImages(enabled ? L"VnDl/link/inactive_" : L"VnDl/link/bypass_"));
        EXPECT_EQ(panel->linkSwitch()->onButton()->images(),
                  loadButtonImages(enabled ? L"VnDl/link/active_" : L"VnDl/link/bypass_"));
        for (UIComponent* dimmed : {static_cast<UIComponent*>(panel->centreColumn().get()),
                                    static_cast<UIComponent*>(panel->midValueGroup().get()),
                                    static_cast<UIComponent*>(panel->highValueGroup().get()),
                                    static_cast<UIComponent*>(panel->trimValueLabel().get())}) {
            // The half-strength layer exists during bypass alone and is taken away again
            // afterwards, not left in place at full alpha.
            EXPECT_EQ(dimmed->hasLayerPaint(), !enabled);
            if (!enabled)
                EXPECT_EQ(dimmed->layerPaint().alpha(), 128);
        }
    }
}

TEST_F(VandrelPanelTest, HoverShowsThePercentTitleKeptUntilTheDragEnds)
{
    make();
    const auto title = skinImage(L"VnDl/mid_glisk_title.png");
    const auto percent = skinImage(L"VnDl/percent.png");
    ASSERT_TRUE(title && percent);
    EXPECT_EQ(panel->midTitle()->image(), title);
    // The pictures are drawn at twice the layout size, hence half their pixel width.
    EXPECT_EQ(panel->midTitle()->fixedSize().width, float(title->width()) / 2);
    const Point knob = centreOf(*panel->midKnob());
    moveTo(knob);
    EXPECT_EQ(panel->midTitle()->image(), percent);
    // Hovering one knob must leave the other's title as it was.
    EXPECT_EQ(panel->highTitle()->image(), skinImage(L"VnDl/high_glisk_title.png"));
    ui->mouseDown(0);
    // The button is held while the pointer leaves the knob. The percent title stays because the
    // value is still being changed, and goes at the release, as the pointer is then elsewhere.
    ui->mouseMoveTo(10, 520);
    frame();
    EXPECT_EQ(panel->midTitle()->image(), percent) << "dragging outside the knob";
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(panel->midTitle()->image(), title);
}

TEST_F(VandrelPanelTest, UndoAndRedoButtonsFollowTheHistory)
{
    make();
    EXPECT_FALSE(panel->undoButton()->isEnabled());
    EXPECT_FALSE(panel->redoButton()->isEnabled());
    EXPECT_TRUE(panel->copyButton()->isEnabled());
    // A click on the disabled button must neither change anything nor disturb the edit that
    // follows.
    click(*panel->undoButton());
    drag(centreOf(*panel->midKnob()), -30);
    const float edited = model->midGlisk.value;
    // The whole drag is one entry, though it was made in four moves: a single undo returns to 0
    // and disables the button again.
    EXPECT_TRUE(panel->undoButton()->isEnabled());
    click(*panel->undoButton());
    EXPECT_FLOAT_EQ(model->midGlisk.value, 0);
    EXPECT_FALSE(panel->undoButton()->isEnabled());
    EXPECT_TRUE(panel->redoButton()->isEnabled());
    click(*panel->redoButton());
    EXPECT_FLOAT_EQ(model->midGlisk.value, edited);
}

TEST_F(VandrelPanelTest, WithoutAnUndoHandlerHistoryAndCopyAreDisabled)
{
    test::VandrelRig rig;
    // The panel is made directly, without the editor that would supply an undo handler.
    auto made = std::make_shared<UIVandrelLarge>(rig.controller);
    made->populate();
    EXPECT_FALSE(made->undoButton()->isEnabled());
    EXPECT_FALSE(made->redoButton()->isEnabled());
    EXPECT_FALSE(made->copyButton()->isEnabled());
    const std::string other = rig.controller->getOtherConfiguration();
    // Disabled buttons do not stop other code from calling these methods, so each must cope with
    // the missing handler or window and leave the other snapshot as it was.
    made->copyConfiguration();
    made->onUndoClicked();
    made->onRedoClicked();
    made->showCredits();
    EXPECT_EQ(rig.controller->getOtherConfiguration(), other);
    EXPECT_FALSE(made->creditsView()->parent()) << "out of a window the credits show nowhere";
}

// ---- tooltips ----

TEST_F(VandrelPanelTest, TooltipTableNamesEveryBubble)
{
    make();
    const auto& picker = panel->presetPicker();
    struct Row
    {
        std::shared_ptr<UIComponent> anchor;
        bool arrowUp;
        float offset;
        std::wstring text;
    };
    // The order is that of the layer's children and is compared row by row. The offset is the gap
    // between control and bubble; a negative one makes them overlap: with -20 the Mid knob's
    // bubble ends at 281 + 20 = 301, inside the knob's empty corner area.
    const Row rows[] = {
        {panel->midKnob(), false, -20, L"Add high mid presence"},
        {panel->highKnob(), false, -20, L"Add high sparkle"},
        {panel->linkSwitch(), false, -3, L"Link the Mid Glisk and High Glisk controls"},
        {panel->bypassSwitch(), false, -3, L"Bypass processing"},
        {panel->trimKnob(), false, 8, L"Trim output level"},
        {picker->getSaveButton(), true, 5, L"Overwrite saved preset"},
        {picker->getSaveAsButton(), true, 5, L"Save as new preset"},
        {panel->undoButton(), true, 5, L"Undo last action"},
        {panel->redoButton(), true, 5, L"Redo previous action"},
        {panel->aButton(), true, 5, L"Snapshot A"},
        {panel->copyButton(), true, 9, L"Copy A to B"},
        {panel->bButton(), true, 5, L"Snapshot B"},
        {picker->getNextButton(), true, 5, L"Next preset"},
        {picker->getPrevButton(), true, 5, L"Previous preset"},
        {panel->meter(), true, 5, L"VU Meter showing RMS (ball) and Peak (line) values in dB FS"},
    };
    const auto& bubbles = panel->tooltipLayer()->children();
    // Stops here when the numbers differ, because the loop uses one index for both lists.
    ASSERT_EQ(bubbles.size(), std::size(rows));
    EXPECT_EQ(panel->children().back(), panel->tooltipLayer()) << "drawn above every control";
    for (size_t i = 0; i < bubbles.size(); ++i) {
        SCOPED_TRACE(i + 1);
        auto bubble = std::dynamic_pointer_cast<ToolTipContainer>(bubbles[i]);
        ASSERT_TRUE(bubble);
        EXPECT_EQ(bubble->anchor(), rows[i].anchor);
        EXPECT_EQ(bubble->isArrowUp(), rows[i].arrowUp);
        EXPECT_EQ(bubble->offset(), rows[i].offset);
        EXPECT_EQ(bubble->label()->text(), rows[i].text);
        // Placed by its anchor: centred on it, above or below at the offset.
        const Rect a = rows[i].anchor->boundsInWindow(), b = bubble->boundsInWindow();
        EXPECT_NEAR((b.left + b.right) / 2, (a.left + a.right) / 2, 0.5f);
        // An arrow pointing up means that the bubble hangs below its control; otherwise it sits
        // above.
        if (rows[i].arrowUp)
            EXPECT_NEAR(b.top, a.bottom + rows[i].offset, 0.5f);
        else
            EXPECT_NEAR(b.bottom, a.top - rows[i].offset, 0.5f);
        EXPECT_FALSE(bubble->isMouseEnabled());
    }
    // Row 10 is the copy button's. The panel keeps this bubble at hand because its text changes
    // with the live snapshot.
    EXPECT_EQ(panel->copyTooltip(), bubbles[10]);
}

// Adds to the panel's fixture the means to find a bubble by its control and to time its
// appearance.
class VandrelTooltipTest : public VandrelPanelTest
{
protected:
    // Gives null when no bubble belongs to the control, and the first one when there are several.
    std::shared_ptr<ToolTipContainer> bubbleOf(const std::shared_ptr<UIComponent>& anchor) const
    {
        for (const auto& child : panel->tooltipLayer()->children())
            if (auto bubble = std::dynamic_pointer_cast<ToolTipContainer>(child); bubble && bubble->anchor() == anchor)
                return bubble;
        return nullptr;
    }
    // The time from now until the bubble's fade-in starts, in 10 ms frames (-1: not within 2 s).
    int msUntilShown(const ToolTipContainer& bubble)
    {
        for (int ms = 0; ms <= 2000; ms += 10) {
            // The target opacity jumps to 1 when the fade-in begins, whereas the current opacity
            // climbs afterwards. The check comes before the frame, so a bubble that is already on
            // its way gives 0.
            if (bubble.targetOpacity() == 1)
                return ms;
            frame(10);
        }
        return -1;
    }
    Point away{360, 520};
};

TEST_F(VandrelTooltipTest, ABubbleShows800MsAfterEnteringAndFadesIn)
{
    make();
    const auto bubble = bubbleOf(panel->midKnob());
    moveTo(away);
    EXPECT_EQ(bubble->currentOpacity(), 0);
    // Moves the pointer directly because moveTo() would let 20 ms pass and shorten the delay being
    // measured.
    ui->mouseMoveTo(centreOf(*panel->midKnob()).x, centreOf(*panel->midKnob()).y);
    const int waited = msUntilShown(*bubble);
    EXPECT_GE(waited, 780);
    EXPECT_LE(waited, 820);
    // 100 ms into the fade the bubble must be partly visible, and after another 120 ms fully.
    frame(100);
    EXPECT_GT(bubble->currentOpacity(), 0);
    EXPECT_LT(bubble->currentOpacity(), 1);
    frame(120);
    EXPECT_EQ(bubble->currentOpacity(), 1);
    // Knob to read-out keeps it.
    moveTo(centreOf(*panel->midReadout()));
    EXPECT_EQ(bubble->targetOpacity(), 1);
    EXPECT_FALSE(ToolTipContainer::lastHideTime());
}

TEST_F(VandrelTooltipTest, LeavingEarlyShowsNothingAndTheNextControlRightAfterAFadeOutShowsAtOnce)
{
    make();
    const auto mid = bubbleOf(panel->midKnob()), high = bubbleOf(panel->highKnob());
    const auto trim = bubbleOf(panel->trimKnob());
    moveTo(centreOf(*panel->midKnob()));
    // Leaves after 400 ms, half the delay, then waits past the moment at which the bubble would
    // have appeared. It must have given up its wait when the pointer left.
    frame(400);
    moveTo(away);
    frame(1000);
    EXPECT_EQ(mid->targetOpacity(), 0);
    EXPECT_FALSE(ToolTipContainer::lastHideTime()) << "never shown: no fade-out";
    moveTo(centreOf(*panel->highKnob()));
    // moveTo() has already used 20 ms of the 800, so at least 780 remain.
    EXPECT_EQ(msUntilShown(*high) >= 780, true) << "until the first fade-out every bubble waits";

    // Going straight from High to Mid starts High's fade-out and enters Mid at the same moment,
    // which is inside the 100 ms during which the next bubble needs no delay.
    moveTo(centreOf(*panel->midKnob()));
    ASSERT_TRUE(ToolTipContainer::lastHideTime());
    EXPECT_EQ(high->targetOpacity(), 0);
    EXPECT_EQ(mid->targetOpacity(), 1) << "entered within 100 ms of the fade-out";

    moveTo(away);
    // With the frame inside moveTo() more than 150 ms have passed since the fade-out, so Trim's
    // bubble has to wait again.
    frame(150);
    moveTo(centreOf(*panel->trimKnob()));
    EXPECT_EQ(trim->targetOpacity(), 0) << "too late for the follow-on";
    EXPECT_GE(msUntilShown(*trim), 600);
}

TEST_F(VandrelTooltipTest, BubblesNeverTakeClicksAndFollowTheirAnchors)
{
    make();
    const auto link = bubbleOf(panel->linkSwitch());
    moveTo(centreOf(*panel->linkSwitch()));
    // Run for its effect: it lets the delay pass, and the next frame completes the fade-in. The
    // result is of no interest here.
    msUntilShown(*link);
    frame(300);
    // Whatever lies under the bubble gets the pointer.
    const Point onBubble = centreOf(*link);
    const auto hit = ui->hoveredComponentAt(true, onBubble.x, onBubble.y);
    EXPECT_FALSE(hit && hit->isDescendantOf(link, true));

    const Rect before = link->boundsInWindow();
    // Moves the control by 40 and 10 from its place at 304, 357. The bubble is given two frames to
    // come after it.
    panel->linkSwitch()->setMarginsLeftTop(304 + 40, 357 + 10);
    frame();
    frame();
    const Rect after = link->boundsInWindow();
    EXPECT_NEAR(after.left - before.left, 40, 0.5f);
    EXPECT_NEAR(after.top - before.top, 10, 0.5f);
}

TEST_F(VandrelTooltipTest, TheSwitchIsStoredAndEveryOpenEditorFollowsTheFile)
{
    make();
    // A different plug-in instance with a rig of its own. What the two editors share is the clock
    // and the settings file.
    second.emplace(clock);
    second->ui->validate();
    ASSERT_TRUE(second->panel->showsTooltips());

    click(*panel->tooltipButton());
    EXPECT_FALSE(panel->showsTooltips());
    EXPECT_EQ(panel->tooltipLayer()->visibility(), UIComponent::Gone);
    // Read through a separate object with true as the fallback, so false can come only from a
    // stored value.
    EXPECT_FALSE(SettingsFile(L"Vandrel").get(L"showTooltips", true));
    EXPECT_TRUE(second->panel->showsTooltips()) << "not before the change is seen";
    // What the file watcher tells every object on the file once it sees the change.
    auto changed = [&] {
        for (const auto& p : {panel, second->panel})
            p->settingsFile()->onChanged.emit(*p->settingsFile(), -1);
    };
    changed();
    EXPECT_FALSE(second->panel->showsTooltips());
    EXPECT_EQ(second->panel->tooltipLayer()->visibility(), UIComponent::Gone);

    click(*panel->tooltipButton());
    changed();
    EXPECT_TRUE(second->panel->showsTooltips());
    EXPECT_EQ(second->panel->tooltipLayer()->visibility(), UIComponent::Visible);
}

// ---- credits ----

TEST_F(VandrelPanelTest, TheLogoShowsTheCreditsOverThePanelAndAPressOutsideClosesThem)
{
    make();
    EXPECT_FALSE(panel->creditsView()->parent());
    click(*panel->logoButton());
    frame(300);
    // The credits are placed in a holder that covers the whole panel. Being its last child, the
    // holder is drawn above the rest and receives presses beside the credits.
    const auto host = panel->creditsView()->parent();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->parent(), panel);
    EXPECT_EQ(panel->children().back(), host);
    EXPECT_EQ(host->size().width, 720);
    EXPECT_EQ(host->size().height, 540);
    moveTo({600, 100});
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame(300);
    frame(300);
    // The view may keep its parent after closing, as long as that holder has left the panel.
    // Either break in the chain counts as closed.
    EXPECT_FALSE(panel->creditsView()->parent() && panel->creditsView()->parent()->parent());
    // Shown again on the next click.
    click(*panel->logoButton());
    frame(300);
    EXPECT_TRUE(panel->creditsView()->parent());
}

TEST_F(VandrelPanelTest, CreditsButtonsOpenTheGuideWhenItExistsAndTheSupportAddress)
{
    std::vector<std::string> opened;
    // Replaces the handler that would open a browser or viewer with one that notes the address.
    // The handler in place before is kept so that it can be put back at the end.
    const DesktopHandler previous = setDesktopHandler([&](const DesktopRequest& request) {
        opened.push_back(request.url);
        return boost::filesystem::path();
    });
    make();
    click(*panel->logoButton());
    frame(300);
    const std::string guide = getUserGuidePath(L"VnDl", L"Vandrel");
    // Without the bundle's guide the click would open nothing, and the check after it would fail
    // for a reason that has nothing to do with the button.
    ASSERT_TRUE(fs::is_regular_file(guide)) << guide;
    click(*panel->userGuideButton());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], fileURLFromPath(guide));

    // Points the resources at an empty folder for the length of the inner block, so the guide
    // cannot be found there. The override ends with the block, before the support button is
    // pressed.
    corvid::testsupport::TempFolder empty;
    {
        corvid::test::ScopedEnvironment elsewhere("CORVID_RESOURCES_DIR", empty.path.string());
        UIVandrelLarge::openUserGuide();
    }
    EXPECT_EQ(opened.size(), 1u) << "a missing guide opens nothing";

    click(*panel->onlineSupportButton());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://corvid.example/support/vandrel");
    setDesktopHandler(previous);
}

// ---- idle ----

TEST_F(VandrelPanelTest, AnIdlePanelPaintsNothing)
{
    make();
    moveTo({360, 520});
    // Three seconds let hover effects and opening transitions end; what is marked for repainting
    // after that is a control that does not come to rest.
    frame(3000);
    int dirtyFrames = 0;
    // 100 frames of 20 ms cover two seconds, long enough to catch something that repaints only now
    // and then, such as a tooltip's delay running out.
    for (int i = 0; i < 100; ++i) {
        frame(20);
        dirtyFrames += ui->dirtyRegion().isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(dirtyFrames, 0);
    EXPECT_FALSE(panel->isUpdatePending());
}

} // namespace vandrel_panel_test
} // namespace corvid::vandrel
