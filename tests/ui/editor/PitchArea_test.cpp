// The modular hosts' pitch page on a multiband host instance made by its VST3 factory: where
// each host puts its controls, the "Visible" word the tracker runs by (tabs, windows, detaching,
// destruction; no undo entry, no edited preset), hover of the link icon, and the pixels at
// backing scales 1 and 2 with limits 36/84 and a fed trace.
#include "ui/editor/PitchMidiTestInstance.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/ui/widgets/Label.h"
#include "products/modular/ui/PitchArea.h"
#include "products/modular/ui/PitchLimitEditor.h"
#include "products/modular/ui/SourcePlotters.h"

#include <cmath>
#include <memory>

namespace corvid::modular {
namespace {

constexpr float kPitchPageHeight = 120;

// A window of a host's editor, enough for the UI to count as shown.
class PitchPageWindow : public UIWindow
{
public:
    Point uiToScreen(float x, float y) override { return {x, y}; }
    NativeView getNativeView() override { return 1; }
};

class PitchPage : public ::testing::Test
{
protected:
    PitchPage() : pitch(h.model->pitch), ui(test::makeUI(clock, 599, kPitchPageHeight + 20)) {}
    ~PitchPage() override
    {
        ui->root()->removeAllChildren();
        page.reset();
    }

    // The page in a tab holder, as the modulation area shows its pages.
    void build(const PitchAreaLayout& layout, float width)
    {
        ui->root()->removeAllChildren();
        tab = std::make_shared<UIComponent>();
        tab->setMarginsLeftTop(0, 0);
        tab->setFixedSize(width, kPitchPageHeight);
        page = std::make_shared<PitchArea>(h.model->share(&pitch), layout);
        page->setMargins(0);
        tab->addChild(page);
        ui->root()->addChild(tab);
        frame();
    }
    void frame()
    {
        clock.now += 20;
        ui->validate();
    }
    bool visible() const { return pitch.visible.value; }

    test::BundleResources resources;
    test::PitchMidiTestInstance h;
    PitchModulationSourceEditorModel& pitch;
    test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<UIComponent> tab;
    std::shared_ptr<PitchArea> page;
};

TEST_F(PitchPage, EachHostsLayout)
{
    const struct
    {
        const char* name;
        PitchAreaLayout layout;
        float pageWidth, left, width, knobsLeft;
        const wchar_t* hostName;
    } cases[] = {{"multiband host", PitchAreaLayout::multibandHost(), 599, 20, 405, 25, L"Gondra"},
                 {"small host", PitchAreaLayout::smallHost(), 695, 30, 490, 35, L"Varnick"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->root()->setFixedSize(c.pageWidth, kPitchPageHeight);
        build(c.layout, c.pageWidth);
        const auto& keyboard = page->keyboard();
        EXPECT_EQ(keyboard->boundsInWindow(), (Rect{c.left, 90, c.left + c.width, 110}));
        EXPECT_EQ(keyboard->firstOctave, 2);
        EXPECT_EQ(keyboard->octaves, 7);
        EXPECT_FALSE(keyboard->interactive);
        EXPECT_FALSE(keyboard->isMouseEnabled()) << "it only displays";
        EXPECT_TRUE(keyboard->keyRect(24).right > 0 && keyboard->keyRect(108).right > 0);
        EXPECT_EQ(page->plotter()->boundsInWindow(), (Rect{c.left, 9, c.left + c.width, 91}));
        EXPECT_NE(page->plotter()->getStyle<styles::DocTag>().find(c.hostName), std::wstring::npos);
        EXPECT_EQ(page->lowerLimit()->parent().get(), page->plotter().get());
        EXPECT_EQ(page->upperLimit()->parent().get(), page->plotter().get());

        // The right column: the two medium knobs with their captions at the top, the input
        // chooser at the bottom.
        const struct
        {
            std::shared_ptr<TipletKnob> knob;
            std::shared_ptr<Label> caption;
            ParameterBase* parameter;
            const wchar_t* name;
        } knobs[] = {{page->rootKnob(), page->rootCaption(), &pitch.root, L"Root"},
                     {page->sensitivityKnob(), page->sensitivityCaption(), &pitch.sensitivity, L"Sensitivity"}};
        for (const auto& k : knobs) {
            EXPECT_EQ(k.knob->dragHandler.getParameter().get(), k.parameter) << k.name;
            EXPECT_EQ(k.knob->sizeVariant, 1) << k.name;
            EXPECT_FALSE(k.knob->showLabel) << k.name;
            EXPECT_EQ(k.caption->text(), k.name);
            EXPECT_LT(k.knob->boundsInWindow().right, k.caption->boundsInWindow().left) << k.name;
            EXPECT_EQ(k.knob->getStyle<styles::DocTag>(), k.parameter->helpText.str()) << k.name;
        }
        EXPECT_EQ(pitch.root.getText(), L"A4 (440.0\u202FHz)");
        EXPECT_LT(page->rootKnob()->boundsInWindow().bottom, page->sensitivityKnob()->boundsInWindow().top);
        const Rect input = page->inputSelector()->boundsInWindow();
        EXPECT_EQ(input.bottom, kPitchPageHeight - 8);
        EXPECT_EQ(input.right - input.left, 70);
        EXPECT_EQ(page->inputSelector()->getStyle<styles::DocTag>(), L"Select the input source for pitch tracking.");
        EXPECT_LE(page->rootCaption()->boundsInWindow().right, c.pageWidth - 68);

        const Rect gate = page->gatePicker()->boundsInWindow();
        EXPECT_EQ(gate, (Rect{c.pageWidth - 23 - 45, 8, c.pageWidth - 23, kPitchPageHeight - 8}));
        EXPECT_EQ(page->gatePicker()->text, L"Gate");
        EXPECT_EQ(page->gatePicker()->vuParameter.get(), &pitch.inputLevel);
        EXPECT_EQ(page->gatePicker()->thresholdParameter.get(), &pitch.threshold);
        EXPECT_EQ(page->gatePicker()->getStyle<styles::DocTag>(), L"Lower signal strength limit for tracking.");

        EXPECT_EQ(page->modulationKnobs()->boundsInWindow().left, c.knobsLeft);
        EXPECT_EQ(page->modulationKnobs()->boundsInWindow().bottom, kPitchPageHeight - 31);
        EXPECT_EQ(page->modulationKnobs()->getKnobsPerLine(), 7);
    }
}

// "Visible" is 1 exactly while the page shows in a window; it takes no undo entry and never
// marks the preset edited.
TEST_F(PitchPage, VisibleOnlyWhileShowingInAWindow)
{
    auto window = std::make_shared<PitchPageWindow>();
    build(PitchAreaLayout::multibandHost(), 599);
    EXPECT_FALSE(visible()) << "no window yet";
    const auto history = h.undoHandler();
    ASSERT_TRUE(history);
    history->clear();
    const auto& controller = h.vst3->getInstance().controller;
    controller->setPresetEdited(false);
    const int32_t changes = history->getChangeCounter();

    const struct
    {
        const char* step;
        std::function<void()> act;
        bool visible;
    } steps[] = {
        {"the window opens", [&] { ui->setWindow(window); }, true},
        {"another tab is chosen", [&] { page->setVisibility(UIComponent::Hidden); }, false},
        {"the tab is chosen again", [&] { page->setVisibility(UIComponent::Visible); }, true},
        {"the tab holder is hidden", [&] { tab->setVisibility(UIComponent::Gone); }, false},
        {"and shown", [&] { tab->setVisibility(UIComponent::Visible); }, true},
        {"the window closes with the page alive", [&] { ui->setWindow(nullptr); }, false},
        {"it opens again", [&] { ui->setWindow(window); }, true},
        {"the page is detached", [&] { tab->removeChild(page); }, false},
        {"and attached again", [&] { tab->addChild(page); }, true},
        {"hidden while detached", [&] {
             tab->removeChild(page);
             page->setVisibility(UIComponent::Hidden);
             tab->addChild(page);
         }, false},
        {"shown in place", [&] { page->setVisibility(UIComponent::Visible); }, true},
        {"destroyed while showing", [&] {
             tab->removeAllChildren();
             page.reset();
         }, false},
    };
    for (const auto& s : steps) {
        s.act();
        frame();
        EXPECT_EQ(visible(), s.visible) << s.step;
    }
    EXPECT_FALSE(history->canUndo());
    EXPECT_EQ(history->getChangeCounter(), changes);
    EXPECT_FALSE(controller->isPresetEdited());
}

// Entering the page or any control shows the link icon; only leaving the page's own
// background hides it.
TEST_F(PitchPage, HoverShowsTheLinkIcon)
{
    build(PitchAreaLayout::multibandHost(), 599);
    auto link = [this] { return page->modulationKnobs()->getLinkFade()->targetOpacity(); };
    ASSERT_EQ(link(), 0.0f);
    const Rect knob = page->rootKnob()->boundsInWindow();
    const struct
    {
        const char* where;
        float x, y;
        float link;
    } moves[] = {
        {"onto the page's background", 440, 115, 1.0f},
        {"onto the root knob", (knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2, 1.0f},
        {"back onto the background", 440, 115, 1.0f},
        {"off the page", 590, kPitchPageHeight + 10, 0.0f},
        {"straight onto the trace", 200, 40, 1.0f},
    };
    for (const auto& m : moves) {
        ui->mouseMoveTo(m.x, m.y);
        frame();
        EXPECT_EQ(link(), m.link) << m.where;
    }
}

// With nothing new from the tracker a tick repaints nothing.
TEST_F(PitchPage, IdleTicksRepaintNothing)
{
    auto window = std::make_shared<PitchPageWindow>();
    ui->setWindow(window);
    build(PitchAreaLayout::multibandHost(), 599);
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    // The modulation knobs fade in once, when the page is made.
    for (int k = 0; k < 20; ++k)
        frame();
    test::renderAll(*ui);
    dirty.setEmpty();
    for (int k = 0; k < 5; ++k)
        frame();
    EXPECT_TRUE(dirty.isEmpty());
    h.automate(pitch.highestNote, double(90 - 24) / 84.0);
    frame();
    EXPECT_FALSE(dirty.isEmpty()) << "a moved limit repaints";
}

class PitchPagePixels : public PitchPage, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, PitchPagePixels, ::testing::Values(1.0f, 2.0f));

// Limits 36/84 and a trace fed by a tone the tracker follows.
TEST_P(PitchPagePixels, LimitsAndAFedTraceAsReviewed)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    auto window = std::make_shared<PitchPageWindow>();
    ui->setWindow(window);
    build(PitchAreaLayout::multibandHost(), 599);
    ASSERT_TRUE(visible());
    ASSERT_EQ(pitch.lowestNote.value, 36);
    ASSERT_EQ(pitch.highestNote.value, 84);
    // A 220 Hz sine (A3) for half a second.
    float phase = 0;
    for (int block = 0; block < 375; ++block) {
        for (int k = 0; k < 64; ++k) {
            const float v = 0.5f * std::sin(phase);
            phase += 2.0f * 3.14159265f * 220.0f / 48000.0f;
            h.block.in[0][size_t(k)] = v;
            h.block.in[1][size_t(k)] = v;
        }
        h.process();
        if (block % 16 == 0)
            frame();
    }
    // Off the page (the pointer is in device pixels), until the link icon has faded out.
    ui->mouseMoveTo(590 * scale, (kPitchPageHeight + 10) * scale);
    for (int k = 0; k < 15; ++k)
        frame();
    auto surface = test::renderAll(*ui);
    test::writeSnapshot(*surface, "pitch-page", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 6703783866037945414ull : 17560642857801820134ull;
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << std::dec << corvid::test::pixelChecksum(*surface);
}

// A pitch tick repaints the plot's columns that the trace covers (the plot's last row lies over
// the keyboard's top row), and the keys whose light changed: where the plot covers the
// keyboard's top row whole, only their columns; else their rows across the keyboard. Laid over
// the window as it was, those pixels are a full render's, tick after tick: on one key, across
// keys, at whole and fractional scales (where the plot's last row covers the keyboard's only in
// part).
class PitchTickPixels : public PitchPage, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, PitchTickPixels, ::testing::Values(1.0f, 1.5f, 2.0f));

TEST_P(PitchTickPixels, ATickLaidOverTheWindowGivesAFullRender)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    auto window = std::make_shared<PitchPageWindow>();
    ui->setWindow(window);
    build(PitchAreaLayout::multibandHost(), 599);
    Region dirty;
    auto life = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    const auto feed = [&](float note) {
        const float v = (note - 69.5f) / 120.0f;
        pitch.plot->write(&v, 1);
    };
    for (int i = 0; i < 400; ++i)
        feed(57.0f + 0.2f * float(i % 7) / 7.0f);
    for (int k = 0; k < 20; ++k)
        frame();
    auto screen = test::renderAll(*ui);
    const Rect keys = page->keyboard()->boundsInWindow();
    const IRect keyPixels{int32_t(std::floor(keys.left * scale)), int32_t(std::floor(keys.top * scale)),
                          int32_t(std::ceil(keys.right * scale)), int32_t(std::ceil(keys.bottom * scale))};
    // The keyboard's rows below the plot, and how many of their pixels a tick repainted.
    const Rect plot = page->plotter()->boundsInWindow();
    const IRect below{keyPixels.left, int32_t(std::ceil(plot.bottom * scale)), keyPixels.right, keyPixels.bottom};
    const auto repaintedBelow = [&] {
        Region part(dirty);
        part.op(below, Region::Op::Intersect);
        int64_t count = 0;
        for (const IRect& r : part.rects())
            count += int64_t(r.width()) * r.height();
        return count;
    };
    const int64_t belowPixels = int64_t(below.width()) * below.height();
    // A new value on the lit key, then a step up a key, a jump down an octave, and steps over
    // keys between (whose shapes reach both lit keys' repaints); whether the lit key changes.
    const struct
    {
        float note;
        bool keyChanges;
    } ticks[] = {{57.1f, false}, {57.3f, false}, {57.2f, false}, {58.1f, true}, {58.2f, false}, {46.4f, true},
                 {46.5f, false}, {48.2f, true},  {52.1f, true},  {55.3f, true}, {61.2f, true},  {59.4f, true}};
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.note);
        feed(tick.note);
        dirty.setEmpty();
        frame();
        ASSERT_FALSE(dirty.isEmpty());
        EXPECT_TRUE(dirty.intersects(keyPixels)) << "the plot's repaint reaches the keyboard";
        const int64_t repainted = repaintedBelow();
        if (!tick.keyChanges)
            EXPECT_EQ(repainted, 0) << "no key changed";
        else if (scale != 1.5f) {
            // Two keys and their neighbours' edges, an octave apart at most: far from all.
            EXPECT_GT(repainted, 0) << "the keys whose light changed";
            EXPECT_LT(repainted, belowPixels / 8);
        } else {
            // The plot's right edge covers part of a pixel: the keys' rows across the keyboard.
            EXPECT_GE(repainted, belowPixels / 2);
        }
        ui->render(screen->canvas(), dirty);
        EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
    }
}

} // namespace
} // namespace corvid::modular
