// Dropped banks: the scan into entries, their icons under the caps, the confirm dialog
// and what its keys and buttons do to the banks folder.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Image.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/Bank.h"
#include "engine/ui/presets/BankInstallDialog.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ProgressSpinner.h"

#include "platform/ScratchFolder.h"
#include "presets/BankWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <functional>
#include <fstream>
#include <thread>

namespace corvid {
namespace {

namespace fs = boost::filesystem;

// Follows bank files from the drop to the banks folder: which paths the target accepts, what the
// scan reads from each archive, and what the dialog does with the result. The fixtures write real
// archives into a scratch folder, with optional index and icon, and pass their paths to the scan.
// BankDialogs then shows a dialog over the scanned entries, sends keys and clicks through the UI
// and looks at the disk to see whether a copy was made. The helpers here make icon bytes, search
// the component tree and wait for log messages.
std::string pngOf(int32_t width, int32_t height, bool noise = false)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF336699u);
    uint32_t seed = 12345;
    // Noise hardly compresses: 600 x 600 pixels with three random colour bytes each are 1,080,000
    // bytes, just above the 1,048,576 of 1 MiB. The fixed seed gives the same image on every run,
    // and the alpha stays opaque.
    if (noise)
        for (auto& p : pixels)
            p = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
    const auto image = Image::makeFromPixels(width, height, std::move(pixels));
    const auto bytes = image->encodePng();
    return std::string(bytes.begin(), bytes.end());
}

// Collects the component itself and its descendants that are a T or derived from it. A parent
// comes before its children and siblings keep their order, which lets tests compare the result
// with the rows from top to bottom.
template <typename T>
std::vector<std::shared_ptr<T>> findAll(const std::shared_ptr<UIComponent>& c)
{
    std::vector<std::shared_ptr<T>> found;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::shared_ptr<UIComponent>&)> walk = [&](const std::shared_ptr<UIComponent>& n) {
        if (auto t = std::dynamic_pointer_cast<T>(n))
            found.push_back(t);
        for (const auto& child : n->children())
            walk(child);
    };
    walk(c);
    return found;
}

// Polls until the expected number of warnings has arrived or five seconds have passed. On a
// timeout it returns what there is, so callers must check the count before they index.
std::vector<std::wstring> waitForWarnings(test::LogCapture& capture, size_t expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(expected ? 5000 : 200);
    while (capture.taken().size() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With nothing expected the loop above ends at once, so this pause is what gives an unwanted
    // warning time to appear.
    if (!expected)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return capture.taken();
}

class BankDrops : public test::UIFixture<>
{
protected:
    BankDrops() : UIFixture(600, 400) {}

    // A null index or icon leaves that entry out of the archive, which is how tests get banks
    // without a description or picture.
    std::string bank(const std::string& fileName, const char* index, const std::string* icon = nullptr)
    {
        test::BankWriter writer;
        if (index)
            writer.file("index.json", index);
        if (icon)
            writer.file("icon.png", *icon);
        const std::string path = folder / fileName;
        writer.write(path);
        return path;
    }
    std::string file(const std::string& fileName, const std::string& bytes)
    {
        const std::string path = folder / fileName;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is handed on.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<BankInstallEntry> scan(const std::vector<std::string>& paths)
    {
        return scanDroppedBanks(std::vector<fs::path>(paths.begin(), paths.end()));
    }

    test::BundleResources resources;
    test::ScratchFolder folder;
};

TEST_F(BankDrops, TheTargetTakesBankFilesInAnyCaseButNoFolder)
{
    BankDropTarget target;
    // A folder with the right extension shows that the target looks at the disk and not just at
    // the name.
    fs::create_directories(folder / "Full.bank");
    EXPECT_TRUE(target.accepts(bank("Sounds.BANK", nullptr)));
    EXPECT_TRUE(target.accepts(bank("sounds.bank", nullptr)));
    EXPECT_FALSE(target.accepts(folder / "Full.bank"));
    EXPECT_FALSE(target.accepts(file("notes.txt", "x")));
    EXPECT_TRUE(target.allowMultiple());
}

TEST_F(BankDrops, UnreadableFilesAreLoggedOnceEachAndSkipped)
{
    test::LogCapture capture;
    const std::string good = bank("Good.bank", R"({"id":"good","name":"Good","author":"Ann"})");
    const std::string text = file("notes \"&\" more.txt", "not a bank");
    const std::string gone = folder / "gone.bank";
    const auto entries = scan({text, good, gone});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, good);
    const auto warnings = waitForWarnings(capture, 2);
    ASSERT_EQ(warnings.size(), 2u);
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(warnings[0].rfind(L"Unable to scan dropped bank " + quoteBankPath(text) + L": ", 0), 0u)
        << toUtf8(warnings[0]);
    // Inside the quoted path each quote and ampersand is preceded by an ampersand, so "&" turns
    // into &"&&&" and the bare quote after .txt closes the path.
    EXPECT_NE(warnings[0].find(L"/notes &\"&&&\" more.txt\": "), std::wstring::npos);
    EXPECT_NE(warnings[0].find(L"Invalid archive format"), std::wstring::npos);
    EXPECT_EQ(warnings[1].rfind(L"Unable to scan dropped bank " + quoteBankPath(gone) + L": ", 0), 0u);

    // Nothing readable: no entries and no window.
    EXPECT_TRUE(scan({text, gone}).empty());
    // With no readable bank the result is null instead of an empty dialog.
    EXPECT_EQ(openBankInstallDialog(ui, {fs::path(text)}), nullptr);
}

TEST_F(BankDrops, EntriesDescribeTheArchiveAndSortByNameThenInstallName)
{
    // Without an index the name comes from the file name less its extension, the author stays
    // empty and the install name is the file's own.
    const std::string plain = bank("My Sounds.bank", nullptr);
    const std::string b = bank("b.bank", R"({"id":"zeta","name":"Pads","author":"Bo"})");
    const std::string a = bank("a.bank", R"({"id":"alpha","name":"Pads"})");
    const std::string c = bank("c.bank", R"({"id":"c","name":"Bass"})");
    const auto entries = scan({plain, b, a, c});
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, L"Bass");
    EXPECT_EQ(entries[1].name, L"My Sounds");
    EXPECT_EQ(entries[1].author, L"");
    EXPECT_EQ(entries[1].fileName, L"My Sounds.bank");
    EXPECT_EQ(entries[1].size, fs::file_size(plain));
    // Both banks are called Pads, so the install name decides: alpha.bank before zeta.bank. It is
    // built from the id, while path still points to the dropped b.bank.
    EXPECT_EQ(entries[2].fileName, L"alpha.bank");
    EXPECT_EQ(entries[3].fileName, L"zeta.bank");
    EXPECT_EQ(entries[3].author, L"Bo");
    EXPECT_EQ(entries[3].path, b);
}

TEST_F(BankDrops, IconsWithinTheCapsAreDrawnToFitOthersFallBack)
{
    struct Case
    {
        const char* what;
        std::optional<std::string> icon;
        bool decoded;
    };
    // The two long icons exceed the limit by one pixel on one side and are tiny in bytes, so only
    // the dimension cap can refuse them.
    const Case cases[] = {
        {"a 256 x 128 icon", pngOf(256, 128), true},
        {"no icon", std::nullopt, false},
        {"bytes that are no image", std::string("not a png"), false},
        {"wider than 1024", pngOf(1025, 1), false},
        {"taller than 1024", pngOf(1, 1025), false},
        {"an entry over 1 MiB", pngOf(600, 600, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes sure the noise really took the icon over the byte cap; otherwise the case would
        // prove nothing.
        if (c.icon && std::string(c.what) == "an entry over 1 MiB")
            ASSERT_GT(c.icon->size(), size_t(1) << 20);
        const auto entries = scan({bank("icon.bank", nullptr, c.icon ? &*c.icon : nullptr)});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].icon != nullptr, c.decoded);

        auto icon = std::make_shared<BankIcon>(entries[0].icon);
        ui->root()->addChild(icon);
        frame();
        EXPECT_EQ(icon->size(), (SizeF{32, 32}));
        if (c.decoded) {
            // Scaling 256 x 128 by 1/8 gives 32 x 16. Centred in the 32 unit square, that leaves 8
            // units above and below.
            EXPECT_EQ(icon->imageRect(), (Rect{0, 8, 32, 24}));
            EXPECT_EQ(icon->fallback(), nullptr);
        } else {
            ASSERT_NE(icon->fallback(), nullptr);
            EXPECT_EQ(icon->fallback()->color(), themePalette().active);
            EXPECT_TRUE(icon->fallback()->isAntialias());
        }
        icon->removeFromParent();
    }
}

TEST_F(BankDrops, SizeTexts)
{
    // Three significant digits, in steps of 1024: 1023 bytes print as 1020, and 1536 is 1.50 KB.
    // The PB case is just under 1024 PB and must stay 1020, while everything from 2^60 bytes
    // upwards reads Big. A narrow no-break space separates number and unit.
    const std::pair<uint64_t, std::wstring> cases[] = {
        {100, L"100\u202FB"},
        {1023, L"1020\u202FB"},
        {1024, L"1.00\u202FKB"},
        {1536, L"1.50\u202FKB"},
        {1048576, L"1.00\u202FMB"},
        {(uint64_t(1) << 60) - (uint64_t(1) << 40), L"1020\u202FPB"},
        {uint64_t(1) << 60, L"Big"},
        {~uint64_t(0), L"Big"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(bankSizeText(size), text) << size;
}

class BankDialogs : public BankDrops
{
protected:
    std::shared_ptr<BankInstallDialog> show(std::vector<std::string> paths)
    {
        auto dialog = std::make_shared<BankInstallDialog>(scan(paths));
        ui->root()->addChild(dialog);
        frame();
        return dialog;
    }
    std::vector<std::wstring> labelTexts(const std::shared_ptr<UIComponent>& root)
    {
        std::vector<std::wstring> texts;
        for (const auto& label : findAll<Label>(root))
            texts.push_back(label->text());
        return texts;
    }
    std::string banksFolder() const { return getInstalledBanksFolder(); }
};

TEST_F(BankDialogs, TitleAndRowsFollowTheEntries)
{
    const std::string one = bank("one.bank", R"({"id":"one","name":"One","author":"Ann"})");
    const std::string two = bank("two.bank", R"({"id":"two","name":"Two"})");
    auto single = show({one});
    auto texts = labelTexts(single->content());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], L"Install this bank?");
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"by Ann"), texts.end());
    single->close();

    // Passed in reverse, since the rows must follow the scan's order by name and not the order of
    // the drop.
    auto both = show({two, one});
    texts = labelTexts(both->content());
    EXPECT_EQ(texts[0], L"Install these banks?");
    // Title, then per row: name, author, file name, size.
    const std::vector<std::wstring> rows(texts.begin() + 1, texts.end());
    // A bank without an author still has a label with empty text, so each row contributes four
    // texts.
    const std::vector<std::wstring> expected = {L"One", L"by Ann", L"one.bank", bankSizeText(fs::file_size(one)),
                                                L"Two", L"",       L"two.bank", bankSizeText(fs::file_size(two))};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(both->size().width, 500);
}

TEST_F(BankDialogs, EscapeAndCancelLeaveTheBanksFolderReturnAndOkInstall)
{
    const std::string path = bank("one.bank", R"({"id":"one","name":"One"})");
    const std::string installed = banksFolder() + "/one.bank";
    struct Case
    {
        const char* what;
        std::function<void(BankInstallDialog&)> act;
        bool installs;
    };
    // Yields null when no button in the row carries the text; click asserts on that before using
    // it.
    const auto buttonNamed = [](BankInstallDialog& d, const wchar_t* text) {
        for (const auto& b : findAll<TextButton>(d.buttonRow()))
            if (b->label()->text() == text)
                return b;
        return std::shared_ptr<TextButton>();
    };
    const auto click = [&](BankInstallDialog& d, const wchar_t* text) {
        auto button = buttonNamed(d, text);
        ASSERT_TRUE(button);
        const Rect r = button->boundsInWindow();
        ui->mouseMoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ui->mouseDown(0);
        ui->mouseUp(0);
    };
    const Case cases[] = {
        {"Escape", [&](BankInstallDialog&) { ui->keyDown(KeyCodes::Escape); }, false},
        {"Cancel", [&](BankInstallDialog& d) { click(d, L"Cancel"); }, false},
        {"Return", [&](BankInstallDialog&) { ui->keyDown(KeyCodes::Return); }, true},
        {"Ok", [&](BankInstallDialog& d) { click(d, L"Ok"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without the folder, so a file installed by an earlier case cannot pass
        // for this one's.
        fs::remove_all(banksFolder());
        auto dialog = show({path});
        c.act(*dialog);
        frame();
        EXPECT_EQ(dialog->parent(), nullptr);
        // No task queues are started in this test, and the copy is expected to be complete after a
        // single frame. Cancelling must not even create the banks folder.
        EXPECT_EQ(fs::exists(installed), c.installs);
        if (c.installs)
            EXPECT_EQ(fs::file_size(installed), fs::file_size(path));
        else
            EXPECT_FALSE(fs::exists(banksFolder()));
    }
}

TEST_F(BankDialogs, WhileTheCopyRunsInTheBackgroundTheDialogSpinsAndIgnoresInput)
{
    const std::string path = bank("one.bank", R"({"id":"one","name":"One"})");
    const std::string installed = banksFolder() + "/one.bank";
    fs::remove_all(banksFolder());
    // With the queues running the copy becomes a background task, which leaves a stretch of time
    // in which the dialog is busy.
    initTaskQueues();
    auto dialog = show({path});
    auto spinners = findAll<ProgressSpinner>(dialog);
    ASSERT_EQ(spinners.size(), 1u);
    EXPECT_EQ(spinners[0]->visibility(), UIComponent::Gone);

    ui->keyDown(KeyCodes::Return);
    frame();
    EXPECT_TRUE(dialog->isInstalling());
    EXPECT_EQ(spinners[0]->visibility(), UIComponent::Visible);
    // The task's end comes back through the main loop, which nothing has run yet.
    ui->keyDown(KeyCodes::Escape);
    // Closing from code has to be ignored during the copy just like the keys around it, so the
    // dialog keeps its parent.
    dialog->close();
    ui->keyDown(KeyCodes::Return);
    frame();
    EXPECT_NE(dialog->parent(), nullptr);

    // The cast to a reference throws if the current loop is of another type, so the test cannot go
    // on with a loop it is unable to drive.
    auto& loop = dynamic_cast<PollMainLoop&>(*MainLoop::current());
    // Runs the loop on this thread until the end of the task has been delivered, for at most ten
    // seconds. Only then may the dialog leave the tree and the copied file be measured.
    EXPECT_TRUE(loop.runUntil([&] { return !dialog->isInstalling(); }, std::chrono::seconds(10)));
    frame();
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(fs::file_size(installed), fs::file_size(path));
    deinitTaskQueues();
}

} // namespace
} // namespace corvid
