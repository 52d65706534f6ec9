// The flagship's preset picker hosted in a test window over small factory and user trees:
// what it lists and in which order, the bar's name, lock, edited mark and Save, stepping
// through the entries, and the list's rows.
#include "presets/PresetTestSupport.h"
#include "products/VandrelRig.h"
#include "support/FileSizeLimit.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Scroller.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "products/vandrel/ui/CorvidButtons.h"
#include "products/vandrel/ui/PresetPicker.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_preset_picker_test {

namespace fs = boost::filesystem;
using corvid::test::QueueFixture;
using corvid::test::UIFixture;

// Drives the picker through its own methods and button signals and checks the result in three
// places: the widgets shown, the controller's current file and edited flag, and the files on disk.
// `SetUp` leaves two empty preset trees and a rig; a test writes its files first and then calls
// `makePicker`, because the picker lists what it finds at that point. Listings arrive through the
// main loop, so a test that expects a changed list calls `waitForListings` again. Dialogs are
// children of the window's root with the newest last, which is how the helpers find the topmost
// one.
class PresetPickerTest : public UIFixture<QueueFixture>
{
protected:
    PresetPickerTest() : UIFixture<QueueFixture>(600, 400) {}

    void SetUp() override
    {
        QueueFixture::SetUp();
        startPresetBrowser();
        folders = getPresetFolders(getPaths(), L"VnDl", L"Vandrel", PresetFolderScheme::flagship);
        fs::remove_all(folders.factory);
        fs::remove_all(folders.user);
        // The folders must exist even when a test writes nothing: `allFiles` iterates over their
        // parents, and a directory iterator throws on a missing path.
        fs::create_directories(folders.factory);
        fs::create_directories(folders.user);
        rig = std::make_unique<test::VandrelRig>();
        std::ostringstream out;
        rig->controller->savePreset(out);
        // The state of an untouched rig. The tests change no parameter, so these bytes are also
        // what a later save is expected to write.
        presetBytes = out.str();
    }

    void TearDown() override
    {
        picker.reset();
        rig.reset();
        // The browser stops before the folders it lists are removed, and the base fixture's queues
        // go last.
        stopPresetBrowser();
        fs::remove_all(folders.factory);
        fs::remove_all(folders.user);
        QueueFixture::TearDown();
    }

    // `relative` may name a sub-folder, as in "Bass/Deep.epf", which becomes a group of the list.
    void writePreset(const std::string& folder, const std::string& relative)
    {
        corvid::test::writeBytes(folder + "/" + relative, presetBytes);
    }

    // The picker in the window, with its first pass of listings done.
    void makePicker()
    {
        picker = std::make_shared<PresetPicker>(rig->controller);
        ui->root()->addChild(picker);
        waitForListings();
    }

    void waitForListings()
    {
        // A timeout fails the test but returns from this helper only. The frame afterwards lets
        // the widgets take up the new listing.
        ASSERT_TRUE(loop().runUntil([&] { return !picker->isListing(); }, std::chrono::seconds(20)));
        frame();
    }

    // Display names in entry order, Default first.
    std::vector<std::wstring> entryNames() const
    {
        std::vector<std::wstring> names;
        // The loop has no upper bound because `entryAt` gives an empty location past the end.
        // Default's location is empty too, hence the `i > 0`: with two files, indices 0 to 2 give
        // names and index 3 ends the loop.
        for (int i = 0;; ++i) {
            const WujFileNode entry = picker->entryAt(i);
            if (i > 0 && entry.location.empty())
                break;
            names.push_back(entry.location.empty() ? L"Default" : entry.info.name);
        }
        return names;
    }

    // A missing file reads as an empty string, so comparing with real content fails instead of
    // throwing.
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Every file below the support folder (both preset trees and anything beside them).
    std::vector<std::string> allFiles() const
    {
        std::vector<std::string> files;
        // Starts two levels above the user folder, so a file written beside it by a name such as
        // "../x" is seen. Sub-folders are listed as well, so a stray new folder also changes the
        // result.
        const fs::path top = fs::path(folders.user).parent_path().parent_path();
        for (fs::recursive_directory_iterator it(top), end; it != end; ++it)
            files.push_back(it->path().string());
        const fs::path factoryTop = fs::path(folders.factory).parent_path();
        for (fs::recursive_directory_iterator it(factoryTop), end; it != end; ++it)
            files.push_back(it->path().string());
        // Directory iteration has no fixed order; sorting lets two calls be compared directly.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Walks depth first and takes a parent before its children, so the results come in child
    // order. `from` itself counts, derived types match as well, and `from` must not be null.
    template <typename T>
    static void collect(const std::shared_ptr<UIComponent>& from, std::vector<std::shared_ptr<T>>& found)
    {
        if (auto typed = std::dynamic_pointer_cast<T>(from))
            found.push_back(typed);
        for (const auto& child : from->children())
            collect(child, found);
    }
    // An empty `from` means the whole window. A getter that returns null because its popup is
    // closed therefore searches everything, so check the popup first.
    template <typename T>
    std::vector<std::shared_ptr<T>> all(const std::shared_ptr<UIComponent>& from = {}) const
    {
        std::vector<std::shared_ptr<T>> found;
        collect(from ? from : ui->root(), found);
        return found;
    }

    // The first label below `from` that shows a text.
    std::shared_ptr<Label> firstLabel(const std::shared_ptr<UIComponent>& from) const
    {
        for (const auto& label : all<Label>(from))
            if (!label->text().empty())
                return label;
        return nullptr;
    }

    // The texts of every label in the window, popups included.
    std::wstring shownTexts() const
    {
        // Labels are joined with "|", so a text split over two labels can be searched for as
        // "first|second". Only a label's own visibility is looked at, not that of its parents.
        std::wstring texts;
        for (const auto& label : all<Label>())
            if (label->visibility() != UIComponent::Visible)
                continue;
            else
                texts += label->text() + L"|";
        return texts;
    }
    // A substring search: part of a message is enough, and a negative check should use a part that
    // no other label contains.
    bool shows(const std::wstring& text) const { return shownTexts().find(text) != std::wstring::npos; }

    // The save-as dialog with `name` typed and confirmed.
    void saveAs(const std::wstring& name)
    {
        // A dialog left open by an earlier attempt is used again, which lets a test type several
        // names one after the other.
        if (!picker->getSaveAsPopup())
            picker->onSaveAsClicked();
        frame();
        ASSERT_TRUE(picker->getNameEditBox());
        picker->getNameEditBox()->setText(name);
        picker->onSaveAsConfirmed();
        frame();
    }

    // The right-hand button of the topmost dialog.
    void confirmTopDialog()
    {
        // Buttons are collected in child order, so the last one is the confirming button and the
        // first is Cancel.
        auto buttons = all<CorvidButton>(ui->root()->children().back());
        ASSERT_FALSE(buttons.empty());
        // The signal is emitted directly, so neither the mouse position nor the layout plays a
        // part.
        buttons.back()->onClick.emit(*buttons.back(), -1);
        frame();
    }

    PresetFolders folders;
    std::unique_ptr<test::VandrelRig> rig;
    // Null until `makePicker` has run.
    std::shared_ptr<PresetPicker> picker;
    std::string presetBytes;
};

// Covers the smallest list. Indices on both sides of the range give an empty location, and a step
// in either direction wraps from Default back to Default.
TEST_F(PresetPickerTest, WithoutPresetsOnlyDefaultIsListed)
{
    makePicker();
    EXPECT_EQ(entryNames(), std::vector<std::wstring>{L"Default"});
    for (const int index : {-3, 0, 1, 7})
        EXPECT_TRUE(picker->entryAt(index).location.empty()) << index;
    for (const int direction : {-1, +1}) {
        picker->stepPreset(direction);
        EXPECT_TRUE(rig->controller->getCurrentPresetFile().location.empty());
    }
    // With no current file, Default is the current row.
    picker->openList();
    frame();
    ASSERT_TRUE(picker->getListColumn());
    // One child means one row and no heading, as a group without files gets none.
    ASSERT_EQ(picker->getListColumn()->children().size(), 1u);
    const auto bullets = all<StaticBitmap>(picker->getListColumn());
    ASSERT_EQ(bullets.size(), 1u);
    EXPECT_EQ(bullets[0]->visibility(), UIComponent::Visible);
}

// Seven items go in and five files come out: Loose.epf is dropped for lying in the factory root
// and the empty folder has nothing to list. The user root gives Mine, the user's sub-folder Kick,
// and the factory's sub-folders Deep, Round and Soft.
TEST_F(PresetPickerTest, GroupsFollowTheListingAndSkipTheFactoryRoot)
{
    writePreset(folders.factory, "Loose.epf");          // factory root: not listed
    writePreset(folders.factory, "Bass/Deep.epf");
    writePreset(folders.factory, "Bass/Round.epf");
    writePreset(folders.factory, "Keys/Soft.epf");
    fs::create_directories(folders.factory + "/Empty"); // no files: no group shown
    writePreset(folders.user, "Mine.epf");
    writePreset(folders.user, "Drums/Kick.epf");
    makePicker();

    std::vector<Location> groupLocations;
    for (const auto& group : picker->getGroups())
        groupLocations.push_back(group.folder.location);
    // A group for the factory root would have the single-part location {factory}; the groups of
    // its sub-folders have longer ones.
    EXPECT_TRUE(std::find(groupLocations.begin(), groupLocations.end(), Location{L"factory"}) == groupLocations.end());
    EXPECT_EQ(entryNames(),
              (std::vector<std::wstring>{L"Default", L"Mine", L"Kick", L"Deep", L"Round", L"Soft"}))
        << "level by level in the model's order: the user root, then the user's and the factory's sub-folders";
}

TEST_F(PresetPickerTest, BarShowsNameLockEditedMarkAndSave)
{
    writePreset(folders.factory, "Bass/Deep.epf");
    writePreset(folders.user, "Mine.epf");
    makePicker();
    struct Case
    {
        PresetFile file;
        bool edited;
        // Also used as the failure message, so a failing case can be told from the others.
        const wchar_t* shown;
        bool lock, save;
    };
    // The last case guards the comparison: "userish" begins with "user" but is another root, so it
    // must be locked. It is edited as well, which shows that an edit alone does not enable Save.
    // Neither this file nor its folder exists on disk; the bar goes by the controller's record.
    const Case cases[] = {
        {{}, false, L"Default", true, false},
        {{{L"user", L"Mine.epf"}, L"Mine"}, true, L"Mine", false, true},
        {{{L"factory", L"Bass", L"Deep.epf"}, L"Deep"}, false, L"Deep", true, false},
        {{{L"userish", L"Odd.epf"}, L"Odd"}, true, L"Odd", true, false},
    };
    for (const Case& c : cases) {
        rig->controller->setCurrentPresetFile(c.file);
        rig->controller->setPresetEdited(c.edited);
        // The picker takes the controller's new state over during a frame, so the widgets are read
        // only after one.
        frame();
        EXPECT_EQ(picker->getNameLabel()->text(), c.shown);
        EXPECT_EQ(picker->getLockIcon()->visibility() == UIComponent::Visible, c.lock) << c.shown;
        EXPECT_EQ(picker->getSaveButton()->isEnabled(), c.save) << c.shown;
        EXPECT_EQ(picker->getEditedMarker()->visibility() == UIComponent::Visible, c.edited) << c.shown;
    }
}

TEST_F(PresetPickerTest, SteppingWrapsThroughDefault)
{
    writePreset(folders.user, "A.epf");
    writePreset(folders.user, "B.epf");
    makePicker();
    ASSERT_EQ(entryNames(), (std::vector<std::wstring>{L"Default", L"A", L"B"}));
    // Default has an empty name in the controller, which is why the wrap below is compared with
    // "".
    const auto current = [&] { return rig->controller->getCurrentPresetFile().name; };
    // Three entries: from index 0 a step of -1 lands on index 2, B, and the next step of +1
    // returns to index 0.
    picker->stepPreset(-1);
    EXPECT_EQ(current(), L"B") << "previous from Default: the last file";
    picker->stepPreset(+1);
    EXPECT_EQ(current(), L"") << "next from the last file: Default";
    picker->stepPreset(+1);
    EXPECT_EQ(current(), L"A");
    // This file is not in the list, so there is no position to step from. The step goes to Default
    // and not to the first file.
    rig->controller->setCurrentPresetFile({{L"user", L"Gone.epf"}, L"Gone"});
    picker->stepPreset(+1);
    EXPECT_TRUE(rig->controller->getCurrentPresetFile().location.empty()) << "outside the list: Default";
}

TEST_F(PresetPickerTest, ListGroupsRowsUnderHeadingsAndLoadsAClickedRow)
{
    writePreset(folders.factory, "Bass/Deep.epf");
    writePreset(folders.user, "Mine.epf");
    // A name of 60 letters checks that the width limit of the row labels holds for long names too.
    writePreset(folders.user, std::string(60, 'L') + ".epf");
    // Starting at 100 keeps every number at three digits, P100 to P129, so sorting by name and by
    // number agree.
    for (int i = 0; i < 30; ++i)
        writePreset(folders.factory, "Many/P" + std::to_string(100 + i) + ".epf");
    makePicker();
    rig->controller->setCurrentPresetFile({{L"user", L"Mine.epf"}, L"Mine"});
    picker->openList();
    frame();
    const auto column = picker->getListColumn();
    ASSERT_TRUE(column);
    std::vector<std::wstring> headings;
    std::vector<std::wstring> rows;
    for (const auto& child : column->children()) {
        const auto label = firstLabel(child);
        ASSERT_TRUE(label);
        // Headings and rows are siblings in one column and are told apart by type: a heading is an
        // `HListContainer`, a row is not.
        if (std::dynamic_pointer_cast<HListContainer>(child)) {
            headings.push_back(label->text());
            EXPECT_EQ(label->maxSize().width, picker->getNameRow()->boundsInWindow().width() - 40);
        } else {
            rows.push_back(label->text());
            EXPECT_EQ(label->maxSize().width, 135.0f);
        }
    }
    // Default's row stands above the first heading and belongs to no group, so there are three
    // headings for the three folders with files.
    EXPECT_EQ(headings, (std::vector<std::wstring>{L"User Presets", L"Bass", L"Many"}));
    // The bullet marks the current row only; the others keep its space.
    for (const auto& child : column->children()) {
        if (std::dynamic_pointer_cast<HListContainer>(child))
            continue;
        const auto bullets = all<StaticBitmap>(child);
        ASSERT_EQ(bullets.size(), 1u);
        const bool isCurrent = firstLabel(child)->text() == L"Mine";
        EXPECT_EQ(bullets[0]->visibility(), isCurrent ? UIComponent::Visible : UIComponent::Hidden)
            << std::string(firstLabel(child)->text().begin(), firstLabel(child)->text().end());
    }
    // Default, the two user files, Deep and the 30 files of Many: 1 + 2 + 1 + 30 = 34.
    ASSERT_EQ(rows.size(), 34u);
    EXPECT_EQ(rows[0], L"Default");
    EXPECT_EQ(picker->getNameLabel()->maxSize().width, 160.0f);
    // The list scrolls within 300 units, beside an 11-unit bar.
    const auto scrollbars = all<VScrollbar>(picker->getListPopup());
    ASSERT_EQ(scrollbars.size(), 1u);
    EXPECT_EQ(scrollbars[0]->bounds().width(), 11.0f);
    EXPECT_LE(all<Scroller>(picker->getListPopup())[0]->bounds().height(), 300.0f);

    // A click on the "Deep" row loads it and closes the list.
    const bool modifiers[3] = {false, false, false};
    // The click handler's signal carries a mouse event, so one is made by hand: a release with no
    // modifier held.
    MouseEvent up(MouseEvent::Up, 0, 0, modifiers, nullptr, false, 0, 0, 0, 0);
    // The loop runs over its own vector of shared pointers and `column` holds a reference too, so
    // the rows outlive the popup that the click closes.
    for (const auto& button : all<TextButton>(column))
        if (firstLabel(button) && firstLabel(button)->text() == L"Deep")
            button->clickHandler.onClick.emit(*button, up, -1);
    frame();
    EXPECT_EQ(rig->controller->getCurrentPresetFile(), (PresetFile{{L"factory", L"Bass", L"Deep.epf"}, L"Deep"}));
    EXPECT_FALSE(picker->getListPopup());
}

TEST_F(PresetPickerTest, TypedNamesNeverWriteOutsideTheUserFolder)
{
    writePreset(folders.factory, "Bass/Deep.epf");
    makePicker();
    // Taken after the picker is up, so that whatever starting it creates is not counted as a
    // change.
    const auto before = allFiles();
    // Path separators of both kinds, names with a leading dot, a line break and a name of 201
    // characters: each must be refused before a path is built from it.
    const std::wstring names[] = {L"../x", L"a/b", L".hidden", L"..", L"a\\b", L"a\nb", std::wstring(201, L'n')};
    for (const std::wstring& name : names) {
        saveAs(name);
        EXPECT_TRUE(shows(L"Invalid preset name.")) << std::string(name.begin(), name.end());
        EXPECT_EQ(allFiles(), before) << std::string(name.begin(), name.end());
        // Only the error dialog is removed. The save-as dialog stays below it and takes the next
        // name.
        ui->root()->children().back()->removeFromParent(); // the error dialog
        frame();
    }
    // An empty name does nothing and the dialog stays.
    saveAs(L"");
    EXPECT_TRUE(picker->getSaveAsPopup());
    EXPECT_FALSE(shows(L"ERROR"));
    EXPECT_EQ(allFiles(), before);
    // A factory preset's name makes a user preset of that name; the factory file stays.
    const std::string factoryBytes = readFile(folders.factory + "/Bass/Deep.epf");
    // No overwrite question appears, because only the user folder is checked for the name and it
    // holds no Deep.epf.
    saveAs(L"Deep");
    EXPECT_TRUE(fs::exists(folders.user + "/Deep.epf"));
    EXPECT_EQ(readFile(folders.factory + "/Bass/Deep.epf"), factoryBytes);
    EXPECT_EQ(rig->controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Deep.epf"}, L"Deep"}));
    EXPECT_FALSE(picker->getSaveAsPopup()) << "a successful save closes the dialog";
}

TEST_F(PresetPickerTest, BarSaveWritesTheCurrentUserPresetWhereItLies)
{
    writePreset(folders.user, "Drums/Kick.epf");
    // Replaces the valid content with a marker. Had the file kept `presetBytes`, a save that wrote
    // nothing would look the same as one that worked.
    corvid::test::writeBytes(folders.user + "/Drums/Kick.epf", "old Kick");
    makePicker();
    rig->controller->setCurrentPresetFile({{L"user", L"Drums", L"Kick.epf"}, L"Kick"});
    rig->controller->setPresetEdited(true);
    const auto save = picker->getSaveButton();
    ASSERT_TRUE(save->isEnabled());
    save->onClick.emit(*save, -1);
    frame();
    EXPECT_EQ(readFile(folders.user + "/Drums/Kick.epf"), presetBytes);
    EXPECT_FALSE(fs::exists(folders.user + "/Kick.epf")) << "no stray copy in the user folder";
    // The location keeps its three parts, so the next save goes to the sub-folder again.
    EXPECT_EQ(rig->controller->getCurrentPresetFile().location, (Location{L"user", L"Drums", L"Kick.epf"}));
    EXPECT_FALSE(rig->controller->isPresetEdited());
}

TEST_F(PresetPickerTest, OverwriteIsAskedAndTheConfirmationCoversOneName)
{
    writePreset(folders.user, "A.epf");
    writePreset(folders.user, "B.epf");
    // The markers differ from what a save writes and from each other, so each check can tell which
    // file was touched.
    corvid::test::writeBytes(folders.user + "/A.epf", "old A");
    corvid::test::writeBytes(folders.user + "/B.epf", "old B");
    makePicker();
    rig->controller->setPresetEdited(true);
    saveAs(L"A");
    EXPECT_TRUE(shows(L"Preset \"A\" already exists\nDo you want to overwrite it?"));
    EXPECT_EQ(readFile(folders.user + "/A.epf"), "old A") << "nothing written before the answer";
    // Cancel closes only the question.
    auto buttons = all<CorvidButton>(ui->root()->children().back());
    buttons.front()->onClick.emit(*buttons.front(), -1);
    frame();
    EXPECT_FALSE(shows(L"already exists"));
    ASSERT_TRUE(picker->getSaveAsPopup());
    EXPECT_EQ(picker->getNameEditBox()->text(), L"A");

    // Cancelling gave no lasting consent: the same name has to raise the question again, or the
    // confirmation below would have nothing to press.
    saveAs(L"A");
    confirmTopDialog();
    EXPECT_EQ(readFile(folders.user + "/A.epf"), presetBytes);
    EXPECT_EQ(rig->controller->getCurrentPresetFile(), (PresetFile{{L"user", L"A.epf"}, L"A"}));
    EXPECT_FALSE(rig->controller->isPresetEdited());
    EXPECT_FALSE(picker->getSaveAsPopup());

    // A confirmation whose write failed does not cover another name.
    corvid::test::writeBytes(folders.user + "/A.epf", "old A");
    saveAs(L"A");
    {
        // The limit lives only in this block, so it hits the confirmed write and nothing the test
        // itself writes or reads afterwards.
        corvid::test::FileSizeLimit limit(4);
        confirmTopDialog();
    }
    EXPECT_TRUE(shows(L"Failed to write preset file."));
    // The new bytes must not go straight into the old file, since a write that stops early would
    // leave it cut short.
    EXPECT_EQ(readFile(folders.user + "/A.epf"), "old A") << "the old file stays whole";
    ui->root()->children().back()->removeFromParent();
    frame();
    // A was confirmed but never written. If that consent were kept without its name, B would now
    // be overwritten without a question.
    saveAs(L"B");
    EXPECT_TRUE(shows(L"Preset \"B\" already exists"));
    EXPECT_EQ(readFile(folders.user + "/B.epf"), "old B");
}

TEST_F(PresetPickerTest, AFolderOfTheNameIsAskedAboutAndANewNameJoinsTheList)
{
    writePreset(folders.user, "Mine.epf");
    // A folder that bears the file name a save would use. The check must count any existing entry,
    // not just regular files.
    fs::create_directories(folders.user + "/Kit.epf");
    makePicker();
    saveAs(L"Kit");
    EXPECT_TRUE(shows(L"Preset \"Kit\" already exists\nDo you want to overwrite it?"));
    EXPECT_TRUE(fs::is_directory(folders.user + "/Kit.epf")) << "nothing written before the answer";
    ui->root()->children().back()->removeFromParent();
    frame();

    // A saved new name is listed once the reload the save asked for has run.
    saveAs(L"Fresh");
    EXPECT_FALSE(picker->getSaveAsPopup());
    waitForListings();
    // Fresh sorts before Mine. The Kit.epf folder has no files and so adds no entry.
    EXPECT_EQ(entryNames(), (std::vector<std::wstring>{L"Default", L"Fresh", L"Mine"}));
}

TEST_F(PresetPickerTest, FailuresAreShownAndChangeNothing)
{
    writePreset(folders.user, "Good.epf");
    // One file breaks off in the middle of valid data and the other is wrong from its first byte,
    // so a load can fail late as well as early.
    corvid::test::writeBytes(folders.user + "/Short.epf", presetBytes.substr(0, presetBytes.size() / 2));
    corvid::test::writeBytes(folders.user + "/Noise.epf", "not a preset at all");
    makePicker();
    rig->controller->setCurrentPresetFile({{L"user", L"Good.epf"}, L"Good"});
    rig->controller->setPresetEdited(true);
    // The whole configuration is compared, so a load that applies half of a file before failing
    // would be noticed.
    const std::string state = rig->controller->getConfiguration();
    for (const char* file : {"Short.epf", "Noise.epf"}) {
        WujFileNode entry;
        entry.location = {L"user", fromUtf8(file)};
        // A name that is neither the file's nor the current preset's: if a failed load took it
        // over, the check for "Good" would fail.
        entry.info.name = L"x";
        picker->loadPreset(entry);
        frame();
        EXPECT_TRUE(shows(L"Failed to load preset.")) << file;
        EXPECT_EQ(rig->controller->getConfiguration(), state) << file;
        EXPECT_EQ(rig->controller->getCurrentPresetFile().name, L"Good") << file;
        EXPECT_TRUE(rig->controller->isPresetEdited()) << file;
        ui->root()->children().back()->removeFromParent();
        frame();
    }
    WujFileNode missing;
    missing.location = {L"user", L"Missing.epf"};
    picker->loadPreset(missing);
    frame();
    EXPECT_TRUE(shows(L"Failed to open preset file for reading."));
    ui->root()->children().back()->removeFromParent();

    // A user folder that cannot take files.
    fs::remove_all(folders.user);
    // A plain file now has the folder's path, so nothing can be created below it and opening the
    // target fails.
    corvid::test::writeBytes(folders.user, "a file where the folder was");
    saveAs(L"New");
    EXPECT_TRUE(shows(L"Failed to open preset file for writing."));
    EXPECT_TRUE(picker->getSaveAsPopup()) << "the dialog stays open";
    EXPECT_EQ(rig->controller->getCurrentPresetFile().name, L"Good");
}

TEST_F(PresetPickerTest, DefaultEntryRestoresDefaultsAndTouchesNoFile)
{
    writePreset(folders.user, "Good.epf");
    makePicker();
    rig->controller->setCurrentPresetFile({{L"user", L"Good.epf"}, L"Good"});
    rig->controller->setPresetEdited(true);
    // Loading Default must not write the current preset back either, although it is marked as
    // edited.
    const auto before = allFiles();
    picker->openList();
    frame();
    ASSERT_TRUE(picker->getListPopup());
    // `loadPreset` is called while the list is open, so the closing of the list is checked along
    // with the load.
    picker->loadPreset(picker->entryAt(0));
    frame();
    EXPECT_FALSE(picker->getListPopup());
    EXPECT_TRUE(rig->controller->getCurrentPresetFile().location.empty());
    EXPECT_FALSE(rig->controller->isPresetEdited());
    EXPECT_EQ(allFiles(), before);
}

TEST_F(PresetPickerTest, DeleteMovesUserPresetsToTheTrashOnly)
{
    corvid::test::ScratchFolder data;
    // The pointer from `getenv` may become invalid with the `setenv` below, so the value is
    // copied. An empty optional records that the variable was not set at all.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data.path.c_str(), 1);
    writePreset(folders.factory, "Bass/Deep.epf");
    writePreset(folders.user, "Mine.epf");
    makePicker();
    rig->controller->setCurrentPresetFile({{L"user", L"Mine.epf"}, L"Mine"});
    picker->openList();
    frame();
    ASSERT_TRUE(picker->getListColumn());
    // Rows: Default, heading, Mine, heading, Deep: one trash button, on the user row.
    EXPECT_EQ(all<CorvidButton>(picker->getListColumn()).size(), 1u);

    // The user root comes first, so entry 1 is Mine. The picker itself stands in for the trash
    // button as the first argument.
    picker->onRemoveClicked(picker, picker->entryAt(1));
    frame();
    EXPECT_TRUE(shows(L"Are you sure you want to delete the preset|\"Mine\""));
    confirmTopDialog();
    EXPECT_FALSE(fs::exists(folders.user + "/Mine.epf"));
    // The trash lies under the data folder set above, so the user's real trash is not touched. It
    // keeps the file and a matching .trashinfo record apart.
    EXPECT_TRUE(fs::exists(data.path + "/Trash/files/Mine.epf"));
    EXPECT_TRUE(fs::exists(data.path + "/Trash/info/Mine.epf.trashinfo"));
    EXPECT_EQ(rig->controller->getCurrentPresetFile().name, L"Mine") << "the current preset is kept";
    // The delete starts a new listing, and the removed entry disappears only when that is done.
    waitForListings();
    EXPECT_EQ(entryNames(), (std::vector<std::wstring>{L"Default", L"Deep"}));

    // A press outside the question cancels it: the file stays.
    writePreset(folders.user, "Other.epf");
    // The file was written after the last listing, so its entry is made by hand.
    WujFileNode other;
    other.location = {L"user", L"Other.epf"};
    other.info.name = L"Other";
    picker->onRemoveClicked(picker, other);
    frame();
    ASSERT_TRUE(picker->getRemovePopup());
    // Near the lower right corner of the 600 by 400 window, away from the question.
    ui->mouseMoveTo(590, 390);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_FALSE(picker->getRemovePopup());
    EXPECT_TRUE(fs::exists(folders.user + "/Other.epf"));

    // Factory presets are never deleted.
    picker->removePreset(picker->entryAt(1));
    EXPECT_TRUE(fs::exists(folders.factory + "/Bass/Deep.epf"));

    // A trash that cannot take the file: told, and the file stays.
    writePreset(folders.user, "Kept.epf");
    corvid::test::writeBytes(data.path + "/blocked", "a file, not a folder");
    ::setenv("XDG_DATA_HOME", (data.path + "/blocked").c_str(), 1);
    WujFileNode kept;
    kept.location = {L"user", L"Kept.epf"};
    kept.info.name = L"Kept";
    picker->removePreset(kept);
    frame();
    EXPECT_TRUE(shows(L"Failed to delete preset."));
    EXPECT_TRUE(fs::exists(folders.user + "/Kept.epf"));
    // The environment belongs to the whole process, so later tests get back the old value, or no
    // variable if there was none.
    if (previous)
        ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace vandrel_preset_picker_test
} // namespace corvid::vandrel
