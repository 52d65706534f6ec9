// The multiband host's editor: the window panel chosen by host kind, the large view's band
// headers, status bar, spectrum feed, stretching lanes and preset drops.
#include "platform/ScratchFolder.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/ParameterListPanel.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UILaneBackground.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraSpectrum.h"
#include "products/gondra/ui/LaneViews.h"
#include "products/gondra/ui/UIGondraLarge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace corvid::gondra {
namespace {

using test::LogCapture;

// An instance as a host makes it, its editor's UI on a clock the test moves.
struct ShownGondra
{
    // Members are built in the order they are declared, so the author, theme, resources and clock
    // are in place before the registry makes the instance. The editor and model casts give null if
    // the instance holds other types, which is why tests assert the editor first.
    explicit ShownGondra(int32_t hostKind = 1)
        : instance(ModuleRegistry::create(kProductId, HostContext{hostKind, 1, nullptr})),
          editor(std::dynamic_pointer_cast<GondraEditor>(instance.editor)),
          model(std::dynamic_pointer_cast<GondraEditorModel>(instance.editorModel))
    {
        // From here on the UI's time moves only when frame() advances the clock.
        if (editor)
            editor->ui->setClock(clock.function());
    }
    ~ShownGondra()
    {
        // The editor's window goes before the instance.
        editor.reset();
        // The instance holds a second reference to the editor; dropping just the one above would
        // keep the editor alive until the instance itself is torn down.
        instance.editor.reset();
    }

    // A window shows the editor (the view is made then), and a frame passes.
    void frame(uint32_t ms = 20)
    {
        // Inside a modular host there is no such panel, and a frame is then just the clock step
        // and the validation.
        if (const auto& panel = editor->getPanel())
            panel->populate();
        clock.now += ms;
        editor->ui->validate();
    }
    // Needs a host kind that gets the large panel, and a frame() before it, since the view is made
    // then.
    const std::shared_ptr<UIGondraLarge>& view() const { return editor->getPanel()->view(); }
    // The controller's state as bytes, so two moments can be compared with a plain string
    // comparison.
    std::string state() const
    {
        std::ostringstream out;
        instance.controller->saveState(out);
        return out.str();
    }

    // These stay above the instance: declared earlier, they are built before it and destroyed
    // after it.
    test::FixedAuthor author;
    test::StartUpTheme theme;
    test::BundleResources resources;
    test::ManualClock clock;
    PluginInstance instance;
    std::shared_ptr<GondraEditor> editor;
    std::shared_ptr<GondraEditorModel> model;
};

TEST(GondraEditor, OutsideTheModularHostsShowsTheLargeViewOnceAWindowShowsIt)
{
    ShownGondra shown(1);
    ASSERT_TRUE(shown.editor);
    const auto& root = shown.editor->ui->root();
    EXPECT_EQ(root->fixedSize().width, 1200);
    EXPECT_EQ(root->fixedSize().height, 650);
    // The minimum width equals the fixed width and just the height may shrink, which matches the
    // FreeHeight mode checked below.
    EXPECT_EQ(root->minSize().width, 1200);
    EXPECT_EQ(root->minSize().height, 500);
    ASSERT_TRUE(shown.editor->getPanel());
    EXPECT_FALSE(shown.editor->getPanel()->populated()); // nothing is made for a never-shown editor
    EXPECT_FALSE(shown.editor->getHostedPanel());

    // A validation without a window (a host asking the size first) makes the size handler only.
    shown.editor->ui->validate();
    EXPECT_FALSE(shown.editor->getPanel()->populated());
    // Kept to check below that filling the panel does not replace the handler a host may already
    // have asked for.
    const auto handler = shown.editor->getWindowSizeHandler();
    ASSERT_TRUE(handler);

    shown.frame();
    ASSERT_TRUE(shown.view());
    EXPECT_TRUE(shown.editor->getPanel()->blocker());
    EXPECT_EQ(shown.editor->getWindowSizeHandler(), handler);
    EXPECT_EQ(handler->resizeMode(), WindowSizeHandler::FreeHeight);
    EXPECT_EQ(handler->makeKey(L"width"), L"width");
    // The blocker lies over the view.
    const auto& children = shown.editor->getPanel()->children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], shown.view());
    EXPECT_EQ(children[1], shown.editor->getPanel()->blocker());
}

TEST(GondraEditor, InsideAModularHostShowsTheHostedPanelAndNoSizeHandler)
{
    ShownGondra shown(UITiplet::hostedKind);
    ASSERT_TRUE(shown.editor);
    EXPECT_FALSE(shown.editor->getPanel());
    ASSERT_TRUE(shown.editor->getHostedPanel());
    // Validation is what makes the size handler for the other host kind, so a frame has to pass
    // before its absence means anything.
    shown.frame();
    EXPECT_FALSE(shown.editor->getWindowSizeHandler());
}

// ---- band headers ----

struct LabelCase
{
    // Index k is band k + 1 in both arrays.
    std::array<bool, 5> enabled;
    std::array<const wchar_t*, 5> expected;
};

TEST(GondraLargeView, BandHeadersFollowTheEnabledBandsAndTheirSplits)
{
    // Split i lies between bands i + 1 and i + 2, so a band's own upper split has the band's
    // index.
    const std::array<std::wstring, 4> s = {L"s1", L"s2", L"s3", L"s4"};
    const LabelCase cases[] = {
        {{1, 1, 1, 1, 1}, {L"< s1", L"s1 - s2", L"s2 - s3", L"s3 - s4", L"> s4"}},
        {{1, 0, 1, 0, 1}, {L"< s1", L"Disabled", L"s1 - s3", L"Disabled", L"> s3"}},
        {{0, 1, 0, 1, 0}, {L"Disabled", L"< s2", L"Disabled", L"> s2", L"Disabled"}},
        {{0, 0, 1, 0, 0}, {L"Disabled", L"Disabled", L"All", L"Disabled", L"Disabled"}},
        {{0, 0, 0, 0, 0}, {L"Disabled", L"Disabled", L"Disabled", L"Disabled", L"Disabled"}},
    };
    // An enabled band reaches from the upper split of the next enabled band below it to its own
    // upper split, so it takes over the range of disabled bands under it. With bands 1, 3 and 5
    // on, band 3 starts at band 1's split s1 and ends at s3, and band 5 starts at s3. The lowest
    // enabled band has no lower bound, the highest no upper one, and a single one has neither and
    // reads All.
    for (const auto& c : cases) {
        const auto labels = bandLabels(c.enabled, s);
        for (size_t k = 0; k < 5; ++k)
            EXPECT_EQ(labels[k], c.expected[k]) << "band " << k + 1;
    }
}

TEST(GondraLargeView, HeadersReadBandNumbersUntilASplitOrSwitchChangesThenTheSplitTexts)
{
    ShownGondra shown;
    shown.frame();
    const auto& view = shown.view();
    // Before any change the header shows the same name as the model's lane.
    for (int k = 0; k < 5; ++k) {
        const std::wstring name = L"Band " + std::to_wstring(k + 1);
        EXPECT_EQ(view->bandHeader(k)->enableButton()->text, name);
        EXPECT_EQ(shown.model->lanes[size_t(k)].getName(), name);
    }
    EXPECT_EQ(shown.model->lanes[5].getName(), L"Pre FX");
    EXPECT_EQ(shown.model->lanes[6].getName(), L"Post FX");

    // One switch renames the other headers too: band 3 now begins at split 1, while band 5 still
    // begins at split 4 because band 4 is on.
    shown.model->lanes[1].enabled.setRawValue(0, ParameterSource::user);
    shown.frame();
    // Read from the model, so the test does not depend on the default split frequencies or how
    // they are formatted.
    const std::wstring s1 = shown.model->splits[0].getText(), s3 = shown.model->splits[2].getText(),
                       s4 = shown.model->splits[3].getText();
    EXPECT_EQ(view->bandHeader(0)->enableButton()->text, L"< " + s1);
    EXPECT_EQ(view->bandHeader(1)->enableButton()->text, L"Disabled");
    EXPECT_EQ(view->bandHeader(2)->enableButton()->text, s1 + L" - " + s3);
    EXPECT_EQ(view->bandHeader(4)->enableButton()->text, L"> " + s4);
}

// ---- status bar ----

TEST(GondraLargeView, StatusBarShowsTheLatencyAndItsButtonStepsTheOutputMode)
{
    ShownGondra shown;
    shown.frame();
    const auto& bar = shown.view()->statusBar();
    ASSERT_TRUE(bar->latencyLabel());
    EXPECT_EQ(bar->latencyLabel()->text(), L"Latency: " + shown.model->dspLatency.getText());
    ASSERT_TRUE(bar->modeButton());
    // The texts expected after each click, starting from Main; the third click wraps round to it.
    const wchar_t* modes[] = {L"Main + Aux", L"Aux Only", L"Main"};
    EXPECT_EQ(shown.model->outputMode.getText(), L"Main");
    for (const wchar_t* next : modes) {
        // Looked up again in each round, so a frame that lays the bar out anew can't leave the
        // click aimed at an old place.
        const Rect b = bar->modeButton()->boundsInWindow();
        // mouseDown() takes no position, so the pointer has to be moved over the button first.
        shown.editor->ui->mouseMoveTo((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        shown.editor->ui->mouseDown(0);
        shown.editor->ui->mouseUp(0);
        shown.frame();
        EXPECT_EQ(shown.model->outputMode.getText(), next);
    }
}

TEST(GondraLargeView, InAWindowOfItsOwnHasNoOutputModeButton)
{
    ShownGondra shown;
    auto controller = std::dynamic_pointer_cast<GondraController>(shown.instance.controller);
    // Built directly instead of through the editor, with the last argument marking a window of its
    // own.
    auto view = std::make_shared<UIGondraLarge>(controller, nullptr, nullptr, true);
    // Either no button at all or a hidden one will do.
    EXPECT_FALSE(view->statusBar()->modeButton() && view->statusBar()->modeButton()->isVisible());
}

// ---- spectrum ----

TEST(GondraLargeView, ASampleRateChangeReachesTheSpectrumAndOnlyARealOneRedrawsIt)
{
    ShownGondra shown;
    shown.frame();
    const auto& spectrum = shown.view()->spectrum();
    shown.model->setSampleRate(48000);
    EXPECT_EQ(spectrum->sampleRate, 48000);

    // 600 ms of frames let anything still moving after start-up settle, so that the later repaints
    // come from the rate change.
    for (int i = 0; i < 30; ++i)
        shown.frame();
    Region dirty;
    auto token = std::make_shared<int>(0);
    shown.editor->ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
    const Rect b = spectrum->boundsInWindow();
    const IRect area{int32_t(b.left), int32_t(b.top), int32_t(b.right), int32_t(b.bottom)};

    // The unchanged rate has to come first: the region is not emptied in between, and 96000 is
    // expected to mark the spectrum's area.
    shown.view()->onSampleRateChanged(48000);
    shown.frame();
    EXPECT_FALSE(dirty.intersects(area));
    shown.view()->onSampleRateChanged(96000);
    shown.frame();
    EXPECT_EQ(spectrum->sampleRate, 96000);
    EXPECT_TRUE(dirty.intersects(area));
}

TEST(GondraSpectrumFeeder, HandsAReadyBlockOnOnceAndGivesItBack)
{
    // No frame() follows, so the large view is not made and its own update loop can't take the
    // block before this feeder does.
    ShownGondra shown;
    GondraSpectrumFeeder feeder(shown.model);
    std::vector<const float*> delivered;
    feeder.spectrumReady.connect([&](const float* samples) { delivered.push_back(samples); });
    // The ready flag is not set yet, so nothing may be handed on.
    feeder.update();
    EXPECT_TRUE(delivered.empty());

    shown.model->spectrum->ready.store(1);
    feeder.update();
    // The first update delivers the block and clears the flag; the second finds it at 0 and must
    // not deliver again.
    feeder.update();
    ASSERT_EQ(delivered.size(), 1u);
    // Listeners get a pointer into the model's own buffer, not a copy.
    EXPECT_EQ(delivered[0], shown.model->spectrum->data.data());
    // Zero gives the buffer back, so it can be filled again.
    EXPECT_EQ(shown.model->spectrum->ready.load(), 0);
}

TEST(GondraLargeView, TheUpdateLoopFeedsTheSpectrumFromTheProcessorsBlock)
{
    ShownGondra shown;
    shown.model->setSampleRate(48000);
    shown.frame();
    const auto& spectrum = shown.view()->spectrum();
    // A copy, since the levels are compared with a later state of the same spectrum.
    const auto before = spectrum->levels();
    for (size_t i = 0; i < shown.model->spectrum->data.size(); ++i)
        shown.model->spectrum->data[i] = float(std::sin(0.2 * double(i)));
    // Set after the samples are written: a reader that sees 1 may take the whole block at once.
    shown.model->spectrum->ready.store(1);
    shown.frame();
    shown.frame();
    EXPECT_EQ(shown.model->spectrum->ready.load(), 0);
    EXPECT_NE(spectrum->levels(), before);
}

// ---- layout ----

TEST(GondraLargeView, ATallerWindowLengthensEveryLaneWhileTheFootersKeepToTheBottom)
{
    ShownGondra shown;
    shown.frame();
    const auto& view = shown.view();
    // The scrollers come first and the seven lane backdrops after them; the index printed on a
    // failure counts in that order.
    auto heights = [&] {
        std::vector<float> h;
        for (const auto& s : view->scrollers())
            h.push_back(s->size().height);
        for (int i = 0; i < 7; ++i)
            h.push_back(view->lane(i).backdrop->size().height);
        return h;
    };
    // Fits the starting height only, as it pins the bottom at 650; the checks after the resize are
    // therefore written out again for 800.
    auto checkFooters = [&] {
        const float bottom = view->lanesArea()->boundsInWindow().bottom;
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(view->lane(i).footer->boundsInWindow().bottom, bottom - UIGondraLarge::footerBottom) << i;
        EXPECT_EQ(bottom, 650);
    };
    const auto before = heights();
    checkFooters();
    shown.editor->ui->root()->setFixedSize(1200, 800);
    shown.frame();
    const auto after = heights();
    // The loop below indexes both lists by the same i, so a lane gained or lost in the resize must
    // stop the test here.
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i] - before[i], 150) << i;
    const float bottom = view->lanesArea()->boundsInWindow().bottom;
    EXPECT_EQ(bottom, 800);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(view->lane(i).footer->boundsInWindow().bottom, bottom - UIGondraLarge::footerBottom) << i;
        // The tag has to survive the resize on every lane, Pre FX and Post FX included.
        EXPECT_EQ(view->lane(i).lane->tag, UIGondraLarge::laneGroup);
    }
}

// ---- preset drops ----

struct DroppedPreset : ::testing::Test
{
    // Saves a preset with split 2 at 0.45 and then resets the instance, so a load that works has a
    // visible effect. The frame comes first because drop() needs the view.
    DroppedPreset()
    {
        shown.frame();
        shown.model->splits[1].setNormalised(0.45f, ParameterSource::user);
        std::ostringstream out;
        shown.instance.controller->savePreset(out);
        preset = out.str();
        shown.instance.controller->resetToDefault();
    }
    // Calls the view's handler directly, past the drop target and its extension filter, so the
    // handler has to refuse bad files on its own.
    void drop(const std::string& path)
    {
        FileDragDropMetaModePayload payload;
        payload.files.push_back(path);
        shown.view()->onPresetDropped(payload);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = folder / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Declared before the instance, so the folder outlives it.
    test::ScratchFolder folder;
    ShownGondra shown;
    std::string preset;
};

TEST_F(DroppedPreset, TheTargetTakesOnlyTheProductsPresetExtension)
{
    const auto& target = shown.view()->presetDropTarget();
    // The extension is listed without its dot, and the match ignores case.
    EXPECT_EQ(target->extensions(), std::vector<std::wstring>{L"gondra"});
    EXPECT_TRUE(target->accepts("/tmp/a.gondra"));
    EXPECT_TRUE(target->accepts("/tmp/a.GONDRA"));
    EXPECT_FALSE(target->accepts("/tmp/a.fxp"));
    EXPECT_FALSE(target->accepts("/tmp/a.bank"));
}

TEST_F(DroppedPreset, AGoodFileLoads)
{
    drop(write("Good.gondra", preset));
    // The constructor's reset had moved the split away, so 0.45 can only have come from the file.
    EXPECT_FLOAT_EQ(shown.model->splits[1].getNormalised(), 0.45f);
}

TEST_F(DroppedPreset, ABadFileLeavesTheInstanceUnchangedAndIsLogged)
{
    // Taken once for all the cases: a change left behind by one would also show in those after it.
    const std::string before = shown.state();
    // One byte over the limit, the smallest file that is too large.
    std::string oversized(Controller::maxPresetFileBytes + 1, '\0');
    // Half a preset, its first 10 bytes, 400 bytes of something else, a file over the size limit,
    // and a whole valid preset whose extension alone is wrong.
    const std::pair<const char*, std::string> cases[] = {
        {"Truncated.gondra", preset.substr(0, preset.size() / 2)},
        {"Header.gondra", preset.substr(0, 10)},
        {"Foreign.gondra", std::string(400, 'x')},
        {"Oversized.gondra", oversized},
        {"Preset.fxp", preset},
    };
    for (const auto& c : cases) {
        const char* name = c.first;
        const std::string& bytes = c.second;
        // Widening char by char is enough because the names are plain ASCII.
        const std::wstring wideName(name, name + std::strlen(name));
        // A new capture for each case, so an earlier file's warning can't satisfy this one.
        LogCapture log;
        drop(write(name, bytes));
        EXPECT_EQ(shown.state(), before) << name;
        const auto warnings = log.taken();
        EXPECT_FALSE(warnings.empty()) << name;
        // One warning that names the file is enough; others may come with it.
        const bool named = std::any_of(warnings.begin(), warnings.end(), [&](const std::wstring& w) {
            return w.find(wideName) != std::wstring::npos;
        });
        EXPECT_TRUE(named) << name;
    }
}

} // namespace
} // namespace corvid::gondra

namespace corvid::gondra {
namespace {

// The whole window with defaults and with band 2 off, at each backing scale, fed the same
// block on every frame (a steady spectrum): the status row and the lanes area in their theme
// colours where nothing covers them, and at scales 1 and 2 the whole picture, reviewed by eye
// once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned: [scale 1, 2][defaults, band 2 off].
constexpr uint64_t reviewedLargeViews[2][2] = {{0x037e39807ca115c1ull, 0x8d9c5af400910691ull},
                                              {0xcf6f37bb7994d1afull, 0x8ba685236dab05c5ull}};

TEST(GondraLargeViewPixels, RendersTheWholeWindowAtEachScale)
{
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        for (const bool bandTwoOff : {false, true}) {
            // A new instance for each of the six pictures, so no levels or settings carry over
            // from the one before.
            ShownGondra shown;
            shown.model->setSampleRate(48000);
            if (bandTwoOff)
                shown.model->lanes[1].enabled.setRawValue(0, ParameterSource::user);
            shown.editor->ui->setBackingScale(scale);
            auto& block = *shown.model->spectrum;
            // 40 frames of 50 ms are two seconds with the same input, which gives the spectrum
            // time to settle before the picture is taken.
            for (int i = 0; i < 40; ++i) {
                for (size_t k = 0; k < block.data.size(); ++k) {
                    const float t = float(k);
                    // The amplitudes add up to at most 0.4, well inside full scale.
                    block.data[k] = 0.3f * std::sin(0.05f * t) + 0.1f * std::sin(0.4f * t + 1.0f);
                }
                // Set again in every round, because the feeder clears it when it takes the block.
                block.ready.store(1);
                shown.frame(50);
            }
            const auto surface = test::renderAll(*shown.editor->ui);
            ASSERT_TRUE(surface);
            // At 1.5 this is 1800 by 975.
            EXPECT_EQ(surface->width(), int32_t(1200 * scale));
            EXPECT_EQ(surface->height(), int32_t(650 * scale));
            // Ten times the scale keeps a dot out of the file name: 1.5 becomes x15. The name
            // already tells the scales apart, so the snapshot is written with scale 1.
            const std::string name = std::string("gondra-large") + (bandTwoOff ? "-band2off" : "") + "-x"
                                     + std::to_string(int(scale * 10));
            test::writeSnapshot(*surface, name, 1);
            // Between the Pre FX lane and the band backdrops: the lanes area's own background.
            const uint32_t gap = surface->pixel(int32_t(183 * scale), int32_t(500 * scale));
            EXPECT_EQ(gap, themePalette().main_background) << name;
            // No checksum is pinned for 1.5; its size and the background pixel are what is
            // checked.
            if (scale == 1.5f)
                continue;
            // With 1.5 skipped above, a scale over 1 means 2 here and picks the second row.
            EXPECT_EQ(test::pixelChecksum(*surface), reviewedLargeViews[scale > 1 ? 1 : 0][bandTwoOff ? 1 : 0])
                << name << std::hex << " " << test::pixelChecksum(*surface);
        }
    }
}

} // namespace
} // namespace corvid::gondra
