// The status bar: its panels with and without a size handler, the latency text, the
// mode button's stepping and colours, and added items.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/modules/TipletParameterDropDown.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/DocTagLabel.h"
#include "engine/ui/widgets/StatusBar.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvid {
namespace {

// Builds a status bar along the bottom of a 500 x 300 UI and checks which panels show, where they
// stand and what they say as handlers, parameters and further items are attached. The integer
// parameters made here carry "Help for " and their name as help text, which tests look for in the
// DocTag of the bound control. Binding a parameter shows the latency panel or the mode button, and
// binding null hides it again. The latency text and the mode colours follow the host without a
// frame; layout is read after one.
std::shared_ptr<Parameter<int32_t, false>> intParameter(const std::wstring& name, int32_t min, int32_t max,
                                                        int32_t def, const std::wstring& unit = L"")
{
    auto p = std::make_shared<Parameter<int32_t, false>>();
    p->setup(name, def, std::make_shared<LinearMapper<int32_t>>(min, max),
             std::make_shared<RawFormatter<int32_t>>(false, 0, unit), false, L"Help for " + name, false, 1, 2, true);
    return p;
}

class StatusBars : public test::UIFixture<>
{
protected:
    StatusBars() : UIFixture(500, 300)
    {
        // Zero margins on both sides stretch the bar to the full width of 500, and the bottom
        // margin holds it at the lower edge.
        bar->setMarginsHorizontal(0, 0);
        bar->setMarginBottom(0);
        ui->root()->addChild(bar);
        frame();
    }

    // Bounds measured from the bar's own corner, so a negative top lies above the bar: the bar of
    // height 18 starts at 282, and a row that starts at 278 gives -4.
    Rect inBar(const UIComponent& c) const
    {
        const Rect r = c.boundsInWindow(), b = bar->boundsInWindow();
        return {r.left - b.left, r.top - b.top, r.right - b.left, r.bottom - b.top};
    }

    test::BundleResources resources;
    std::shared_ptr<StatusBar> bar = std::make_shared<StatusBar>();
};

TEST_F(StatusBars, WithoutAHandlerOnlyTheHelpPanelShows)
{
    EXPECT_EQ(bar->size().height, 18);
    // A null handler is accepted and leaves the corner and the scale selector hidden.
    bar->setWindowSizeHandler(nullptr);
    frame();
    EXPECT_EQ(bar->modeButton()->visibility(), UIComponent::Gone);
    EXPECT_EQ(bar->latencyPanel()->visibility(), UIComponent::Gone);
    EXPECT_EQ(bar->scaleDropDown()->visibility(), UIComponent::Gone);
    EXPECT_EQ(bar->resizeCorner()->visibility(), UIComponent::Gone);
    // The help panel reaches to 4 units from the right edge; the row stands from 4
    // units above the bar's top to 4 units above its bottom.
    EXPECT_EQ(inBar(*bar->helpPanel()), (Rect{4, -4, 496, 14}));
}

TEST_F(StatusBars, TheHelpPanelShowsTheHelpTextUnderThePointer)
{
    // Ends the test on a null pointer, since the next lines go through it.
    ASSERT_NE(bar->helpLine(), nullptr);
    EXPECT_TRUE(bar->helpLine()->isDescendantOf(bar->helpPanel(), false));
    auto control = test::place(ui->root(), 0, 0, 40, 40);
    control->setStyle<styles::DocTag>(L"Undo (Ctrl+Z)");
    ui->mouseMoveTo(10, 10);
    frame();
    EXPECT_EQ(bar->helpLine()->label()->text(), L"Undo (Ctrl+Z)");
    // The control covers 0 to 40 in both directions. Once the pointer is off it, the old text must
    // not stay behind.
    ui->mouseMoveTo(200, 100);
    frame();
    EXPECT_EQ(bar->helpLine()->label()->text(), L"");
}

TEST_F(StatusBars, AHandlerShowsTheCornerAndTheSelectorOnRequest)
{
    // The handler has no settings file; the bar does not need one to show its corner.
    auto handler = std::make_shared<WindowSizeHandler>(nullptr, L"");
    bar->setWindowSizeHandler(handler);
    frame();
    EXPECT_EQ(bar->resizeCorner()->visibility(), UIComponent::Visible);
    // A handler alone brings the corner only; the selector waits for setShowScaleDropDown().
    EXPECT_EQ(bar->scaleDropDown()->visibility(), UIComponent::Gone);
    // The panel gives up exactly the corner's 22 units and ends where the corner begins, at 478.
    EXPECT_EQ(inBar(*bar->helpPanel()).right, 500 - 22);
    EXPECT_EQ(bar->resizeHandle()->windowSizeHandler(), handler);
    EXPECT_EQ(bar->scaleDropDown()->windowSizeHandler(), handler);
    // The corner is 22 x 22 in the lower right, reaching 4 units above the bar.
    EXPECT_EQ(inBar(*bar->resizeCorner()), (Rect{478, -4, 500, 18}));
    EXPECT_EQ(inBar(*bar), (Rect{0, 0, 500, 18}));
    EXPECT_EQ(bar->resizeHandle()->size(), (SizeF{16, 17}));
    bar->setShowScaleDropDown(true);
    frame();
    EXPECT_EQ(bar->scaleDropDown()->visibility(), UIComponent::Visible);
    EXPECT_LT(inBar(*bar->helpPanel()).right, inBar(*bar->scaleDropDown()).left);
}

TEST_F(StatusBars, TheLatencyFollowsItsParameter)
{
    auto latency = intParameter(L"DSP Latency", 0, 1000, 12, L"ms");
    bar->setLatencyParameter(latency);
    frame();
    EXPECT_EQ(bar->latencyPanel()->visibility(), UIComponent::Visible);
    // A fixed word, then the parameter's number and unit with a narrow no-break space between
    // them.
    EXPECT_EQ(bar->latencyLabel()->text(), L"Latency: 12\u202Fms");
    EXPECT_EQ(bar->latencyLabel()->size().width, 90);
    EXPECT_EQ(bar->latencyLabel()->textAlignment(), Label::Left);
    // No frame follows, so the subscription itself has to set the new text.
    latency->setRawValue(64, ParameterSource::host);
    EXPECT_EQ(bar->latencyLabel()->text(), L"Latency: 64\u202Fms");
    // Unbinding hides the panel and drops the subscription.
    bar->setLatencyParameter(nullptr);
    EXPECT_EQ(bar->latencyPanel()->visibility(), UIComponent::Gone);
    EXPECT_EQ(bar->latencyLabel()->text(), L"");
    // A subscription that is still alive would write the new latency into the label here.
    latency->setRawValue(128, ParameterSource::host);
    EXPECT_EQ(bar->latencyLabel()->text(), L"");
}

TEST_F(StatusBars, TheModeButtonStepsRoundTheRange)
{
    struct Case
    {
        // Passed on in this order, so min may be larger than max.
        int32_t min, max, start;
        // The value expected after each further step, wrap included: a range of 0 to 2 started at
        // 0 gives 1, 2, 0, 1.
        std::vector<int32_t> steps;
    };
    const Case cases[] = {
        {0, 2, 0, {1, 2, 0, 1}},
        {1, 3, 1, {2, 3, 1}},
        // A falling range steps over its ordered bounds.
        {3, 1, 1, {2, 3, 1}},
        // A range of one value stays.
        {4, 4, 4, {4, 4}},
    };
    for (const Case& c : cases) {
        auto mode = intParameter(L"Output Mode", c.min, c.max, c.start);
        // Takes the place of the previous case's parameter, so stepMode() has to act on the new
        // one.
        bar->setModeParameter(mode);
        frame();
        for (int32_t expected : c.steps) {
            bar->stepMode();
            EXPECT_EQ(mode->value, expected) << c.min << ".." << c.max;
        }
    }
}

TEST_F(StatusBars, ClickingTheModeButtonStepsAndRelabelsIt)
{
    auto mode = intParameter(L"Output Mode", 0, 2, 0);
    bar->setModeParameter(mode);
    frame();
    EXPECT_EQ(bar->modeButton()->visibility(), UIComponent::Visible);
    EXPECT_EQ(bar->modeButton()->text(), L"0");
    EXPECT_EQ(bar->modeButton()->getStyle<styles::DocTag>(), L"Help for Output Mode");
    // The frame above has laid the button out, so its centre is a real position to click on.
    const Rect r = bar->modeButton()->boundsInWindow();
    ui->mouseMoveTo(r.centerX(), r.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(mode->value, 1);
    EXPECT_EQ(bar->modeButton()->text(), L"1");
}

TEST_F(StatusBars, TheModeButtonStandsOutAwayFromItsDefault)
{
    const ThemePalette& palette = themePalette();
    auto mode = intParameter(L"Output Mode", 0, 2, 0);
    bar->setModeParameter(mode);
    frame();
    // Reads the colours for the normal, hovered and clicked states together; they are expected to
    // be equal to one another at any given value.
    auto colours = [&] {
        const auto& b = *bar->modeButton();
        return std::vector<uint32_t>{b.getStyle<TextButton::BackgroundColor>(),
                                     b.getStyle<TextButton::HoveredBackgroundColor>(),
                                     b.getStyle<TextButton::ClickedBackgroundColor>()};
    };
    // The value is the default 0 and gets the encoder colour; 2 gets the active colour below.
    EXPECT_EQ(colours(), std::vector<uint32_t>(3, palette.encoder));
    // A change from the host recolours it too.
    mode->setRawValue(2, ParameterSource::host);
    EXPECT_EQ(colours(), std::vector<uint32_t>(3, palette.active));
    // Back at the default the first colour returns, so it depends on the value and not on a change
    // having happened.
    mode->setRawValue(0, ParameterSource::host);
    EXPECT_EQ(colours(), std::vector<uint32_t>(3, palette.encoder));
    bar->setModeParameter(nullptr);
    EXPECT_EQ(bar->modeButton()->visibility(), UIComponent::Gone);
}

TEST_F(StatusBars, AddedItemsStandAfterTheHelpPanelInOrder)
{
    auto first = std::make_shared<UIComponent>();
    auto second = std::make_shared<UIComponent>();
    first->setFixedWidth(30);
    second->setFixedWidth(40);
    // addItem() puts an item behind those added before it and in front of the mode button.
    bar->addItem(first);
    bar->addItem(second);
    const auto& row = bar->row()->children();
    // Four items of the bar's own and the two added. A wrong count ends the test before the
    // indexing below.
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0], bar->helpPanel());
    EXPECT_EQ(row[1], first);
    EXPECT_EQ(row[2], second);
    EXPECT_EQ(row[3], bar->modeButton());
}

TEST_F(StatusBars, ADropDownNamesItsParameterAndListsItsValues)
{
    auto quality = intParameter(L"Quality", 0, 3, 1);
    auto dropDown = std::make_shared<StatusBarDropDown>();
    dropDown->setSelectorWidth(83);
    dropDown->setParameter(quality);
    bar->addItem(dropDown);
    frame();
    EXPECT_EQ(dropDown->label()->text(), L"Quality:");
    EXPECT_EQ(dropDown->getStyle<styles::DocTag>(), L"Help for Quality");
    EXPECT_EQ(dropDown->selector()->parameter(), quality);
    EXPECT_FALSE(dropDown->selector()->showTitle());
    // One entry for each whole number from 0 to 3.
    EXPECT_EQ(dropDown->selector()->items().size(), 4u);
    EXPECT_EQ(dropDown->selector()->size().width, 83);
    // The label stands left of the selector, both inside the item.
    EXPECT_LE(dropDown->label()->boundsInWindow().right, dropDown->selector()->boundsInWindow().left);
    // Index 0 is the help panel, so the added item follows it directly.
    EXPECT_EQ(bar->row()->children()[1], dropDown);
    // The selector follows the parameter, whoever changes it.
    quality->setRawValue(3, ParameterSource::host);
    frame();
    // In this range, which starts at 0, an entry's id equals the parameter value it selects.
    EXPECT_EQ(dropDown->selector()->selectedItem().id(), 3u);

    // Unbinding has to clear the label and the help text along with the selector.
    dropDown->setParameter(nullptr);
    frame();
    EXPECT_EQ(dropDown->label()->text(), L"");
    EXPECT_EQ(dropDown->getStyle<styles::DocTag>(), L"");
    EXPECT_EQ(dropDown->selector()->parameter(), nullptr);
}

TEST_F(StatusBars, ADropDownSelectorIsFiftyWideUnlessSet)
{
    auto dropDown = std::make_shared<StatusBarDropDown>();
    dropDown->setParameter(intParameter(L"Oversample", 0, 2, 0));
    bar->addItem(dropDown);
    frame();
    EXPECT_EQ(dropDown->selector()->size().width, 50);
    // A width set after the first layout takes effect with the next frame.
    dropDown->setSelectorWidth(66);
    frame();
    EXPECT_EQ(dropDown->selector()->size().width, 66);
}

} // namespace
} // namespace corvid
