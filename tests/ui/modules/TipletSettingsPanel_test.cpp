// The module settings panel: marker and name field, renaming, saving, loading a chosen
// preset, randomizing and the browser popup, on a gain-shaped product's controller.
#include "ui/presets/PresetsController.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/control/PresetBrowserHooks.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/presets/BrowserButtons.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditableField.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>

namespace corvid {
namespace {

using Files = std::map<std::vector<std::wstring>, std::string>;

// Presets in memory; an output stream stores its bytes when it closes.
class MemoryPresets : public PresetBrowserHooks
{
public:
    // Collects the bytes and files them under the location in its destructor, so an entry appears
    // only once the stream is destroyed, and it appears even if the stream had failed. It refers
    // to the owner's map and therefore must not outlive the MemoryPresets that made it.
    class Writer : public std::ostringstream
    {
    public:
        Writer(Files& files, std::vector<std::wstring> location) : files(files), location(std::move(location)) {}
        ~Writer() override { files[location] = str(); }

    private:
        Files& files;
        std::vector<std::wstring> location;
    };

    // Counts the attempt before looking anything up, so reads stays 0 only if no file was asked
    // for at all. The two failures differ: a missing file gives a null pointer, while failingReads
    // gives a stream that holds the bytes but is already in the failed state.
    std::unique_ptr<std::istream> openInputStream(const PresetFile& node) override
    {
        ++reads;
        auto it = files.find(node.location);
        if (it == files.end())
            return nullptr;
        auto in = std::make_unique<std::istringstream>(it->second);
        if (failingReads)
            in->setstate(std::ios::failbit);
        return in;
    }
    // refuseWrites stands for a file that cannot be opened, failingWrites for one that opens but
    // whose stream is failed from the start. Saving has to cope with both.
    std::unique_ptr<std::ostream> openOutputStream(const PresetFile& node) override
    {
        if (refuseWrites)
            return nullptr;
        auto out = std::make_unique<Writer>(files, node.location);
        if (failingWrites)
            out->setstate(std::ios::failbit);
        return out;
    }

    // Keyed by location alone; the name in a PresetFile plays no part in finding its bytes.
    Files files;
    int reads = 0;
    bool failingReads = false;
    bool refuseWrites = false;
    bool failingWrites = false;
};

using PresetsController = test::PresetsController<MemoryPresets>;

// A browser stand-in that records what the panel tells it.
class FakeBrowser : public TipletPresetBrowserView
{
public:
    void setCurrentFile(const std::vector<std::wstring>& location) override { current = location; }
    void setStartLocation(const std::vector<std::wstring>& location) override { start = location; }
    PresetFile chosenFile() const override { return chosen; }
    void stepFile(int direction) override { steps.push_back(direction); }

    std::vector<std::wstring> current, start;
    // What chosenFile() answers. A test sets it before emitting onFileChosen, because the signal
    // itself carries no file.
    PresetFile chosen;
    std::vector<int> steps;
};

class SettingsPanelTest : public test::UIFixture<>
{
protected:
    SettingsPanelTest() : UIFixture(900, 600)
    {
        model->initialize();
        instance.editorModel = model;
        instance.controller = controller;
        controller->resetToDefault();
        undo->setContext(&instance);
        model->undoHandler = undo;
    }
    // The installed view factory captures this fixture, so it has to be removed before the fixture
    // goes away.
    ~SettingsPanelTest() override { setTipletPresetViews({}); }

    std::shared_ptr<TipletSettingsPanel> makePanel()
    {
        auto panel = std::make_shared<TipletSettingsPanel>(controller);
        ui->root()->addChild(panel);
        frame();
        return panel;
    }
    // Makes the panel use the fixture's FakeBrowser. The tests call it before makePanel() and keep
    // the same browser object to inspect afterwards.
    void installBrowser()
    {
        setTipletPresetViews({[this](const std::shared_ptr<Controller>&) { return browser; }, nullptr});
    }
    // Returns the bytes of a preset saved with the given gain. The model's gain is changed for the
    // save and then put back, so a test can prepare several files without disturbing the value it
    // checks later.
    std::string presetBytes(float gain)
    {
        const float was = model->gain.value;
        model->gain.setRawValue(gain, ParameterSource::state);
        std::ostringstream out;
        controller->savePreset(out);
        model->gain.setRawValue(was, ParameterSource::state);
        return out.str();
    }

    test::BundleResources resources;
    std::shared_ptr<test::GainShapedModel> model = std::make_shared<test::GainShapedModel>();
    std::shared_ptr<MemoryPresets> presets = std::make_shared<MemoryPresets>();
    // Built from model and presets, so it must be declared after both: members are initialised in
    // declaration order. The last argument is the start location that the browser test expects to
    // be passed on.
    std::shared_ptr<PresetsController> controller = std::make_shared<PresetsController>(model, presets, std::vector<std::wstring>{L"factory", L"Start"});
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    PluginInstance instance;
};

TEST_F(SettingsPanelTest, SaveProposalKeepsUserFoldersAndSendsTheRestToUser)
{
    struct Case
    {
        std::vector<std::wstring> location;
        std::vector<std::wstring> folder;
    };
    // The last part of a location is the file itself and the rest is its folder. {user, Drums,
    // Kick} proposes {user, Drums}, and {a1b2, Kick} keeps {a1b2}. {Only} has no folder left and
    // falls back to {user}, as does anything below factory.
    const Case cases[] = {
        {{}, {L"user"}},
        {{L"Only"}, {L"user"}},
        {{L"factory", L"Bass", L"Deep"}, {L"user"}},
        {{L"user", L"Drums", L"Kick"}, {L"user", L"Drums"}},
        {{L"a1b2", L"Kick"}, {L"a1b2"}},
    };
    controller->getMetaData().setAuthor(L"Ada");
    auto panel = makePanel();
    for (const Case& c : cases) {
        // The name stays "Deep" while the locations end in other words such as Kick, so the
        // proposed name must come from the preset's name and not from its path.
        controller->setCurrentPresetFile({c.location, L"Deep"});
        const TipletSaveRequest request = panel->makeSaveRequest();
        EXPECT_EQ(request.folder, c.folder) << testing::PrintToString(c.location);
        EXPECT_EQ(request.name, L"Deep");
        EXPECT_EQ(request.author, L"Ada");
    }
}

TEST_F(SettingsPanelTest, MarkerShowsOnlyForAnEditedNamedPreset)
{
    struct Case
    {
        std::vector<std::wstring> location;
        std::wstring name;
        bool edited;
        bool shown;
    };
    // The marker needs three things at once: an edit, a location and a name. Each of the last
    // three cases takes away exactly one of them.
    const Case cases[] = {
        {{L"user", L"Pad"}, L"Pad", true, true},   {{L"user", L"Pad"}, L"Pad", false, false},
        {{}, L"Untitled", true, false},            {{L"user", L"Pad"}, L"", true, false},
    };
    auto panel = makePanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "name '" << testing::PrintToString(c.name) << "', edited " << c.edited);
        controller->setCurrentPresetFile({c.location, c.name});
        controller->setPresetEdited(c.edited);
        frame();
        EXPECT_EQ(panel->editedMarker()->isVisible(), c.shown);
        // The field gives up 5 units of width and takes them as its left margin when the marker
        // shows: 70 + 5 = 75, the same total as without it.
        EXPECT_FLOAT_EQ(panel->nameField()->fixedSize().width, c.shown ? 70 : 75);
        EXPECT_FLOAT_EQ(panel->nameField()->margins().left, c.shown ? 5 : 0);
        EXPECT_EQ(panel->nameField()->text(), c.name);
    }
}

TEST_F(SettingsPanelTest, RenamingChangesTheStoredNameUndoably)
{
    controller->setCurrentPresetFile({{L"user", L"Pad"}, L"Pad"});
    // Empties the history so that the single undo() below can only take back the rename.
    undo->clear();
    auto panel = makePanel();
    auto& field = *panel->nameField();
    // Emitting the signal stands in for the user finishing the edit in the field. Only the name
    // may change; the location still ends in Pad.
    field.onTextCommitted.emit(field, L"Warm pad");
    EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Pad"}, L"Warm pad"}));
    EXPECT_EQ(field.text(), L"Warm pad");
    EXPECT_TRUE(presets->files.empty()); // no file touched
    undo->undo();
    EXPECT_EQ(controller->getCurrentPresetFile().name, L"Pad");
    EXPECT_EQ(field.text(), L"Pad");
}

// A typed name becomes a file name on saving: none may leave its folder.
TEST_F(SettingsPanelTest, ATypedNameThatIsNoPlainFileNameIsRefused)
{
    // The last string is given its length explicitly, since without it the constructor would stop
    // at the embedded null and test the harmless name "Pa".
    for (const std::wstring& typed : {std::wstring(L"../Pad"), std::wstring(L".."), std::wstring(L"."),
                                      std::wstring(L"a/b"), std::wstring(L""), std::wstring(L"Pad\nx"),
                                      std::wstring(L"Pad\x7f"), std::wstring(L"Pa\0d", 4)}) {
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        controller->setCurrentPresetFile({{L"user", L"Pad"}, L"Pad"});
        undo->clear();
        auto panel = makePanel();
        auto& field = *panel->nameField();
        field.onTextCommitted.emit(field, typed);
        EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Pad"}, L"Pad"}));
        EXPECT_EQ(field.text(), L"Pad");
        // A refused name must not leave an undo step behind either, or the user could undo
        // something that never happened.
        EXPECT_FALSE(undo->canUndo());
    }
}

TEST_F(SettingsPanelTest, SavingWritesThePresetAndMakesItCurrent)
{
    auto panel = makePanel();
    model->gain.setRawValue(2.0f, ParameterSource::user);
    const PresetFile target{{L"user", L"Loud"}, L"Loud"};
    std::wstring error;
    panel->saveTo(target, error);
    EXPECT_EQ(error, L"");
    std::ostringstream expected;
    // Saving the unchanged model a second time gives the reference bytes, so the test does not
    // depend on what the preset format looks like.
    controller->savePreset(expected);
    EXPECT_EQ(presets->files[target.location], expected.str());
    EXPECT_EQ(controller->getCurrentPresetFile(), target);
    EXPECT_EQ(panel->nameField()->text(), L"Loud");
}

TEST_F(SettingsPanelTest, SavingFailuresLeaveTheCurrentPresetAndSayWhy)
{
    auto panel = makePanel();
    controller->setCurrentPresetFile({{L"user", L"Old"}, L"Old"});
    const PresetFile target{{L"user", L"New"}, L"New"};
    std::wstring error;
    // First failure: no stream at all.
    presets->refuseWrites = true;
    panel->saveTo(target, error);
    EXPECT_EQ(error, L"Could not save the preset because of an unknown error.");
    presets->refuseWrites = false;
    // A stream that failed without keeping a cause: whatever errno holds by now is not its cause.
    presets->failingWrites = true;
    errno = EACCES;
    // Both failures expect the same text, so a message left over from the first would hide a
    // second one that was never set.
    error.clear();
    panel->saveTo(target, error);
    EXPECT_EQ(error, L"Could not save the preset because of an unknown error.");
    EXPECT_EQ(controller->getCurrentPresetFile().name, L"Old");
}

TEST_F(SettingsPanelTest, ChosenPresetLoadsUnlessItIsTheCurrentOne)
{
    presets->files[{L"user", L"Loud"}] = presetBytes(4.0f);
    presets->files[{L"user", L"Soft"}] = presetBytes(0.5f);
    controller->setCurrentPresetFile({{L"user", L"Soft"}, L"Soft"});
    // 2.0 differs from the gain in both files (4.0 and 0.5), so any load, even of the wrong
    // preset, would show in the value.
    model->gain.setRawValue(2.0f, ParameterSource::user); // an unsaved edit
    auto panel = makePanel();

    // Choosing the current preset must not even open its file, or the unsaved edit would be lost.
    panel->loadChosen({{L"user", L"Soft"}, L"Soft"});
    EXPECT_FLOAT_EQ(model->gain.value, 2.0f);
    EXPECT_EQ(presets->reads, 0);

    // A stream that fails and a file that does not exist must both leave the gain and the current
    // preset as they were.
    presets->failingReads = true;
    panel->loadChosen({{L"user", L"Loud"}, L"Loud"});
    EXPECT_FLOAT_EQ(model->gain.value, 2.0f);
    panel->loadChosen({{L"user", L"Missing"}, L"Missing"});
    EXPECT_EQ(controller->getCurrentPresetFile().name, L"Soft");

    presets->failingReads = false;
    panel->loadChosen({{L"user", L"Loud"}, L"Loud"});
    EXPECT_NEAR(model->gain.value, 4.0f, 1e-5f);
    EXPECT_EQ(controller->getCurrentPresetFile(), (PresetFile{{L"user", L"Loud"}, L"Loud"}));
    EXPECT_EQ(panel->nameField()->text(), L"Loud");
}

TEST_F(SettingsPanelTest, RandomizeButtonLeavesTheOnSwitchAlone)
{
    auto panel = makePanel();
    // Switched off beforehand, so a randomizer that touched the switch could turn it on and be
    // noticed.
    model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    const float gainBefore = model->gain.value;
    bool changed = false;
    // One random draw might happen to leave the gain where it was, so up to eight clicks are
    // allowed and the loop stops at the first change. The switch is checked after every click.
    for (int i = 0; i < 8 && !changed; ++i) {
        const Rect r = panel->randomizeButton()->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
        EXPECT_EQ(model->defaultsModel.enabled.value, 0);
        changed = model->gain.value != gainBefore;
    }
    EXPECT_TRUE(changed);
}

TEST_F(SettingsPanelTest, WithoutABrowserTheStepButtonsAreGone)
{
    auto panel = makePanel();
    EXPECT_FALSE(panel->browserView());
    EXPECT_EQ(panel->browserButtons()->visibility(), UIComponent::Gone);
    // With no view installed there is nothing to open, and the call must simply return.
    EXPECT_NO_THROW(panel->openBrowser(10, 10));
}

TEST_F(SettingsPanelTest, BrowserOpensOnceFollowsThePresetAndClosesOnAccept)
{
    installBrowser();
    controller->setCurrentPresetFile({{L"user", L"Pad"}, L"Pad"});
    auto panel = makePanel();
    ASSERT_EQ(panel->browserView(), browser);
    EXPECT_EQ(panel->browserButtons()->visibility(), UIComponent::Visible);
    EXPECT_EQ(browser->start, (std::vector<std::wstring>{L"factory", L"Start"}));
    EXPECT_EQ(browser->current, (std::vector<std::wstring>{L"user", L"Pad"}));
    EXPECT_EQ(browser->fixedSize(), (SizeF{800, 450}));

    panel->openBrowser(40, 30);
    frame();
    auto host = browser->parent();
    ASSERT_TRUE(host);
    // The second call names another place. The unchanged parent and the left margin, still 40 and
    // not 60, show that it neither opened a second popup nor moved the first.
    panel->openBrowser(60, 60); // already open: nothing
    EXPECT_EQ(browser->parent(), host);
    EXPECT_FLOAT_EQ(browser->margins().left, 40);

    presets->files[{L"user", L"Loud"}] = presetBytes(4.0f);
    // The choice takes a full round: the panel reads chosenFile(), loads the preset through the
    // controller, and the browser is then told the new current location.
    browser->chosen = {{L"user", L"Loud"}, L"Loud"};
    browser->onFileChosen.emit();
    EXPECT_EQ(controller->getCurrentPresetFile().name, L"Loud");
    EXPECT_EQ(browser->current, (std::vector<std::wstring>{L"user", L"Loud"}));
    EXPECT_TRUE(browser->parent()); // a choice keeps it open
    browser->onAccept.emit();
    // Closing takes some time, so a long frame passes before the browser is expected to have lost
    // its parent.
    frame(500);
    EXPECT_FALSE(browser->parent());
}

TEST_F(SettingsPanelTest, BrowserClosesOnAPressOutsideIt)
{
    installBrowser();
    auto panel = makePanel();
    panel->openBrowser(40, 30);
    frame();
    ASSERT_TRUE(browser->parent());
    // The browser is 800 by 450 and opened at (40, 30), so it ends at (840, 480). This point lies
    // outside it but still inside the 900 by 600 window.
    ui->mouseMoveTo(880, 580);
    ui->mouseDown(0);
    ui->mouseUp(0);
    for (int i = 0; i < 50; ++i)
        frame(20);
    EXPECT_FALSE(browser->parent());
}

TEST_F(SettingsPanelTest, StepButtonsStepTheBrowser)
{
    installBrowser();
    auto panel = makePanel();
    const auto& buttons = panel->browserButtons()->children();
    ASSERT_EQ(buttons.size(), 2u);
    // Clicked in reverse order, so the expected steps {1, -1} tie the second button to forward and
    // the first to back.
    for (const auto& button : {buttons[1], buttons[0]}) {
        const Rect r = button->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    EXPECT_EQ(browser->steps, (std::vector<int>{1, -1}));
}

TEST_F(SettingsPanelTest, ActiveColourTintsTheButtons)
{
    auto panel = makePanel();
    // The styles are set after the panel was built, so it has to pass later changes on to its
    // buttons. The two colours differ, which would expose a mix-up between text and background.
    panel->setStyle<styles::ActiveColor>(0xFF102030u);
    panel->setStyle<styles::ControlBackgroundColor>(0xFF405060u);
    frame();
    EXPECT_EQ(panel->saveButton()->getStyle<styles::TextColor>(), 0xFF102030u);
    EXPECT_EQ(panel->browseButton()->getStyle<styles::TextColor>(), 0xFF102030u);
    EXPECT_EQ(panel->randomizeButton()->getStyle<styles::TextColor>(), 0xFF102030u);
    EXPECT_EQ(panel->browserButtons()->getStyle<styles::TextColor>(), 0xFF102030u);
    EXPECT_EQ(panel->backgroundColor(), 0xFF405060u);
}

} // namespace
} // namespace corvid
