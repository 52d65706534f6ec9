// The multiband host's LFO and envelope pages on an instance made by its VST3 factory: the
// rate displays following "Sync Mode", the greyed controls, the depth texts, the link icon on
// hover, the plot's highlight tint, drags as host gestures, missing shape icons, and their
// pixels at backing scales 1 and 2.
#include "formats/Vst3TestHost.h"
#include "ui/editor/GondraEditorRigs.h"
#include "platform/ScratchFolder.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/platform/Resources.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ThresholdPicker.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletFractionDisplay.h"
#include "engine/ui/modules/TipletInputSelector.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletSlider.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/SourcePageLayouts.h"
#include "products/modular/ui/SourcePlotters.h"

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid::gondra {
namespace {

using modular::EnvelopeArea;
using modular::LfoArea;

// GoogleTest takes ownership of the environment, so the plain new needs no delete. Assigning the
// result to a namespace-scope constant makes the registration run during static initialisation,
// ahead of the test run that sets the environment up.
const auto* const pagesScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

constexpr float kPageWidth = 599;
constexpr float kPageHeight = 120;

// One instance from the VST3 factory, its edits recorded as a host would, and a window with
// room around the page, which sits at the top left.
struct HostedPage : corvid::test::GondraHostedEditor
{
    // The window is 659 by 160 for a page of 599 by 120. Hover tests use the spare strip: the
    // point (629, 140) lies inside the window but outside the page.
    HostedPage() : corvid::test::GondraHostedEditor(kPageWidth + 60, kPageHeight + 40) {}
    // This body runs before the base class's members are destroyed, so the window lets go of the
    // page, and then this reference is dropped, while the window and the model still exist.
    ~HostedPage()
    {
        ui->root()->removeAllChildren();
        page.reset();
    }
    // Every call builds a new page on the same first LFO and puts it in the window in place of the
    // previous page. Parameter values therefore carry over from one page to the next, while
    // controls fetched from an earlier page are no longer on screen.
    std::shared_ptr<LfoArea> lfoPage(const modular::LfoAreaLayout& layout = lfoAreaLayout())
    {
        auto p = std::make_shared<LfoArea>(model->share(&model->lfos[0]), layout);
        show(p);
        return p;
    }
    std::shared_ptr<EnvelopeArea> envelopePage()
    {
        auto p = std::make_shared<EnvelopeArea>(model->share(&model->envelopes[0]), envelopeAreaLayout());
        show(p);
        return p;
    }
    // The old page leaves before the new one is added, so the root holds one page at a time. The
    // closing frame lets the new page settle before a caller reads its bounds or moves the pointer
    // to it.
    void show(const std::shared_ptr<UIComponent>& p)
    {
        ui->root()->removeAllChildren();
        page = p;
        page->setFixedSize(kPageWidth, kPageHeight);
        ui->root()->addChild(page);
        frame();
    }
    // One frame follows each move, so a sequence of moves is seen as separate steps instead of
    // collapsing into the last position.
    void moveTo(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        frame();
    }
    // Gives the middle of the control in window coordinates, the same ones moveTo and drag take.
    // The control has to be in the window already, so ask only after its page has been shown.
    static Point centreOf(const UIComponent& c)
    {
        const Rect b = c.boundsInWindow();
        return {0.5f * (b.left + b.right), 0.5f * (b.top + b.bottom)};
    }
    // A vertical drag from the point; the host's calls it caused.
    std::string drag(Point from, float dy)
    {
        // Earlier calls are dropped, so the returned string covers this drag alone. Edits a test
        // makes to prepare a parameter are not counted.
        handler.calls.clear();
        moveTo(from);
        ui->mouseDown(0);
        // Each position is computed from the starting point, so the last step lands exactly on dy.
        // With dy = -200 the pointer goes through -50, -100, -150 and -200.
        for (int step = 1; step <= 4; ++step)
            moveTo({from.x, from.y + dy * float(step) / 4});
        ui->mouseUp(0);
        frame();
        // The string has one letter per recorded call, in order, so an index into it is also an
        // index into handler.calls. The gesture test relies on that.
        return handler.kinds();
    }

    std::shared_ptr<UIComponent> page;
};

TEST(GondraLfoPage, SyncModeSwapsTheRateDisplaysInOnePlace)
{
    HostedPage h;
    auto& lfo = h.model->lfos[0];
    lfo.syncMode.setRawValue(0, ParameterSource::user);
    auto page = h.lfoPage();
    const Point expected{5 + 9, 54};
    // Going back to 0 at the end shows that the swap works in both directions on a live page, not
    // just from the state it was built in.
    for (const int32_t mode : {0, 1, 0}) {
        lfo.syncMode.setRawValue(mode, ParameterSource::user);
        h.frame();
        EXPECT_EQ(page->rateDisplay()->isVisible(), mode == 0) << mode;
        EXPECT_EQ(page->syncRateDisplay()->isVisible(), mode == 1) << mode;
        EXPECT_EQ(page->rateDisplay()->position(), expected);
        EXPECT_EQ(page->syncRateDisplay()->position(), expected);
    }
    // The free rate and the numerator of the synced rate share one sensitivity, while the
    // denominator has ten times as much.
    EXPECT_FLOAT_EQ(page->rateDisplay()->dragSensitivity, 0.2f);
    EXPECT_FLOAT_EQ(page->syncRateDisplay()->numeratorSensitivity, 0.2f);
    EXPECT_FLOAT_EQ(page->syncRateDisplay()->denominatorSensitivity, 2.0f);
}

TEST(GondraLfoPage, ControlsThatDoNotApplyAreGreyed)
{
    HostedPage h;
    auto& lfo = h.model->lfos[0];
    auto page = h.lfoPage();
    // The phase knob applies to shapes 0 to 3 and is greyed for 4 and 5. The input selector and
    // the gate apply whenever retrigger is not 0, whatever the shape. The last row returns from
    // shape 5 to shape 0, so the phase knob must also come back to life.
    const struct
    {
        int32_t shape, retrigger;
        bool phase, trigger;
    } cases[] = {{0, 0, true, false}, {1, 1, true, true}, {2, 2, true, true}, {3, 0, true, false},
                 {4, 1, false, true}, {5, 2, false, true}, {0, 1, true, true}};
    for (const auto& c : cases) {
        // The values arrive as host changes, so the greying has to follow the parameters and not
        // just clicks on the page's own controls.
        lfo.shape.setRawValue(c.shape, ParameterSource::host);
        lfo.retrigger.setRawValue(c.retrigger, ParameterSource::host);
        h.frame();
        EXPECT_EQ(page->phaseKnob()->enabled, c.phase) << c.shape;
        EXPECT_EQ(page->inputSelector()->enabled(), c.trigger) << c.retrigger;
        EXPECT_EQ(page->gatePicker()->enabled, c.trigger) << c.retrigger;
    }
}

TEST(GondraSourcePages, DepthReadsAsPercentAndParsesPlainNumbers)
{
    HostedPage h;
    // The stored value is a fraction in which 1 reads as 100 %, and the envelope goes up to 3, or
    // 300 %. The text puts a narrow no-break space before the percent sign, so an ordinary space
    // would not match.
    const struct
    {
        bool envelope;
        float value;
        const wchar_t* text;
    } cases[] = {{false, 0.0f, L"Depth: 0\u202F%"},
                 {false, 1.0f, L"Depth: 100\u202F%"},
                 {true, 0.0f, L"Depth: 0\u202F%"},
                 {true, 3.0f, L"Depth: 300\u202F%"}};
    for (const auto& c : cases) {
        Parameter<float, false>& depth = c.envelope ? h.model->envelopes[0].depth : h.model->lfos[0].depth;
        // The page returned here is a temporary pointer. The fixture's own reference and the
        // window keep the page itself alive while the display is used.
        std::shared_ptr<TipletParameterDisplay> display =
            c.envelope ? h.envelopePage()->depthDisplay() : h.lfoPage()->depthDisplay();
        depth.setRawValue(c.value, ParameterSource::host);
        h.frame();
        EXPECT_EQ(display->label()->text(), c.text) << c.value;
        // The typed number is a percentage for both pages and not a share of the range: "50" gives
        // 0.5 on the envelope too, where half the range would be 1.5. Checking depth.value also
        // shows that the display edits this very parameter.
        display->dragHandler.getParameter()->setFromText(L"50");
        EXPECT_FLOAT_EQ(depth.value, 0.5f) << c.envelope;
    }
    auto env = h.envelopePage();
    EXPECT_FLOAT_EQ(env->depthDisplay()->dragSensitivity, 0.33333f);
}

// A drag of 200 units moves the LFO's depth by half its range, the envelope's (0 to 300 %) by
// a sixth: three times the distance for the whole range.
TEST(GondraSourcePages, DepthDragDistances)
{
    HostedPage h;
    const struct
    {
        // A sixth of the envelope's 300 % is 50 points of depth, the same as half of the LFO's 100
        // %. The same hand movement thus changes both depths equally.
        bool envelope;
        float moved;
    } cases[] = {{false, 0.5f}, {true, 0.5f / 3}};
    for (const auto& c : cases) {
        Parameter<float, false>& depth = c.envelope ? h.model->envelopes[0].depth : h.model->lfos[0].depth;
        // Starting from zero leaves the whole drag upwards available. From higher up the value
        // could stop at the end of its range and the distance would be measured short.
        depth.setNormalised(0.0f, ParameterSource::host);
        std::shared_ptr<TipletParameterDisplay> display =
            c.envelope ? h.envelopePage()->depthDisplay() : h.lfoPage()->depthDisplay();
        // The drag is longer than the window's height of 160, so the pointer passes the top edge.
        // The control has to keep following it out there for the expected distance to come out.
        h.drag(HostedPage::centreOf(*display), -200);
        EXPECT_NEAR(depth.getNormalised(), c.moved, 0.01f) << c.envelope;
    }
}

// Entering the page or a control shows the link; leaving a control does not hide it, leaving
// the page's background does.
TEST(GondraSourcePages, HoverShowsTheLinkIcon)
{
    HostedPage h;
    for (const bool envelope : {false, true}) {
        std::shared_ptr<ModulationKnobsPopup> knobs;
        std::shared_ptr<UIComponent> control;
        if (envelope) {
            auto p = h.envelopePage();
            knobs = p->modulationKnobs();
            control = p->curvePicker();
        } else {
            auto p = h.lfoPage();
            knobs = p->modulationKnobs();
            control = p->phaseKnob();
        }
        ASSERT_NE(knobs->getLinkFade(), nullptr);
        // The target of the fade is read, not its current opacity, so no step has to wait for the
        // animation to finish.
        EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), 0.0f);
        // The steps are page background, control, background again, outside, then straight from
        // outside onto the control. The third shows that leaving the control keeps the link, and
        // the last that the control alone brings it back without crossing the background first.
        const struct
        {
            Point at;
            float link;
        } steps[] = {{{2, 2}, 1.0f},
                     {HostedPage::centreOf(*control), 1.0f},
                     {{2, 2}, 1.0f},
                     {{kPageWidth + 30, kPageHeight + 20}, 0.0f},
                     {HostedPage::centreOf(*control), 1.0f}};
        for (const auto& s : steps) {
            h.moveTo(s.at);
            EXPECT_EQ(knobs->getLinkFade()->targetOpacity(), s.link) << envelope << " " << s.at.x << "," << s.at.y;
        }
        // Moves the pointer off the page before the next one is built in the same place, so that
        // page's link can start from a target of 0.
        h.moveTo({kPageWidth + 30, kPageHeight + 20});
    }
}

// While the source is selected the plot pulses at half strength, on the plotter alone; when
// the selection ends the tint goes and the page stops asking for ticks.
TEST(GondraSourcePages, ThePlotPulsesWhileTheSourceIsSelected)
{
    HostedPage h;
    GlobalsEditorModel& globals = *h.model->getGlobals();
    for (const bool envelope : {false, true}) {
        std::shared_ptr<UIComponent> page, plotter;
        std::shared_ptr<TipletParameterDisplay> depth;
        int32_t index = 0;
        if (envelope) {
            auto p = h.envelopePage();
            page = p;
            plotter = p->plotter();
            depth = p->depthDisplay();
            index = h.model->envelopes[0].source.getIndex();
        } else {
            auto p = h.lfoPage();
            page = p;
            plotter = p->plotter();
            depth = p->depthDisplay();
            index = h.model->lfos[0].source.getIndex();
        }
        // The callback refers to this region, and each pass has its own. The token given to the
        // connection is declared after the region, so it is destroyed first when the pass ends.
        Region dirty;
        auto life = std::make_shared<int>(0);
        h.ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
        EXPECT_FALSE(plotter->hasLayerPaint());
        globals.selectedSource.setRawValue(ModulationSourceId{0xFFFF, uint16_t(index)}, ParameterSource::user);
        h.frame();
        h.frame();
        ASSERT_TRUE(plotter->hasLayerPaint()) << envelope;
        EXPECT_TRUE(plotter->layerPaint().colorFilter().has_value());
        // The expected tint comes from the depth display's own selector at strength 0.5, so the
        // test pins the relation between the two and no particular colour.
        EXPECT_EQ(plotter->layerPaint().colorFilter(), depth->modulationSelector.highlightPaint(0.5f).colorFilter());
        EXPECT_TRUE(page->isUpdatePending());
        // While it pulses only the plot repaints.
        dirty.setEmpty();
        h.frame();
        h.frame();
        EXPECT_FALSE(dirty.isEmpty()) << envelope;
        // The plot's bounds are rounded outwards to whole pixels and widened by one on each side.
        // A repaint reaching further, for instance to the depth display, fails the check.
        const IRect p = plotter->boundsInWindow().roundOut();
        EXPECT_TRUE(Region(IRect{p.left - 1, p.top - 1, p.right + 1, p.bottom + 1}).contains(dirty.bounds()))
            << envelope << " dirty " << dirty.bounds().left << "," << dirty.bounds().top << "," << dirty.bounds().right
            << "," << dirty.bounds().bottom;
        // An empty id ends the selection. It also clears the state for the next pass, which
        // expects its plotter to start without a tint.
        globals.selectedSource.setRawValue(ModulationSourceId{}, ParameterSource::user);
        h.frame();
        h.frame();
        EXPECT_FALSE(plotter->hasLayerPaint()) << envelope;
        EXPECT_FALSE(page->isUpdatePending()) << envelope;
    }
}

// A page whose sources publish nothing repaints nothing on its ticks.
TEST(GondraSourcePages, IdleTicksRepaintNothing)
{
    HostedPage h;
    Region dirty;
    auto life = std::make_shared<int>(0);
    h.ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
    for (const bool envelope : {false, true}) {
        if (envelope)
            h.envelopePage();
        else
            h.lfoPage();
        // Building the page sets off its own repaints, so these frames let them finish. Emptying
        // the region afterwards also discards what the page swap left in it.
        for (int i = 0; i < 30; ++i)
            h.frame();
        test::renderAll(*h.ui);
        dirty.setEmpty();
        for (int i = 0; i < 300; ++i)
            h.frame();
        EXPECT_TRUE(dirty.isEmpty()) << envelope << " " << dirty.bounds().left << "," << dirty.bounds().top << ","
                                     << dirty.bounds().right << "," << dirty.bounds().bottom;
    }
}

TEST(GondraEnvelopePage, AdsrControlsFollowTheMode)
{
    HostedPage h;
    auto& env = h.model->envelopes[0];
    // Collects the five flags into one vector, so a single comparison catches any control that
    // lags behind the others.
    const auto adsrLook = [](EnvelopeArea& p) {
        return std::vector<bool>{p.decaySlider()->enabled, p.sustainSlider()->enabled, p.gatePicker()->enabled,
                                 p.curvePicker()->enabled, p.legatoPicker()->enabled};
    };
    const std::vector<bool> on(5, true), off(5, false);
    // The mode can change through a user's edit, host automation or restored state, and the page
    // must follow each. The host route works on the normalised value, where 1 is mode 2 and 0 is
    // mode 0, so it can only carry those two.
    const std::vector<std::function<void(int32_t)>> routes = {
        [&](int32_t m) { env.mode.setRawValue(m, ParameterSource::user); },
        [&](int32_t m) { env.mode.setNormalised(m == 2 ? 1.0f : 0.0f, ParameterSource::host); },
        [&](int32_t m) { env.mode.setRawValue(m, ParameterSource::state); },
    };
    // Modes 0 and 1 both leave the five controls greyed. Each is set before the page is made, so
    // this checks the look it is built with, and the routes then check later changes.
    for (const int32_t built : {0, 1}) {
        env.mode.setRawValue(built, ParameterSource::user);
        auto page = h.envelopePage();
        EXPECT_EQ(adsrLook(*page), off) << "built in " << built;
        for (const auto& route : routes) {
            route(2);
            h.frame();
            EXPECT_EQ(adsrLook(*page), on);
            route(0);
            h.frame();
            EXPECT_EQ(adsrLook(*page), off);
        }
    }
}

// Each drag is one bracket of host edits of one parameter, ending on the control's value.
TEST(GondraSourcePages, EveryDragIsOneHostGesture)
{
    HostedPage h;
    auto& lfo = h.model->lfos[0];
    auto& env = h.model->envelopes[0];
    lfo.retrigger.setRawValue(1, ParameterSource::user);
    lfo.syncMode.setRawValue(0, ParameterSource::user);
    // Mode 2 enables the envelope's decay and gate, which are greyed in other modes. Sync mode 0,
    // set just above, keeps the free rate display visible so that it can be dragged.
    env.mode.setRawValue(2, ParameterSource::user);
    struct Case
    {
        const char* name;
        // A function is used because the pages do not exist yet when the table is filled. It
        // captures the page pointers by reference and is called only after the loop has built the
        // page for its case.
        std::function<std::shared_ptr<UIComponent>()> control;
        ParameterBase* parameter;
    };
    std::shared_ptr<LfoArea> lfoPage;
    std::shared_ptr<EnvelopeArea> envPage;
    const Case cases[] = {
        {"rate", [&] { return lfoPage->rateDisplay(); }, &lfo.rate},
        {"lfo depth", [&] { return lfoPage->depthDisplay(); }, &lfo.depth},
        {"phase", [&] { return lfoPage->phaseKnob(); }, &lfo.phase},
        {"envelope depth", [&] { return envPage->depthDisplay(); }, &env.depth},
        {"decay", [&] { return envPage->decaySlider(); }, &env.decay},
        {"gate", [&] { return envPage->gatePicker(); }, &env.threshold},
    };
    for (const auto& c : cases) {
        lfoPage.reset();
        envPage.reset();
        if (std::string(c.name) == "envelope depth" || std::string(c.name) == "decay" || std::string(c.name) == "gate")
            envPage = h.envelopePage();
        else
            lfoPage = h.lfoPage();
        c.parameter->setNormalised(0.5f, ParameterSource::host); // room both ways
        h.frame();
        const std::string kinds = h.drag(HostedPage::centreOf(*c.control()), -30);
        // This has to stop the test: the checks below subtract 2 from the size, which would wrap
        // round for a shorter string. Three calls are the least a gesture can have: begin, one
        // edit, end.
        ASSERT_GE(kinds.size(), 3u) << c.name << " " << kinds;
        EXPECT_EQ(kinds.front(), 'b') << c.name << " " << kinds;
        EXPECT_EQ(kinds.back(), 'e') << c.name << " " << kinds;
        // Everything between the first and last letters must be an edit. For "bppppe" the middle
        // is "pppp", so a second begin or end inside the drag would show up here.
        EXPECT_EQ(kinds.substr(1, kinds.size() - 2), std::string(kinds.size() - 2, 'p')) << c.name << " " << kinds;
        for (const auto& call : h.handler.calls)
            EXPECT_EQ(call.id, h.handler.calls.front().id) << c.name << " " << call.kind;
        // The call before the closing one is the last edit, index 4 in "bppppe". The host must
        // have been told the value the parameter ended on.
        EXPECT_NEAR(h.handler.calls[kinds.size() - 2].value, c.parameter->getNormalised(), 1e-6) << c.name;
        EXPECT_NE(c.parameter->getNormalised(), 0.5f) << c.name;
    }
}

// Resources without the square's icon: exactly that button is left empty.
TEST(GondraLfoPage, AMissingShapeIconLeavesItsButtonEmpty)
{
    namespace fs = boost::filesystem;
    HostedPage h;
    test::ScratchFolder scratch;
    const fs::path bundle = CORVID_BUNDLE_RESOURCES;
    const fs::path root = scratch.path;
    fs::create_symlink(bundle / "fonts", root / "fonts");
    fs::create_directories(root / "wgnd" / "icons");
    for (const char* name : {"wave_sine", "wave_triangle", "wave_saw", "wave_smooth_noise", "wave_stepped_noise"})
        fs::copy_file(bundle / "wgnd" / "icons" / (std::string(name) + ".vec"),
                      root / "wgnd" / "icons" / (std::string(name) + ".vec"));
    // Icons already held in memory would hide the missing one, so the cache is emptied before the
    // page is built on the partial resources.
    clearResourceCache();
    test::BundleResources partial(scratch.path);
    auto page = h.lfoPage();
    // The page is searched by type, and the count of six buttons picks out the bar with the
    // shapes.
    auto bar = test::findComponent<TipletButtonBar>(page, [](TipletButtonBar& b) { return b.buttons.size() == 6; });
    ASSERT_NE(bar, nullptr);
    for (const auto& [value, button] : bar->buttons) {
        size_t icons = 0;
        for (const auto& child : button->children())
            icons += std::dynamic_pointer_cast<VectorDrawing>(child) ? 1 : 0;
        EXPECT_EQ(icons, value == 2 ? 0u : 1u) << value;
    }
    // Locals are destroyed in reverse order, so the partial resources and the scratch folder go
    // before the window. The page is taken out of the window while they still exist.
    h.ui->root()->removeAllChildren();
}

class SourcePagePixels : public ::testing::TestWithParam<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, SourcePagePixels, ::testing::Values(1.0f, 2.0f));

// Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
TEST_P(SourcePagePixels, PagesAsReviewed)
{
    const float scale = GetParam();
    HostedPage h;
    h.ui->setBackingScale(scale);
    // Shrinks the root to the page, leaving out the spare room the fixture adds for hover tests.
    h.ui->root()->setFixedSize(kPageWidth, kPageHeight);
    h.frame();
    auto& lfo = h.model->lfos[0];
    auto& env = h.model->envelopes[0];
    std::vector<std::pair<std::string, uint64_t>> results;
    // Checksums are gathered here and compared at the end by position, so the order of the calls
    // to take must match the order of the pinned arrays.
    const auto take = [&](const std::string& name) {
        auto s = test::renderAll(*h.ui);
        test::writeSnapshot(*s, "gondra-" + name, scale);
        results.emplace_back(name, corvid::test::pixelChecksum(*s));
    };
    lfo.syncMode.setRawValue(0, ParameterSource::user);
    h.lfoPage();
    take("lfo-free");
    // Both changes are made on the live page: the synced rate display replaces the free one, and
    // shape 4 greys the phase knob. One picture covers both states.
    lfo.syncMode.setRawValue(1, ParameterSource::user);
    lfo.shape.setRawValue(4, ParameterSource::user);
    h.frame();
    take("lfo-sync");
    // The mode is set before the page is built, so this picture shows the greyed controls as
    // constructed. The next one switches the same page to mode 2 and shows them enabled.
    env.mode.setRawValue(0, ParameterSource::user);
    h.envelopePage();
    take("envelope-peak");
    env.mode.setRawValue(2, ParameterSource::user);
    h.frame();
    take("envelope-adsr");

    // The order is free LFO, synced LFO, envelope in mode 0, envelope in mode 2. Each scale has
    // its own set, since the rendered pixels differ.
    const uint64_t reviewed1[] = {17673552371906170271ull, 2070384397972661819ull, 11097249472808664761ull,
                                  13998180822703401ull};
    const uint64_t reviewed2[] = {14228975191998022021ull, 13651487323172996848ull, 11697821576694775952ull,
                                  4492672199785766735ull};
    ASSERT_EQ(results.size(), 4u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].second, scale == 1 ? reviewed1[i] : reviewed2[i]) << results[i].first << " " << results[i].second;
}

} // namespace
} // namespace corvid::gondra
