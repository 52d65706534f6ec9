// Image buttons, text buttons and action buttons: parts, states, colours and keyboard.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

std::shared_ptr<const Image> solid(int32_t w, int32_t h, uint32_t argb)
{
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), argb));
}

class Buttons : public test::UIFixture<>
{
protected:
    Buttons() : UIFixture(300, 200) {}

    // Runs a frame after adding, so bounds, visibility and colours can be read as soon as it
    // returns. Anything set on the button beforehand is already part of that first layout.
    template <typename B>
    std::shared_ptr<B> add(std::shared_ptr<B> button, float x = 20, float y = 20)
    {
        button->setMarginsLeftTop(x, y);
        ui->root()->addChild(button);
        frame();
        return button;
    }
    // Aims at the centre in window coordinates, which needs a button that has been laid out. The
    // frame afterwards lets the new state reach colours and images before a test reads them.
    void hover(const UIComponent& c)
    {
        const Rect r = c.boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        frame();
    }
    // The point lies 10 units inside the lower right corner of the 300 x 200 window, clear of the
    // small buttons that add() puts at 20, 20.
    void leave()
    {
        ui->mouseMoveTo(290, 190);
        frame();
    }
    // Takes x and y relative to the component's top left corner and draws the whole UI anew on
    // each call, so the result shows the present state and not an earlier picture.
    uint32_t pixelAt(const UIComponent& c, float x, float y)
    {
        const Rect r = c.boundsInWindow();
        return test::renderAll(*ui)->pixel(int32_t(r.left + x), int32_t(r.top + y));
    }

    test::BundleResources resources;
};

// ---- Button ----

class ImageButton : public Button
{
public:
    // Replaces the normal and hovered images and leaves the pressed ones alone, so their fallback
    // can be observed. The hovered image may be null. Since the members are written directly, the
    // images key has to be invalidated and a redraw requested by hand.
    void assign(std::shared_ptr<const Image> normal, std::shared_ptr<const Image> hovered)
    {
        normalImage = std::move(normal);
        hoveredImage = std::move(hovered);
        invalidate(imagesKey());
        redraw();
    }
};

TEST_F(Buttons, MissingStateImagesFallBackToTheNormalOne)
{
    // Both images have the same size, so a change of state shows in the pixel colour but not in
    // the button's size.
    auto red = solid(30, 20, 0xFFFF0000u), blue = solid(30, 20, 0xFF0000FFu);
    struct Case
    {
        const char* name;
        std::shared_ptr<const Image> hovered;
        uint32_t atRest, whenHovered, whenPressedInside, whenPressedOutside;
    };
    const Case cases[] = {
        {"normal only", nullptr, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u},
        // The pressed images default to the normal one, not to the hovered one.
        {"normal and hovered", blue, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        ui->root()->removeAllChildren();
        auto button = add(std::make_shared<ImageButton>());
        button->assign(red, c.hovered);
        // The previous case ends with the pointer outside, but the check at rest should not depend
        // on that; the frame run here also brings in the images just assigned.
        leave();
        EXPECT_EQ(button->size(), (SizeF{30, 20})) << c.name;
        EXPECT_EQ(pixelAt(*button, 5, 5), c.atRest) << c.name;
        hover(*button);
        EXPECT_EQ(pixelAt(*button, 5, 5), c.whenHovered) << c.name;
        ui->mouseDown(0);
        frame();
        EXPECT_EQ(pixelAt(*button, 5, 5), c.whenPressedInside) << c.name;
        // The mouse button is still held while the pointer moves off, which gives the fourth
        // state, pressed but outside. It too falls back to red, even in the case that has a blue
        // hovered image.
        ui->mouseMoveTo(290, 190);
        frame();
        EXPECT_EQ(pixelAt(*button, 5, 5), c.whenPressedOutside) << c.name;
        // Releases the mouse so the next case does not start with a button held down.
        ui->mouseUp(0);
    }
}

TEST_F(Buttons, AnImageButtonWithoutImagesDrawsNothingAndShowsTheHand)
{
    auto button = add(std::make_shared<ImageButton>());
    // Without images there is nothing to give the button a size, so a fixed one provides an area
    // in which stray drawing would show up.
    button->setFixedSize(10, 10);
    frame();
    EXPECT_EQ(test::inkBounds(*test::renderAll(*ui), IRect::makeWH(300, 200)), IRect{});
    EXPECT_EQ(button->getStyle<styles::MouseCursor>(), MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
}

// ---- TextButton parts ----

TEST_F(Buttons, WithoutTextOrIconOnlyTheBoxShows)
{
    auto button = add(std::make_shared<TextButton>());
    EXPECT_EQ(button->label()->visibility(), UIComponent::Gone);
    EXPECT_EQ(button->iconHolder()->visibility(), UIComponent::Gone);
    button->setText(L"Save");
    frame();
    EXPECT_EQ(button->label()->visibility(), UIComponent::Visible);
    // An empty string counts as no text: the label goes back to Gone and takes no room, the same
    // as before any text was set.
    button->setText(L"");
    frame();
    EXPECT_EQ(button->label()->visibility(), UIComponent::Gone);
}

TEST_F(Buttons, AnIconSizeWithoutAnIconKeepsAnEmptyBox)
{
    auto button = std::make_shared<TextButton>();
    // A size alone makes the icon holder visible and reserves its 20 x 18 box, although no icon is
    // ever set and the drawing has no paths.
    button->setIconWidth(20);
    button->setIconHeight(18);
    button->setText(L"Ok");
    add(button);
    EXPECT_EQ(button->iconHolder()->visibility(), UIComponent::Visible);
    EXPECT_EQ(button->iconHolder()->size(), (SizeF{20, 18}));
    EXPECT_TRUE(button->iconDrawing()->paths().empty());
}

TEST_F(Buttons, TheIconPositionArrangesRowOrColumn)
{
    struct Case
    {
        TextButton::IconPosition position;
        int32_t orientation;
        bool iconFirst;
        UIComponent::Alignment iconHorizontal, iconVertical;
    };
    // Left and Right give a row, Above and Below a column, and iconFirst tells whether the icon
    // precedes the label among the children. The icon is aligned to Start along the list and to
    // Center across it: for Right it is the second child of a row, Start horizontally and Center
    // vertically.
    for (const Case& c : {Case{TextButton::Left, ListContainer::Row, true, UIComponent::Start, UIComponent::Center},
                          Case{TextButton::Right, ListContainer::Row, false, UIComponent::Start, UIComponent::Center},
                          Case{TextButton::Above, ListContainer::Column, true, UIComponent::Center, UIComponent::Start},
                          Case{TextButton::Below, ListContainer::Column, false, UIComponent::Center,
                               UIComponent::Start}}) {
        auto button = std::make_shared<TextButton>();
        button->setIcon(L"icons/done.vec");
        button->setText(L"Done");
        button->setIconPosition(c.position);
        add(button);
        const auto& children = button->row()->children();
        // A fatal check, because children[0] is read below.
        ASSERT_EQ(children.size(), 2u);
        EXPECT_EQ(button->row()->orientation(), c.orientation) << int(c.position);
        // The label is converted to the base pointer so that both branches of the conditional have
        // a common type.
        EXPECT_EQ(children[0], c.iconFirst ? button->iconHolder() : std::shared_ptr<UIComponent>(button->label()));
        EXPECT_EQ(button->iconHolder()->horizontalAlignment(), c.iconHorizontal) << int(c.position);
        EXPECT_EQ(button->iconHolder()->verticalAlignment(), c.iconVertical) << int(c.position);
        // Compares positions on screen as well as the child order, so a list that laid its
        // children out in reverse would be noticed.
        const Rect icon = button->iconHolder()->boundsInWindow(), text = button->label()->boundsInWindow();
        if (c.orientation == ListContainer::Row)
            EXPECT_EQ(icon.left < text.left, c.iconFirst) << int(c.position);
        else
            EXPECT_EQ(icon.top < text.top, c.iconFirst) << int(c.position);
        ui->root()->removeAllChildren();
    }
}

TEST_F(Buttons, IconScaleRescalesAtOnceButSpacingFollowsOnlyTheIcon)
{
    auto button = std::make_shared<TextButton>();
    button->setIcon(L"icons/done.vec");
    button->setText(L"Done");
    add(button);
    EXPECT_NEAR(button->iconDrawing()->scale(), 1.75f * 13 / 27, 1e-4);
    EXPECT_EQ(button->row()->spacing(), 6);
    // The drawing follows the style at the next frame, going from 1.75 * 13 / 27, about 0.843, to
    // 13 / 27, about 0.481. The row's spacing is not recomputed by a style change and remains 6.
    button->setStyle<TextButton::IconScale>(1.0f);
    frame();
    EXPECT_NEAR(button->iconDrawing()->scale(), 13.0f / 27, 1e-4);
    EXPECT_EQ(button->row()->spacing(), 6);
    // Setting another icon is what recomputes the spacing, now with the scale of 1, so it drops
    // from 6 to 3.
    button->setIcon(L"icons/cancel.vec");
    frame();
    EXPECT_EQ(button->row()->spacing(), 3);
}

TEST_F(Buttons, AMissingIconResourceGivesAnEmptyDrawing)
{
    auto button = std::make_shared<TextButton>();
    // A name that leads to no resource still makes the holder visible, but with no paths to
    // measure it comes out as 0 x 0 and the button goes on working.
    button->setIcon(L"icons/no-such-icon.vec");
    add(button);
    EXPECT_EQ(button->iconHolder()->visibility(), UIComponent::Visible);
    EXPECT_TRUE(button->iconDrawing()->paths().empty());
    EXPECT_EQ(button->iconHolder()->size(), (SizeF{0, 0}));
}

// ---- TextButton colours ----

TEST_F(Buttons, HoverColoursTheLabelAndIconAndTheBackgroundFollowsTheState)
{
    auto button = std::make_shared<TextButton>();
    button->setText(L"Go");
    button->setIcon(L"icons/done.vec");
    // All the colours differ, so a value picked for the wrong state cannot pass by chance.
    button->setStyle<styles::TextColor>(0xFF808080u);
    button->setStyle<styles::TextColorHover>(0xFFFFFF00u);
    button->setStyle<TextButton::BackgroundColor>(0xFF000010u);
    button->setStyle<TextButton::HoveredBackgroundColor>(0xFF000020u);
    button->setStyle<TextButton::ClickedBackgroundColor>(0xFF000030u);
    add(button);
    leave();
    // A local colour on the label gives way to the hover colour, and is then cleared.
    button->label()->setStyle<styles::TextColor>(0xFF00FF00u);
    frame();
    struct Step
    {
        const char* name;
        std::function<void()> act;
        uint32_t text, background;
    };
    // The steps depend on their order, each starting from the state the one before left behind.
    // Releasing returns to the hovered background and not the resting one, because the pointer is
    // still over the button.
    const Step steps[] = {
        {"hovered", [&] { hover(*button); }, 0xFFFFFF00u, 0xFF000020u},
        {"pressed", [&] { ui->mouseDown(0); frame(); }, 0xFFFFFF00u, 0xFF000030u},
        {"released", [&] { ui->mouseUp(0); frame(); }, 0xFFFFFF00u, 0xFF000020u},
        {"left", [&] { leave(); }, 0xFF808080u, 0xFF000010u},
    };
    for (const Step& s : steps) {
        s.act();
        // Pressing changes the background but keeps the hover text colour. After the last step the
        // label has 0xFF808080, inherited from the button, and not its former local green: the
        // hover removed that value instead of saving it.
        EXPECT_EQ(button->label()->getStyle<styles::TextColor>(), s.text) << s.name;
        EXPECT_EQ(button->iconDrawing()->color(), s.text) << s.name;
        EXPECT_EQ(button->backgroundColor(), s.background) << s.name;
    }
}

TEST_F(Buttons, AFixedIconColourHoldsInEveryState)
{
    auto button = std::make_shared<TextButton>();
    button->setIcon(L"icons/done.vec");
    // A colour set on the icon takes precedence over the text colour it would otherwise follow;
    // hovering is checked because that is when the text colour may change.
    button->setIconColor(0xFF123456u);
    add(button);
    EXPECT_EQ(button->iconDrawing()->color(), 0xFF123456u);
    hover(*button);
    EXPECT_EQ(button->iconDrawing()->color(), 0xFF123456u);
}

TEST_F(Buttons, UnsetBackgroundsAreTransparentInEveryState)
{
    auto button = std::make_shared<TextButton>();
    button->setText(L"Plain");
    add(button);
    EXPECT_EQ(button->backgroundColor(), 0u);
    hover(*button);
    EXPECT_EQ(button->backgroundColor(), 0u);
    ui->mouseDown(0);
    frame();
    EXPECT_EQ(button->backgroundColor(), 0u);
    ui->mouseUp(0);
}

TEST_F(Buttons, ADisabledButtonIsDrawnThroughTheMatrixAndTakesNoClicks)
{
    auto button = std::make_shared<TextButton>();
    button->setText(L"Off");
    add(button);
    int clicks = 0;
    button->clickHandler.onClick.connect([&] { ++clicks; });
    // Disabling gives the button a layer paint whose colour filter is the DisabledColorMatrix
    // style, so text, icon and background are altered together. It also turns mouse input off.
    button->setEnabled(false);
    frame();
    EXPECT_TRUE(button->hasLayerPaint());
    // Fatal, since the optional is dereferenced on the next line.
    ASSERT_TRUE(button->layerPaint().colorFilter().has_value());
    EXPECT_EQ(*button->layerPaint().colorFilter(), button->getStyle<styles::DisabledColorMatrix>());
    EXPECT_FALSE(button->isMouseEnabled());
    hover(*button);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 0);
    // Enabling removes the layer paint again. The final count of 1 also shows that the click made
    // while disabled was dropped and not delivered late.
    button->setEnabled(true);
    frame();
    EXPECT_FALSE(button->hasLayerPaint());
    hover(*button);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(clicks, 1);
}

// ---- keyboard ----

TEST_F(Buttons, FocusLooksLikeHoverAndEnterClicksOnce)
{
    struct Case
    {
        const char* name;
        bool focusable, enabled;
        int clicks;
    };
    for (const Case& c : {Case{"focusable", true, true, 1}, Case{"disabled", true, false, 0},
                          Case{"not focusable", false, true, 0}}) {
        ui->root()->removeAllChildren();
        auto button = std::make_shared<TextButton>();
        button->setText(L"Enter");
        button->setStyle<TextButton::HoveredBackgroundColor>(0xFF0000AAu);
        button->setFocusable(true);
        add(button);
        int clicks = 0;
        // Starts at a position no click on the button would report, so a handler that never ran
        // cannot be mistaken for one that did.
        Point where{-1, -1};
        button->clickHandler.onClick.connect([&](UIComponent&, MouseEvent& e) {
            ++clicks;
            where = e.position();
        });
        // The button is focusable and enabled at this point in every case, so it really gets the
        // focus. The case's own settings are applied afterwards, which tests a button that loses
        // them while focused. The pointer has not been moved, so the hover background comes from
        // the focus alone.
        ui->setFocus(button);
        frame();
        EXPECT_TRUE(button->isFocused()) << c.name;
        EXPECT_EQ(button->backgroundColor(), 0xFF0000AAu) << c.name;
        button->setFocusable(c.focusable);
        button->setEnabled(c.enabled);
        frame();
        // Press and release together must make one click; a handler reacting to both would count
        // 2.
        ui->keyDown(KeyCodes::Return);
        ui->keyUp(KeyCodes::Return);
        EXPECT_EQ(clicks, c.clicks) << c.name;
        // A click from the keyboard has no pointer position and reports the button's top left
        // corner in window coordinates. Without a click there is no position to compare.
        if (c.clicks) {
            EXPECT_EQ(where, button->localToWindow({0, 0})) << c.name;
        }
    }
}

// ---- ActionButton ----

TEST_F(Buttons, ActionButtonsTakeThePaletteColours)
{
    const ThemePalette& palette = themePalette();
    // Being filled matters at rest only, where the background is the palette's control colour and
    // not transparent. Under the pointer both kinds look the same.
    for (bool filled : {false, true}) {
        ui->root()->removeAllChildren();
        auto button = std::make_shared<ActionButton>(filled);
        button->setText(L"Ok");
        add(button);
        // The first pass ends with the pointer over the spot where the second button appears, so
        // it has to move away before the resting colour is read.
        leave();
        EXPECT_EQ(button->backgroundColor(), filled ? palette.control_background : 0u) << filled;
        hover(*button);
        EXPECT_EQ(button->backgroundColor(), palette.panel_background) << filled;
        EXPECT_EQ(button->label()->getStyle<styles::TextColor>(), palette.text) << filled;
        // No icon was set, so the 20 x 20 box comes from the sizes an ActionButton gives its
        // holder.
        EXPECT_EQ(button->iconHolder()->size(), (SizeF{20, 20})) << filled;
        EXPECT_EQ(button->cornerRadii()[0], 4) << filled;
        EXPECT_EQ(button->padding().left, 5) << filled;
        EXPECT_EQ(button->padding().right, 9) << filled;
    }
}

} // namespace
} // namespace corvid
