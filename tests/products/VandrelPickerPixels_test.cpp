// The flagship's preset picker in its place on the panel, off-screen at scales 1 and 2, over
// small factory and user trees with fixed contents: the bar on Default, on an edited user
// preset and on a factory preset, the list open, and each dialog (save as, the overwrite
// question, the delete question, an error). Reviewed by eye once (CORVID_SNAPSHOT_DIR), then
// pinned.
#include "presets/PresetTestSupport.h"
#include "products/VandrelRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "engine/platform/Paths.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/EditBox.h"
#include "products/vandrel/VandrelEditor.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/PresetPicker.h"
#include "products/vandrel/ui/ToolTipContainer.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace corvid::vandrel {
namespace vandrel_picker_pixels_test {

namespace fs = boost::filesystem;

// Pins the picture of the picker inside a complete editor, one checksum comparison per look and
// scale. The constructor writes the preset trees, builds the editor on a rig and waits for the
// first listing; the destructor takes it apart in an order that matters. Time is a manual clock
// that moves only through `frame`, and the mouse moves only through `moveTo`, so a picture does
// not depend on the machine's speed. Each look opens something, is rendered by `snapshot`, and is
// then closed again, because all looks share one editor.
class VandrelPickerPixels : public ::testing::TestWithParam<float>
{
protected:
    VandrelPickerPixels()
    {
        // Other tests of this executable ran without the bundle and cached empty pictures.
        releaseGraphicsCaches();
        clearResourceCache();
        resources.emplace();
        initTaskQueues();
        startPresetBrowser();
        // A conf file left by an earlier run could change what the editor shows, and with it the
        // checksums.
        boost::filesystem::remove(getPaths().supportFolder + "Vandrel.conf");
        // This is static state, so it would otherwise carry over from a test that ran before.
        ToolTipContainer::resetLastHideTime();
        folders = getPresetFolders(getPaths(), L"VnDl", L"Vandrel", PresetFolderScheme::flagship);
        // Both trees are emptied first, so the listing holds exactly the six files written below.
        fs::remove_all(folders.factory);
        fs::remove_all(folders.user);
        rigHolder = std::make_unique<test::VandrelRig>();
        // One saved state serves as the content of every file; the pictures differ by names and
        // folders only.
        std::ostringstream bytes;
        rig().controller->savePreset(bytes);
        for (const char* file : {"Bass/Deep Sub.epf", "Bass/Round.epf", "Keys/Soft Bell.epf"})
            corvid::test::writeBytes(folders.factory + "/" + file, bytes.str());
        for (const char* file : {"Mine.epf", "Drums/Kick.epf",
                                 "Warm pad with a name far too long for a row.epf"})
            corvid::test::writeBytes(folders.user + "/" + file, bytes.str());

        editor = std::make_shared<VandrelEditor>(rig().controller, 1);
        editor->getUndoHandler()->setContext(&rig().instance);
        ui = editor->ui;
        // The clock has to be in place before the first frame, since nothing else here moves time
        // forward.
        ui->setClock(clock.function());
        ui->setBackingScale(GetParam());
        panel = editor->getPanel();
        panel->populate();
        picker = panel->presetPicker();
        // Listings arrive through the main loop, so the loop has to run before `entryAt` can
        // return the files.
        loop().runUntil([&] { return !picker->isListing(); }, std::chrono::seconds(20));
        moveTo(1, 530);
        frame(1000);
    }
    ~VandrelPickerPixels() override
    {
        // The handler was given a plain pointer to the rig's instance, so it is cleared while both
        // still exist. After that the UI goes before the rig, and the browser stops before its
        // folders are removed.
        editor->getUndoHandler()->setContext(nullptr);
        picker.reset();
        panel.reset();
        ui.reset();
        editor.reset();
        rigHolder.reset();
        stopPresetBrowser();
        fs::remove_all(folders.factory);
        fs::remove_all(folders.user);
        deinitTaskQueues();
        resources.reset();
        initResourceRoot();
    }
    // The cast is to a reference, so a main loop of another type throws `std::bad_cast`.
    static PollMainLoop& loop() { return dynamic_cast<PollMainLoop&>(*MainLoop::current()); }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // Takes unscaled panel units: (700, 520) becomes (1400, 1040) at scale 2, so one set of
    // coordinates serves both scales.
    void moveTo(float x, float y) { ui->mouseMoveTo(x * GetParam(), y * GetParam()); }
    // Closes one popup layer per call, then parks the pointer at its usual place so that no hover
    // state gets into the next picture.
    void pressOutside()
    {
        moveTo(700, 520);
        ui->mouseDown(0);
        ui->mouseUp(0);
        moveTo(1, 530);
        frame(500);
    }
    uint64_t snapshot(const std::string& name)
    {
        frame();
        auto surface = corvid::test::renderAll(*ui);
        corvid::test::writeSnapshot(*surface, "vandrel-picker-" + name, GetParam());
        return corvid::test::pixelChecksum(*surface);
    }
    // Changes only what the controller records as current; no file is read, so the sound state
    // stays that of the fresh rig.
    void setCurrent(const PresetFile& file, bool edited)
    {
        rig().controller->setCurrentPresetFile(file);
        rig().controller->setPresetEdited(edited);
    }
    test::VandrelRig& rig() { return *rigHolder; }

    // Optional, so that the bundle can be set up after the caches are cleared and dropped at a
    // chosen point of the destructor instead of by member order.
    std::optional<corvid::test::BundleResources> resources;
    corvid::test::ManualClock clock;
    PresetFolders folders;
    std::unique_ptr<test::VandrelRig> rigHolder;
    std::shared_ptr<VandrelEditor> editor;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIVandrelLarge> panel;
    std::shared_ptr<PresetPicker> picker;
};

INSTANTIATE_TEST_SUITE_P(Scales, VandrelPickerPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(VandrelPickerPixels, BarListAndDialogs)
{
    const PresetFile mine{{L"user", L"Mine.epf"}, L"Mine"};
    // Entry 0 is Default, so the first real file is entry 1. The delete look passes this entry on,
    // hence the check of its location.
    const WujFileNode mineEntry = picker->entryAt(1);
    ASSERT_EQ(mineEntry.location, mine.location) << "the user root's preset comes first";
    // Each look holds a name, an action that opens it, an action that restores the closed picker
    // on Default, and its checksums. An incomplete closing action would change the looks after it.
    const test::PinnedLook looks[] = {
        {"bar-default", [] {}, [] {}, 1704855586852299589ull, 2424044146851249970ull},
        {"bar-user-edited", [&] { setCurrent(mine, true); }, [&] { setCurrent({}, false); }, 15319040370328177472ull, 10731732104324327358ull},
        {"bar-factory", [&] { setCurrent({{L"factory", L"Bass", L"Deep Sub.epf"}, L"Deep Sub"}, false); },
         [&] { setCurrent({}, false); }, 5709725381833408523ull, 15028638149926109022ull},
        {"list",
         [&] {
             setCurrent(mine, false);
             picker->openList();
             frame(500);
         },
         [&] {
             pressOutside();
             setCurrent({}, false);
         },
         12017933869422663262ull, 4447221047036302792ull},
        {"save-as",
         [&] {
             picker->onSaveAsClicked();
             frame(500);
         },
         [&] { pressOutside(); }, 17467248830357012476ull, 12378309177629596476ull},
        {"overwrite",
         [&] {
             picker->onSaveAsClicked();
             // Mine.epf exists in the user root, so confirming raises the question instead of
             // writing the file.
             picker->getNameEditBox()->setText(L"Mine");
             picker->onSaveAsConfirmed();
             frame(500);
         },
         [&] {
             // Two layers are open: the first press closes the question, the second the save-as
             // dialog below it.
             pressOutside();
             pressOutside();
         },
         11993730552474231548ull, 17927770793950213733ull},
        {"delete",
         [&] {
             picker->openList();
             frame(500);
             // The trash button of the first user row, as a click on it shows the question.
             auto trash = corvid::test::findComponent<CorvidButton>(picker->getListColumn(),
                                                                    [](const CorvidButton&) { return true; });
             // On failure this returns from the lambda only, not from the test.
             ASSERT_TRUE(trash);
             picker->onRemoveClicked(trash, mineEntry);
             frame(500);
         },
         [&] {
             pressOutside();
             pressOutside();
         },
         9067106285688831788ull, 4261628454656821975ull},
        {"error",
         [&] {
             picker->onSaveAsClicked();
             // The name is refused, which puts the error dialog on top of the save-as dialog;
             // closing therefore takes two presses.
             picker->getNameEditBox()->setText(L"../x");
             picker->onSaveAsConfirmed();
             frame(500);
         },
         [&] {
             pressOutside();
             pressOutside();
         },
         1834425588078984703ull, 2788178645286361236ull},
    };
    test::checkPinnedLooks(looks, GetParam(), [&](const char* name) { return snapshot(name); }, [&] { frame(1000); });
}

} // namespace vandrel_picker_pixels_test
} // namespace corvid::vandrel
