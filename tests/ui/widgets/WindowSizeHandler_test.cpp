// The window size handler's limits, rounding and resize modes, and what it stores.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/SettingsFile.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace corvid {
namespace {

// A window whose screens the test chooses.
class FakeScreenWindow : public UIWindow
{
public:
    explicit FakeScreenWindow(SizeF screen) : screen(screen) {}
    SizeF getScreenSize() override { return screen; }
    SizeF screen;
};

// Gives each test a settings file in a scratch folder and a handler that is not yet attached.
// setUp() attaches it to the UI with a screen; window sizes are then limited to 90 percent of that
// screen, which is 2304 x 1296 points for the default of 2560 x 1440.
class WindowSizes : public test::UIFixture<>
{
protected:
    WindowSizes() : UIFixture(600, 400)
    {
        settings = std::make_shared<SettingsFile>(L"Product", scratch.path);
        handler = std::make_shared<WindowSizeHandler>(settings, L"");
    }

    // A root of this size and minimum at scale 1 in the given mode, shown on a screen.
    void setUp(int mode, SizeF rootSize, SizeF minimum = {0, 0}, SizeF screen = {2560, 1440})
    {
        // Root size, minimum, screen and mode are all in place before attach(), so the handler
        // starts from a complete state.
        ui->root()->setFixedSize(rootSize.width, rootSize.height);
        ui->root()->setMinSize(minimum.width, minimum.height);
        frame();
        window = std::make_unique<FakeScreenWindow>(screen);
        ui->setWindow(window->selfReference());
        handler->setResizeMode(mode);
        handler->attach(ui);
        frame();
    }

    // In content units; the window in points is this size times the scale.
    SizeF rootSize() const { return ui->root()->size(); }

    // Declared first and so destroyed last: the folder outlives the settings and the handler.
    test::ScratchFolder scratch;
    std::shared_ptr<SettingsFile> settings;
    std::shared_ptr<WindowSizeHandler> handler;
    std::unique_ptr<FakeScreenWindow> window;
};

TEST_F(WindowSizes, KeysTakeThePrefix)
{
    EXPECT_EQ(handler->makeKey(L"width"), L"width");
    // A prefix is joined to the key with an underscore, which keeps the entries of two handlers in
    // one file apart.
    EXPECT_EQ(WindowSizeHandler(nullptr, L"large").makeKey(L"width"), L"large_width");
}

TEST_F(WindowSizes, ScalesAreRoundedToTheStepAndLimited)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    struct Case
    {
        float requested, expected;
    };
    // The step is 0.05 and the limits are 0.75 and 5. 1.234 is 24.68 steps and becomes 25, 1.225
    // lies halfway and goes up, and 0.3 and 7 end at the limits.
    for (const Case& c : {Case{1.234f, 1.25f}, Case{1.225f, 1.25f}, Case{0.76f, 0.75f}, Case{0.3f, 0.75f},
                          Case{7.0f, 5.0f}, Case{1.0f, 1.0f}, Case{2.0f, 2.0f}}) {
        handler->setScale(c.requested, false);
        frame();
        EXPECT_FLOAT_EQ(handler->scale(), c.expected) << c.requested;
    }
}

TEST_F(WindowSizes, MaximumScaleLetsTheMinimumSizeFitNinetyPercentOfTheScreen)
{
    setUp(WindowSizeHandler::FreeSize, {800, 500}, {800, 500});
    // 2304 / 800 = 2.88 and 1296 / 500 = 2.592. The smaller one counts, rounded down to the step
    // so that the minimum size still fits.
    EXPECT_FLOAT_EQ(handler->maxScale(), 2.55f);
    handler->setScale(7.0f, false);
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), 2.55f);
    // With no minimum and both axes free, the screen no longer limits the scale and the fixed
    // maximum of 5 applies.
    ui->root()->setMinSize(0, 0);
    frame();
    EXPECT_FLOAT_EQ(handler->maxScale(), 5.0f);
}

// Along an axis that does not follow the window the content keeps its size: that size must
// fit, whatever the minimum says. A module frame (no minimum) opened at its default 1.5 on a
// small screen would otherwise open larger than the screen.
TEST_F(WindowSizes, MaximumScaleLetsTheKeptSizeFit)
{
    struct Case
    {
        int mode;
        SizeF screen;
        float expected;
    };
    // Free width keeps the height, 1296 / 500 = 2.592, so 2.55. Free height keeps the width, 2304
    // / 800 = 2.88, so 2.85. Scale only keeps both and takes the smaller. On the small screen
    // 921.6 / 800 = 1.152 gives 1.15.
    for (const Case& c : {Case{WindowSizeHandler::ScaleOnly, {2560, 1440}, 2.55f},
                          Case{WindowSizeHandler::FreeWidth, {2560, 1440}, 2.55f},
                          Case{WindowSizeHandler::FreeHeight, {2560, 1440}, 2.85f},
                          Case{WindowSizeHandler::FreeSize, {2560, 1440}, 5.0f},
                          Case{WindowSizeHandler::ScaleOnly, {1024, 768}, 1.15f}}) {
        SCOPED_TRACE(c.mode);
        // Nothing stored: the default scale is what opens.
        handler->detach();
        // Scale only occurs twice, so the name takes the screen width as well as the mode; a
        // separate name keeps the cases' stored values apart.
        settings = std::make_shared<SettingsFile>(L"Case" + std::to_wstring(c.mode) + std::to_wstring(int(c.screen.width)),
                                                  scratch.path);
        handler = std::make_shared<WindowSizeHandler>(settings, L"");
        setUp(c.mode, {800, 500}, {0, 0}, c.screen);
        EXPECT_FLOAT_EQ(handler->maxScale(), c.expected);
        handler->setDefaultScale(1.5f);
        handler->restoreSize();
        frame();
        // Only the small screen cuts the default of 1.5, down to 1.15.
        EXPECT_FLOAT_EQ(handler->scale(), std::min(1.5f, c.expected));
    }
}

TEST_F(WindowSizes, WithoutAUIEverythingAnswersItsDefault)
{
    EXPECT_EQ(handler->scale(), 1.0f);
    EXPECT_EQ(handler->size(), (SizeF{0, 0}));
    EXPECT_EQ(handler->maxScale(), 5.0f);
    EXPECT_EQ(handler->maxWindowSize(), (SizeF{1e10f, 1e10f}));
    // With no UI to act on, these calls have to return without effect and without writing the file
    // looked for at the end.
    handler->applySize(100, 100, 2);
    handler->resizeTo(100, 100);
    handler->setScale(2, true);
    handler->saveSize();
    // detach on a handler never attached saves nothing.
    handler->detach();
    EXPECT_FALSE(std::ifstream(settings->getPath()).good());
}

// One resize request. The root and the minimum are in content units, the request is a window size
// in points, and expectedRoot times expectedScale is the window that results.
struct ResizeCase
{
    const char* name;
    // The resize mode as a number: 0 scale only, 1 free width, 2 free height, 3 free size.
    int mode;
    SizeF root;
    SizeF minimum;
    SizeF requested;
    SizeF expectedRoot;
    float expectedScale;
};

TEST_F(WindowSizes, ResizingFollowsTheMode)
{
    // Scale only takes the smaller of 900 / 600 and 500 / 400, so that both axes fit into the
    // request. Free height takes its scale from the width, 720 / 600 = 1.2, and turns the
    // requested 1000 points into 1000 / 1.2 units of height.
    const ResizeCase cases[] = {
        {"free size limited by the screen", 3, {600, 400}, {0, 0}, {3000, 2000}, {2304, 1296}, 1.0f},
        {"free size kept above the minimum", 3, {1000, 600}, {800, 500}, {100, 100}, {800, 500}, 1.0f},
        {"scale only fits both axes", 0, {600, 400}, {0, 0}, {900, 500}, {600, 400}, 1.25f},
        {"free height scales with the width", 2, {600, 400}, {0, 0}, {720, 1000}, {600, 1000 / 1.2f}, 1.2f},
        {"free width scales with the height", 1, {600, 400}, {0, 0}, {1000, 500}, {1000 / 1.25f, 400}, 1.25f},
        {"scale only stops at the minimum scale", 0, {600, 400}, {0, 0}, {100, 100}, {600, 400}, 0.75f},
    };
    for (const ResizeCase& c : cases) {
        // Detached first, so that the handler does not follow the resets. The scale goes back to 1
        // by hand because the case before may have changed it.
        handler->detach();
        ui->setUIScale(1.0f);
        setUp(c.mode, c.root, c.minimum);
        // The preview (a host's size check) changes nothing and tells what the resize does.
        float width = c.requested.width, height = c.requested.height, scale = 0;
        // The arguments are also results: 720 x 1000 points go in, and 600 x 833.3 units at scale
        // 1.2 come back.
        ASSERT_TRUE(handler->previewResize(width, height, scale)) << c.name;
        // Runs a frame so that a change made by the preview would show in the checks below.
        frame();
        EXPECT_EQ(rootSize(), c.root) << c.name;
        EXPECT_FLOAT_EQ(handler->scale(), 1.0f) << c.name;
        handler->resizeTo(c.requested.width, c.requested.height);
        frame();
        EXPECT_NEAR(rootSize().width, c.expectedRoot.width, 0.01) << c.name;
        EXPECT_NEAR(rootSize().height, c.expectedRoot.height, 0.01) << c.name;
        EXPECT_FLOAT_EQ(handler->scale(), c.expectedScale) << c.name;
        // Compared exactly, since the preview and the resize must arrive at the same numbers and
        // not merely at close ones.
        EXPECT_EQ(width, rootSize().width) << c.name;
        EXPECT_EQ(height, rootSize().height) << c.name;
        EXPECT_EQ(scale, handler->scale()) << c.name;
    }
}

TEST_F(WindowSizes, AScaleThatKeepsTheWindowSizeGivesTheContentLessRoom)
{
    setUp(WindowSizeHandler::FreeSize, {1000, 600});
    // With true the window stays at 1000 x 600 points, so scale 2 leaves 500 x 300 units for the
    // content.
    handler->setScale(2.0f, true);
    frame();
    EXPECT_EQ(rootSize(), (SizeF{500, 300}));
    EXPECT_FLOAT_EQ(handler->scale(), 2.0f);
}

TEST_F(WindowSizes, RequestsThatAreNotFiniteChangeNothing)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Comparisons with NaN are false, so a plain range check can let it through; each kind of
    // request is therefore tried on its own.
    handler->resizeTo(nan, 300);
    handler->resizeTo(700, inf);
    float width = nan, height = 300, scale = 0;
    EXPECT_FALSE(handler->previewResize(width, height, scale));
    handler->applySize(700, 300, nan);
    handler->setScale(nan, true);
    handler->setScale(inf, false);
    frame();
    EXPECT_EQ(rootSize(), (SizeF{600, 400}));
    EXPECT_EQ(handler->scale(), 1.0f);
}

TEST_F(WindowSizes, ARootWithoutExtentKeepsItsScaleWhenTheWindowIsDragged)
{
    // These modes derive the scale from the window size divided by a root size that is 0 here.
    // Free size is left out, as resizing in that mode leaves the scale alone.
    for (int mode : {0, 1, 2}) {
        handler->detach();
        // A scale other than 1 tells keeping it apart from falling back to the default.
        ui->setUIScale(1.5f);
        setUp(mode, {0, 0});
        handler->resizeTo(300, 200);
        frame();
        EXPECT_FLOAT_EQ(handler->scale(), 1.5f) << mode;
        EXPECT_TRUE(std::isfinite(rootSize().width) && std::isfinite(rootSize().height)) << mode;
    }
}

TEST_F(WindowSizes, SizeAndScaleAreStoredAndRestored)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    handler->resizeTo(700, 450);
    // With false the content keeps its 700 x 450 units and the window grows instead. The stored
    // size is in content units, without the scale in it.
    handler->setScale(1.25f, false);
    frame();
    handler->saveSize();
    EXPECT_FLOAT_EQ(settings->get(L"width", 0.0f), 700.0f);
    EXPECT_FLOAT_EQ(settings->get(L"height", 0.0f), 450.0f);
    EXPECT_FLOAT_EQ(settings->get(L"scale", 0.0f), 1.25f);

    // A new editor opens the way the user left it.
    test::ManualClock otherClock;
    // A second UI with a clock of its own, which has to be moved on and validated by hand below.
    auto other = test::makeUI(otherClock, 600, 400);
    WindowSizeHandler reopened(settings, L"");
    reopened.setResizeMode(WindowSizeHandler::FreeSize);
    reopened.attach(other);
    reopened.restoreSize();
    otherClock.now += 20;
    other->validate();
    EXPECT_EQ(other->root()->size(), (SizeF{700, 450}));
    EXPECT_FLOAT_EQ(other->uiScale(), 1.25f);
}

TEST_F(WindowSizes, RestoreWithoutAStoredScaleTakesTheDefault)
{
    setUp(WindowSizeHandler::ScaleOnly, {600, 400});
    handler->setDefaultScale(1.5f);
    handler->restoreSize();
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), 1.5f);
    // A negative default counts as none: with no stored scale either, the current one stays.
    handler->setDefaultScale(-1.0f);
    handler->setScale(1.1f, false);
    handler->restoreSize();
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), 1.1f);
}

TEST_F(WindowSizes, StoredValuesThatAreNotUsableAreIgnored)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    handler->setDefaultScale(1.5f);
    const struct
    {
        // The whole content of the settings file. Zero, negative and non-finite values count as
        // unusable, and so does 1e39, which is beyond the float maximum of about 3.4e38.
        const char* document;
        SizeF root;
        float scale;
    } cases[] = {
        {R"({"width": 0, "height": -5, "scale": 0})", {600, 400}, 1.5f},
        {R"({"width": "nan", "height": "inf", "scale": "-inf"})", {600, 400}, 1.5f},
        {R"({"width": 1e39, "height": "-nan", "scale": -2})", {600, 400}, 1.5f},
        // The window the stored size makes at the stored scale is limited by the screen
        // before the scale is: 2304 x 1296 points at scale 5.
        {R"({"width": 640, "height": 480, "scale": 20})", {2304 / 5.0f, 1296 / 5.0f}, 5.0f},
    };
    for (const auto& c : cases) {
        // Returns to a known state, so that ignored sizes leave exactly 600 x 400 and not the
        // result of the previous case.
        handler->applySize(600, 400, 1.0f);
        frame();
        // The temporary stream closes at the end of this statement, so the document is on disk
        // before restoreSize() looks for its values.
        std::ofstream(settings->getPath()) << c.document;
        handler->restoreSize();
        frame();
        EXPECT_EQ(rootSize(), c.root) << c.document;
        EXPECT_FLOAT_EQ(handler->scale(), c.scale) << c.document;
    }
}

TEST_F(WindowSizes, SignalsFollowTheRootAndTheScale)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    int sizes = 0, scales = 0;
    handler->onSizeChanged.connect([&](WindowSizeHandler& h) {
        EXPECT_EQ(&h, handler.get());
        ++sizes;
    });
    handler->onScaleChanged.connect([&] { ++scales; });
    handler->resizeTo(650, 400);
    // The size signal is counted after a frame, the scale signal straight after the change below.
    frame();
    ui->setUIScale(2.0f);
    EXPECT_EQ(sizes, 1);
    EXPECT_EQ(scales, 1);
    // Once detached, the handler no longer listens, so the changes that follow leave both counts
    // at 1.
    handler->detach();
    ui->setUIScale(1.0f);
    ui->root()->setFixedSize(500, 500);
    frame();
    EXPECT_EQ(sizes, 1);
    EXPECT_EQ(scales, 1);
}

TEST_F(WindowSizes, LosingTheWindowSavesTheSizeOnce)
{
    setUp(WindowSizeHandler::FreeSize, {600, 400});
    handler->resizeTo(640, 420);
    frame();
    // Resizing alone writes nothing.
    EXPECT_FALSE(std::ifstream(settings->getPath()).good());
    // Moving from one live window to another saves nothing.
    FakeScreenWindow second({1920, 1080});
    ui->setWindow(second.selfReference());
    EXPECT_FALSE(std::ifstream(settings->getPath()).good());
    // Taking the window away is what saves here; the test makes no call to saveSize().
    ui->setWindow(nullptr);
    EXPECT_FLOAT_EQ(settings->get(L"width", 0.0f), 640.0f);
    EXPECT_FLOAT_EQ(settings->get(L"height", 0.0f), 420.0f);
}

TEST_F(WindowSizes, ASmallerScreenBringsTheSizeIntoRange)
{
    setUp(WindowSizeHandler::FreeSize, {2000, 1000});
    // This lies within 2304 x 1296 and is kept as it is.
    EXPECT_EQ(rootSize(), (SizeF{2000, 1000}));
    FakeScreenWindow small({1000, 800});
    ui->setWindow(small.selfReference());
    frame();
    // 90 percent of 1000 x 800. Each axis is limited on its own, so the 2 to 1 shape is not kept.
    EXPECT_EQ(rootSize(), (SizeF{900, 720}));
}

} // namespace
} // namespace corvid
