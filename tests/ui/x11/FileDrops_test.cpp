// Files dragged from another X client over an editor's view with two drop targets, the
// XDND protocol spoken step by step: which target shows, what the source is told at
// each position, the drop and the end of the drag. GoogleTest comes before Xlib, whose
// macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "platform/x11/XdndDragSource.h"
#include "platform/ScratchFolder.h"
#include "presets/BankWriter.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/presets/Bank.h"
#include "engine/ui/presets/BankInstallDialog.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <X11/Xlib.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::HostWindow;
using test::place;
using test::pumpUntil;
using testsupport::XdndDragSource;

// The UI is split down the middle at x = 200: the wav target fills the left half and the bank
// target the right. A test speaks for the drag source, sending messages to `view`, and reads the
// answers while the window handles its events on the same thread. Both drop handlers write into
// `drops`, so the outcome of a drop is compared as plain text.
class FileDrops : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!X11Display::shared().display())
            GTEST_SKIP() << "no X server";
        host = std::make_unique<HostWindow>(50, 50, 400, 300);
        ui = std::make_shared<UI>();
        ui->root()->setFixedSize(400, 300);
        auto left = place(ui->root(), 0, 0, 200, 300);
        auto right = place(ui->root(), 200, 0, 200, 300);
        samples = std::make_shared<FileDropTarget>();
        samples->setExtensions({L"wav"});
        samples->setText(L"Drop to load the sample.");
        samples->setMargins(0);
        left->addChild(samples);
        banks = std::make_shared<BankDropTarget>();
        banks->setMargins(0);
        right->addChild(banks);
        auto token = token_;
        samples->onDrop.connect(token, [this](FileDragDropMetaModePayload& p) { record("samples", p); });
        banks->onDrop.connect(token, [this](FileDragDropMetaModePayload& p) { record("banks", p); });
        // The targets are in the tree and connected before the window opens, so no event can reach
        // a half-built UI.
        window = std::make_shared<UIWindowX11>();
        window->open(WindowKind::Embedded, 0, host->id, ui);
        X11Display::shared().sync();
        // The drag source addresses its messages by window id, so the handle is read only once the
        // window is open.
        view = ::Window(window->getNativeView());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped, and then no window was made.
        if (window)
            window->close();
    }

    void record(const std::string& who, FileDragDropMetaModePayload& payload)
    {
        // Gives one entry per drop, with the paths in payload order: two files on the bank target
        // become "banks: /tmp/Pads.BANK /tmp/Keys.bank". A space both separates paths and may
        // occur inside one, so the entry is for comparing whole, not for splitting.
        std::string line = who + ":";
        for (const auto& f : payload.files)
            line += " " + f.string();
        drops.push_back(line);
    }
    // The next status or finished message of the drag.
    XClientMessageEvent await(XdndDragSource& source, const char* type)
    {
        // Zeroed so that a message the source never fills in reads as a refusal. The lambda lends
        // the source the pump loop, without which the window would not get to answer. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        XClientMessageEvent message{};
        EXPECT_TRUE(source.await(type, message, [](auto done, auto timeout) { return pumpUntil(done, timeout); }))
            << type;
        return message;
    }
    bool offered(XdndDragSource& source, int x, int y)
    {
        // One position, one answer: XDND has the source wait for the status before it sends the
        // next position. Bit 0 of the status's second long says whether the target would take a
        // drop there.
        source.position(view, x, y);
        return (await(source, "XdndStatus").data.l[1] & 1) != 0;
    }

    test::BundleResources resources;
    // Declared ahead of the window embedded in it, so it is destroyed after that window.
    std::unique_ptr<HostWindow> host;
    std::shared_ptr<UI> ui;
    std::shared_ptr<FileDropTarget> samples;
    std::shared_ptr<BankDropTarget> banks;
    std::shared_ptr<UIWindowX11> window;
    ::Window view = 0;
    std::vector<std::string> drops;
    // Declared last, so the fixture lets go of it first, before the targets whose handlers were
    // connected with it.
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

TEST_F(FileDrops, ASampleDroppedOnItsTargetIsTakenAndReported)
{
    // The escape has to arrive decoded: `kick%20one.wav` is expected below as "kick one.wav". Each
    // entry of a uri-list ends in CR LF.
    XdndDragSource source("file:///tmp/kick%20one.wav\r\n");
    source.enter(view, source.atom("text/uri-list"));
    EXPECT_TRUE(offered(source, 60, 100)) << "a copy over the accepting target";
    EXPECT_EQ(samples->visibility(), UIComponent::Visible);
    EXPECT_EQ(banks->visibility(), UIComponent::Gone);
    EXPECT_TRUE(samples->isHovered());
    EXPECT_EQ(samples->getStyle<styles::TextColor>(), samples->getStyle<styles::ActiveColor>());
    // x = 300 lies in the bank half, which does not take a wav, so the answer turns to no and the
    // hover ends although the drag goes on.
    EXPECT_FALSE(offered(source, 300, 100)) << "nothing takes it over the other half";
    EXPECT_FALSE(samples->isHovered());
    // Back over the sample target before the drop: XdndDrop carries a time but no coordinates, so
    // the last position sent decides who gets the files.
    EXPECT_TRUE(offered(source, 120, 250));

    source.send(view, "XdndDrop", 0, CurrentTime, 0, 0);
    XClientMessageEvent finished = await(source, "XdndFinished");
    EXPECT_EQ(finished.data.l[1] & 1, 1) << "the source hears the drop was taken";
    EXPECT_EQ(Atom(finished.data.l[2]), source.atom("XdndActionCopy"));
    EXPECT_EQ(drops, (std::vector<std::string>{"samples: /tmp/kick one.wav"}));
    EXPECT_EQ(samples->visibility(), UIComponent::Gone) << "the drag is over";
    EXPECT_EQ(ui->metaMode(), nullptr);
}

TEST_F(FileDrops, SeveralBanksShowOnlyTheBankTarget)
{
    // The upper-case extension has to match as well, and the record must keep the file's own
    // spelling and the order of the list.
    XdndDragSource source("file:///tmp/Pads.BANK\r\nfile:///tmp/Keys.bank\r\n");
    source.enter(view, source.atom("text/uri-list"));
    // The pointer is over the sample half here, yet that target stays hidden: what shows depends
    // on the files, not on where the pointer is.
    EXPECT_FALSE(offered(source, 60, 100));
    EXPECT_EQ(samples->visibility(), UIComponent::Gone);
    EXPECT_EQ(banks->visibility(), UIComponent::Visible);
    EXPECT_TRUE(offered(source, 300, 100));
    source.send(view, "XdndDrop", 0, CurrentTime, 0, 0);
    XClientMessageEvent finished = await(source, "XdndFinished");
    EXPECT_EQ(finished.data.l[1] & 1, 1);
    EXPECT_EQ(drops, (std::vector<std::string>{"banks: /tmp/Pads.BANK /tmp/Keys.bank"}));
}

TEST_F(FileDrops, AFileNoTargetTakesIsRefusedAndShowsNothing)
{
    XdndDragSource source("file:///tmp/notes.txt\r\n");
    source.enter(view, source.atom("text/uri-list"));
    EXPECT_FALSE(offered(source, 60, 100));
    // A refused drag still gets a status for each further position; without one this call would
    // fail on its wait.
    EXPECT_FALSE(offered(source, 300, 100));
    EXPECT_EQ(samples->visibility(), UIComponent::Gone);
    EXPECT_EQ(banks->visibility(), UIComponent::Gone);
    EXPECT_EQ(ui->metaMode(), nullptr) << "the window ends the mode at once";
}

TEST_F(FileDrops, ADragThatLeavesTheWindowPutsTheTargetsAway)
{
    XdndDragSource source("file:///tmp/snare.wav\r\n");
    source.enter(view, source.atom("text/uri-list"));
    EXPECT_TRUE(offered(source, 60, 100));
    source.send(view, "XdndLeave", 0, 0, 0, 0);
    // XdndLeave has no reply to wait for, so the end of the drag is seen in the UI itself. The
    // checks after it mean something only once the mode is gone.
    ASSERT_TRUE(pumpUntil([&] { return ui->metaMode() == nullptr; }));
    EXPECT_EQ(samples->visibility(), UIComponent::Gone);
    EXPECT_NE(samples->getStyle<styles::TextColor>(), samples->getStyle<styles::ActiveColor>());
    EXPECT_TRUE(drops.empty());
}

TEST_F(FileDrops, TwoDroppedBanksAreConfirmedAndInstalled)
{
    test::ScratchFolder folder;
    std::string uris;
    for (const char* id : {"pads", "keys"}) {
        const std::string path = folder / (std::string(id) + ".bank");
        test::BankWriter().file("index.json", std::string(R"({"id":")") + id + R"("})").write(path);
        uris += "file://" + path + "\r\n";
    }
    const std::string installed = getInstalledBanksFolder();
    // Emptied first because the last check counts the banks in this folder and wants exactly the
    // two dropped here.
    boost::filesystem::remove_all(installed);
    initTaskQueues();

    XdndDragSource source(uris);
    source.enter(view, source.atom("text/uri-list"));
    EXPECT_TRUE(offered(source, 300, 100));
    EXPECT_EQ(banks->visibility(), UIComponent::Visible);
    source.send(view, "XdndDrop", 0, CurrentTime, 0, 0);
    await(source, "XdndFinished");

    std::shared_ptr<PopupHost> popup;
    // The dialog is reached through the popup host that the drop adds under the root. The local
    // `host` hides the fixture's host window inside this loop.
    for (const auto& child : ui->root()->children())
        if (auto host = std::dynamic_pointer_cast<PopupHost>(child))
            popup = host;
    ASSERT_TRUE(popup) << "the drop opens the dialog";
    ASSERT_TRUE(popup->window() && popup->popupUI());
    auto dialog = std::dynamic_pointer_cast<BankInstallDialog>(popup->content());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->entries().size(), 2u);

    // The key is handed straight to the popup's UI, which has to have the dialog focused for
    // Return to reach it.
    ASSERT_TRUE(pumpUntil([&] { return popup->popupUI()->focused() == dialog; }));
    popup->popupUI()->keyDown(KeyCodes::Return);
    // Both conditions are needed: the two banks can be found on disk while the dialog is still
    // finishing, and the popup is closed right after this.
    EXPECT_TRUE(pumpUntil([&] { return scanBanks(installed).size() == 2 && !dialog->isInstalling(); }));
    popup->close();
    deinitTaskQueues();
}

} // namespace
} // namespace corvid
