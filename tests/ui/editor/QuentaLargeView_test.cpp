// The small modular host's editor: the window panel chosen by host kind, the lanes moved and
// retitled by the routing switches, the modulation area and its pages as this host lays them
// out, the lane footers and preset drops.
#include "platform/ScratchFolder.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/Resources.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ParameterListPanel.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/compressor/CompressorProduct.h"
#include "products/modular/ui/MacroArea.h"
#include "products/modular/ui/MidiArea.h"
#include "products/modular/ui/ModulationTabs.h"
#include "products/modular/ui/PitchArea.h"
#include "products/modular/ui/SourcePages.h"
#include "products/modular/ui/SourcePlotters.h"
#include "products/quenta/QuentaController.h"
#include "products/quenta/QuentaEditor.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/quenta/ui/UIQuentaLarge.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace corvid::quenta {
namespace {

using test::LogCapture;

// An instance as a host makes it, its editor's UI on a clock the test moves.
struct ShownQuenta
{
    // Members initialise in the order they are declared, not the order of this list, so instance
    // must stay above editor and model, which are read from it. A cast to the wrong type gives
    // null, and the tests then fail on their ASSERT_TRUE(shown.editor).
    explicit ShownQuenta(int32_t hostKind = 1)
        : instance(ModuleRegistry::create(kProductId, HostContext{hostKind, 1, nullptr})),
          editor(std::dynamic_pointer_cast<QuentaEditor>(instance.editor)),
          model(std::dynamic_pointer_cast<QuentaEditorModel>(instance.editorModel))
    {
        // The clock goes in before the first validation, so UI time moves only when frame() adds
        // to it. The guard leaves a failed cast to the test's own assertion instead of crashing
        // here.
        if (editor)
            editor->ui->setClock(clock.function());
    }
    ~ShownQuenta()
    {
        // Two references keep the editor alive, this one and the instance's. Both are dropped here
        // so that the editor goes while the controller and the model are still held by the
        // instance.
        editor.reset();
        instance.editor.reset();
    }

    // One step of the window: fill the panel, move the clock, validate. Populating first lets the
    // same validation lay out what was just made. The panel is null under the hosted kind, hence
    // the check.
    void frame(uint32_t ms = 20)
    {
        if (const auto& panel = editor->getPanel())
            panel->populate();
        clock.now += ms;
        editor->ui->validate();
    }
    // Needs a host kind that has a panel, and a frame() before it, since the panel starts out
    // unpopulated. It dereferences getPanel() without a check.
    const std::shared_ptr<UIQuentaLarge>& view() const { return editor->getPanel()->view(); }
    // Switch k joins lanes k and k + 1, counted from 0, and raw value 1 means parallel. The frame
    // at the end means that callers can measure the new layout at once.
    void route(int k, bool parallel)
    {
        model->switches[size_t(k)].setRawValue(parallel ? 1 : 0, ParameterSource::user);
        frame();
    }
    // The saved state as one string, so that two moments can be compared byte for byte with ==.
    std::string state() const
    {
        std::ostringstream out;
        instance.controller->saveState(out);
        return out.str();
    }
    // Left edge inside the lanes area.
    float leftOf(const UIComponent& c) const { return c.boundsInWindow().left - view()->lanesArea()->boundsInWindow().left; }

    // These helpers stand above instance because members are built from the top down and destroyed
    // from the bottom up: author, theme, resources and clock exist before the editor is made and
    // outlast it.
    test::FixedAuthor author;
    test::StartUpTheme theme;
    test::BundleResources resources;
    test::ManualClock clock;
    PluginInstance instance;
    std::shared_ptr<QuentaEditor> editor;
    std::shared_ptr<QuentaEditorModel> model;
};

// ---- editor ----

TEST(QuentaEditor, OutsideTheModularHostsShowsTheLargeViewOverABlocker)
{
    ShownQuenta shown(1);
    ASSERT_TRUE(shown.editor);
    const auto& root = shown.editor->ui->root();
    EXPECT_EQ(root->fixedSize().width, 695);
    EXPECT_EQ(root->fixedSize().height, 650);
    // The least width equals the opening width while the least height is 142 below the opening
    // 650, so only the height has room to shrink. That matches the FreeHeight mode checked further
    // down.
    EXPECT_EQ(root->minSize().width, 695);
    EXPECT_EQ(root->minSize().height, 508);
    ASSERT_TRUE(shown.editor->getPanel());
    // Making the instance makes the panel object but not its contents; those come with populate(),
    // which the first frame() calls.
    EXPECT_FALSE(shown.editor->getPanel()->populated());
    shown.editor->ui->validate();
    const auto handler = shown.editor->getWindowSizeHandler();
    ASSERT_TRUE(handler);
    EXPECT_EQ(handler->resizeMode(), WindowSizeHandler::FreeHeight);
    // The key comes back unchanged, so this editor stores its size under the plain names.
    EXPECT_EQ(handler->makeKey(L"scale"), L"scale");

    shown.frame();
    ASSERT_TRUE(shown.view());
    const auto& children = shown.editor->getPanel()->children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], shown.view());
    EXPECT_EQ(children[1], shown.editor->getPanel()->blocker());
}

TEST(QuentaEditor, InsideAModularHostShowsTheHostedPanelAndNoSizeHandler)
{
    ShownQuenta shown(UITiplet::hostedKind);
    ASSERT_TRUE(shown.editor);
    // The host kind selects one of the two panels and leaves the other null. For that reason
    // view() and route() can't be used on this instance.
    EXPECT_FALSE(shown.editor->getPanel());
    ASSERT_TRUE(shown.editor->getHostedPanel());
    shown.editor->ui->validate();
    EXPECT_FALSE(shown.editor->getWindowSizeHandler());
}

// ---- lanes ----

struct RoutingCase
{
    // Entry k is the switch between lanes k and k + 1; true puts the two in parallel.
    std::array<bool, 3> parallel;
    std::array<bool, 4> enabled;
    // Expected left edges. Header, footer and backdrop are measured from the lanes area, the lane
    // body from the scroller, and the same numbers serve for both.
    std::array<float, 4> lanes;
    std::array<float, 3> switches;
    float scroller;
    std::array<const wchar_t*, 4> titles;
};

// With n switches parallel, the first lane starts at 5 + 3n and the scroller is 689 − 4n wide. A
// serial joint advances 171 to the next lane and a parallel one 164; the switch lies 157 or 154
// after its lane's left edge. For {1, 0, 0} that gives lanes 8, 8 + 164 = 172, 172 + 171 = 343 and
// 514, and switches at 8 + 154 = 162 and 172 + 157 = 329. In titles a serial joint starts a new
// number and a parallel one the next letter; a disabled lane still uses up its place, so 3b
// follows "Disabled".
const RoutingCase kRoutingCases[] = {
    {{0, 0, 0}, {1, 1, 1, 1}, {5, 176, 347, 518}, {162, 333, 504}, 689,
     {L"Serial Bus 1", L"Serial Bus 2", L"Serial Bus 3", L"Serial Bus 4"}},
    {{1, 0, 0}, {1, 1, 1, 1}, {8, 172, 343, 514}, {162, 329, 500}, 685,
     {L"Parallel Bus 1a", L"Parallel Bus 1b", L"Serial Bus 2", L"Serial Bus 3"}},
    {{0, 1, 0}, {1, 1, 1, 1}, {8, 179, 343, 514}, {165, 333, 500}, 685,
     {L"Serial Bus 1", L"Parallel Bus 2a", L"Parallel Bus 2b", L"Serial Bus 3"}},
    {{1, 1, 1}, {1, 1, 1, 1}, {14, 178, 342, 506}, {168, 332, 496}, 677,
     {L"Parallel Bus 1a", L"Parallel Bus 1b", L"Parallel Bus 1c", L"Parallel Bus 1d"}},
    {{0, 0, 0}, {1, 0, 1, 1}, {5, 176, 347, 518}, {162, 333, 504}, 689,
     {L"Serial Bus 1", L"Disabled", L"Serial Bus 3", L"Serial Bus 4"}},
    {{0, 0, 1}, {1, 1, 0, 1}, {8, 179, 350, 514}, {165, 336, 504}, 685,
     {L"Serial Bus 1", L"Serial Bus 2", L"Disabled", L"Parallel Bus 3b"}},
};

TEST(QuentaLanes, PositionsAndTitlesFollowTheRouting)
{
    for (const auto& c : kRoutingCases) {
        // The layout takes only the switches, so disabling a lane can change its title but never
        // move a piece. The two rows with a disabled lane hold to that.
        const LaneLayout layout = laneLayout(c.parallel);
        const auto titles = busLabels(c.parallel, c.enabled);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(layout.lanes[k], c.lanes[k]) << k;
            EXPECT_EQ(titles[k], c.titles[k]) << k;
        }
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(layout.switches[k], c.switches[k]) << k;
        EXPECT_EQ(layout.scrollerWidth, c.scroller);
    }
}

TEST(QuentaLanes, TheViewMovesAndRetitlesItsOwnPiecesWithoutRebuilding)
{
    ShownQuenta shown;
    shown.frame();
    const auto& view = shown.view();
    // Titles hold from the start; the model keeps the lane names.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(view->lane(k).header->enableButton()->text, L"Serial Bus " + std::to_wstring(k + 1));
        EXPECT_EQ(shown.model->lanes[size_t(k)].getName(), L"Lane " + std::to_wstring(k + 1));
        EXPECT_EQ(view->lane(k).lane->tag, UIQuentaLarge::laneGroup);
    }
    // This is a copy, so it keeps the first pieces alive through all the rerouting. Comparing
    // pointers at the end then shows whether the view moved them or made new ones, and a new piece
    // can't turn up at an old address.
    const auto lanePieces = view->lane(2);
    // The cases run in turn on one view, so each starts from the routing the last one left. That
    // checks the moves between layouts as well as the layouts themselves.
    for (const auto& c : kRoutingCases) {
        // The enabled flags are set first because this loop runs no frame of its own; the frames
        // inside route() below bring the change into the view before anything is measured.
        for (int k = 0; k < 4; ++k)
            shown.model->lanes[size_t(k)].enabled.setRawValue(c.enabled[size_t(k)], ParameterSource::user);
        for (int k = 0; k < 3; ++k)
            shown.route(k, c.parallel[size_t(k)]);
        for (int k = 0; k < 4; ++k) {
            const auto& parts = view->lane(k);
            EXPECT_EQ(parts.header->enableButton()->text, c.titles[size_t(k)]) << k;
            for (const UIComponent* piece : {static_cast<const UIComponent*>(parts.header.get()),
                                             static_cast<const UIComponent*>(parts.footer.get()),
                                             static_cast<const UIComponent*>(parts.backdrop.get())})
                EXPECT_EQ(shown.leftOf(*piece), c.lanes[size_t(k)]) << k;
            // The lane body is measured from the scroller instead of the lanes area, and has to
            // land on the same number as its header, footer and backdrop.
            EXPECT_EQ(parts.lane->boundsInWindow().left - view->scroller()->boundsInWindow().left, c.lanes[size_t(k)]);
        }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(shown.leftOf(*view->routingSwitch(k)), c.switches[size_t(k)]) << k;
        EXPECT_EQ(view->scroller()->size().width, c.scroller);
    }
    EXPECT_EQ(view->lane(2).lane, lanePieces.lane);
    EXPECT_EQ(view->lane(2).header, lanePieces.header);
}

TEST(QuentaLanes, ALaneBuiltDisabledShowsItsHeaderDimmedAtOnce)
{
    ShownQuenta shown;
    // The lane is switched off before the first frame, when there is no view yet to hear the
    // change. The header must therefore read the value as it is built, not just react to later
    // changes.
    shown.model->lanes[1].enabled.setRawValue(0, ParameterSource::user);
    shown.frame();
    EXPECT_TRUE(shown.view()->lane(1).header->hasLayerPaint());
    EXPECT_FALSE(shown.view()->lane(0).header->hasLayerPaint());
    EXPECT_EQ(shown.view()->lane(1).header->enableButton()->text, L"Disabled");
}

TEST(QuentaLanes, RoutingSwitchesCarryTheirParametersHelp)
{
    ShownQuenta shown;
    shown.frame();
    for (int k = 0; k < 3; ++k) {
        const auto& button = shown.view()->routingSwitch(k);
        EXPECT_EQ(button->size().width, 19);
        EXPECT_EQ(button->size().height, 19);
        EXPECT_EQ(button->getStyle<styles::DocTag>(), shown.model->switches[size_t(k)].helpText.str());
    }
    // The comparison above would also hold if both sides were empty or both wrong, so the text of
    // one switch is pinned literally.
    EXPECT_EQ(shown.view()->routingSwitch(2)->getStyle<styles::DocTag>(),
              L"Process lane 3 and 4 in parallel instead of in sequence.");
}

TEST(QuentaLanes, ATallerWindowLengthensTheScrollerAndBackdropsWhileFootersKeepToTheBottom)
{
    ShownQuenta shown;
    shown.frame();
    const auto& view = shown.view();
    // Kept as plain numbers, since view refers to the live pieces, whose sizes change with the
    // window.
    const float scroller = view->scroller()->size().height;
    const float backdrop = view->lane(3).backdrop->size().height;
    // The window opens 650 high, so 800 adds 150, and the scroller and the backdrop must each take
    // up exactly that much.
    shown.editor->ui->root()->setFixedSize(695, 800);
    shown.frame();
    EXPECT_EQ(view->scroller()->size().height - scroller, 150);
    EXPECT_EQ(view->lane(3).backdrop->size().height - backdrop, 150);
    const float bottom = view->lanesArea()->boundsInWindow().bottom;
    EXPECT_EQ(bottom, 800);
    // The footers hang from the bottom edge: their distance to it stays footerBottom however tall
    // the window is.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(view->lane(k).footer->boundsInWindow().bottom, bottom - UIQuentaLarge::footerBottom) << k;
}

// ---- footer ----

TEST(QuentaFooter, ThreeKnobsNoPostAndNoPointerTarget)
{
    ShownQuenta shown;
    shown.frame();
    const auto& footer = shown.view()->lane(0).footer;
    EXPECT_FALSE(footer->isMouseEnabled());
    std::vector<std::shared_ptr<TipletKnob>> knobs;
    // The footer has one child, a row, and the knobs are that row's children. The row may hold
    // other components too; the cast passes over them, and only the knobs have to come to three.
    ASSERT_EQ(footer->children().size(), 1u);
    for (const auto& child : footer->children()[0]->children())
        if (auto knob = std::dynamic_pointer_cast<TipletKnob>(child))
            knobs.push_back(knob);
    ASSERT_EQ(knobs.size(), 3u);
    EXPECT_EQ(knobs[0]->getStyle<styles::DocTag>(), L"Set gain for the output of this lane.");
    EXPECT_FLOAT_EQ(knobs[1]->origin, 0.5f); // pan from the centre
    EXPECT_FLOAT_EQ(knobs[0]->origin, 0.0f);
    EXPECT_FLOAT_EQ(knobs[2]->origin, 0.0f);

    // No frame runs between setting the value and checking the paint, so the dimming must follow
    // the parameter's change directly, and be taken off again the same way.
    shown.model->lanes[0].enabled.setRawValue(0, ParameterSource::user);
    EXPECT_TRUE(footer->hasLayerPaint());
    shown.model->lanes[0].enabled.setRawValue(1, ParameterSource::user);
    EXPECT_FALSE(footer->hasLayerPaint());
}

// ---- modulation area ----

TEST(QuentaModulationArea, StartsOnTheMacrosWithoutAGameAndMacrosPulseTheirTab)
{
    ShownQuenta shown;
    shown.frame();
    const auto& area = shown.view()->modulationArea();
    EXPECT_EQ(area->size().width, 695);
    EXPECT_EQ(area->size().height, 149);
    const wchar_t* titles[] = {L"MACRO", L"LFO 1", L"LFO 2", L"ENV 1", L"ENV 2", L"PITCH", L"MIDI"};
    ASSERT_EQ(area->getButtons().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        const auto& button = area->getButtons()[i];
        EXPECT_EQ(button->getLabel()->text(), titles[i]);
        EXPECT_EQ(button->size().width, 70);
        EXPECT_EQ(button->size().height, 29);
        EXPECT_EQ(button->isSelected(), i == 0);
        // Page i belongs to button i, and just the selected one is visible. Pages begin at 29,
        // right under the row of buttons, which is 29 high.
        EXPECT_EQ(area->getPages()[i]->isVisible(), i == 0) << i;
        EXPECT_EQ(area->getPages()[i]->boundsInWindow().top - area->boundsInWindow().top, 29);
    }
    // The filler takes what the buttons leave: 497 is seven buttons of 70, or 490, and 7 more, so
    // 198 remains of 695.
    EXPECT_EQ(area->getFiller()->size().width, 695 - 497);

    area->selectTab(1); // the macro tab is not active
    // Macro 6 is the source, but its highlight must appear on the one tab that stands for all the
    // macros, and not on the tab now selected.
    shown.model->getGlobals()->highlightedSource.setRawValue(modular::ownSourceId(shown.model->macros[5].source),
                                                             ParameterSource::user);
    shown.frame();
    EXPECT_TRUE(area->getButtons()[0]->isHighlighted());
    EXPECT_FALSE(area->getButtons()[1]->isHighlighted());
}

TEST(QuentaModulationArea, PagesAreLaidOutForThisHost)
{
    ShownQuenta shown;
    shown.frame();
    const auto& area = shown.view()->modulationArea();
    // Turns window coordinates into page coordinates by taking off the page's top left corner, so
    // the expected rectangles don't depend on where the modulation area lies.
    auto within = [](const UIComponent& page, const UIComponent& c) {
        const Rect p = page.boundsInWindow(), b = c.boundsInWindow();
        return Rect{b.left - p.left, b.top - p.top, b.right - p.left, b.bottom - p.top};
    };
    // The casts in this test also fix the order of the pages: macros at 0, LFO at 1, envelope at
    // 3, pitch at 5 and MIDI at 6. Another order makes a cast null and stops the test.
    const auto macros = std::dynamic_pointer_cast<modular::MacroArea>(area->getPages()[0]);
    ASSERT_TRUE(macros);
    EXPECT_EQ(macros->getMacro(0)->getInfoArea()->size().width, 135);
    EXPECT_EQ(macros->getMacro(0)->getInfoArea()->size().height, 40);
    EXPECT_NE(macros->getMacro(0)->getStyle<styles::DocTag>().find(L"Varnick"), std::wstring::npos);

    // Hidden pages keep their places; each is shown once on the way.
    for (int i = 1; i < 7; ++i) {
        // Tab 0 was shown by the first frame, so the round starts at 1. It ends on tab 6, which
        // means the LFO, envelope and pitch pages are hidden again when they are measured.
        area->selectTab(i);
        shown.frame();
    }
    const auto pitch = std::dynamic_pointer_cast<modular::PitchArea>(area->getPages()[5]);
    ASSERT_TRUE(pitch);
    // Keyboard and plotter share their left and right edges, 30 and 520, and overlap by one unit:
    // the keyboard starts at 90, the plotter ends at 91.
    EXPECT_EQ(within(*pitch, *pitch->keyboard()), (Rect{30, 90, 520, 110}));
    EXPECT_EQ(within(*pitch, *pitch->plotter()), (Rect{30, 9, 520, 91}));

    const auto lfo = std::dynamic_pointer_cast<modular::LfoArea>(area->getPages()[1]);
    ASSERT_TRUE(lfo);
    EXPECT_EQ(within(*lfo, *lfo->plotter()), (Rect{145, 9, 544, 91}));
    EXPECT_EQ(within(*lfo, *lfo->rateDisplay()).left, 24);
    EXPECT_NE(lfo->plotter()->getStyle<styles::DocTag>().find(L"Varnick"), std::wstring::npos);

    const auto envelope = std::dynamic_pointer_cast<modular::EnvelopeArea>(area->getPages()[3]);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(within(*envelope, *envelope->plotter()), (Rect{145, 9, 544, 91}));
    EXPECT_EQ(envelope->inputSelector()->getStyle<styles::DocTag>(),
              L"Select the input source for determining when to retrigger.");
    EXPECT_EQ(within(*envelope, *envelope->gatePicker()).right, 695 - 23);

    const auto midi = std::dynamic_pointer_cast<modular::MidiArea>(area->getPages()[6]);
    ASSERT_TRUE(midi);
    ASSERT_EQ(midi->children().size(), 3u);
    EXPECT_EQ(within(*midi, *midi->children()[0]).left, 50);
    EXPECT_EQ(within(*midi, *midi->children()[1]).left, 252);
    EXPECT_EQ(within(*midi, *midi->children()[2]).left, 446);
}

TEST(QuentaModulationArea, LfoShapeIconsComeFromTheProductsFolder)
{
    test::BundleResources resources;
    for (const char* name : {"varnick", "parallel", "wave_sine", "wave_triangle", "wave_square", "wave_saw",
                             "wave_smooth_noise", "wave_stepped_noise"}) {
        // The name is widened character by character, which is enough because the names are plain
        // ASCII. The check asks only for bytes under that path, not that they parse as an icon.
        const std::wstring path = L"wqnt/icons/" + std::wstring(name, name + std::strlen(name)) + L".vec";
        EXPECT_FALSE(Resource::get(path)->bytes.empty()) << name;
    }
}

// ---- preset drops ----

struct QuentaDrop : ::testing::Test
{
    // Saves a preset that differs from the defaults in one value, switch 1 set to parallel, then
    // goes back to the defaults. Without the reset, loading the preset would change nothing a test
    // could see. The frame comes first because drop() needs the view.
    QuentaDrop()
    {
        shown.frame();
        shown.model->switches[1].setRawValue(1, ParameterSource::user);
        std::ostringstream out;
        shown.instance.controller->savePreset(out);
        preset = out.str();
        shown.instance.controller->resetToDefault();
    }
    // Calls the view's drop handler directly with one path, so no pointer or drag has to be
    // simulated.
    void drop(const std::string& path)
    {
        FileDragDropMetaModePayload payload;
        payload.files.push_back(path);
        shown.view()->onPresetDropped(payload);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = folder / name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    test::ScratchFolder folder;
    ShownQuenta shown;
    std::string preset;
};

TEST_F(QuentaDrop, APresetOfThisProductLoads)
{
    EXPECT_EQ(shown.view()->presetDropTarget()->extensions(), std::vector<std::wstring>{L"varnick"});
    // Shows that the reset took effect, so the 1 after the drop can only have come from the file.
    EXPECT_EQ(shown.model->switches[1].value, 0);
    drop(write("Good.varnick", preset));
    EXPECT_EQ(shown.model->switches[1].value, 1);
}

TEST_F(QuentaDrop, GarbageAndFilesThatAreNoRegularFilesChangeNothing)
{
    const std::string before = shown.state();
    // Opening a pipe for reading waits until a writer comes, and none does here. A loader that
    // opened the path without looking at its type first would hang the test.
    const std::string fifo = folder / "Pipe.varnick";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folderPreset = folder / "Folder.varnick";
    boost::filesystem::create_directory(folderPreset);
    // The half preset begins like a good one, so a loader that applied values while still reading
    // could leave some of them behind. The state must be the same as before for all four paths.
    for (const std::string& path : {write("Garbage.varnick", std::string(300, 'x')),
                                    write("Half.varnick", preset.substr(0, preset.size() / 2)), fifo, folderPreset}) {
        // A new capture for each path, so the message looked for below belongs to this drop and
        // not to an earlier one.
        LogCapture log;
        drop(path);
        EXPECT_EQ(shown.state(), before) << path;
        EXPECT_FALSE(log.taken().empty()) << path;
    }
}

TEST_F(QuentaDrop, AnEqualExtensionListSetTwiceRedrawsOnce)
{
    const auto& target = shown.view()->presetDropTarget();
    int redraws = 0;
    auto token = std::make_shared<int>(0);
    shown.editor->ui->onDirtyRegion.connect(token, [&](const Region&) { ++redraws; });
    // Shown by hand, as no drag is under way, so that a changed list has something to repaint.
    target->setVisibility(UIComponent::Visible);
    // Until the shown target has settled: a frame that paints nothing.
    for (int i = 0; i < 200; ++i) {
        redraws = 0;
        shown.frame(50);
        if (redraws == 0)
            break;
    }
    // The loop can also end by running out of its 200 frames. A target still animating would make
    // the counts below meaningless.
    ASSERT_EQ(redraws, 0);
    target->setExtensions({L"varnick", L"bank"});
    shown.frame(50);
    EXPECT_GT(redraws, 0);
    redraws = 0;
    // This is a new vector with equal contents, so the target has to compare by value to see that
    // nothing changed.
    target->setExtensions({L"varnick", L"bank"});
    shown.frame(50);
    EXPECT_EQ(redraws, 0);
    EXPECT_EQ(target->extensions(), (std::vector<std::wstring>{L"varnick", L"bank"}));
}

// ---- pixels ----

// The whole window all serial and all parallel, with a compressor in lane 2, and each page of
// the modulation area, at backing scales 1 and 2. Reviewed by eye once (CORVID_SNAPSHOT_DIR
// writes the PNGs), then pinned: the windows [scale][serial, parallel], the pages
// [scale][tab 1..6]. Themed first (ShownQuenta), as a host's instance is.
constexpr uint64_t reviewedWindows[2][2] = {{0x0009dd8e20f5d60aull, 0x59879e2bb9f6847full},
                                           {0xd0e4939395d57a8aull, 0x7fcca3dc334f5f0full}};
// Tab 0 has no entry because the window pictures show it: the macros are selected when the view
// opens.
constexpr uint64_t reviewedPages[2][6] = {
    {0xcf8530733a2a6ec1ull, 0xc23b299e73c8595cull, 0x3a8ec8617d0cfa7bull, 0x32c3116a130ea34eull, 0xdcabce6ada88440cull,
     0xfac4c8496562bba4ull},
    {0x11dcca84cc19c345ull, 0xcd093b12f0ce2d8eull, 0x6c4d035293597b3bull, 0xff4f8f7759c426c8ull, 0xca0ecb1a994f1529ull,
     0xa24a092315ef1735ull}};

TEST(QuentaLargeViewPixels, RendersTheWindowAndEveryPageAsReviewed)
{
    // Each scale gets an instance of its own, so no routing, selected tab or settled size carries
    // over from the first scale to the second.
    for (const float scale : {1.0f, 2.0f}) {
        const size_t s = scale > 1 ? 1 : 0;
        ShownQuenta shown;
        hosting::startHosting();
        shown.model->lanes[1].modules.append(
            TipletFactory::instance()->createInstance(compressor::kProductId, 7, 1));
        // The backing scale changes the pixels and not the layout: 695 × 650 units become a
        // surface of 1390 × 1300 at scale 2.
        shown.editor->ui->setBackingScale(scale);
        // The module's panel takes its size from its first renders: rendered while settling, the
        // pictures show it whole.
        for (int i = 0; i < 20; ++i) {
            shown.frame(50);
            test::renderAll(*shown.editor->ui);
        }
        // Serial comes first and parallel second on the same view, so the tabs below are drawn
        // with all lanes parallel. The page checksums cover the whole window and so depend on this
        // order.
        for (const bool parallel : {false, true}) {
            for (int k = 0; k < 3; ++k)
                shown.route(k, parallel);
            for (int i = 0; i < 20; ++i) {
                shown.frame(50);
                test::renderAll(*shown.editor->ui);
            }
            const auto surface = test::renderAll(*shown.editor->ui);
            ASSERT_TRUE(surface);
            EXPECT_EQ(surface->width(), int32_t(695 * scale));
            EXPECT_EQ(surface->height(), int32_t(650 * scale));
            // Written before the checksum is compared, so a picture that differs can still be
            // looked at.
            test::writeSnapshot(*surface, parallel ? "varnick-parallel" : "varnick-serial", scale);
            // Left of lane 1: the lanes area's own background.
            EXPECT_EQ(surface->pixel(int32_t(2 * scale), int32_t(450 * scale)), themePalette().main_background);
            EXPECT_EQ(test::pixelChecksum(*surface), reviewedWindows[s][parallel ? 1 : 0])
                << "scale " << scale << (parallel ? " parallel " : " serial ") << std::hex
                << test::pixelChecksum(*surface);
        }
        const auto& area = shown.view()->modulationArea();
        for (int tab = 1; tab < 7; ++tab) {
            area->selectTab(tab);
            for (int i = 0; i < 5; ++i)
                shown.frame(50);
            const auto surface = test::renderAll(*shown.editor->ui);
            ASSERT_TRUE(surface);
            test::writeSnapshot(*surface, "varnick-tab" + std::to_string(tab), scale);
            EXPECT_EQ(test::pixelChecksum(*surface), reviewedPages[s][size_t(tab - 1)])
                << "scale " << scale << " tab " << tab << std::hex << " " << test::pixelChecksum(*surface);
        }
    }
}

} // namespace
} // namespace corvid::quenta
