// The flagship's whole panel in its editor, off-screen at scales 1 and 2, in the looks a user
// meets: as it opens, bypassed, linked, with B live, halfway into a copy's flash, with the
// credits shown, with a tooltip shown and with the preset list open. Reviewed by eye once
// (CORVID_SNAPSHOT_DIR), then pinned.
#include "products/VandrelRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/Paths.h"
#include "products/vandrel/VandrelEditor.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/PresetPicker.h"
#include "products/vandrel/ui/ToolTipContainer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvid::vandrel {
namespace vandrel_panel_pixels_test {

// The parameter is the backing scale. Positions in the tests are in panel units and are multiplied
// by it on their way to the window.
class VandrelPanelPixels : public ::testing::TestWithParam<float>
{
protected:
    // Other tests of this executable ran without the bundle and cached empty pictures.
    VandrelPanelPixels()
    {
        releaseGraphicsCaches();
        clearResourceCache();
        // A stored settings file or a remembered tooltip fade-out from an earlier test would
        // change what the panel shows: the first can switch tooltips off, the second makes a
        // bubble appear without its delay.
        boost::filesystem::remove(getPaths().supportFolder + "Vandrel.conf");
        ToolTipContainer::resetLastHideTime();
        // Made after the caches are cleared: it finds the bundle's configuration as a host's does.
        rigHolder = std::make_unique<test::VandrelRig>();
        editor = std::make_shared<VandrelEditor>(rig().controller, 1);
        editor->getUndoHandler()->setContext(&rig().instance);
        ui = editor->ui;
        ui->setClock(clock.function());
        ui->setBackingScale(GetParam());
        panel = editor->getPanel();
        panel->populate();
        // The pointer is parked in the lower left corner and a second passes, so that no hover
        // state or opening transition gets into the first picture.
        ui->mouseMoveTo(1, 530 * GetParam());
        frame(1000);
    }
    // The undo handler points at the rig's instance, so that link is cut first and the rig goes
    // after everything that uses it. The resource root is looked up again once the bundle override
    // has ended, for the tests that follow.
    ~VandrelPanelPixels() override
    {
        editor->getUndoHandler()->setContext(nullptr);
        panel.reset();
        ui.reset();
        editor.reset();
        rigHolder.reset();
        resources.reset();
        initResourceRoot();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    void moveTo(float x, float y) { ui->mouseMoveTo(x * GetParam(), y * GetParam()); }
    // No time passes in here, so the caller's next frame() decides how far an animation has run
    // when the picture is taken.
    void click(const UIComponent& c)
    {
        const Rect r = c.boundsInWindow();
        moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ui->mouseDown(0);
        ui->mouseUp(0);
    }
    // Adds a frame of 20 ms of its own before rendering, which counts towards the age of any
    // running animation.
    uint64_t snapshot(const std::string& name)
    {
        frame();
        auto surface = corvid::test::renderAll(*ui);
        corvid::test::writeSnapshot(*surface, "vandrel-panel-" + name, GetParam());
        return corvid::test::pixelChecksum(*surface);
    }

    // Declared first, so the bundle is in force before the constructor's body loads any picture.
    // It is optional so that the destructor can end it before its last step.
    std::optional<corvid::test::BundleResources> resources{std::in_place};
    corvid::test::ManualClock clock;
    test::VandrelRig& rig() { return *rigHolder; }

    std::unique_ptr<test::VandrelRig> rigHolder;
    std::shared_ptr<VandrelEditor> editor;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIVandrelLarge> panel;
};

INSTANTIATE_TEST_SUITE_P(Scales, VandrelPanelPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(VandrelPanelPixels, InTheLooksAUserMeets)
{
    VandrelEditorModel& model = *rig().model;
    // Each look has a function that brings it about, one that puts the panel back, and two
    // checksums for the suite's two scales. All looks share one editor, so a change left in place
    // by the second function would show in the pictures after it.
    const test::PinnedLook looks[] = {
        {"default", [] {}, [] {}, 1704855586852299589ull, 2424044146851249970ull},
        {"bypassed", [&] { model.defaultsModel.enabled.setRawValue(0, ParameterSource::host); },
         [&] { model.defaultsModel.enabled.setRawValue(1, ParameterSource::host); }, 9682481248382904531ull, 2790000827901204316ull},
        {"linked",
         [&] {
             model.link.setRawValue(1, ParameterSource::host);
             model.midGlisk.setRawValue(0.6f, ParameterSource::host);
             model.highGlisk.setRawValue(0.25f, ParameterSource::host);
         },
         [&] {
             model.link.setRawValue(0, ParameterSource::host);
             model.midGlisk.setRawValue(0, ParameterSource::host);
             model.highGlisk.setRawValue(0, ParameterSource::host);
         },
         14348708189707045513ull, 1322887492950266741ull},
        {"b-live", [&] { model.configuration.setRawValue(1, ParameterSource::host); },
         [&] { model.configuration.setRawValue(0, ParameterSource::host); }, 18276232845997423191ull, 12102338488421619995ull},
        {"mid-flash",
         [&] {
             // These 63 ms and the 20 ms from snapshot() make 83 ms, close to 1/12 s, where the
             // flash has reached about 0.71 of its strength.
             click(*panel->copyButton());
             frame(63);
         },
         [&] {
             // Leaving the button ends its hover look, and 1500 ms outlast the flash, which takes
             // one second.
             moveTo(1, 530);
             frame(1500);
         },
         11525707003619565107ull, 426302634651860337ull},
        {"credits",
         [&] {
             click(*panel->logoButton());
             frame(500);
         },
         [&] {
             // A press away from the credits closes them; the two long frames give the closing
             // time to finish.
             moveTo(700, 520);
             ui->mouseDown(0);
             ui->mouseUp(0);
             frame(500);
             frame(500);
         },
         2200259804721046634ull, 5809155522851544414ull},
        {"tooltip",
         [&] {
             const Rect r = panel->trimKnob()->boundsInWindow();
             moveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
             // 60 frames of 20 ms are 1200 ms, enough for the 800 ms delay and the fade-in after
             // it. Small steps let both run as they would on screen.
             for (int i = 0; i < 60; ++i)
                 frame(20);
         },
         [&] {
             moveTo(1, 530);
             frame(500);
         },
         6741125437556908194ull, 7610629614316007638ull},
        {"preset-list",
         [&] {
             panel->presetPicker()->openList();
             frame(500);
         },
         [&] {
             // A press outside the open list closes it.
             moveTo(700, 520);
             ui->mouseDown(0);
             ui->mouseUp(0);
             frame(500);
         },
         3687112807374053231ull, 3431211556889120185ull},
    };
    test::checkPinnedLooks(looks, GetParam(), [&](const char* name) { return snapshot(name); }, [&] { frame(1000); });
}

} // namespace vandrel_panel_pixels_test
} // namespace corvid::vandrel
