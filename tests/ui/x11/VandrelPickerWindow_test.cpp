// The flagship's preset picker in a real editor view on an X server, over a scratch factory and
// user tree, driven by the pointer through XTest: a click on the name opens the list under it,
// a click on a row loads that preset into the instance, and a user row shows its trash button
// while the pointer is over it, which asks before deleting.
// GoogleTest and the picker's headers come before Xlib, whose macros clash with them.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "presets/PresetTestSupport.h"
#include "products/VandrelRig.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/Paths.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/widgets/Label.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/PresetPicker.h"

#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <boost/filesystem.hpp>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace corvid::vandrel {
namespace vandrel_picker_window_test {

// Each case makes and removes the flagship's preset folders: window tests of other processes
// run at the same time, so this process keeps a support folder of its own.
const auto* const pickerWindowScratch = ::testing::AddGlobalTestEnvironment(new corvid::test::ScratchSupportFolder);

namespace fs = boost::filesystem;
using corvid::test::pumpUntil;

class VandrelPickerWindow : public corvid::test::QueueFixture
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        QueueFixture::SetUp();
        startPresetBrowser();
        loadColorTheme();
        // Other tests of this executable may have cached pictures from elsewhere.
        releaseGraphicsCaches();
        clearResourceCache();
        resources.emplace();
        folders = getPresetFolders(getPaths(), L"VnDl", L"Vandrel", PresetFolderScheme::flagship);
        fs::remove_all(folders.factory);
        fs::remove_all(folders.user);
        rig = std::make_unique<test::VandrelRig>();
        // "Bite" with Mid Glisk at 0.7; the instance back at its defaults after.
        rig->model->midGlisk.setRawValue(0.7f, ParameterSource::user);
        std::ostringstream bite;
        rig->controller->savePreset(bite);
        rig->model->midGlisk.setRawValue(0.0f, ParameterSource::user);
        corvid::test::writeBytes(folders.factory + "/Guitars/Bite.epf", bite.str());
        corvid::test::writeBytes(folders.user + "/Mine.epf", bite.str());

        host = std::make_unique<corvid::test::HostWindow>(100, 80, 720, 540);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(720, 540);
        picker = std::make_shared<PresetPicker>(rig->controller);
        picker->setMarginsLeftTop(60, 6);
        ui->root()->addChild(picker);
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        ui->validate();
        ASSERT_TRUE(pumpUntil([&] { return !picker->isListing(); }, std::chrono::seconds(20)));
    }
    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
        picker.reset();
        ui.reset();
        rig.reset();
        host.reset();
        if (X11Display::shared().display()) {
            XTestFakeMotionEvent(X11Display::shared().display(), -1, 1200, 1000, CurrentTime);
            X11Display::shared().flush();
            stopPresetBrowser();
            fs::remove_all(folders.factory);
            fs::remove_all(folders.user);
            QueueFixture::TearDown();
        }
        resources.reset();
        releaseGraphicsCaches();
        clearResourceCache();
        initResourceRoot();
    }

    void moveOver(const UIComponent& over)
    {
        const Rect r = over.boundsInWindow();
        const Point at = window->uiToScreen(r.centerX(), r.centerY());
        XTestFakeMotionEvent(X11Display::shared().display(), -1, int(at.x), int(at.y), CurrentTime);
        X11Display::shared().flush();
    }
    void click(const UIComponent& over)
    {
        moveOver(over);
        ::Display* d = X11Display::shared().display();
        XTestFakeButtonEvent(d, Button1, True, CurrentTime);
        XTestFakeButtonEvent(d, Button1, False, CurrentTime);
        X11Display::shared().flush();
    }
    // The list's label showing `text`.
    std::shared_ptr<Label> listed(const std::wstring& text) const
    {
        auto column = picker->getListColumn();
        if (!column)
            return nullptr;
        return corvid::test::findComponent<Label>(column, [&](const Label& l) { return l.text() == text; });
    }

    std::optional<corvid::test::BundleResources> resources;
    PresetFolders folders;
    std::unique_ptr<test::VandrelRig> rig;
    std::unique_ptr<corvid::test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<PresetPicker> picker;
    std::shared_ptr<UIWindowX11> window;
};

TEST_F(VandrelPickerWindow, AClickOnTheNameOpensTheListAndAClickOnARowLoadsIt)
{
    click(*picker->getNameLabel());
    ASSERT_TRUE(pumpUntil([&] { return listed(L"Bite") != nullptr; }));
    // Under the name field, from its left edge.
    const Rect name = picker->getNameLabel()->boundsInWindow();
    const Rect list = picker->getListPopup()->boundsInWindow();
    EXPECT_GT(list.top, name.top);
    EXPECT_LE(list.left, name.left);

    click(*listed(L"Bite"));
    ASSERT_TRUE(pumpUntil([&] { return rig->controller->getCurrentPresetFile().name == L"Bite"; }));
    EXPECT_EQ(rig->controller->getCurrentPresetFile().location, (Location{L"factory", L"Guitars", L"Bite.epf"}));
    EXPECT_FLOAT_EQ(rig->model->midGlisk.value, 0.7f);
    EXPECT_TRUE(pumpUntil([&] { return picker->getListPopup() == nullptr; })) << "the list closes";
    EXPECT_EQ(picker->getNameLabel()->text(), L"Bite");
}

TEST_F(VandrelPickerWindow, AUserRowShowsItsTrashButtonUnderThePointer)
{
    click(*picker->getNameLabel());
    ASSERT_TRUE(pumpUntil([&] { return listed(L"Mine") != nullptr; }));
    auto trash = corvid::test::findComponent<CorvidButton>(picker->getListColumn(), [](const CorvidButton&) { return true; });
    ASSERT_NE(trash, nullptr) << "the one user row has one";
    auto fade = std::dynamic_pointer_cast<HoverFadeContainer>(trash->parent());
    ASSERT_NE(fade, nullptr);
    moveOver(*listed(L"Bite"));
    ASSERT_TRUE(pumpUntil([&] { return fade->currentOpacity() == 0.0f; })) << "hidden off its row";

    moveOver(*listed(L"Mine"));
    ASSERT_TRUE(pumpUntil([&] { return fade->currentOpacity() == 1.0f; })) << "shown over its row";
    click(*trash);
    ASSERT_TRUE(pumpUntil([&] { return picker->getRemovePopup() != nullptr; })) << "the delete question";
    EXPECT_TRUE(fs::exists(folders.user + "/Mine.epf")) << "nothing deleted before the answer";
}

} // namespace vandrel_picker_window_test
} // namespace corvid::vandrel
