// The module panel frame and its header: tree and heights standalone and hosted, the
// settings panel, minimizing, the header's buttons, press reports and hover fade, and the
// pixels of a complete panel at scales 1 and 2.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "control/ControlTestProduct.h"

#include "engine/core/model/SidechainSelector.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletSettingsPanel.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/ExpandContainer.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::GainShapedModel;
using test::ManualClock;

// Compared bit for bit with a rendered pixel in CompletePanelRendersAsReviewed, so its alpha byte
// has to stay FF: a translucent colour would be blended with what lies beneath it.
constexpr uint32_t kProductColour = 0xFF2E8BC0;
// With the header's 25 and the footer's 29 this gives the 174 that the rendering tests write out
// as the root's height, so a change here has to be carried over there.
constexpr float kContentHeight = 120;
// Opening the settings panel is expected to add this height and 2 more units, 42 in total.
constexpr float kSettingsHeight = 40;

// Takes the gain model's descriptor and swaps in a product with its own colour. The rest of the
// descriptor stays as the model defines it.
PluginDescriptor colouredDescriptor()
{
    PluginDescriptor d = GainShapedModel::makeDescriptor();
    d.product = ProductInfo(L"wtgn", L"Test Gain", {L"Gain"}, L"wtgnpreset", kProductColour, true);
    return d;
}

// A product panel as the products build theirs: content height, header, a few controls.
class TestPanel : public UITiplet
{
public:
    // The context is passed by value and the controller is moved on to the base class. A null
    // controller is a valid argument, used by the tests of a frame without a model.
    TestPanel(std::shared_ptr<Controller> controller, HostContext context, const std::wstring& description)
        : UITiplet(std::move(controller), context)
    {
        // A fixed height for the product area makes the frame's total height a plain sum that the
        // tests can state in advance.
        contentArea->setFixedHeight(kContentHeight);
        createHeader(L"Gain", description);
    }
    using UITiplet::paintBackground;
};

// Gives each test a fresh window of 300 by 400 with a clock moved by hand. The factory for
// settings panels is static state of UITiplet, so the fixture replaces it on construction and puts
// the default back on destruction. Otherwise the plain component would reach tests elsewhere in
// the process.
class ModuleFrame : public ::testing::Test
{
protected:
    ModuleFrame()
    {
        UITiplet::settingsPanelFactory() = [](const std::shared_ptr<Controller>&, bool standalone) {
            auto panel = std::make_shared<UIComponent>();
            panel->setFixedSize(UITiplet::width, kSettingsHeight);
            // The tag carries the standalone flag out of the factory call, where
            // HeightsAreHeaderContentAndFooter reads it back as 1 or 0.
            panel->tag = standalone ? 1 : 0;
            return panel;
        };
    }
    ~ModuleFrame() override { UITiplet::settingsPanelFactory() = &UITiplet::makeDefaultSettingsPanel; }

    // A model of the given host kind with its controller; minimized as asked.
    std::shared_ptr<Controller> makeController(int32_t hostKind, bool minimized = false)
    {
        // The host kind goes to the model here and again to the HostContext below. Tests pass the
        // same kind to show() as well, so that model, controller and panel agree about their host.
        auto built = std::make_shared<GainShapedModel>(hostKind, colouredDescriptor());
        built->initialize();
        // Keeps the newest model within reach of the tests, which read and watch its parameters
        // directly. A second call replaces it.
        model = built;
        // Written with the state source and before a controller or panel exists, as a restored
        // session would be, so the panel finds the value already in place when it is built.
        built->defaultsModel.minimized.setRawValue(minimized ? 1 : 0, ParameterSource::state);
        return std::make_shared<Controller>(built, HostContext{hostKind, 1, nullptr});
    }

    // Attaches a panel to the root and lets its opening animations finish. The panel stays in the
    // window until it is removed, which is why the tests that loop over several cases detach
    // theirs at the end of each round.
    std::shared_ptr<TestPanel> show(std::shared_ptr<Controller> controller, int32_t hostKind,
                                    const std::wstring& description = L"Sets the level.")
    {
        auto panel = std::make_shared<TestPanel>(std::move(controller), HostContext{hostKind, 1, nullptr}, description);
        ui->root()->addChild(panel);
        settle();
        return panel;
    }

    // Runs every animation to its end.
    void settle()
    {
        // The clock moves on by 30 times 20, or 600, with a layout pass after each step. An
        // animation longer than that would still be running when the tests measure, so the count
        // has to grow with the longest one.
        for (int i = 0; i < 30; ++i) {
            clock.now += 20;
            ui->validate();
        }
    }

    // Takes layout units and hands the window pixels: at a pixel scale of 2, the point (60, 12)
    // becomes (120, 24). Tests can thus keep one set of coordinates for different scales.
    void moveTo(float x, float y) { ui->mouseMoveTo(x * ui->pixelScale(), y * ui->pixelScale()); }

    test::BundleResources resources;
    // Declared ahead of the UI because members are initialised in this order and makeUI() receives
    // the clock. Destruction runs the other way, so the UI goes first.
    ManualClock clock;
    std::shared_ptr<UI> ui = test::makeUI(clock, 300, 400);
    std::shared_ptr<GainShapedModel> model;
};

// The total is 25 + 120 + 29 = 174 for host kinds 0 and 1, which have a footer, and 25 + 120 = 145
// for kind 3, which has none.
TEST_F(ModuleFrame, HeightsAreHeaderContentAndFooter)
{
    struct Case
    {
        int32_t hostKind;
        float height;
        bool footer;
    } cases[] = {{1, 25 + kContentHeight + 29, true},
                 {0, 25 + kContentHeight + 29, true},
                 {3, 25 + kContentHeight, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostKind);
        auto panel = show(makeController(c.hostKind), c.hostKind);
        EXPECT_EQ(panel->size().width, 157);
        EXPECT_EQ(panel->size().height, c.height);
        EXPECT_EQ(panel->footer() != nullptr, c.footer);
        // The window size handler comes and goes with the footer, since the same flag decides both
        // expectations.
        EXPECT_EQ(panel->windowSizeHandler() != nullptr, c.footer);
        EXPECT_EQ(panel->headerRow()->size().height, 25);
        // The settings panel knows whether it serves a whole window.
        EXPECT_EQ(panel->settingsPanel()->tag, c.footer ? 1 : 0);
        // Leaves the root empty for the next host kind, so that a single panel is laid out at a
        // time.
        panel->removeFromParent();
    }
}

// Host kind 3 has no footer, so the height goes from 145 closed to 187 open, and the content
// area's top moves from 25 to 67.
TEST_F(ModuleFrame, SettingsPanelOpensBelowTheHeaderAndTheArrowFollows)
{
    auto panel = show(makeController(3), 3);
    const float closed = panel->size().height;
    EXPECT_EQ(panel->settingsButton()->icon(), L"icons/small_arrow_down.vec");
    panel->toggleSettingsPanel();
    // Checked before any time has passed: the icon shows where the animation is heading, not how
    // far it has come.
    EXPECT_EQ(panel->settingsButton()->icon(), L"icons/small_arrow_up.vec");
    settle();
    EXPECT_EQ(panel->size().height, closed + kSettingsHeight + 2);
    EXPECT_EQ(panel->contentArea->boundsInWindow().top, 25 + kSettingsHeight + 2);

    // Reversed halfway: the arrow follows the new target at once.
    panel->toggleSettingsPanel();
    clock.now += 60;
    ui->validate();
    EXPECT_EQ(panel->settingsButton()->icon(), L"icons/small_arrow_down.vec");
    // The closing animation has run for 60 and is not finished, so the panel is still taller than
    // when closed although its arrow already points down.
    EXPECT_GT(panel->size().height, closed);
    panel->toggleSettingsPanel();
    EXPECT_EQ(panel->settingsButton()->icon(), L"icons/small_arrow_up.vec");
    settle();
    EXPECT_EQ(panel->size().height, closed + kSettingsHeight + 2);
}

// Records each size the frame reports while the settings panel opens and then closes. A single
// entry per direction shows that no animated height came in between.
TEST_F(ModuleFrame, StandaloneTheSettingsPanelOpensAndClosesInOneStep)
{
    // The frame is the host's window there: each height it passes through would be a resize.
    for (const int32_t hostKind : {0, 1}) {
        SCOPED_TRACE(hostKind);
        auto panel = show(makeController(hostKind), hostKind);
        const float closed = panel->size().height;
        // The first round opens the panel, 174 to 216, and the second closes it again, back to
        // 174. The order matters because both rounds call the same toggle.
        for (const float height : {closed + kSettingsHeight + 2, closed}) {
            std::vector<float> heights;
            // Identifies the connection so that it can be cut at the end of the round. The
            // listener writes into a vector that lives for that round alone.
            auto listening = std::make_shared<int>(0);
            panel->onResized().connect(listening,
                                       [&](UIComponent& resized) { heights.push_back(resized.size().height); });
            panel->toggleSettingsPanel();
            settle();
            panel->onResized().disconnect(listening);
            // Comparing whole vectors catches a repeated report of the final height as well as an
            // intermediate one.
            EXPECT_EQ(heights, std::vector<float>{height});
        }
        panel->removeFromParent();
    }
}

TEST_F(ModuleFrame, SettingsPanelIsTheModulesPresetRowUnlessReplaced)
{
    // The stand-in of the other tests set aside: the default and an emptied factory alike
    // give the real panel, working on the frame's controller.
    for (bool emptied : {false, true}) {
        SCOPED_TRACE(emptied);
        if (emptied)
            UITiplet::settingsPanelFactory() = {};
        else
            UITiplet::settingsPanelFactory() = &UITiplet::makeDefaultSettingsPanel;
        auto panel = show(makeController(3), 3);
        auto settings = std::dynamic_pointer_cast<TipletSettingsPanel>(panel->settingsPanel());
        // The later lines use the pointer, so a component of another type has to end the test here
        // and not merely be recorded.
        ASSERT_TRUE(settings);
        // Being inside the expander is what lets the panel open and close with it.
        EXPECT_TRUE(settings->isDescendantOf(panel->settingsExpander().get(), true));
        ASSERT_TRUE(settings->nameField());
        panel->toggleSettingsPanel();
        settle();
        // Measured after opening, as the expander holds the panel back until then.
        EXPECT_GT(settings->size().height, 0);
        panel->removeFromParent();
    }
}

// The button objects can be read in each of these cases, and one that has no use is set to Gone so
// that it takes no room. The expander differs: without a controller it is not created at all and
// the accessor gives null.
TEST_F(ModuleFrame, HeaderButtonsExistWhereTheyServe)
{
    struct Case
    {
        int32_t hostKind;
        bool controller;
        bool settings, minimize, remove;
    } cases[] = {
        {1, true, true, false, false},
        {3, true, true, true, true},
        {3, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostKind << " " << c.controller);
        // The last case has no controller, hence neither settings nor a minimized state to work
        // on, while a host of kind 3 can still be asked to remove the module.
        auto panel = show(c.controller ? makeController(c.hostKind) : nullptr, c.hostKind);
        EXPECT_EQ(panel->settingsButton()->visibility() != UIComponent::Gone, c.settings);
        EXPECT_EQ(panel->minimizeButton()->visibility() != UIComponent::Gone, c.minimize);
        EXPECT_EQ(panel->removeButton()->visibility() != UIComponent::Gone, c.remove);
        EXPECT_EQ(panel->settingsExpander() != nullptr, c.controller);
        panel->removeFromParent();
    }
}

// The header is the part a hosted module is dragged by, so the hand cursor appears for host kind 3
// and the plain arrow for kind 1. The description given to createHeader() arrives unchanged as the
// header's help text, including an empty one.
TEST_F(ModuleFrame, HostedHeaderIsADragHandleWithHelpText)
{
    auto hosted = show(makeController(3), 3);
    EXPECT_EQ(hosted->headerRow()->getStyle<styles::MouseCursor>(),
              MouseCursor::getSystemCursor(SystemMouseCursor::OpenHand));
    EXPECT_EQ(hosted->headerRow()->getStyle<styles::DocTag>(), L"Sets the level.");
    hosted->removeFromParent();

    auto standalone = show(makeController(1), 1, L"");
    EXPECT_EQ(standalone->headerRow()->getStyle<styles::MouseCursor>(),
              MouseCursor::getSystemCursor(SystemMouseCursor::Arrow));
    EXPECT_EQ(standalone->headerRow()->getStyle<styles::DocTag>(), L"");
}

TEST_F(ModuleFrame, MinimizedModuleOpensCollapsedWithoutAnimation)
{
    // Built by hand because show() runs the clock on by 600, which would hide an opening
    // animation.
    auto panel = std::make_shared<TestPanel>(makeController(3, true), HostContext{3, 1, nullptr}, L"");
    EXPECT_FALSE(panel->bodyExpander()->isExpanded());
    // Read before the panel is in a window: the constructor has already taken over the saved
    // state, with no layout pass needed.
    EXPECT_EQ(panel->bodyExpander()->progress(), 0);
    ui->root()->addChild(panel);
    // One layout pass with the clock standing still has to bring the final height of 25, the
    // header alone.
    ui->validate();
    EXPECT_EQ(panel->size().height, 25);
    EXPECT_EQ(panel->minimizeButton()->icon(), L"icons/maximize.vec");
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Gone);
}

TEST_F(ModuleFrame, MinimizeButtonTogglesTheSavedStateAsEditorChanges)
{
    auto panel = show(makeController(3), 3);
    std::vector<std::pair<int32_t, int32_t>> changes; // value, source mask
    auto token = std::make_shared<int>(0);
    // One connection for each source, with the source captured by value, so an entry records which
    // kind of change was heard and not just the new value.
    for (int32_t source : {ParameterSource::user, ParameterSource::state, ParameterSource::host})
        model->defaultsModel.minimized.onValueChanged.connect(
            token, [&, source] { changes.emplace_back(model->defaultsModel.minimized.value, source); }, source);
    const float open = panel->size().height;

    panel->toggleMinimized();
    settle();
    EXPECT_EQ(panel->size().height, 25);
    EXPECT_EQ(panel->minimizeButton()->icon(), L"icons/maximize.vec");
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Gone);

    panel->toggleMinimized();
    // A time of 60 lies inside the opening animation, which is why the height must be strictly
    // between 25 and the full one.
    clock.now += 60;
    ui->validate();
    EXPECT_GT(panel->size().height, 25);
    EXPECT_LT(panel->size().height, open);
    settle();
    EXPECT_EQ(panel->size().height, open);
    EXPECT_EQ(panel->minimizeButton()->icon(), L"icons/minimize.vec");
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Visible);
    // Minimizing writes 1 and restoring writes 0, both as user changes. An entry from the state or
    // host source, or a second write of the same value, would make the vectors differ.
    EXPECT_EQ(changes, (std::vector<std::pair<int32_t, int32_t>>{{1, ParameterSource::user}, {0, ParameterSource::user}}));
}

// Two conditions hide the settings button: the flag and the minimized state. Restoring a module
// brings the button back in the test above, so here it must consult the flag first.
TEST_F(ModuleFrame, ClearedSettingsButtonStaysGone)
{
    auto panel = show(makeController(3), 3);
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Visible);
    panel->showSettingsButton = false;
    // Assigning the plain field tells nobody. The invalidation with the field's address marks it
    // as changed, and the following layout pass applies it.
    panel->invalidate(&panel->showSettingsButton);
    ui->validate();
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Gone);
    panel->toggleMinimized();
    settle();
    panel->toggleMinimized();
    settle();
    EXPECT_EQ(panel->settingsButton()->visibility(), UIComponent::Gone);
}

TEST_F(ModuleFrame, LeftPressOnTheHeaderReportsItsPosition)
{
    auto panel = show(makeController(3), 3);
    std::vector<std::pair<float, float>> presses;
    panel->onHeaderPressed().connect([&](float x, float y) { presses.emplace_back(x, y); });
    moveTo(30, 12);
    // A press of button 1 goes first, so the list still being empty shows that the report belongs
    // to button 0.
    ui->mouseDown(1);
    ui->mouseUp(1);
    EXPECT_TRUE(presses.empty());
    ui->mouseDown(0);
    ui->mouseUp(0);
    // One entry also shows that the release adds no report of its own.
    EXPECT_EQ(presses, (std::vector<std::pair<float, float>>{{30, 12}}));
}

TEST_F(ModuleFrame, ButtonGroupShowsWhileThePointerIsOverThePanel)
{
    auto panel = show(makeController(3), 3);
    int removals = 0;
    panel->onRemoveRequested().connect([&] { ++removals; });
    // The button keeps its place in the layout while the group is transparent, so its bounds can
    // be taken before the pointer enters.
    const Rect remove = panel->removeButton()->boundsInWindow();
    EXPECT_EQ(panel->buttonGroup()->targetOpacity(), 0);

    moveTo(60, 80); // over the content area
    settle();
    EXPECT_EQ(panel->buttonGroup()->targetOpacity(), 1);
    EXPECT_TRUE(panel->buttonGroup()->mouseChildren());
    // Going from the content area to the button stays within the panel. The group must not start
    // fading on the way, or the button could not be clicked.
    moveTo(remove.centerX(), remove.centerY());
    settle();
    EXPECT_EQ(panel->buttonGroup()->targetOpacity(), 1);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(removals, 1);

    moveTo(250, 300); // beside the panel
    // Long enough for the fade to begin and too short for it to end, which is the state the next
    // checks need: target 0, yet still partly visible.
    clock.now += 40;
    ui->validate();
    EXPECT_EQ(panel->buttonGroup()->targetOpacity(), 0);
    // Clicks are refused as soon as the fade starts, so a button that is disappearing cannot
    // remove the module by accident.
    EXPECT_FALSE(panel->buttonGroup()->mouseChildren());
    // Where the remove button is, during the fade: nothing in the group can be hit.
    EXPECT_GT(panel->buttonGroup()->currentOpacity(), 0);
    EXPECT_FALSE(ui->hoveredComponentAt(true, remove.centerX(), remove.centerY())
                     ->isDescendantOf(panel->buttonGroup(), true));
}

TEST_F(ModuleFrame, EnableSwitchTogglesTheModuleInOneGesture)
{
    auto panel = show(makeController(1), 1);
    auto& enabled = model->defaultsModel.enabled;
    // The expectations are written relative to this value, so the test holds whichever state the
    // model starts in.
    const int32_t before = enabled.value;
    std::vector<std::string> log;
    enabled.onGestureBegin.connect([&] { log.push_back("begin"); });
    // Listens to user changes alone, so the entry proves that the click counts as an edit by the
    // user.
    enabled.onValueChanged.connect([&] { log.push_back("change"); }, ParameterSource::user);
    enabled.onGestureEnd.connect([&] { log.push_back("end"); });
    // The control set's toggle button, bound to the module's "Enabled", without a label.
    ASSERT_TRUE(panel->enableSwitch());
    EXPECT_EQ(panel->enableSwitch()->parameter().get(), &enabled);
    EXPECT_EQ(panel->enableSwitch()->label()->visibility(), UIComponent::Gone);
    EXPECT_EQ(panel->enableSwitch()->isOn(), before != 0);
    const Rect box = panel->enableSwitch()->boundsInWindow();
    // A square of 13 units. Its position is pinned because the click below is aimed at its centre.
    EXPECT_EQ(box, (Rect{5, 7, 18, 20}));
    moveTo(box.centerX(), box.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(enabled.value, before ? 0 : 1);
    EXPECT_EQ(panel->enableSwitch()->isOn(), before == 0);
    // The change has to lie between the two gesture signals, and a click gives one of each.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "change", "end"}));
}

TEST_F(ModuleFrame, GradientBackdropFollowsTheMainBackground)
{
    auto panel = std::make_shared<GradientPanel>();
    panel->setStyle<styles::MainBackgroundColor>(0xFF102030);
    ui->root()->addChild(panel);
    ui->validate();
    auto gradient = panel->gradientPaint().gradient();
    ASSERT_TRUE(gradient);
    // The transparent end repeats the background's red, green and blue with alpha 0. Using
    // 0x00000000 instead could darken the middle of the fade.
    EXPECT_EQ(gradient->colors(), (std::vector<uint32_t>{0x00102030, 0xFF102030}));
    EXPECT_EQ(gradient->start(), (Point{0, 0}));
    // Start and end differ in x alone, by 10 units, so the gradient runs from left to right.
    EXPECT_EQ(gradient->end(), (Point{10, 0}));
    panel->setStyle<styles::MainBackgroundColor>(0xFF405060);
    // The gradient is rebuilt in the layout pass after the style change, so it has to be fetched
    // anew instead of reusing the pointer from above.
    ui->validate();
    EXPECT_EQ(panel->gradientPaint().gradient()->colors(), (std::vector<uint32_t>{0x00405060, 0xFF405060}));
}

// The grip starts with the theme's main background. A new main background on the panel is not
// enough to change it; once a passive colour is set too, the grip takes the panel's background,
// 0xFF112233, and not the passive colour itself.
TEST_F(ModuleFrame, ResizeGripTakesTheMainBackgroundOnlyWithThePassiveColour)
{
    auto panel = show(makeController(1), 1);
    EXPECT_EQ(panel->resizeHandle()->getStyle<styles::TextColor>(), themePalette().main_background);
    panel->setStyle<styles::MainBackgroundColor>(0xFF112233);
    ui->validate();
    EXPECT_EQ(panel->resizeHandle()->getStyle<styles::TextColor>(), themePalette().main_background);
    panel->setStyle<styles::PassiveColor>(0xFF445566);
    ui->validate();
    EXPECT_EQ(panel->resizeHandle()->getStyle<styles::TextColor>(), 0xFF112233u);
}

// Adds the scale as a test parameter to the same fixture, so window, clock and factory are set up
// afresh for each scale.
class ModuleFramePixels : public ModuleFrame, public ::testing::WithParamInterface<float>
{
};

TEST_P(ModuleFramePixels, CompletePanelRendersAsReviewed)
{
    const float scale = GetParam();
    auto panel = show(makeController(1), 1);
    // Attaching restored the stored (or preferred) size and scale; the snapshot sets its own.
    ui->root()->setFixedSize(157, 174);
    // Has to follow show(), since attaching the panel brings its own scale with it.
    ui->setUIScale(scale);
    auto label = std::make_shared<Label>();
    label->setText(L"Gain");
    label->setMarginsLeftTop(80, 46);
    panel->contentArea->addChild(label);
    auto button = std::make_shared<ActionButton>(true);
    button->setText(L"Reset");
    button->setMarginsLeftTop(40, 90);
    panel->contentArea->addChild(button);
    moveTo(60, 12); // over the header: buttons shown, its help text in the footer
    settle();

    auto surface = test::renderAll(*ui);
    // At scale 2 the picture is 314 by 348 pixels. A wrong size stops the test before pixels are
    // read at positions derived from the scale.
    ASSERT_EQ(surface->width(), int32_t(157 * scale));
    ASSERT_EQ(surface->height(), int32_t(174 * scale));
    // The product's strip across the top, the main background under the header.
    EXPECT_EQ(surface->pixel(int32_t(80 * scale), int32_t(1 * scale)), kProductColour);
    EXPECT_EQ(surface->pixel(int32_t(80 * scale), int32_t(22 * scale)), themePalette().main_background);
    // The footer's panel colour at the bottom.
    EXPECT_EQ(surface->pixel(int32_t(100 * scale), int32_t(172 * scale)), themePalette().panel_background);
    test::writeSnapshot(*surface, "module-frame", scale);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = scale == 1 ? 10939329463917415887ull : 8994332661781635622ull;
    // A deliberate change of look needs new values for both scales. The failure text repeats the
    // checksum in hexadecimal, while the pinned values are decimal.
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << std::hex << corvid::test::pixelChecksum(*surface);
}

// Both values are exact as floats, so comparing the parameter with 1 is reliable. A third scale
// would be held against the checksum for 2 until it gets its own.
INSTANTIATE_TEST_SUITE_P(Scales, ModuleFramePixels, ::testing::Values(1.0f, 2.0f));

// The help footer through a whole cycle of a four-line help text, at scales 1, 1.5 and 2:
// the text keeps off the resize grip and the panel's edge, no line is ever drawn cut at the
// footer's top or bottom, and the pixels updated frame by frame match a fresh rendering.
TEST_F(ModuleFrame, HelpTextKeepsOffTheGripAndTheEdgesAndShowsWholeLines)
{
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto panel = show(makeController(1), 1);
        ui->root()->setFixedSize(157, 174);
        ui->setUIScale(scale);
        auto described = std::make_shared<UIComponent>();
        described->setMarginsLeftTop(10, 40);
        described->setFixedSize(100, 40);
        described->setStyle<styles::DocTag>(L"The threshold above which the compressor starts lowering the "
                                            L"volume of the signal passing through it, in decibels.");
        panel->contentArea->addChild(described);
        moveTo(50, 5); // the empty header: no help text
        settle();
        // Serves as the reference for finding ink: footer pixels that later differ from this
        // picture count as text.
        const auto plain = test::renderAll(*ui);

        const Rect footerUnits = panel->footer()->boundsInWindow();
        // Rounds the footer to whole pixels for the scan. At scale 1.5 its top of 145 units
        // becomes 217.5 and is rounded to 218.
        const IRect footer{int32_t(std::lround(footerUnits.left * scale)), int32_t(std::lround(footerUnits.top * scale)),
                           int32_t(std::lround(footerUnits.right * scale)),
                           int32_t(std::lround(footerUnits.bottom * scale))};
        const float gripLeft = panel->resizeHandle()->boundsInWindow().left * scale;
        // This picture is kept for the whole cycle and repainted only where the UI reports
        // changes, as a real window would be.
        auto shown = test::renderAll(*ui);
        Region dirty;
        auto token = std::make_shared<int>(0);
        // Several reports may arrive in one layout pass, so they are united instead of the last
        // one replacing the others.
        ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });
        moveTo(50, 85); // over the described control
        int framesWithText = 0;
        // 250 frames of 40 advance the clock by 10000, which has to cover the display of the whole
        // text.
        for (int frame = 0; frame < 250; ++frame) {
            clock.now += 40;
            ui->validate();
            ui->render(shown->canvas(), dirty);
            // Emptied after each repaint. Left to accumulate, the region would repaint old areas
            // again and hide a change that was not reported.
            dirty = Region();
            const auto fresh = test::renderAll(*ui);
            // A difference means that something moved or changed outside the reported region,
            // leaving stale pixels in the kept picture.
            ASSERT_EQ(test::differingPixels(*shown, *fresh), 0) << "frame " << frame;
            // Starts inside out, with the left edge at the footer's right and so on, so the first
            // differing pixel sets all four edges. Without ink it stays that way, which the check
            // after the loop recognises.
            IRect ink{footer.right, footer.bottom, footer.left, footer.top};
            for (int32_t y = footer.top; y < footer.bottom; ++y)
                for (int32_t x = footer.left; x < footer.right; ++x)
                    if (fresh->pixel(x, y) != plain->pixel(x, y))
                        ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                               std::max(ink.bottom, y + 1)};
            // Frames between texts have no ink, and the limits below would mean nothing for an
            // inside-out rectangle.
            if (ink.left >= ink.right)
                continue;
            ++framesWithText;
            // The margin is 4 units, so 6 pixels at scale 1.5.
            ASSERT_GE(float(ink.left), footerUnits.left * scale + 4 * scale) << "frame " << frame << ": edge";
            ASSERT_LE(float(ink.right), gripLeft) << "frame " << frame << ": grip";
            // Strictly greater, so at least one pixel row stays free. Ink in the very first row
            // would be the sign of a line sliced by the footer's edge.
            ASSERT_GT(ink.top, footer.top) << "frame " << frame << ": a line cut at the top";
            ASSERT_LT(ink.bottom, footer.bottom) << "frame " << frame << ": a line cut at the bottom";
        }
        // Keeps the test from passing on an empty footer, where each frame would be skipped above.
        EXPECT_GT(framesWithText, 150) << "the text was shown through the cycle";
        // The listener refers to the region of this round, which ends with it.
        ui->onDirtyRegion.disconnect(token);
        panel->removeFromParent();
        settle();
    }
}

// Samples the same point where the complete panel shows the product's colour at scale 1. Without a
// model there is no product to take a colour from, so the background remains.
TEST_F(ModuleFrame, FrameWithoutModelDrawsNoProductStrip)
{
    auto panel = show(nullptr, 3);
    auto surface = test::renderAll(*ui);
    EXPECT_EQ(surface->pixel(80, 1), themePalette().main_background);
}

TEST_F(ModuleFrame, InputSelectorSitsInTheProductAreaBoundToItsSelector)
{
    auto keyInput = std::make_shared<SidechainSelector>();
    keyInput->setup(L"Key Input", {{L"Off", 0, -1, true}, {L"Sidechain", 1, 0, true}}, 0);
    auto panel = show(makeController(1), 1);
    struct Case
    {
        float top;
    };
    // Two different offsets show that the given top is used as it stands, measured from the
    // content area and not from the frame, whose header lies above.
    for (const Case c : {Case{4}, Case{30}}) {
        auto control = panel->addInputSelector(keyInput, c.top);
        settle();
        ASSERT_EQ(control->parent(), panel->contentArea);
        EXPECT_EQ(control->selector(), keyInput);
        const Rect area = panel->contentArea->boundsInWindow();
        const Rect r = control->boundsInWindow();
        EXPECT_EQ(r.left - area.left, 5) << c.top;
        EXPECT_EQ(area.right - r.right, 5) << c.top;
        EXPECT_EQ(r.top - area.top, c.top);
        // The choice is made on the selector, not in the control, so the new text in the drop-down
        // proves the binding. Going back to 0 afterwards lets the next round start from the same
        // choice.
        keyInput->select(1);
        EXPECT_EQ(control->dropDown()->selectedItem().label(), L"Sidechain");
        keyInput->select(0);
        control->removeFromParent();
    }
}

} // namespace
} // namespace corvid
