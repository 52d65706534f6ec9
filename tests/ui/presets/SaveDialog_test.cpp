// The save dialog: its name field and "Save" state, new and existing files with the
// overwrite question, writer failures, the default author, Tab, file types and the names
// that may not become file names.
#include "ui/presets/BrowserTestSupport.h"

#include "engine/platform/AuthorSetting.h"
#include "engine/platform/x11/KeyCodes.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/presets/BrowserView.h"
#include "engine/ui/presets/SaveDialog.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScrollableEditBox.h"

#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvid {
namespace {

namespace fs = boost::filesystem;

// Drives the save dialog against real files in a scratch folder. A test opens the dialog through
// open(), types or selects a name, and confirms by key or by call; the dialog's onSave signal
// records the request and hands it to the exchangeable writer, whose result shows in the files,
// the small dialogs and the stored author. Loops over cases call TearDown and SetUp between them
// to start afresh. Registering the environment in a static initialiser puts it in place before the
// tests run, and GoogleTest takes ownership of it.
const auto* const saveDialogScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

// Walks the tree depth first, starting with the given component itself, and lists a parent before
// its children. Callers that take the first match rely on this order.
template <typename T>
std::vector<std::shared_ptr<T>> findAllIn(const std::shared_ptr<UIComponent>& c)
{
    std::vector<std::shared_ptr<T>> found;
    std::function<void(const std::shared_ptr<UIComponent>&)> walk = [&](const std::shared_ptr<UIComponent>& n) {
        if (auto t = std::dynamic_pointer_cast<T>(n))
            found.push_back(t);
        for (const auto& child : n->children())
            walk(child);
    };
    walk(c);
    return found;
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> contentsOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Folders are entered as "<dir>", so even an empty folder created by mistake makes two
    // snapshots differ.
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it)
        files[it->path().string()] = fs::is_regular_file(it->path()) ? test::readFile(it->path().string()) : "<dir>";
    return files;
}

// Fixture that owns the scratch folder, the browser model over it and the dialog under test. The
// requests list holds the file of each save the dialog asked for, including the ones whose writer
// failed.
class SaveDialogTest : public test::BrowserFixture
{
protected:
    SaveDialogTest() : BrowserFixture(700, 700) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        // Some tests call SetUp again between cases, so what the last case left behind, in memory
        // and on disk, has to be cleared here and not just in the constructor.
        requests.clear();
        fs::remove_all(folder / "user");
        presetOps = test::scratchOperations<test::GainOperations>(folder);
        presets = std::make_shared<BrowserModel>(presetOps);
        // Emptied and created again, so that nothing stored there by one case reaches the next.
        fs::remove_all(test::ScratchSupportFolder::supportFolder);
        fs::create_directories(test::ScratchSupportFolder::supportFolder);
    }
    void TearDown() override
    {
        // A successful save has already taken the dialog out of the window, so it may have no
        // parent by now.
        if (dialog && dialog->parent())
            dialog->removeFromParent();
        for (const auto& child : std::vector<std::shared_ptr<UIComponent>>(ui->root()->children()))
            child->removeFromParent();
        dialog.reset();
        presets.reset();
        BrowserFixture::TearDown();
    }

    // The folder node a dialog starts in; without an argument it is the top "user" folder that
    // SetUp empties.
    static WujFolderNode userFolder(Location location = {L"user"})
    {
        WujFolderNode node;
        node.location = std::move(location);
        return node;
    }
    // A dialog on the scratch presets, shown and settled in its first folder; the writer
    // puts "saved" into the requested file unless a test replaces it.
    void open(SaveDialog::Defaults defaults = {L"Kick", L"Ann", userFolder()}, std::vector<FileType> types = {},
              bool showAuthor = false, bool settle = true)
    {
        dialog = std::make_shared<SaveDialog>(defaults, presets, std::move(types));
        dialog->showAuthor = showAuthor;
        // The field was written directly, so its address is passed to invalidate to announce the
        // change before the first frame.
        dialog->invalidate(&dialog->showAuthor);
        // The request is recorded before the writer runs, so it counts even if the writer throws.
        // The writer is looked up at the time of the save, not when the dialog is opened.
        dialog->onSave.connect([this](SaveDialog::SaveRequest& request) {
            requests.push_back(request.file);
            if (writer)
                writer(request);
        });
        ui->root()->addChild(dialog);
        frame();
        // Saving needs an open folder, and the browser lists it in the background. Passing false
        // leaves the dialog in the state before that. A failed ASSERT here ends open() alone, not
        // the calling test.
        if (settle) {
            ASSERT_TRUE(pumpUntil(
                [&] { return dialog->browser()->isInitialised() && !dialog->browser()->isListing(); }));
            frame();
        }
    }
    void writeDefault(SaveDialog::SaveRequest& request)
    {
        // Failure is reported through the request's error text, the same way a test's own writer
        // does it.
        auto stream = presets->openOutputStream(request.file.location);
        if (!stream) {
            request.error = L"no stream";
            return;
        }
        *stream << "saved";
    }
    void typeName(const std::wstring& text)
    {
        // Replaces the whole text at once; the frame lets the dialog update its button and hint
        // before a test looks at them.
        dialog->nameField()->setText(text);
        frame();
    }
    void key(int code)
    {
        // Press and release go to the window, so the key reaches whatever has the focus, such as a
        // small dialog on top.
        ui->keyDown(code);
        ui->keyUp(code);
        frame();
    }
    // The open confirmation or error dialog (not the save dialog itself).
    std::shared_ptr<Dialog> smallDialog() const
    {
        // The search covers the whole window and skips the save dialog, so the first dialog left
        // is the question or the error.
        for (const auto& d : findAllIn<Dialog>(ui->root()))
            if (d != dialog)
                return d;
        return nullptr;
    }
    std::wstring smallDialogText() const
    {
        auto d = smallDialog();
        if (!d)
            return {};
        // The message is taken to be the first label in the dialog's content; without a dialog or
        // a label the result is empty, which differs from the texts the tests expect.
        auto labels = findAllIn<Label>(d->content());
        return labels.empty() ? std::wstring() : labels.front()->text();
    }
    // The dialog closes by leaving its parent, while the fixture's pointer stays set, so its
    // fields can still be read.
    bool dialogOpen() const { return dialog && dialog->parent(); }
    // Path of a file in the "user" folder: "Kick.alt" gives the scratch path followed by
    // "user/Kick.alt".
    std::string user(const std::string& name) const { return folder / ("user/" + name); }

    test::ScratchFolder folder;
    std::shared_ptr<PresetBrowserOperations> presetOps;
    std::shared_ptr<BrowserModel> presets;
    std::shared_ptr<SaveDialog> dialog;
    std::vector<WujFileNode> requests;
    // SetUp does not restore this, so a replaced writer stays in use for the later cases of the
    // same test.
    std::function<void(SaveDialog::SaveRequest&)> writer = [this](SaveDialog::SaveRequest& r) { writeDefault(r); };
};

TEST_F(SaveDialogTest, TheNameFieldStartsFocusedWithTheCurrentNameSelected)
{
    open();
    const auto& box = dialog->nameField()->editBox();
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text(), L"Kick");
    EXPECT_EQ(box->selectionStart(), 0);
    // Four is the length of "Kick": the whole name is selected, so typing replaces it.
    EXPECT_EQ(box->selectionEnd(), 4);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
}

TEST_F(SaveDialogTest, WithoutANameOrAFolderSaveIsDisabledAndReturnDoesNothing)
{
    struct Case
    {
        const char* name;
        std::wstring typed;
        bool settled; // false: the browser has not opened its first folder yet
    };
    const Case cases[] = {
        {"empty name", L"", true},
        {"no folder yet", L"Kick", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name and folder defaults are valid in both cases, so just the typed text or the
        // missing folder can be what blocks saving.
        open({L"Kick", L"Ann", userFolder()}, {}, false, c.settled);
        typeName(c.typed);
        EXPECT_FALSE(dialog->saveButton()->isEnabled());
        dialog->nameField()->editBox()->focus();
        key(KeyCodes::Return);
        // Return goes through the key handling and confirm() does not, so both ways must refuse.
        dialog->confirm();
        EXPECT_TRUE(requests.empty());
        EXPECT_TRUE(dialogOpen());
        EXPECT_EQ(smallDialog(), nullptr);
        // Gives the next case a new window, model and folder. GoogleTest's own TearDown still
        // follows the last SetUp, so the calls stay paired.
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDialogTest, NewAndExistingNamesWithTheOverwriteQuestion)
{
    struct Case
    {
        const char* name;
        std::wstring typed;
        bool byOpening;   // double-click (the browser's open request) on the existing preset instead of Return
        int answer;       // the question's key, or 0 when no question is expected
        std::wstring question;
        bool written;
    };
    const Case cases[] = {
        {"new name, no question", L"Snare", false, 0, L"", true},
        {"existing, cancelled", L"Kick", false, KeyCodes::Escape, L"'Kick' already exists. Overwrite?", false},
        {"existing, confirmed", L"Kick", false, KeyCodes::Return, L"'Kick' already exists. Overwrite?", true},
        {"double-click asks at once", L"", true, KeyCodes::Return, L"'Kick' already exists. Overwrite?", true},
        {"trimmed name", L"  Kick ", false, KeyCodes::Return, L"'Kick' already exists. Overwrite?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content tells an untouched file from an overwritten one, which holds "saved".
        test::writeBytes(user("Kick.wtgn"), "old bytes");
        // The dialog starts with "Other", so the name "Kick" can come from the typing or the
        // selection alone.
        open({L"Other", L"Ann", userFolder()});
        if (c.byOpening) {
            // Selecting "Kick.wtgn" puts the preset's name, without the extension, into the name
            // field; opening the selection then acts as a confirmation.
            dialog->browser()->setSelectedFile(fileNode({L"user", L"Kick.wtgn"}, L"Kick"));
            frame();
            EXPECT_EQ(dialog->nameField()->text(), L"Kick");
            dialog->browser()->openSelected();
        } else {
            typeName(c.typed);
            dialog->nameField()->editBox()->focus();
            key(KeyCodes::Return);
        }
        frame();
        // The double-click case types nothing and the trimmed one types "  Kick ", yet both must
        // end in "Kick.wtgn".
        const std::string target = user((c.typed == L"Snare" ? "Snare" : "Kick") + std::string(".wtgn"));
        if (c.answer) {
            EXPECT_EQ(smallDialogText(), c.question);
            EXPECT_TRUE(requests.empty()); // nothing written before the answer
            key(c.answer);
        }
        EXPECT_EQ(smallDialog(), nullptr);
        EXPECT_EQ(test::readFile(target), c.written ? "saved" : "old bytes");
        // The save dialog goes away after a successful write and stays open when the question is
        // cancelled.
        EXPECT_EQ(dialogOpen(), !c.written);
        if (c.written) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].location, Location({L"user", fs::path(target).filename().wstring()}));
            EXPECT_EQ(requests[0].info.name, c.typed == L"Snare" ? L"Snare" : L"Kick");
        }
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDialogTest, AFailedSaveShowsTheErrorAndKeepsWhatWasTyped)
{
    struct Case
    {
        const char* name;
        std::function<void(SaveDialog::SaveRequest&)> writer;
        std::wstring shown;
    };
    // A writer can fail in two ways: its error text is shown as it is, while an exception gives a
    // general message that leaves out "boom".
    const Case cases[] = {
        {"writer's text", [](SaveDialog::SaveRequest& r) { r.error = L"Could not save the preset: Disk full"; },
         L"Could not save the preset: Disk full"},
        {"writer throws", [](SaveDialog::SaveRequest&) { throw std::runtime_error("boom"); },
         L"Could not save the preset because of an unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the member survives TearDown and SetUp.
        writer = c.writer;
        open({L"Kick", L"Ann", userFolder()}, {}, true);
        // Name and author both differ from the defaults given to open(), so fields that were reset
        // after the error would be noticed.
        typeName(L"Snare");
        dialog->authorField()->setText(L"Bo");
        dialog->confirm();
        frame();
        EXPECT_EQ(smallDialogText(), c.shown);
        key(KeyCodes::Return); // closes the error dialog only
        EXPECT_EQ(smallDialog(), nullptr);
        EXPECT_TRUE(dialogOpen());
        EXPECT_EQ(dialog->nameField()->text(), L"Snare");
        EXPECT_EQ(dialog->authorField()->text(), L"Bo");
        EXPECT_NE(AuthorSetting().get(), L"Bo"); // a failed save sets no default
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDialogTest, TheAuthorBecomesTheDefaultOnlyWhenEditedInTheAuthorRow)
{
    struct Case
    {
        const char* name;
        bool showAuthor;
        const wchar_t* typedAuthor; // null: untouched
        std::wstring requested;
        bool becomesDefault;
    };
    const Case cases[] = {
        {"edited in the preset bar", true, L"Bo", L"Bo", true},
        {"untouched", true, nullptr, L"Ann", false},
        {"module panel: no row, the metadata author", false, nullptr, L"Ann", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three different names keep the sources apart: "Stored" is the setting, "Ann" the
        // dialog's default and "Bo" the typed author.
        AuthorSetting().set(L"Stored");
        open({L"Kick", L"Ann", userFolder()}, {}, c.showAuthor);
        EXPECT_EQ(dialog->authorField()->visibility(), c.showAuthor ? UIComponent::Visible : UIComponent::Gone);
        EXPECT_EQ(dialog->authorLabel()->visibility(), c.showAuthor ? UIComponent::Visible : UIComponent::Gone);
        if (c.typedAuthor)
            dialog->authorField()->setText(c.typedAuthor);
        // SetUp has emptied the folder, so "Kick" is new and no question comes up. The request is
        // checked without a frame in between: the signal has to fire inside confirm().
        dialog->confirm();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].info.author, c.requested);
        EXPECT_EQ(AuthorSetting().get(), c.becomesDefault ? c.requested : L"Stored");
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDialogTest, TabLeavesTheNameFieldButNotTheAuthorField)
{
    open({L"Kick", L"Ann", userFolder()}, {}, true);
    const auto& name = dialog->nameField()->editBox();
    const auto& author = dialog->authorField()->editBox();
    ASSERT_TRUE(name->hasFocus());
    key(KeyCodes::Tab);
    EXPECT_FALSE(name->hasFocus());
    // Focused directly, because the test does not claim that Tab moves from the name to the
    // author.
    author->focus();
    key(KeyCodes::Tab);
    EXPECT_TRUE(author->hasFocus());
}

TEST_F(SaveDialogTest, FileTypesFollowTheSelectedPresetAndGiveTheExtension)
{
    struct Case
    {
        const char* name;
        std::vector<FileType> types;
        size_t items; // 0: no drop-down
        WujFileNode selected;
        bool thenNothing; // the selection then cleared
        int expectedIndex;
        std::string written;
    };
    // The expected index counts usable types only: with "Broken" left out, "Gain Preset" is 0 and
    // "Other" is 1. The -1 of the last case is not compared, as there is no drop-down.
    const Case cases[] = {
        {"second type's preset selects it",
         {FileType(L"Gain Preset", {L"wtgn"}), FileType(L"Other", {L"alt", L"alt2"})}, 2,
         fileNode({L"user", L"Kick.alt"}, L"Kick"), false, 1, "Kick.alt"},
        {"a selection without a file keeps the type",
         {FileType(L"Gain Preset", {L"wtgn"}), FileType(L"Other", {L"alt"})}, 2,
         fileNode({L"user", L"Kick.alt"}, L"Kick"), true, 1, "Kick.alt"},
        {"a type without an extension is left out",
         {FileType(L"Broken", {}), FileType(L"Gain Preset", {L"wtgn"}), FileType(L"Other", {L"alt"})}, 2,
         fileNode({L"user", L"Kick.alt"}, L"Kick"), false, 1, "Kick.alt"},
        {"one usable type: no drop-down", {FileType(L"Broken", {}), FileType(L"Other", {L"alt"})}, 0, WujFileNode{},
         false, -1, "Named.wtgn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(user("Kick.alt"), "old");
        open({L"Named", L"Ann", userFolder()}, c.types);
        const auto& dropDown = dialog->fileTypeDropDown();
        // Stops the test when the drop-down's presence is wrong; the checks below are skipped if
        // there is rightly none.
        ASSERT_EQ(dropDown != nullptr, c.items > 0);
        if (dropDown) {
            EXPECT_EQ(dropDown->items().size(), c.items);
            dialog->browser()->setSelectedFile(c.selected);
            frame();
            if (c.thenNothing) {
                // An empty node stands for no selected file; the type chosen by the earlier
                // selection must remain.
                dialog->browser()->setSelectedFile(WujFileNode{});
                frame();
            }
            EXPECT_EQ(dropDown->selectedItem().index(), c.expectedIndex);
        }
        dialog->confirm();
        frame();
        // "Kick.alt" was written above, so saving under that name asks first; "Named" is new and
        // goes straight through.
        if (smallDialog())
            key(KeyCodes::Return);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].location.back(), fs::path(c.written).wstring());
        TearDown();
        SetUp();
    }
}

TEST_F(SaveDialogTest, BadNamesWriteNothingAndShowTheHint)
{
    // The name with a null character needs its length of 3 spelled out, or the string would end
    // after "x".
    const std::wstring cases[] = {
        L"a/b", L"..", L".", std::wstring(L"x\0y", 3), std::wstring(300, L'n'), L"  ", L"bell\x07",
        // Fits alone, but not with ".wtgn" after it.
        std::wstring(252, L'n'),
    };
    // One dialog serves all the names, so a request or a small dialog caused by one of them also
    // fails the checks of those after it.
    open();
    EXPECT_EQ(dialog->nameHint()->visibility(), UIComponent::Gone);
    // Taken after opening, so that only changes made by the attempts to save can count as
    // differences.
    const auto before = contentsOf(folder.path);
    for (const auto& name : cases) {
        // Cut to 20 characters to keep the 300-character name out of the trace.
        SCOPED_TRACE(std::string(name.begin(), name.end()).substr(0, 20));
        typeName(name);
        EXPECT_FALSE(dialog->saveButton()->isEnabled());
        EXPECT_EQ(dialog->nameHint()->visibility(), UIComponent::Visible);
        dialog->nameField()->editBox()->focus();
        key(KeyCodes::Return);
        dialog->confirm();
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(smallDialog(), nullptr);
        EXPECT_EQ(contentsOf(folder.path), before);
        EXPECT_TRUE(dialogOpen());
    }
    // With the five characters of ".wtgn" this makes 255, the usual limit for a file name on
    // Linux, while the 252 above came to 257. It also shows that the hint goes away again once the
    // name is good.
    typeName(std::wstring(250, L'n'));
    EXPECT_EQ(dialog->nameHint()->visibility(), UIComponent::Gone);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
}

} // namespace
} // namespace corvid
