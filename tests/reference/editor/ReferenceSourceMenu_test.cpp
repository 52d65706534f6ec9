// The reference source list over the real profile folders (below the tests' support
// folder): its entries, previews while the list is open, choices and their undo steps,
// profiles that cannot be read, and saving profiles through the file chooser.
#include "reference/editor/ReferenceTestProduct.h"
#include "support/FileSizeLimit.h"

#include "engine/platform/TextConversions.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvid {
namespace {

namespace fs = boost::filesystem;
using Entry = ReferenceSpectrumHandler::SourceEntry;

// Drives a ReferenceSpectrumHandler through its source list and its save path, then checks what
// that leaves in the spectrum block, the reference name, the mode and the undo history. The
// SourceMenu fixture empties both profile folders around each test and installs a desktop handler
// that records file requests and returns `answer`, so no real chooser opens. Entries are rebuilt
// when the list opens, so open() has to come before an entry is looked up; choose() does both.
// Tests that check undo call undo->clear() once their state is set, so that later checks see only
// the action under test.
void makeProfile(const std::string& path, const ReferenceSpectrum& spectrum)
{
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(writeSpectrumProfile(spectrum, path)) << path;
}

// The first entry of that label, depth first; with `profilesOnly`, only below the two
// folder entries (the current reference's entry may carry a profile's name too).
std::optional<PopupMenuItem> findEntry(const std::vector<PopupMenuItem>& items, const std::wstring& label,
                                       bool profilesOnly = false)
{
    // Depth first means an entry's own label is tested before its children, and the first match
    // wins. A label used both by the current reference and by a profile therefore gives the
    // current reference, which is listed above the folders.
    for (const PopupMenuItem& item : items) {
        if (item.label() == label && !profilesOnly)
            return item;
        const bool folder = item.label() == L"Factory profiles" || item.label() == L"User profiles";
        if (profilesOnly && !folder)
            continue;
        // The recursion drops `profilesOnly`: once inside a folder entry every label counts,
        // including those in nested subfolders, while the two folder entries themselves never
        // match in that mode.
        if (auto inside = findEntry(item.children(), label))
            return inside;
    }
    return std::nullopt;
}

std::string fileBytes(const std::string& path)
{
    // Binary and unformatted, so that sizes and comparisons cover the exact bytes on disk.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every case of this suite shares the two profile folders, so it is one suite.
class SourceMenu : public test::ReferenceFixture
{
protected:
    void SetUp() override
    {
        // Emptied before the handler attaches, so files left behind by an interrupted run cannot
        // show up as entries.
        clearFolders();
        attach();
        view->addChild(handler.createControls());
        frame();
        // setDesktopHandler hands back the handler it replaces, which is kept for TearDown. The
        // lambda reads `answer` at the time of the request, so a test may set it at any point
        // before saving.
        previousDesktop = setDesktopHandler([this](const DesktopRequest& r) {
            requests.push_back(r);
            return fs::path(answer);
        });
    }
    void TearDown() override
    {
        // The installed lambda captures `this`, so it has to be replaced before the fixture goes
        // away.
        setDesktopHandler(previousDesktop);
        // The base fixture's destructor detaches once more, so detach() has to stay harmless when
        // called twice.
        handler.detach();
        clearFolders();
    }
    static void clearFolders()
    {
        for (const std::string& folder : {getUserProfileFolder(), getFactoryProfileFolder()}) {
            ::chmod(folder.c_str(), 0755);
            // remove_all accepts a path that does not exist and also deletes a plain file, which
            // one of the failing-save cases puts where the user folder belongs.
            fs::remove_all(folder);
        }
    }
    // Opens the list (preview begins, entries rebuilt); the entries.
    std::vector<PopupMenuItem> open()
    {
        handler.sourceDropDown->open();
        frame();
        return handler.sourceDropDown->items();
    }
    // Searches the items of the latest open(). A missing label fails the test without stopping it,
    // and the default item returned then keeps the caller running.
    PopupMenuItem entry(const std::wstring& label, bool profilesOnly = false)
    {
        const auto found = findEntry(handler.sourceDropDown->items(), label, profilesOnly);
        EXPECT_TRUE(found) << "no entry " << std::string(label.begin(), label.end());
        return found.value_or(PopupMenuItem{});
    }
    // Selects as a user would, with the list opened first so that the entry comes from freshly
    // built items. Pass `profile` as true when the reference may already carry the profile's name,
    // or the current reference's entry is chosen instead.
    void choose(const std::wstring& label, bool profile = false)
    {
        open();
        handler.sourceDropDown->select(entry(label, profile), TipletDropDown::ByUser);
        frame();
    }
    std::wstring shown() { return handler.sourceDropDown->selectedItem().label(); }

    DesktopHandler previousDesktop;
    std::vector<DesktopRequest> requests;
    // The path the chooser returns; empty stands for a cancelled chooser.
    std::string answer;
};

TEST_F(SourceMenu, EntriesFollowTheOffSettingAndTheName)
{
    struct Case
    {
        bool offAllowed;
        std::wstring name;
        std::vector<std::wstring> labels;
    };
    // The entry for the current reference exists only while the name is not empty, and \"Off\"
    // only while it is allowed. Entries with an empty label are expected between the groups.
    const Case cases[] = {
        {true, L"Mix", {L"Off", L"Sidechain", L"Mix", L"", L"Factory profiles", L"User profiles", L"",
                        L"Create profile from file..."}},
        {false, L"Mix", {L"Sidechain", L"Mix", L"", L"Factory profiles", L"User profiles", L"",
                         L"Create profile from file..."}},
        {true, L"", {L"Off", L"Sidechain", L"", L"Factory profiles", L"User profiles", L"",
                     L"Create profile from file..."}},
    };
    for (const Case& c : cases) {
        handler.setOffAllowed(c.offAllowed);
        model()->referenceName->setName(c.name, ParameterSource::host);
        const auto items = open();
        std::vector<std::wstring> labels;
        for (const PopupMenuItem& item : items)
            labels.push_back(item.label());
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(findEntry(items, L"Sidechain")->id(), ReferenceSpectrumHandler::entryId(Entry::Sidechain));
        if (!c.name.empty())
            EXPECT_EQ(findEntry(items, c.name)->id(), ReferenceSpectrumHandler::entryId(Entry::Current));
        // Nothing was selected, so the list is closed by hand: the handler is told, and the popup
        // is taken out of the window before the next case opens it again.
        handler.onSourceMenuClosed();
        handler.sourceDropDown->popup()->removeFromParent();
        frame();
    }
}

TEST_F(SourceMenu, FactoryProfilesComeFirstAndAMissingUserFolderIsEmpty)
{
    // A sits in a subfolder and B beside it, to show the numbering: A is expected to get id 1 and
    // B id 2, although \"B\" sorts before \"Sub\".
    makeProfile(getFactoryProfileFolder() + "/Sub/A.eqprofile", {});
    makeProfile(getFactoryProfileFolder() + "/B.eqprofile", {});
    auto items = open();
    const PopupMenuItem user = *findEntry(items, L"User profiles");
    // A folder without profiles still gets one child, a placeholder that cannot be chosen.
    ASSERT_EQ(user.children().size(), 1u);
    EXPECT_EQ(user.children()[0].label(), L"Empty");
    EXPECT_FALSE(user.children()[0].selectable());

    handler.onSourceMenuClosed();
    handler.sourceDropDown->popup()->removeFromParent();
    // Written while the list is closed; the next open() has to find it. User profiles continue the
    // factory numbering, so C gets 3.
    makeProfile(getUserProfileFolder() + "/C.eqprofile", {});
    items = open();
    EXPECT_EQ(findEntry(items, L"A")->id(), 1u);
    EXPECT_EQ(findEntry(items, L"B")->id(), 2u);
    EXPECT_EQ(findEntry(items, L"C")->id(), 3u);
    EXPECT_EQ(handler.profilePaths.size(), 3u);
}

TEST_F(SourceMenu, HighlightingPreviewsEachEntry)
{
    const ReferenceSpectrum before = test::patternSpectrum(1.0f);
    const ReferenceSpectrum profile = test::patternSpectrum(2.0f);
    makeProfile(getUserProfileFolder() + "/Good.eqprofile", profile);
    fs::create_directories(getUserProfileFolder());
    // The explicit length 8 keeps the zero bytes, as the literal would otherwise end after \\1.
    // With 12 more bytes the file has 20, far short of a full profile's 65560.
    std::ofstream(getUserProfileFolder() + "/Cut.eqprofile", std::ios::binary) << std::string("psfr\1\0\0\0", 8)
                                                                               << std::string(12, 'x');
    struct Case
    {
        std::wstring label;
        int32_t mode;
        std::optional<ReferenceSpectrum> block; // none: whatever the block held
    };
    // The order matters, since the list stays open and each case starts from what the last one
    // left. \"Factory profiles\" expects the block that \"Good\" loaded, and \"Cut\" has to bring
    // the mode back from off to sidechain.
    const Case cases[] = {
        {L"Create profile from file...", ReferenceConstants::off, std::nullopt},
        {L"Sidechain", ReferenceConstants::sidechain, std::nullopt},
        {L"Good", ReferenceConstants::stored, profile},
        {L"Factory profiles", ReferenceConstants::stored, profile}, // the block as it is now
        {L"Earlier", ReferenceConstants::stored, before},           // the reference as the list opened
        {L"Off", ReferenceConstants::off, std::nullopt},
        {L"Cut", ReferenceConstants::sidechain, before}, // unreadable: as before the list opened
    };
    block().data = before;
    model()->referenceName->setName(L"Earlier", ParameterSource::host);
    // setMode uses the host source, while the fixture records only user edits of the mode, so this
    // adds no \"Mode\" step.
    setMode(ReferenceConstants::sidechain);
    undo->clear();
    open();
    for (const Case& c : cases) {
        handler.onSourceHighlighted(entry(c.label));
        EXPECT_EQ(model()->mode.value, c.mode) << std::string(c.label.begin(), c.label.end());
        if (c.block)
            EXPECT_EQ(block().data, *c.block) << std::string(c.label.begin(), c.label.end());
    }
    EXPECT_EQ(handler.lastNotice(), L""); // a preview tells nobody
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(SourceMenu, ChoosingAProfileTwiceReadsItTwiceAndRecordsTwoSteps)
{
    const std::string path = getUserProfileFolder() + "/Drums.eqprofile";
    makeProfile(path, test::patternSpectrum(2.0f));
    setMode(ReferenceConstants::sidechain);
    undo->clear();
    choose(L"Drums", true);
    EXPECT_EQ(block().data, test::patternSpectrum(2.0f));
    EXPECT_EQ(model()->referenceName->getName(), L"Drums");
    EXPECT_EQ(model()->mode.value, ReferenceConstants::stored);
    EXPECT_EQ(shown(), L"Drums");
    EXPECT_FALSE(handler.isPreviewing());
    // The same path with new contents: the second choice must read the file again and not reuse
    // the first result.
    makeProfile(path, test::patternSpectrum(3.0f));
    choose(L"Drums", true);
    EXPECT_EQ(block().data, test::patternSpectrum(3.0f));
    // Two steps although the first choice changed the block, the name and the mode, so one choice
    // has to be grouped into one step. undoSteps() redoes everything it undid, so the undo calls
    // below start from the latest state.
    EXPECT_EQ(undoSteps(), 2);
    undo->undo();
    EXPECT_EQ(block().data, test::patternSpectrum(2.0f));
    undo->undo();
    // Nothing had written the block before the first choice, so undoing that choice gives zeros
    // again, not a previewed spectrum.
    EXPECT_EQ(block().data, ReferenceSpectrum{});
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
}

TEST_F(SourceMenu, AProfileThatCannotBeReadChangesNothing)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::wstring reason;
    };
    // Each file breaks one check. The last two have the full length, 8 header bytes plus 16388
    // floats of 4 bytes (65552), so that only the tag or the version can be the reason.
    const Case cases[] = {
        {"20 bytes", std::string("psfr\1\0\0\0", 8) + std::string(12, 'x'), L"the file is incomplete"},
        {"tag reversed", std::string("rfsp\1\0\0\0", 8) + std::string(65552, '\0'), L"it is not a spectrum profile"},
        {"version 2", std::string("psfr\2\0\0\0", 8) + std::string(65552, '\0'), L"it was written by a version"},
    };
    const ReferenceSpectrum before = test::patternSpectrum(1.0f);
    for (const Case& c : cases) {
        fs::create_directories(getUserProfileFolder());
        // Opening truncates the previous case's file, and the temporary stream closes at the end
        // of the statement, so the bytes are on disk before the list is opened.
        std::ofstream(getUserProfileFolder() + "/Broken.eqprofile", std::ios::binary) << c.bytes;
        block().data = before;
        model()->referenceName->setName(L"Kept", ParameterSource::host);
        setMode(ReferenceConstants::sidechain);
        undo->clear();
        choose(L"Broken", true);
        EXPECT_NE(handler.lastNotice().find(L"\"Broken.eqprofile\""), std::wstring::npos) << c.name;
        EXPECT_NE(handler.lastNotice().find(c.reason), std::wstring::npos) << c.name;
        EXPECT_EQ(block().data, before) << c.name;
        EXPECT_EQ(model()->referenceName->getName(), L"Kept") << c.name;
        EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain) << c.name;
        // The user did pick \"Broken\", so the drop-down has to return to the source that is
        // really in use.
        EXPECT_EQ(shown(), L"Sidechain") << c.name;
        EXPECT_FALSE(undo->canUndo()) << c.name;
    }
}

TEST_F(SourceMenu, ChoosingTheImportEntryKeepsTheShownSource)
{
    setMode(ReferenceConstants::sidechain);
    undo->clear();
    choose(L"Create profile from file...");
    EXPECT_EQ(shown(), L"Sidechain");
    // Highlighting this entry previews the mode off, as the preview test shows; sidechain here
    // means that the preview was taken back.
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    EXPECT_FALSE(handler.isPreviewing());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(SourceMenu, ASaveWritesTheProfileNamesTheReferenceAndIsListedNextTime)
{
    const ReferenceSpectrum recorded = test::patternSpectrum(6.0f);
    block().data = recorded;
    model()->referenceName->setName(L"Recorded profile", ParameterSource::host);
    setMode(ReferenceConstants::stored);
    undo->clear();
    const std::string path = getUserProfileFolder() + "/Vocal Take.eqprofile";
    answer = path;
    // Lets the controls settle after the mode change before the button's position is read for a
    // real click.
    frame();
    const Rect save = handler.saveButton->boundsInWindow();
    ui->mouseMoveTo(save.centerX(), save.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    // Stops here on failure, since the checks below index requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, L"Save Profile");
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].extensions, (std::vector<std::wstring>{L"eqprofile"}));
    EXPECT_EQ(requests[0].startDirectory, fs::path(getUserProfileFolder()));
    EXPECT_EQ(requests[0].defaultName, L"Recorded profile.eqprofile");
    // 8 header bytes plus 16388 floats of 4 bytes: 8 + 65552 = 65560.
    EXPECT_EQ(fileBytes(path).size(), 65560u);
    EXPECT_EQ(readSpectrumProfile(path).record, recorded);
    // The reference takes the name of the chosen file without its extension, and this rename is
    // the single undo step expected below.
    EXPECT_EQ(model()->referenceName->getName(), L"Vocal Take");
    EXPECT_EQ(shown(), L"Vocal Take");
    EXPECT_EQ(undoSteps(), 1);
    // It is the only profile in either folder, hence id 1. The search is limited to the folders
    // because the current reference is now called \"Vocal Take\" as well.
    EXPECT_EQ(findEntry(open(), L"Vocal Take", true)->id(), 1u);
}

TEST_F(SourceMenu, ASaveThatCannotBeWrittenChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<std::string()> prepare; // the chooser's answer
        // Whether the chooser is expected to open at all. When the user folder itself cannot be
        // created, the save has to fail before asking for a path.
        bool panel;
        rlim_t fileSizeLimit = 0; // a full disk, which binds the superuser too
    };
    const std::string user = getUserProfileFolder();
    const Case cases[] = {
        {"folder in the way", [&] {
             // A plain file takes the user folder's own path, so the folder cannot be made.
             fs::create_directories(fs::path(user).parent_path());
             std::ofstream(user) << "not a folder";
             return user + "/X.eqprofile";
         }, false},
        {"under a file", [&] {
             // The chosen path runs through a plain file, so no file can be created there,
             // whatever the user's rights.
             fs::create_directories(user);
             std::ofstream(user + "/plain") << "x";
             return user + "/plain/X.eqprofile";
         }, true},
        {"read-only folder", [&] {
             makeProfile(user + "/Locked/Old.eqprofile", test::patternSpectrum(9.0f));
             ::chmod((user + "/Locked").c_str(), 0555);
             return user + "/Locked/Old.eqprofile";
         }, true},
        {"full disk", [&] {
             // The limit of 4096 bytes is below the 65560 a profile needs, so the write fails part
             // way. The old file must still survive whole.
             makeProfile(user + "/Full/Old.eqprofile", test::patternSpectrum(8.0f));
             return user + "/Full/Old.eqprofile";
         }, true, 4096},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "read-only folder" && ::geteuid() == 0)
            continue; // permissions do not bind the superuser; "under a file" fails the same write
        clearFolders();
        answer = c.prepare();
        // Empty for the first two cases, where no file can exist at that path, which skips the
        // comparison at the end. The old profiles use seeds 9 and 8 and the block seed 1, so an
        // overwrite would show in the bytes.
        const std::string existing = fs::exists(answer) ? fileBytes(answer) : std::string();
        requests.clear();
        block().data = test::patternSpectrum(1.0f);
        model()->referenceName->setName(L"Kept", ParameterSource::host);
        setMode(ReferenceConstants::stored);
        undo->clear();
        {
            // The limit lives only in this block, so it is lifted before the checks read files and
            // before the next case writes its own.
            std::optional<test::FileSizeLimit> limit;
            if (c.fileSizeLimit)
                limit.emplace(c.fileSizeLimit);
            handler.saveProfile();
        }
        EXPECT_EQ(requests.size(), c.panel ? 1u : 0u) << c.name;
        EXPECT_NE(handler.lastNotice().find(L"could not be"), std::wstring::npos) << c.name;
        EXPECT_EQ(model()->referenceName->getName(), L"Kept") << c.name;
        EXPECT_FALSE(undo->canUndo()) << c.name;
        if (!existing.empty())
            EXPECT_EQ(fileBytes(answer), existing) << c.name;
        clearFolders();
        fs::remove(user);
    }
}

TEST_F(SourceMenu, AReferenceNameNeverLeadsTheSavePanelOutOfTheFolder)
{
    // A state or a sample file can bring any name; the panel proposes it as one file name.
    model()->referenceName->setName(L"../../../.profile", ParameterSource::host);
    setMode(ReferenceConstants::stored);
    answer = "";
    handler.saveProfile();
    ASSERT_EQ(requests.size(), 1u);
    // Each of the three slashes becomes an underscore while the dots stay, so the result is a
    // single file name.
    EXPECT_EQ(requests[0].defaultName, L".._.._.._.profile.eqprofile");
    const fs::path proposed = requests[0].startDirectory / toUtf8(requests[0].defaultName);
    // Joins folder and name as a chooser would; the parent equals the profile folder only if no
    // separator is left in the name.
    EXPECT_EQ(proposed.parent_path(), fs::path(getUserProfileFolder()));
}

TEST_F(SourceMenu, ACancelledSaveOrAnotherExtensionIsNotListed)
{
    setMode(ReferenceConstants::stored);
    model()->referenceName->setName(L"Kept", ParameterSource::host);
    undo->clear();
    // An empty path is a cancelled chooser: no rename and no undo step.
    answer = "";
    handler.saveProfile();
    EXPECT_EQ(model()->referenceName->getName(), L"Kept");
    EXPECT_FALSE(undo->canUndo());

    // The typed extension is kept and the full profile is written, and the reference is renamed
    // too. The list takes only .eqprofile files, so the folders do not show it.
    answer = getUserProfileFolder() + "/Typed.txt";
    handler.saveProfile();
    EXPECT_EQ(fileBytes(answer).size(), 65560u);
    EXPECT_EQ(model()->referenceName->getName(), L"Typed");
    // Limited to the folders, because the current reference's entry is now labelled \"Typed\" and
    // would match.
    EXPECT_FALSE(findEntry(open(), L"Typed", true));
}

} // namespace
} // namespace corvid
