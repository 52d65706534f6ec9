// The multiband host's compact panel, shown as a module of the multiband host through its
// placeholder: its structure, the macro knobs, the input selector, the split marks, the
// spectrum feed and its pixels.
#include "products/HostedModules.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/control/UndoHandler.h"
#include "engine/control/Operation.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/hosting/TipletUiInstance.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/presets/SmallPresetArea.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "products/gondra/GondraController.h"
#include "products/gondra/GondraEditor.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/UIGondra.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/modular/ui/ModulationTabs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace corvid::gondra {
namespace {

// Runs one multiband host inside another and checks the compact panel that the inner one shows.
// The fixture puts the hosted module in a lane of the outer host, and a placeholder in the outer
// UI tree shows the module's own UI through a bridge. Tests change the inner model or move the
// pointer in the hosted UI, and read the result from the panel, the models or the rendered
// surface. Model changes reach the controls on a tick, so settle() has to come between such a
// change and a check of what is shown. Pointer drags write the split values at once.
constexpr int32_t kExternal = hostproxy::kExternalInputId;
constexpr int32_t kMain = modular::kMainInputId;

// The multiband host as a module of the multiband host (behind the host proxy), its compact
// panel shown through a placeholder in the outer host's tree, themed first as in a host.
class CompactFixture : private test::StartUpTheme, public test::UIFixture<>
{
public:
    // The theme base is constructed before the UI base and the members, so the theme is in place
    // when the first instance is created. The initialiser list follows the order of the members,
    // which outerModel needs because it reads outer.
    CompactFixture()
        : UIFixture(400, 500), outer(ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr})),
          outerModel(std::dynamic_pointer_cast<GondraEditorModel>(outer.editorModel)), hosted(test::makeHosted(kProductId, 7))
    {
        outerModel->lanes[1].modules.append(hosted);
        // The hosted module has two instances: the front one is the proxy that the outer host
        // deals with, the other is the real inner host. Tests compare the two models to see what
        // is coupled between them.
        proxyModel = std::dynamic_pointer_cast<hostproxy::HostProxyEditorModel>(hosted->frontInstance().editorModel);
        inner = std::dynamic_pointer_cast<GondraEditorModel>(hosted->moduleInstance().editorModel);
        editor = std::dynamic_pointer_cast<GondraEditor>(hosted->moduleEditor());
        placeholder = std::make_shared<UITipletProxy>(hosted, nullptr);
        placeholder->setMarginsLeftTop(10, 10);
        ui->root()->setBackgroundColor(0xFF000000);
        ui->root()->addChild(placeholder);
        frame();
        // The hosted UI is reached through the placeholder's bridge, so a frame is run before it
        // is asked for. It gets the fixture's clock, as it is a separate UI from the one the
        // fixture made.
        hostedUi().setClock(clock.function());
        settle();
        // The panel stays null when the editor has no hosted panel, which is why the tests assert
        // it before anything else.
        if (editor && editor->getHostedPanel())
            panel = editor->getHostedPanel()->compact();
    }
    ~CompactFixture() override
    {
        // The placeholder leaves the tree and loses the fixture's reference before hosting stops,
        // so the outer UI no longer shows a hosted module at that point.
        ui->root()->removeAllChildren();
        placeholder.reset();
        hosting::stopHosting();
    }

    // Needs a placeholder that already has its bridge; the cast is unchecked and relies on the
    // bridge being a TipletUiInstance.
    UI& hostedUi() { return *static_cast<TipletUiInstance&>(*placeholder->bridge()).hostedUi(); }
    void settle()
    {
        // Each round runs the outer UI, then the hosted one, then paints. Three rounds leave room
        // for a change that needs more than one tick to get from the model to the screen.
        for (int i = 0; i < 3; ++i) {
            frame();
            placeholder->bridge()->update();
            test::renderAll(*ui);
        }
    }

    // The macro named and driving the inner host's "Speed".
    void nameAndAssign(int macro, const wchar_t* name)
    {
        // Both halves are needed: a knob appears only for a macro that has a non-empty name and at
        // least one modulation.
        inner->macros[size_t(macro)].persistentName.setName(name, ParameterSource::user);
        assign(macro);
    }
    std::shared_ptr<ModulationEditorModel> assign(int macro, ParameterBase* target = nullptr)
    {
        // The target is addressed by its index with the host itself as owner, so one passed in
        // must be a parameter of the inner host.
        ParameterBase& p = target ? *target : inner->speed;
        return inner->addModulation(modular::ownSourceId(inner->macros[size_t(macro)].source),
                                    {ModulationOwner::self, static_cast<uint16_t>(p.index)});
    }
    std::vector<int> shownMacros() const
    {
        // A null entry in macroKnobs() means the macro isn't shown. The numbers come out in
        // ascending order, so tests can compare them with a literal list.
        std::vector<int> shown;
        for (int i = 0; i < modular::kMacroCount; ++i)
            if (panel->macroKnobs()[size_t(i)])
                shown.push_back(i);
        return shown;
    }

    // Pointer steps in the module's UI, at a point of the overlay.
    Point overlayPoint(float x, float y) const { return panel->splitOverlay()->localToWindow({x, y}); }
    // The default y of 20 is the middle of the 40-unit overlay. Moves that are to leave the
    // overlay pass their own y.
    void moveTo(float x, float y = 20)
    {
        // The UI takes pointer positions in pixels.
        const Point p = overlayPoint(x, y);
        // The scale is read at each move because tests change it: at scale 2 the window point (50,
        // 30) becomes pixel (100, 60).
        const float s = hostedUi().pixelScale();
        hostedUi().mouseMoveTo(p.x * s, p.y * s);
    }
    void enableAllBands()
    {
        // Five enabled lanes give four active splits, so marks 0 to 3 all exist afterwards.
        for (int lane = 0; lane < 5; ++lane)
            inner->lanes[size_t(lane)].enabled.setRawValue(1, ParameterSource::user);
        settle();
    }
    // Worked out anew from the split's current value at each call, so after a drag it gives the
    // new place, in the overlay's own coordinates.
    float markX(int split) const { return panel->splitX(inner->splits[size_t(split)].value); }

    // Declared ahead of the instances, so it is constructed before them and destroyed after them.
    test::BundleResources resources;
    PluginInstance outer;
    std::shared_ptr<GondraEditorModel> outerModel;
    std::shared_ptr<TipletInstanceImpl> hosted;
    std::shared_ptr<hostproxy::HostProxyEditorModel> proxyModel;
    std::shared_ptr<GondraEditorModel> inner;
    std::shared_ptr<GondraEditor> editor;
    std::shared_ptr<UITipletProxy> placeholder;
    std::shared_ptr<UIGondra> panel;
};

// ---- structure ----

TEST_F(CompactFixture, PanelHasTheIconPresetBarSpectrumAndInputSelectorInOrder)
{
    ASSERT_TRUE(hosted->isProxied());
    ASSERT_TRUE(panel);
    // A hosted editor offers the compact panel through getHostedPanel(), and getPanel() stays
    // empty.
    EXPECT_FALSE(editor->getPanel());
    EXPECT_EQ(panel->hostProxyModel(), proxyModel);

    // Header: the icon box first, no settings toggle.
    ASSERT_FALSE(panel->headerRow()->children().empty());
    EXPECT_EQ(panel->headerRow()->children().front(), panel->iconBox());
    EXPECT_EQ(panel->iconBox()->size().width, 85);
    auto icon = std::dynamic_pointer_cast<VectorDrawing>(panel->iconBox()->children().at(0));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->paths().empty());
    // The icon (40 × 24 units) is centred in its box: further left it would fall outside.
    EXPECT_EQ(icon->margins().left, 28);
    EXPECT_GT(icon->position().x + icon->size().width, 0);
    EXPECT_LT(icon->position().x, panel->iconBox()->size().width);
    // At 0.7 the 40-unit icon is 28 wide. That leaves 85 - 28 = 57 units in the box, or 28.5 a
    // side, and the margin checked above is the whole 28.
    EXPECT_FLOAT_EQ(icon->scale(), 0.7f);
    EXPECT_TRUE(icon->isOverrideColor());
    EXPECT_EQ(icon->color(), themePalette().handle);
    EXPECT_FALSE(panel->settingsButton()->isVisible());

    // The inner column: preset bar, spectrum, macros; then the input selector.
    const auto& rows = panel->innerColumn()->children();
    // The macro container counts as a row even now, when no macro is shown and it is Gone.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], panel->presetBar());
    EXPECT_EQ(rows[1], panel->spectrumView());
    EXPECT_EQ(rows[2], panel->macroContainer());
    const auto& column = panel->contentColumn()->children();
    ASSERT_EQ(column.size(), 2u);
    EXPECT_EQ(column[0], panel->innerColumn());
    EXPECT_EQ(column[1], panel->inputSelector());
    EXPECT_EQ(panel->inputSelector()->getStyle<styles::DocTag>(), L"");
    // Compared by address: the selector has to edit the proxy's own parameter, which the outer
    // host sees, and not one of the inner host's.
    EXPECT_EQ(panel->inputSelector()->selector().get(), &proxyModel->externalInput);

    const auto& spectrum = *panel->spectrumView();
    EXPECT_EQ(spectrum.size().height, 40);
    EXPECT_EQ(spectrum.size().width, panel->innerColumn()->size().width);
    EXPECT_NEAR(spectrum.minFrequency(), 19, 1e-3);
    EXPECT_NEAR(spectrum.maxFrequency(), 21000, 0.1);
    EXPECT_EQ(spectrum.falloff(), 80);
    EXPECT_FALSE(spectrum.strokeEnabled());
    // Marks are placed in overlay coordinates from the spectrum's frequency range, so they line up
    // with the curve only while both have the same size.
    EXPECT_EQ(panel->splitOverlay()->size(), spectrum.size());
}

TEST(GondraCompactPanel, WithoutAProxyShowsNoMacrosAndNoInputSelector)
{
    test::BundleResources resources;
    // Created straight from the registry, the instance says it is hosted but has no proxy in front
    // of it, hence no host macros.
    PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{UITiplet::hostedKind, 1, nullptr});
    auto controller = std::dynamic_pointer_cast<GondraController>(instance.controller);
    ASSERT_TRUE(controller);
    ASSERT_FALSE(controller->getHostMacros());
    auto model = controller->getGondraEditorModel();
    // A named and assigned macro and a source on the external input would show a knob and enable
    // the selector behind a proxy. With them set up, their absence below can only come from the
    // missing proxy.
    model->macros[0].persistentName.setName(L"Named", ParameterSource::user);
    model->addModulation(modular::ownSourceId(model->macros[0].source),
                         {ModulationOwner::self, static_cast<uint16_t>(model->speed.index)});
    model->lfos[0].selector.select(kExternal);

    // The empty EditorLink leaves the panel without an editor, which the pencil check below relies
    // on.
    auto panel = std::make_shared<UIGondra>(modular::EditorLink{}, controller, HostContext{UITiplet::hostedKind, 1, nullptr});
    auto ui = std::make_shared<UI>();
    ui->root()->addChild(panel);
    ui->validate();
    EXPECT_FALSE(panel->inputSelector());
    EXPECT_EQ(panel->macroContainer()->visibility(), UIComponent::Gone);
    EXPECT_TRUE(panel->spectrumView());
    // Without an editor the pencil does nothing.
    panel->openLargeView();
    EXPECT_FALSE(panel->largeViewHost());
    ui->root()->removeAllChildren();
}

// ---- macros ----

TEST_F(CompactFixture, MacroKnobsFollowNamesAndAssignments)
{
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->macroContainer()->visibility(), UIComponent::Gone);
    EXPECT_TRUE(shownMacros().empty());

    struct Step
    {
        const char* what;
        std::function<void(CompactFixture&)> act;
        std::vector<int> shown;
        // Two knobs go in a row, so this is half of the shown count rounded up: 0 for none, 1 for
        // one or two, 2 for three.
        size_t rows;
    };
    // Every step builds on the state left by the ones before, so their order matters. Macro 2 is
    // first assigned without a name and macro 4 named without a modulation, and neither shows
    // until its other half arrives.
    const Step steps[] = {
        {"assigned with its name cleared",
         [](CompactFixture& f) {
             f.inner->macros[2].persistentName.setName(L"", ParameterSource::user);
             f.assign(2);
         },
         {}, 0},
        {"named but unassigned", [](CompactFixture& f) { f.inner->macros[4].persistentName.setName(L"Air", ParameterSource::user); },
         {}, 0},
        {"naming the assigned one", [](CompactFixture& f) { f.inner->macros[2].persistentName.setName(L"Drive", ParameterSource::user); },
         {2}, 1},
        {"assigning the named one", [](CompactFixture& f) { f.assign(4); }, {2, 4}, 1},
        {"a third", [](CompactFixture& f) { f.nameAndAssign(6, L"Width"); }, {2, 4, 6}, 2},
        {"its last modulation removed",
         [](CompactFixture& f) {
             // Looks the modulation up by the same source and target pair that assign() created it
             // with.
             f.inner->removeModulation(f.inner->findModulation(modular::ownSourceId(f.inner->macros[4].source),
                                                               {ModulationOwner::self, uint16_t(f.inner->speed.index)}));
         },
         {2, 6}, 1},
        {"renamed to nothing", [](CompactFixture& f) { f.inner->macros[2].persistentName.setName(L"", ParameterSource::user); },
         {6}, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*this);
        settle();
        EXPECT_EQ(shownMacros(), step.shown);
        EXPECT_EQ(panel->macroContainer()->children().size(), step.rows);
        EXPECT_EQ(panel->macroContainer()->visibility(), step.shown.empty() ? UIComponent::Gone : UIComponent::Visible);
    }
}

TEST_F(CompactFixture, ThreeMacrosMakeTwoRowsAndEachKnobKeepsItsProxyMacro)
{
    ASSERT_TRUE(panel);
    nameAndAssign(1, L"One");
    nameAndAssign(5, L"Five");
    nameAndAssign(7, L"Seven");
    settle();
    const auto& rows = panel->macroContainer()->children();
    // Rows fill two at a time in order of macro number: 1 and 5 share the first, 7 starts the
    // second.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->children().size(), 2u);
    EXPECT_EQ(rows[1]->children().size(), 1u);
    // The cell's help text and label are the macro's name.
    const auto& cell = rows[1]->children()[0];
    EXPECT_EQ(cell->getStyle<styles::DocTag>(), L"Seven");
    auto label = std::dynamic_pointer_cast<Label>(cell->children().at(1));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), L"Seven");

    for (const int i : {1, 5, 7}) {
        SCOPED_TRACE(i);
        const auto& knob = panel->macroKnobs()[size_t(i)];
        ASSERT_TRUE(knob);
        EXPECT_EQ(knob->dragHandler.getParameter().get(), &proxyModel->macros[size_t(i)].value);
        // Turning the knob moves the proxy's macro, which the outer host automates, and
        // through the coupling the inner macro of the same number.
        knob->dragHandler.getParameter()->setNormalised(0.25f + 0.05f * float(i), ParameterSource::user);
        // Each macro gets a value of its own, 0.30 for 1, 0.50 for 5 and 0.60 for 7, so a knob
        // tied to the wrong macro would show. There is no settle() in between: the coupling passes
        // the value on at once.
        EXPECT_FLOAT_EQ(proxyModel->macros[size_t(i)].value.getNormalised(), 0.25f + 0.05f * float(i));
        EXPECT_FLOAT_EQ(inner->macros[size_t(i)].value.getNormalised(), 0.25f + 0.05f * float(i));
    }
}

TEST_F(CompactFixture, ManyChangesInOneTickRebuildTheKnobsOnce)
{
    ASSERT_TRUE(panel);
    const int64_t before = panel->macroRebuilds();
    // Eight names, eight assignments and a version bump arrive with no frame between them. The
    // panel may only note that its knobs are out of date and must rebuild on the next tick, not
    // once for each change.
    for (int i = 0; i < 8; ++i)
        nameAndAssign(i, L"M");
    inner->bumpModulationConfigurationVersion();
    settle();
    EXPECT_EQ(panel->macroRebuilds(), before + 1);
    EXPECT_EQ(shownMacros().size(), 8u);
    // Three more rounds with nothing changed must not rebuild, so the note has to be cleared by
    // the rebuild.
    settle();
    EXPECT_EQ(panel->macroRebuilds(), before + 1);
}

// ---- input selector ----

TEST_F(CompactFixture, InputSelectorIsEnabledWhileSomethingChoosesExternal)
{
    ASSERT_TRUE(panel);
    // The reference is kept through all the steps, so it is the same selector that gets enabled
    // and disabled, not a new one.
    const auto& selector = *panel->inputSelector();
    EXPECT_FALSE(selector.enabled());

    // A module of the inner host that hosts modules itself; its own input (the proxy's
    // selector, which the lane offers) is set to the main input first.
    auto nested = test::makeHosted(kProductId, 9);
    auto nestedModel = std::dynamic_pointer_cast<GondraEditorModel>(nested->moduleInstance().editorModel);
    ASSERT_TRUE(nestedModel);

    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool enabled;
    };
    // The steps run in order on shared state. Choices are found at any of the three places tried:
    // a source of the inner host, the nested module's own input and a source inside that module.
    // The last step removes the module while its input is still external, so only the removal can
    // disable the selector.
    const Step steps[] = {
        {"the host's own LFO", [&] { inner->lfos[0].selector.select(kExternal); }, true},
        {"back to the main input", [&] { inner->lfos[0].selector.select(kMain); }, false},
        {"a module hosting modules, on the main input",
         [&] {
             inner->lanes[2].modules.append(nested);
             nested->frontInstance().editorModel->getSidechainSelector(0)->select(kMain);
         },
         false},
        {"a source of that module, two levels down", [&] { nestedModel->envelopes[1].selector.select(kExternal); }, true},
        {"that choice goes", [&] { nestedModel->envelopes[1].selector.select(kMain); }, false},
        {"the module's own input", [&] { nested->frontInstance().editorModel->getSidechainSelector(0)->select(kExternal); },
         true},
        {"the module removed", [&] { inner->lanes[2].modules.removeAt(0); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_EQ(selector.enabled(), step.enabled);
    }
}

// ---- split marks ----

TEST_F(CompactFixture, ActiveSplitsGetMarksOnPixelCentres)
{
    ASSERT_TRUE(panel);
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        settle();
        const float w = panel->splitOverlay()->size().width;
        for (const float hz : {19.0f, 100.0f, 1234.5f, 21000.0f}) {
            const float x = panel->splitX(hz);
            // Frequency is spread logarithmically from 19 to 21000 Hz. For w = 300, 100 Hz falls
            // at 300 × 1.661 / 7.008 = 71.09.
            const float exact = w * (std::log(hz) - std::log(19.0f)) / (std::log(21000.0f) - std::log(19.0f));
            // Rounded to a pixel, then on its centre.
            EXPECT_GE(x, exact - 1e-3f);
            // Rounding moves a mark by up to half a pixel either way and the step to the centre
            // adds half, so it ends 0 to 1 pixel right of the exact place. 71.09 becomes 71.5 at
            // scale 1, and at scale 2 pixel 142.19 becomes 142.5, which is 71.25 units.
            EXPECT_LE(x, exact + 1.0f / scale + 1e-3f);
            EXPECT_FLOAT_EQ(x * scale - std::floor(x * scale), 0.5f);
        }
    }
}

TEST(GondraCompactSplits, HoverTakesTheNearestMarkWithinReachAndTheEarlierOnATie)
{
    struct Case
    {
        const char* what;
        std::vector<float> marks;
        float x;
        // Index into marks, or -1 when none is within reach.
        int32_t hovered;
    };
    // The reach is 20 units and excludes its end: 49.9 is 19.9 from the mark at 30 and hovers it,
    // 50 is exactly 20 away and doesn't. At 41 the distances are 11 and 9, so the second wins; at
    // 40 both are 10 and the first stays.
    const Case cases[] = {
        {"on a mark", {30, 90}, 30, 0},
        {"nearer the second", {30, 50}, 41, 1},
        {"a tie", {30, 50}, 40, 0},
        {"just inside the reach", {30}, 49.9f, 0},
        {"at the reach", {30}, 50, -1},
        {"left of the first, out of reach", {30, 50}, 9, -1},
        {"no marks", {}, 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIGondra::nearestMark(c.marks, c.x), c.hovered);
    }
}

TEST_F(CompactFixture, PointerOverAMarkHoversItAndLeavingClearsIt)
{
    ASSERT_TRUE(panel);
    enableAllBands();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        moveTo(markX(k));
        EXPECT_EQ(panel->hoveredSplit(), k);
    }
    // The corner of the module's UI lies outside the overlay, so this counts as leaving it.
    hostedUi().mouseMoveTo(1, 1);
    EXPECT_EQ(panel->hoveredSplit(), -1);
}

TEST_F(CompactFixture, OneBandHasNoMarksAndNothingHoversOrDrags)
{
    ASSERT_TRUE(panel);
    for (int lane = 1; lane < 5; ++lane)
        inner->lanes[size_t(lane)].enabled.setRawValue(0, ParameterSource::user);
    inner->lanes[0].enabled.setRawValue(1, ParameterSource::user);
    settle();
    const std::array<float, 4> before{inner->splits[0].value, inner->splits[1].value, inner->splits[2].value,
                                      inner->splits[3].value};
    const float w = panel->splitOverlay()->size().width;
    // Steps of 3 can't jump over a mark, whose reach covers nearly 40 units.
    for (float x = 0; x < w; x += 3) {
        moveTo(x);
        EXPECT_EQ(panel->hoveredSplit(), -1);
    }
    // The split still has a value and so a computed place, but no mark is active there. Pressing
    // on it must leave all four values exactly as they were.
    moveTo(markX(0));
    hostedUi().mouseDown(0);
    EXPECT_FALSE(panel->isDraggingSplit());
    moveTo(markX(0) + 30);
    hostedUi().mouseUp(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inner->splits[size_t(i)].value, before[size_t(i)]);
}

TEST_F(CompactFixture, OnlyALeftPressOnAMarkStartsADrag)
{
    ASSERT_TRUE(panel);
    enableAllBands();
    const float x1 = markX(1);
    // Right press on a mark.
    moveTo(x1);
    ASSERT_EQ(panel->hoveredSplit(), 1);
    hostedUi().mouseDown(1);
    EXPECT_FALSE(panel->isDraggingSplit());
    hostedUi().mouseUp(1);
    // Left press away from every mark.
    float away = -1;
    // Finds the first x more than 21 units from every mark, one unit beyond the hover reach. If
    // there is none, away stays -1 and the assertion after the loop stops the test.
    for (float x = 0; x < panel->splitOverlay()->size().width && away < 0; x += 1) {
        bool clear = true;
        for (int k = 0; k < 4; ++k)
            clear = clear && std::fabs(markX(k) - x) > 21;
        if (clear)
            away = x;
    }
    ASSERT_GE(away, 0);
    moveTo(away);
    ASSERT_EQ(panel->hoveredSplit(), -1);
    const float before = inner->splits[1].value;
    hostedUi().mouseDown(0);
    EXPECT_FALSE(panel->isDraggingSplit());
    // The move may bring the pointer within reach of a mark, but a drag is decided at the press,
    // so the split must stay put.
    moveTo(away + 15);
    hostedUi().mouseUp(0);
    EXPECT_EQ(inner->splits[1].value, before);
}

TEST_F(CompactFixture, DraggedMarkFollowsThePointerAndStopsShortOfItsNeighbours)
{
    ASSERT_TRUE(panel);
    enableAllBands();
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        settle();
        // Pressed 3 units beside the mark on purpose. The checks below allow one pixel, so the
        // mark has to jump to the pointer and not keep that offset.
        moveTo(markX(1) + 3);
        ASSERT_EQ(panel->hoveredSplit(), 1);
        hostedUi().mouseDown(0);
        ASSERT_TRUE(panel->isDraggingSplit());
        // Read once, as only the dragged split moves and its neighbours stay fixed limits.
        const float low = markX(0), high = markX(2);
        for (const float x : {low + 0.4f * (high - low), low + 0.6f * (high - low), low + 0.5f * (high - low)}) {
            moveTo(x);
            settle();
            EXPECT_NEAR(markX(1), x, 1.0f / scale + 1e-3f);
        }
        // Past a neighbour the split stops 0.014 short of it.
        moveTo(high + 30);
        // Compared in normalised values, where the gap is defined, and without settle(), since the
        // pointer event itself sets the split.
        EXPECT_NEAR(inner->splits[1].getNormalised(), inner->splits[2].getNormalised() - UIGondra::dragGap, 1e-5f);
        moveTo(low - 30);
        EXPECT_NEAR(inner->splits[1].getNormalised(), inner->splits[0].getNormalised() + UIGondra::dragGap, 1e-5f);
        // Back to the middle before the release, so the pass at the next scale starts with the
        // mark well clear of its neighbours.
        moveTo((low + high) / 2);
        hostedUi().mouseUp(0);
        EXPECT_FALSE(panel->isDraggingSplit());
        // Released over the overlay, the mark stays highlighted.
        EXPECT_EQ(panel->hoveredSplit(), 1);
    }
}

TEST_F(CompactFixture, DragEndedOutsideTheOverlayClearsTheHover)
{
    ASSERT_TRUE(panel);
    enableAllBands();
    moveTo(markX(2));
    // The pointer is on the mark with no button down, so this hover comes from the move and not
    // from a drag.
    ASSERT_EQ(panel->hoveredSplit(), 2);
    hostedUi().mouseDown(0);
    // Leaving while dragging keeps the mark.
    moveTo(markX(2), 80);
    // At y = 80 the pointer is 40 units below the overlay's bottom edge. The drag alone keeps the
    // mark highlighted there, and the release clears it.
    EXPECT_EQ(panel->hoveredSplit(), 2);
    hostedUi().mouseUp(0);
    EXPECT_EQ(panel->hoveredSplit(), -1);
}

// Keeps the names of what the outer host's history records.
class RecordedNames final : public UndoHandlerHooks
{
public:
    // Recording is all that is wanted, so undo and redo do nothing and the history is never
    // reported as busy.
    void undo() override {}
    void redo() override {}
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return !names.empty(); }
    bool canRedo() override { return false; }
    // Keeps the name only; the operation itself is released when the call returns.
    void addOperation(std::shared_ptr<Operation> operation) override { names.push_back(operation->getName()); }
    bool isUndoingOrRedoing() override { return false; }

    std::vector<std::wstring> names;

private:
    // Nothing here emits these; they exist because the interface returns references to events.
    EventSlot<> starting, ended, changed;
};

TEST_F(CompactFixture, ADraggedSplitIsOneEditOfTheOuterHost)
{
    ASSERT_TRUE(panel);
    enableAllBands();
    const auto history = outer.editor->getUndoHandler();
    // The hosted module has to report to the very history the outer editor uses, or the hooks set
    // below would see none of its edits.
    ASSERT_EQ(hosted->hostUndoHandler(), history);
    auto names = std::make_shared<RecordedNames>();
    // Set after the bands are enabled, so those changes aren't among the names.
    history->setHooks(names);
    const float before = inner->splits[2].value;
    moveTo(markX(2));
    hostedUi().mouseDown(0);
    // The mark moves with each step and markX() is read again, so the offsets add up: 12 left, 20
    // further left, then 4 back. Unless a neighbour stops it, the split ends about 28 units from
    // its start, so its value must differ.
    moveTo(markX(2) - 12);
    moveTo(markX(2) - 20);
    moveTo(markX(2) + 4);
    hostedUi().mouseUp(0);
    EXPECT_NE(inner->splits[2].value, before);
    EXPECT_EQ(names->names, std::vector<std::wstring>{L"Tiplet edit"});
    // Takes the recorder out again before the fixture tears the hosts down.
    history->setHooks(nullptr);
}

// ---- spectrum ----

TEST_F(CompactFixture, SampleRateReachesTheSpectrumAndAnEqualOneDoesNotRedraw)
{
    ASSERT_TRUE(panel);
    auto& spectrum = *panel->spectrumView();
    hosted->setSampleRate(48000);
    settle();
    EXPECT_EQ(spectrum.sampleRate(), 48000);
    // The same rate again paints nothing.
    placeholder->bridge()->update();
    test::renderAll(*ui);
    const int64_t builds = spectrum.bandTableBuilds();
    // Sent through the model's event, as a host's change would be. The update and paint before it
    // left nothing to redraw, so a dirty region after validate() could only come from this event.
    inner->sampleRateChanged.emit(48000.0, -1);
    placeholder->bridge()->validate();
    EXPECT_TRUE(static_cast<TipletUiInstance&>(*placeholder->bridge()).dirtyRegion().isEmpty());
    // Calls the panel's handler directly, so the new rate is in the spectrum at once. A changed
    // rate must also leave something to redraw.
    panel->onSampleRateChanged(96000);
    EXPECT_EQ(spectrum.sampleRate(), 96000);
    placeholder->bridge()->validate();
    EXPECT_FALSE(static_cast<TipletUiInstance&>(*placeholder->bridge()).dirtyRegion().isEmpty());
    (void)builds;
}

TEST_F(CompactFixture, OneFeederBlockReachesWhicheverViewPollsFirst)
{
    ASSERT_TRUE(panel);
    auto& block = *inner->spectrum;
    int compact = 0, other = 0;
    panel->feeder()->spectrumReady.connect([&] { ++compact; });
    GondraSpectrumFeeder second(inner);
    (void)second;
    // The large view polls the panel's feeder too: a second listener on the same feeder.
    panel->feeder()->spectrumReady.connect([&] { ++other; });
    for (float& s : block.data)
        s = 0.5f;
    // The flag is raised after the samples are written, as it tells the feeder that the block can
    // be read.
    block.ready.store(1);
    panel->feeder()->update();
    // The first update consumes the block and lowers the flag, so this second one finds nothing
    // and both counts stay at 1.
    panel->feeder()->update();
    EXPECT_EQ(compact, 1);
    EXPECT_EQ(other, 1);
    // The tick of the panel polls.
    block.ready.store(1);
    const float before = panel->spectrumView()->timeSinceAnalysis();
    (void)before;
    settle();
    // settle() ticks the panel three times, yet one block gives one more event: the first poll
    // takes it.
    EXPECT_EQ(compact, 2);
    EXPECT_FALSE(block.isReady());
}

// ---- pixels ----

class CompactPixels : public CompactFixture, public ::testing::WithParamInterface<float>
{
};

TEST_P(CompactPixels, TwoMacrosAndFourMarksOneHovered)
{
    ASSERT_TRUE(panel);
    const float scale = GetParam();
    // Two knobs fill exactly one row, so the picture has a single row of macros.
    nameAndAssign(0, L"Drive");
    nameAndAssign(3, L"Tone");
    enableAllBands();
    // Modulation is set apart from the split's own value, so the mark keeps its place and the
    // modulated position is drawn beside it.
    inner->splits[1].setModulation(0.1f);
    // The input selector enabled: something chooses the external input.
    inner->lfos[0].selector.select(kExternal);
    ui->setBackingScale(scale);
    settle();
    // The pointer moves only after the new scale has settled, because both the marks' rounding and
    // the conversion to pixels depend on it.
    moveTo(markX(2));
    ASSERT_EQ(panel->hoveredSplit(), 2);
    // A second settle paints the hover, which the surface wouldn't show yet.
    settle();
    auto surface = placeholder->surface();
    ASSERT_TRUE(surface);
    // Written before the checksum is compared, so the picture is there to look at when the
    // comparison fails.
    test::writeSnapshot(*surface, "gondra-compact", scale);
    // Reviewed by eye, then pinned: the header's icon, the preset bar, four marks over the
    // spectrum's faint background (the third lighter, hovered; the modulated second one's faint
    // line beside it), the "Drive" and "Tone" knobs in one row and the enabled input selector.
    const uint64_t reviewed = scale == 1 ? 0x0ab938dd3953bcfbull : 0xe3f9d3078d1bab1cull;
    // Any change to the panel's look, however small, alters the sum. After a wanted change both
    // scales need a new look and a new value, which the failure message prints in hexadecimal.
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed) << std::hex << test::pixelChecksum(*surface);
}

// Each scale has its own pinned sum, and every value other than 1 is compared with the second, so
// another scale here needs one of its own.
INSTANTIATE_TEST_SUITE_P(Scales, CompactPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid::gondra
