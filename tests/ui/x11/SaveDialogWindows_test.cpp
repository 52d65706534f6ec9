// The save dialog on a real X server: it and its overwrite question open in titled
// windows of their own that cannot be resized, and "Ok" in the question writes the file.
// GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

// Before Xlib, whose None clashes with the browser's location types.
#include "engine/presets/BrowserModel.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/SaveDialog.h"
#include "presets/PresetTestSupport.h"

#include "platform/x11/WindowTestUI.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/WindowTitle.h"

#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/Window.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

namespace corvid {
namespace {

using test::pumpUntil;
using test::windowTitle;

// The window manager is told the smallest and largest sizes are the same.
bool fixedSize(const std::shared_ptr<UIWindow>& window)
{
    auto* own = std::static_pointer_cast<UIWindowX11>(window)->ownWindow();
    XSizeHints hints{};
    long supplied = 0;
    // XGetWMNormalHints returns zero when the window has no such hints, so a window that sets no
    // limits counts as resizable.
    if (!own || !XGetWMNormalHints(X11Display::shared().display(), own->id(), &hints, &supplied))
        return false;
    // The flags have to be checked as well: hints starts zeroed, and without them an unset minimum
    // and maximum would pass as 0 == 0.
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width
           && hints.min_height == hints.max_height;
}

std::shared_ptr<PopupHost> popupIn(const std::shared_ptr<UIComponent>& root)
{
    // Only a host whose window is open matches, so one that has already closed is passed over. The
    // result is null if there is none.
    return test::findComponent<PopupHost>(root, [](const PopupHost& p) { return p.window() != nullptr; });
}

// SetUp opens an empty editor for the dialog to belong to, and a browser model that works on a
// scratch folder. The test shows the dialog itself and keeps its host in saveHost, so that
// TearDown can close it even when an assertion ends the test early.
class SaveDialogWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        loadColorTheme();
        // The queues start before the model is made, and TearDown stops them only after letting
        // the model go.
        initTaskQueues();
        presets = std::make_shared<BrowserModel>(test::scratchOperations<test::GainOperations>(folder));
        host = std::make_unique<test::HostWindow>(100, 80, 400, 300);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(400, 300);
        editorWindow = std::make_shared<UIWindowX11>();
        editorWindow->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        ui->validate();
    }
    void TearDown() override
    {
        // Popup first, then the editor it belongs to.
        if (saveHost)
            saveHost->close();
        if (editorWindow)
            editorWindow->close();
        // A closed host can still hold its content, here the dialog that was given presets, so
        // both references are dropped before the task queues end.
        saveHost.reset();
        presets.reset();
        // The same condition as in SetUp: after a skip the queues were never started, yet TearDown
        // still runs.
        if (X11Display::shared().display())
            deinitTaskQueues();
    }

    test::BundleResources resources;
    test::ScratchFolder folder;
    std::shared_ptr<BrowserModel> presets;
    std::unique_ptr<test::HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIWindowX11> editorWindow;
    std::shared_ptr<PopupHost> saveHost;
};

TEST_F(SaveDialogWindows, TheDialogAndItsQuestionAreFixedSizeTitledWindows)
{
    // This file has to match the defaults below, folder "user" and name "Kick", for confirm() to
    // find something to overwrite.
    test::writeBytes(folder / "user/Kick.wtgn", "old");
    SaveDialog::Defaults defaults{L"Kick", L"Ann", {}};
    defaults.folder.location = {L"user"};
    auto dialog = std::make_shared<SaveDialog>(defaults, presets, std::vector<FileType>{});
    // The handler does the writing. The stream closes when the handler returns, so "new" is on
    // disk by then; if no stream opens, the file keeps "old" and the last check fails.
    dialog->onSave.connect([&](SaveDialog::SaveRequest& request) {
        auto stream = presets->openOutputStream(request.file.location);
        if (stream)
            *stream << "new";
    });
    // As the preset bar shows it.
    saveHost = showPopupWindow(ui, dialog, PopupHost::TitledWindow, 0, 0, 0, 0);
    ASSERT_NE(saveHost, nullptr);
    ASSERT_NE(saveHost->window(), nullptr);
    saveHost->window()->setTitle(L"Save");
    // Confirming waits until the browser has finished listing the folder.
    ASSERT_TRUE(pumpUntil([&] { return dialog->browser()->isInitialised() && !dialog->browser()->isListing(); }));
    EXPECT_EQ(windowTitle(saveHost->window()), "Save");
    EXPECT_TRUE(fixedSize(saveHost->window()));

    dialog->confirm();
    // dialog->ui() is the UI of the dialog's own window, so the question is looked for there and
    // not in the editor.
    auto question = popupIn(dialog->ui()->root());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(windowTitle(question->window()), "Confirm");
    EXPECT_TRUE(fixedSize(question->window()));
    // Asking alone must not touch the file.
    EXPECT_EQ(test::readFile(folder / "user/Kick.wtgn"), "old");

    // Return in the question, which took its window's keyboard focus.
    question->popupUI()->keyDown(KeyCodes::Return);
    question->popupUI()->keyUp(KeyCodes::Return);
    // The save dialog's window closing, not just the question's, marks the end of the save, so the
    // file is read only after that.
    ASSERT_TRUE(pumpUntil([&] { return saveHost->window() == nullptr; }));
    EXPECT_EQ(test::readFile(folder / "user/Kick.wtgn"), "new");
}

} // namespace
} // namespace corvid
