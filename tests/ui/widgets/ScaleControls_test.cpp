// The resize grip and the UI-scale selector driving a window size handler.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/platform/SettingsFile.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/parameters/ParameterValueLabel.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvid {
namespace {

// Presses and drags the resize grip and the scale selector in a 600 by 400 window, then checks the
// window size, the scale, the labels and the stored settings. The fixture attaches one size
// handler to the ui and gives it a settings file in a scratch folder. Tests add a control with or
// without that handler, press on it, move, and release. The press helper leaves the button down,
// so the test that calls it has to release it.
class ScaleControls : public test::UIFixture<>
{
protected:
    ScaleControls() : UIFixture(600, 400)
    {
        settings = std::make_shared<SettingsFile>(L"Product", scratch.path);
        handler = std::make_shared<WindowSizeHandler>(settings, L"");
        // Free sizing lets width and height change independently; the grip test depends on it, as
        // 700 by 450 does not keep the 3 to 2 shape of 600 by 400.
        handler->setResizeMode(WindowSizeHandler::FreeSize);
        handler->attach(ui);
        frame();
    }

    std::shared_ptr<ResizeHandle> addHandle(bool withHandler = true)
    {
        auto handle = std::make_shared<ResizeHandle>();
        handle->setFixedSize(16, 17);
        // With no margin at the right and bottom, the grip sits in the window's corner, and its
        // centre is at (592, 391.5) while the window is 600 by 400.
        handle->setMarginsRightBottom(0, 0);
        if (withHandler)
            handle->setWindowSizeHandler(handler);
        ui->root()->addChild(handle);
        // The frame lays the control out, so that the press helper finds real bounds to aim at.
        frame();
        return handle;
    }
    std::shared_ptr<UIScaleDropDown> addSelector(bool withHandler = true)
    {
        auto selector = std::make_shared<UIScaleDropDown>();
        selector->setMarginsLeftTop(10, 10);
        if (withHandler)
            selector->setWindowSizeHandler(handler);
        ui->root()->addChild(selector);
        frame();
        return selector;
    }
    // Pixels and UI units agree while the scale is 1.
    void pressOn(const UIComponent& c)
    {
        // Bounds are in UI units while the pointer works in pixels, hence the factor: a centre at
        // 80 units with a pixel scale of 1.25 is pressed at pixel 100.
        const Rect r = c.boundsInWindow();
        const float s = ui->pixelScale();
        ui->mouseMoveTo(r.centerX() * s, r.centerY() * s);
        ui->mouseDown(0);
        frame();
    }
    // Shown means being a child of the root, so a bubble that is away has been detached and not
    // just made invisible.
    bool bubbleShown(const ResizeHandle& handle) const { return handle.scaleOverlay()->parent() == ui->root(); }
    std::wstring bubbleText(const ResizeHandle& handle) const { return handle.scaleOverlay()->label()->text(); }

    test::BundleResources resources;
    // Declared before the settings and the handler, so the folder outlives both when the fixture
    // is torn down.
    test::ScratchFolder scratch;
    std::shared_ptr<SettingsFile> settings;
    std::shared_ptr<WindowSizeHandler> handler;
};

TEST_F(ScaleControls, TheGripResizesByThePointersTravelAndStoresTheSizeAtTheEnd)
{
    auto handle = addHandle();
    int ends = 0;
    handle->onResizeEnd.connect([&](ResizeHandle& h) {
        EXPECT_EQ(&h, handle.get());
        ++ends;
    });
    pressOn(*handle);
    const Point start = ui->mousePosition();
    EXPECT_TRUE(bubbleShown(*handle));
    EXPECT_EQ(bubbleText(*handle), L"UI scale: 100%");
    // The target is measured from the point of the press, so the travel is exactly 100 by 50 and
    // the window grows from 600 by 400 to 700 by 450.
    ui->mouseMoveTo(start.x + 100, start.y + 50);
    frame();
    EXPECT_EQ(ui->root()->size(), (SizeF{700, 450}));
    // The bubble sits in the window's lower right corner, 10 units from each edge.
    EXPECT_EQ(handle->scaleOverlay()->bounds().right, 690);
    EXPECT_EQ(handle->scaleOverlay()->bounds().bottom, 440);
    // No settings file exists while the button is still down; the size is written once the drag
    // ends.
    EXPECT_FALSE(std::ifstream(settings->getPath()).good());
    ui->mouseUp(0);
    frame();
    EXPECT_FALSE(bubbleShown(*handle));
    EXPECT_EQ(ends, 1);
    // The fallback of 0 makes a missing entry fail instead of passing for a stored size.
    EXPECT_FLOAT_EQ(settings->get(L"width", 0.0f), 700.0f);
    EXPECT_FLOAT_EQ(settings->get(L"height", 0.0f), 450.0f);
}

TEST_F(ScaleControls, TheBubbleReadsTheScaleAndStaysAwayWhenNotWanted)
{
    struct Case
    {
        const char* name;
        float scale;
        // The bubble needs both: the last two cases each turn one off and leave the other on.
        bool withHandler, showOverlay;
        const wchar_t* text; // null: no bubble
    };
    const Case cases[] = {
        {"at 100 %", 1.0f, true, true, L"UI scale: 100%"},
        {"at 80 %", 0.8f, true, true, L"UI scale: 80%"},
        {"at 125 %", 1.25f, true, true, L"UI scale: 125%"},
        {"switched off", 1.0f, true, false, nullptr},
        {"without a handler", 1.0f, false, true, nullptr},
    };
    for (const Case& c : cases) {
        // Drops the grip of the previous case, so that a single one sits in the corner to be
        // pressed.
        ui->root()->removeAllChildren();
        // The scale is set and a frame run before the grip is added, so the press is aimed with
        // the pixel scale of this case.
        handler->setScale(c.scale, false);
        frame();
        auto handle = addHandle(c.withHandler);
        handle->setShowScaleOverlay(c.showOverlay);
        pressOn(*handle);
        EXPECT_EQ(bubbleShown(*handle), c.text != nullptr) << c.name;
        // Text is compared only where a bubble is expected, since comparing a string with a null
        // pointer is undefined.
        if (c.text) {
            EXPECT_EQ(bubbleText(*handle), c.text) << c.name;
        }
        ui->mouseUp(0);
        frame();
        EXPECT_FALSE(bubbleShown(*handle)) << c.name;
    }
}

TEST_F(ScaleControls, TheGripTakesTheTextColourAndTheArrow)
{
    auto handle = addHandle();
    EXPECT_EQ(handle->icon()->color(), 0xFFFFFFFFu);
    EXPECT_TRUE(handle->icon()->isOverrideColor());
    EXPECT_FALSE(handle->icon()->paths().empty()) << "the grip drawing is a bundle resource";
    handle->setStyle<styles::TextColor>(0xFF102030u);
    frame();
    EXPECT_EQ(handle->icon()->color(), 0xFF102030u);
    EXPECT_EQ(handle->getStyle<styles::MouseCursor>(), MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
}

TEST_F(ScaleControls, TheSelectorShowsTheHandlersScale)
{
    auto selector = addSelector(false);
    EXPECT_EQ(selector->percentLabel()->text(), L"100%");
    handler->setScale(1.25f, false);
    frame();
    // Still 100% although the fixture's handler is at 1.25: the selector has not been given that
    // handler yet.
    EXPECT_EQ(selector->percentLabel()->text(), L"100%");
    selector->setWindowSizeHandler(handler);
    // No frame runs in between, so binding itself has to read the handler's current scale.
    EXPECT_EQ(selector->percentLabel()->text(), L"125%");
    // Changes from anywhere show.
    ui->setUIScale(1.5f);
    EXPECT_EQ(selector->percentLabel()->text(), L"150%");
    // Another handler takes the connection with it.
    auto other = std::make_shared<WindowSizeHandler>(nullptr, L"");
    // This handler is not attached to the ui and stays at 1. The later change to 2.0 can reach
    // only the first handler, so a label that moved would mean the old connection was still there.
    selector->setWindowSizeHandler(other);
    EXPECT_EQ(selector->percentLabel()->text(), L"100%");
    ui->setUIScale(2.0f);
    EXPECT_EQ(selector->percentLabel()->text(), L"100%");
    EXPECT_EQ(selector->getStyle<styles::DocTag>(), L"Click and drag to change UI scale");
}

TEST_F(ScaleControls, DraggingTheSelectorStepsTheScaleByFivePercent)
{
    auto selector = addSelector();
    struct Step
    {
        float dy;            // pixels; upwards is negative
        float dragScale;     // unrounded sum
        float scale;
    };
    // Movements at scale 1.0 are UI units; later ones are divided by the scale.
    pressOn(*selector);
    EXPECT_TRUE(ui->isCursorLocked());
    // Each unit upwards adds 0.005. Four units give 1.02, which rounds to a scale of 1.0; six more
    // give 1.05, which is applied. The unrounded sum is carried along, or small movements would be
    // lost one by one.
    for (const Step& s : {Step{-4, 1.02f, 1.0f}, Step{-6, 1.05f, 1.05f}}) {
        const Point p = ui->mousePosition();
        ui->mouseMove(p.x, p.y + s.dy, 0, s.dy);
        frame();
        EXPECT_NEAR(selector->dragScale(), s.dragScale, 1e-5) << s.dy;
        EXPECT_FLOAT_EQ(handler->scale(), s.scale) << s.dy;
    }
    ui->mouseUp(0);
    frame();
    EXPECT_FLOAT_EQ(settings->get(L"scale", 0.0f), 1.05f);

    // Back to 1 so that 20 pixels are 20 units: 1 + 20 × 0.005 = 1.1. Had the new drag carried on
    // from the earlier sum of 1.05, it would end at 1.15.
    handler->setScale(1.0f, false);
    frame();
    pressOn(*selector);
    // The position jumps to the corner and only the last argument holds the travel, so the result
    // shows that the drag goes by travel and not by position.
    ui->mouseMove(0, 0, 0, -20);
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), 1.1f);
    ui->mouseUp(0);
}

TEST_F(ScaleControls, TheSelectorStopsAtTheLimits)
{
    auto selector = addSelector();
    pressOn(*selector);
    // 5000 units down would take the sum to 1 - 25 = -24, far below the lowest scale of 0.75.
    ui->mouseMove(0, 0, 0, 5000);
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), 0.75f);
    EXPECT_EQ(selector->percentLabel()->text(), L"75%");
    // Large enough to pass the upper limit even if the sum had stayed at -24: 100000 × 0.005 alone
    // adds 500.
    ui->mouseMove(0, 0, 0, -100000);
    frame();
    EXPECT_FLOAT_EQ(handler->scale(), handler->maxScale());
    ui->mouseUp(0);
}

TEST_F(ScaleControls, WithoutAHandlerTheSelectorOnlyChangesItsLook)
{
    auto selector = addSelector(false);
    pressOn(*selector);
    // With a handler this drag would give 1 + 100 × 0.005 = 1.5, so an unchanged scale is a real
    // result and not too short a movement.
    ui->mouseMove(0, 0, 0, -100);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(ui->uiScale(), 1.0f);
    EXPECT_FALSE(std::ifstream(settings->getPath()).good());
}

TEST_F(ScaleControls, ThePercentageTakesTheHandleColourWhileHoveredOrDragged)
{
    auto selector = addSelector();
    selector->setStyle<styles::TextColor>(0xFF445566u);
    frame();
    const uint32_t handle = themePalette().handle;
    const Rect r = selector->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    frame();
    EXPECT_EQ(selector->percentLabel()->getStyle<styles::TextColor>(), handle);
    ui->mouseMoveTo(590, 390);
    frame();
    EXPECT_EQ(selector->percentLabel()->getStyle<styles::TextColor>(), 0xFF445566u);
    // A drag that leaves the selector keeps the handle colour until it ends.
    pressOn(*selector);
    // The pointer leaves the selector with no travel, so the scale stays at 1 and pixels still
    // match UI units.
    ui->mouseMove(590, 390, 0, 0);
    frame();
    EXPECT_EQ(selector->percentLabel()->getStyle<styles::TextColor>(), handle);
    ui->mouseUp(0);
    // Moved again after the release, so the colour is now decided by hover alone.
    ui->mouseMoveTo(590, 390);
    frame();
    EXPECT_EQ(selector->percentLabel()->getStyle<styles::TextColor>(), 0xFF445566u);
}

} // namespace
} // namespace corvid
