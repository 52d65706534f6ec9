// A hosted module's own editor shown through its proxy in a host's tree: pixels against the
// module rendered alone, repaints of changed parts only, the input table, modifiers, capture,
// help text, the module's requests, placeholders and the module's window, file drags.
#include "ui/toolkit/ToolkitTestSupport.h"
#include "support/AllocationCounter.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/gfx/Surface.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/hosting/TipletModulationTargetMirror.h"
#include "engine/hosting/TipletUiInstance.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/FileDropTarget.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/UIWindowTiplet.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainPanel.h"
#include "products/gain/GainProduct.h"
#include "tests/products/PlainKnobModule.h"
#include "tests/products/TestHostProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Set during static initialisation, so the knob module is known to the registry before a test asks
// for it by its id.
const bool plainKnobsRegistered = test::registerPlainKnobModule();

// Gain's models with a knob per parameter, or with the product's own panel.
std::shared_ptr<TipletInstanceImpl> hostedGain(int32_t productId = test::kPlainKnobModuleId, uint16_t id = 5)
{
    // Hosting is started before the factory is asked for an instance. Whoever calls this stops
    // hosting again, in a fixture's destructor or at the end of the test.
    hosting::startHosting();
    return std::dynamic_pointer_cast<TipletInstanceImpl>(TipletFactory::instance()->createInstance(productId, id, 1));
}

// Meant for modules whose editor is a ParameterListEditor: the result of the cast is used without
// a check, so an instance with a product panel must not be passed.
ParameterListPanel& knobPanel(TipletInstanceImpl& instance)
{
    return *std::dynamic_pointer_cast<ParameterListEditor>(instance.moduleEditor())->getPanel();
}

using test::differingPixels;

// Surfaces are cleared to this opaque magenta before a render, and pixels that still have it
// afterwards were not painted. That works as long as the module itself does not draw this exact
// colour.
constexpr uint32_t markerColour = 0xFFFF00FFu;

int32_t markedPixels(const Surface& s)
{
    int32_t n = 0;
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            n += s.pixel(x, y) == markerColour;
    return n;
}

// Puts one hosted module behind a proxy into a 600 by 400 host tree and brings both to rest, so
// that each test starts with nothing left to lay out or paint. Derived fixtures choose another
// product through the constructor's argument.
class HostedEditorTest : public test::UIFixture<>
{
protected:
    explicit HostedEditorTest(int32_t productId = test::kPlainKnobModuleId)
        : UIFixture(600, 400), instance(hostedGain(productId))
    {
        proxy = std::make_shared<UITipletProxy>(instance, nullptr);
        // The offset keeps host and module coordinates apart: a module point (x, y) is the host
        // point (x + 20, y + 10), so mixing the two up shows in a test.
        proxy->setMarginsLeftTop(20, 10);
        ui->root()->addChild(proxy);
        settle();
    }
    // Runs before the members are destroyed, so the proxy and the instance still exist when
    // hosting stops.
    ~HostedEditorTest() override { hosting::stopHosting(); }

    // The unchecked cast relies on the proxy having been made while hosting was started, when its
    // bridge is a TipletUiInstance.
    TipletUiInstance& bridge() { return static_cast<TipletUiInstance&>(*proxy->bridge()); }
    UI& hosted() { return *bridge().hostedUi(); }
    // A host frame: validation, the proxy's own validation of the module, a paint.
    void settle()
    {
        // Host and module are validated in turn, and a change that one causes in the other, such
        // as a new module size, is picked up in the next round.
        for (int i = 0; i < 3; ++i) {
            frame();
            proxy->bridge()->validate();
        }
        // The full render also paints the proxy and thereby uses up the module's dirty region,
        // which tests then expect to be empty.
        host = test::renderAll(*ui);
    }
    // A probe of the module's tree at a module position, topmost.
    std::shared_ptr<test::Probe> probe(float x, float y, float w = 30, float h = 20)
    {
        return test::place(hosted().root(), x, y, w, h);
    }

    // The proxy's pixels against the fixture's product shown alone, in a window of its own.
    void expectPixelsOfTheModuleAlone(int32_t productId)
    {
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            // The scale is set before settling, so the proxy's surface is already the one for this
            // scale when it is compared.
            ui->setBackingScale(scale);
            settle();
            ASSERT_TRUE(proxy->surface());

            // Created with the hosted kind, like the instance behind the proxy, so that both sides
            // show the module under the same conditions.
            PluginInstance alone = ModuleRegistry::create(productId, HostContext{TipletFactory::hostedKind, 1, nullptr});
            ASSERT_TRUE(alone.editor);
            auto window = std::make_shared<UIWindowTiplet>();
            alone.editor->ui->setWindow(window);
            alone.editor->ui->setBackingScale(scale);
            alone.editor->ui->validate();
            // A second pass takes up what the first one may have left to lay out, as settle() does
            // with its rounds on the hosted side.
            alone.editor->ui->validate();
            auto reference = test::renderAll(*alone.editor->ui);

            EXPECT_EQ(proxy->surface()->width(), reference->width());
            EXPECT_EQ(differingPixels(*proxy->surface(), *reference), 0);
            // The window is declared after the instance and so is destroyed before it; the UI lets
            // go of it first.
            alone.editor->ui->setWindow(nullptr);
        }
    }

    // Has to be declared before instance: the constructor's initialiser list makes the module, and
    // by then the resources must be there.
    test::BundleResources resources;
    std::shared_ptr<TipletInstanceImpl> instance;
    std::shared_ptr<UITipletProxy> proxy;
    std::shared_ptr<Surface> host;
};

// The same with the product's own panel on its module frame.
class HostedProductPanelTest : public HostedEditorTest
{
protected:
    HostedProductPanelTest() : HostedEditorTest(gain::kProductId) {}
};

// ---- pixels ----

TEST_F(HostedEditorTest, PixelsEqualTheModuleRenderedAloneAtEachScale)
{
    expectPixelsOfTheModuleAlone(test::kPlainKnobModuleId);
}

TEST_F(HostedProductPanelTest, PixelsEqualTheModuleRenderedAloneAtEachScale)
{
    expectPixelsOfTheModuleAlone(gain::kProductId);
}

TEST_F(HostedEditorTest, OneParameterChangeRepaintsOnlyItsCellAndMatchesAFullRender)
{
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        ui->setBackingScale(scale);
        settle();
        // The region read below must come from the one parameter change and not from the change of
        // scale.
        ASSERT_TRUE(bridge().dirtyRegion().isEmpty());

        const auto parameter = instance->frontParameter(gain::GainIndex::gain);
        // The parameter keeps its value from the first round, so the second round needs a
        // different one to be a change at all.
        parameter->setNormalised(scale == 1 ? 0.2f : 0.9f, ParameterSource::user);
        // Validates the bridge alone. A settle() would paint and empty the region before it could
        // be read.
        proxy->bridge()->validate();
        const IRect repainted = bridge().dirtyRegion().bounds();
        ASSERT_FALSE(repainted.isEmpty());
        // The gain knob's cell of the list: host parameter 1, second column.
        const auto& knob = knobPanel(*instance).knobs().at(1);
        const Rect cell = knob->parent()->boundsInWindow();
        // The cell is in logical units and the region in pixels, so the cell is scaled and rounded
        // outwards; two more pixels on either side allow for antialiased edges.
        EXPECT_GE(repainted.left, int32_t(std::floor(cell.left * scale)) - 2);
        EXPECT_LE(repainted.right, int32_t(std::ceil(cell.right * scale)) + 2);
        // Rules out a repaint of everything, which the two horizontal bounds alone would not do
        // for a tall region.
        EXPECT_LT(repainted.width() * repainted.height(),
                  proxy->surface()->width() * proxy->surface()->height() / 4);

        settle();
        // After the partial repaint the proxy's surface must equal a render from scratch, so
        // nothing stale remains beside the repainted cell.
        auto full = test::renderAll(hosted());
        EXPECT_EQ(differingPixels(*proxy->surface(), *full), 0);
    }
}

TEST_F(HostedEditorTest, ANewBridgePaintsEverythingFirstAndNothingWithoutAChange)
{
    // A bridge made by hand for the same proxy has painted nothing yet, so its whole area counts
    // as dirty whatever the proxy's own bridge has done.
    auto second = TipletUiInstance::make(proxy, instance);
    second->validate();
    const ISize size = second->moduleSize();
    auto surface = Surface::make(size.width, size.height);
    surface->canvas().clear(markerColour);
    second->render(surface->canvas(), size.width, size.height, false);
    EXPECT_EQ(markedPixels(*surface), 0);

    // Marked again and rendered without a change in between: every pixel keeps the marker, so the
    // bridge leaves the target alone and expects its caller to keep the earlier pixels.
    surface->canvas().clear(markerColour);
    second->validate();
    second->render(surface->canvas(), size.width, size.height, false);
    EXPECT_EQ(markedPixels(*surface), size.width * size.height);
}

TEST_F(HostedEditorTest, SizeIsTheModuleRootRoundedUp)
{
    // Fractions in both directions: 100.25 becomes 101 and 40.5 becomes 41, so the last partly
    // covered pixel is not cut off.
    hosted().root()->setFixedSize(100.25f, 40.5f);
    hosted().validate();
    EXPECT_EQ(proxy->bridge()->moduleSize(), (ISize{101, 41}));
}

TEST(HostedEditorWithoutPanel, AModuleWithoutAnEditorGetsAnEmptyBridge)
{
    hosting::startHosting();
    auto inert = std::make_shared<InertTipletInstance>(TipletFactoryEntry(0x7a7a7a7a, L"Gone", 1), 3, 0);
    auto proxy = std::make_shared<UITipletProxy>(inert, nullptr);
    // The bridge exists even without an editor, so callers need no null check; it has no size and
    // refuses events and file drags.
    ASSERT_TRUE(proxy->bridge());
    EXPECT_EQ(proxy->bridge()->moduleSize(), (ISize{0, 0}));
    TipletUiEvent move;
    move.kind = 1;
    EXPECT_FALSE(proxy->bridge()->dispatchEvent(move));
    EXPECT_FALSE(proxy->bridge()->beginFileDrag({"/tmp/a.wav"}));
    hosting::stopHosting();
}

// ---- input ----

// Records the module UI's entry points instead of acting on them.
class RecordingUI : public UI
{
public:
    bool mouseMove(float, float, float, float) override { return note("move"); }
    bool mouseDown(int) override { return note("down"); }
    bool mouseUp(int) override { return note("up"); }
    bool mouseDoubleClick(int) override { return note("double"); }
    void mouseLeave() override { note("leave"); }
    bool modifierDown(int m) override { return note("mod+" + std::to_string(m)); }
    bool modifierUp(int m) override { return note("mod-" + std::to_string(m)); }
    bool keyDown(int) override { return note("keydown"); }
    bool keyUp(int) override { return note("keyup"); }
    bool textInput(int) override { return note("text"); }
    // Called ahead of each mouse event of kinds 1 to 4, which is why the expected logs hold a pen
    // or mouse entry before the action.
    void setPenInput(bool pen) override { note(pen ? "pen" : "mouse"); }
    void viewFocusGained() override { note("focus+"); }
    void viewFocusLost() override { note("focus-"); }
    // Returns true so that the bridge's answer can be compared with the UI's: a handled event
    // reports what its entry point returned.
    bool note(std::string what)
    {
        log.push_back(std::move(what));
        return true;
    }
    std::vector<std::string> log;
};

// Replaces the module's UI by a recorder, so that the bridge's translation of events can be read
// as a list of calls without layout or hit testing.
class HostedInputTest : public ::testing::Test
{
protected:
    HostedInputTest()
    {
        hosting::startHosting();
        recording = std::make_shared<RecordingUI>();
        // Exchanged before the proxy is made, so the bridge that comes with the proxy works with
        // the recorder from the start.
        instance->moduleInstance().editor->ui = recording;
        proxy = std::make_shared<UITipletProxy>(instance, nullptr);
        // Making the proxy may already call into the UI; the tests start with an empty log.
        recording->log.clear();
    }
    ~HostedInputTest() override { hosting::stopHosting(); }
    // Clears the log first, so the result holds the calls of this one event. The bridge's return
    // value is written through the pointer if one is given.
    std::vector<std::string> send(TipletUiEvent event, bool* handled = nullptr)
    {
        recording->log.clear();
        const bool result = proxy->bridge()->dispatchEvent(event);
        if (handled)
            *handled = result;
        return recording->log;
    }

    std::shared_ptr<TipletInstanceImpl> instance = hostedGain();
    std::shared_ptr<RecordingUI> recording;
    std::shared_ptr<UITipletProxy> proxy;
};

using Log = std::vector<std::string>;

TEST_F(HostedInputTest, EachKindReachesItsEntryPoint)
{
    struct Case
    {
        int32_t kind;
        Log calls;
        bool handled;
    };
    // Kinds 0, 6, 7 and 11 reach none of the recorded entry points. Kind 5 does reach mouseLeave,
    // which returns nothing, and so counts as not handled.
    const Case cases[] = {
        {0, {}, false},
        {1, {"mouse", "move"}, true},
        {2, {"mouse", "down"}, true},
        {3, {"mouse", "up"}, true},
        {4, {"mouse", "double"}, true},
        {5, {"leave"}, false},
        {6, {}, false},
        {7, {}, false},
        {8, {"keydown"}, true},
        {9, {"keyup"}, true},
        {10, {"text"}, true},
        {11, {}, false},
    };
    for (const auto& c : cases) {
        TipletUiEvent event;
        event.kind = c.kind;
        event.character = 'a';
        // Starts as the opposite of what is expected, so a send() that never wrote the result
        // would fail.
        bool handled = !c.handled;
        EXPECT_EQ(send(event, &handled), c.calls) << c.kind;
        EXPECT_EQ(handled, c.handled) << c.kind;
    }
}

TEST_F(HostedInputTest, PenFlagPrecedesEveryMouseKind)
{
    TipletUiEvent event;
    event.kind = 2;
    event.pen = 1;
    EXPECT_EQ(send(event), (Log{"pen", "down"}));
}

TEST_F(HostedInputTest, ModifiersAreSentOnChangeOnlyAndReleasedOnFocusLossAndDestruction)
{
    TipletUiEvent event;
    event.kind = 1;
    event.shift = 1;
    // A modifier is reported before the event that carries it, so the module sees the new state
    // while it acts on the move. The logs number shift 0, command 1 and option 2.
    EXPECT_EQ(send(event), (Log{"mod+0", "mouse", "move"}));
    EXPECT_EQ(send(event), (Log{"mouse", "move"}));
    event.shift = 0;
    event.option = 1;
    // Shift goes up and option goes down in a single event; both changes precede the move.
    EXPECT_EQ(send(event), (Log{"mod-0", "mod+2", "mouse", "move"}));

    recording->log.clear();
    // The held option key is released before the UI hears of the focus loss. Otherwise the module
    // would go on believing it pressed, as its release may go elsewhere.
    proxy->bridge()->setFocused(false);
    EXPECT_EQ(recording->log, (Log{"mod-2", "focus-"}));

    // The event still has option set from before. Since the focus loss cleared the bridge's
    // record, this send presses command and option afresh, and the destruction below has to
    // release both.
    event.command = 1;
    send(event);
    recording->log.clear();
    proxy.reset();
    EXPECT_EQ(recording->log, (Log{"mod-1", "mod-2"}));
}

TEST_F(HostedInputTest, TextThatIsNoUnicodeScalarIsIgnored)
{
    struct Case
    {
        int32_t character;
        bool delivered;
    };
    // The values sit on the limits: 0x10FFFF is the last code point and 0x110000 the first beyond
    // it, while 0xD800 and 0xDFFF are the ends of the surrogate range, which is not text by
    // itself.
    const Case cases[] = {{0x41, true},     {0x10FFFF, true}, {-1, false},
                          {0xD800, false},  {0xDFFF, false},  {0x110000, false}};
    for (const auto& c : cases) {
        TipletUiEvent event;
        event.kind = 10;
        event.character = c.character;
        bool handled = false;
        EXPECT_EQ(send(event, &handled).size(), c.delivered ? 1u : 0u) << c.character;
        EXPECT_EQ(handled, c.delivered) << c.character;
    }
}

TEST_F(HostedEditorTest, ReleaseCaptureReachesTheModule)
{
    auto p = probe(5, 5);
    hosted().captureMouse(p, false);
    TipletUiEvent release;
    release.kind = 7;
    // The event reports false although it takes effect, so its return value says nothing about
    // whether a capture was released.
    EXPECT_FALSE(proxy->bridge()->dispatchEvent(release));
    EXPECT_FALSE(hosted().captured());
}

TEST_F(HostedEditorTest, PointerMovesAllocateNothingOnceConnected)
{
    TipletUiEvent move;
    move.kind = 1;
    move.button = 5;
    move.y = 12;
    auto moves = [&](bool throughBridge) {
        test::AllocationCounter counter;
        for (int i = 0; i < 1000; ++i) {
            // The position cycles through x = 40 to 43 and dx changes its sign, so every event
            // really moves the pointer.
            move.x = float(40 + i % 4);
            move.dx = i % 2 ? 1.0f : -1.0f;
            if (throughBridge)
                proxy->bridge()->dispatchEvent(move);
            else
                hosted().mouseMove(move.x, move.y, move.dx, move.dy);
        }
        return counter.allocations();
    };
    // A run that is not checked: lists and buffers that are made once and then kept are allowed to
    // allocate here.
    moves(true);
    EXPECT_EQ(moves(true), 0u);
    // The same moves without the bridge, so that a failure can be placed either in the bridge or
    // in the UI below it.
    EXPECT_EQ(moves(false), 0u);
}

// ---- capture, cursor and help text ----

TEST_F(HostedEditorTest, ACaptureWithTheLockFlagCapturesTheHostMouseLockedAndReleasesIt)
{
    auto p = probe(5, 5);
    hosted().captureMouse(p, true);
    // The host sees the proxy as the capturing component and not the probe, since the probe
    // belongs to the module's own tree.
    EXPECT_EQ(ui->captured(), proxy);
    EXPECT_TRUE(ui->isCursorLocked());
    hosted().releaseMouseCapture();
    EXPECT_FALSE(ui->captured());
    EXPECT_FALSE(ui->isCursorLocked());
}

TEST_F(HostedEditorTest, ABridgeGoingAwayReleasesTheHostCaptureItTook)
{
    // A proxy that keeps its place in the host while its bridge goes.
    auto& module = *instance->moduleEditor()->ui;
    // Both the tree's reference and the fixture's have to go before the first proxy and its bridge
    // are destroyed.
    ui->root()->removeChild(proxy);
    proxy.reset();
    // Without a maker the next proxy gets no bridge of its own, so the one made by hand below is
    // the only one and can be destroyed while its proxy stays.
    setTipletUiBridgeMaker(nullptr);
    auto bare = std::make_shared<UITipletProxy>(instance, nullptr);
    ui->root()->addChild(bare);
    frame();
    auto bridge = TipletUiInstance::make(bare, instance);
    auto p = test::place(module.root(), 5, 5, 30, 20);
    module.captureMouse(p, true);
    ASSERT_EQ(ui->captured(), bare);
    ASSERT_TRUE(ui->isCursorLocked());
    // Nobody released the capture in the module, so the bridge has to give back the host's capture
    // and cursor lock itself. Otherwise the host's mouse would stay locked to a proxy with nothing
    // behind it.
    bridge.reset();
    EXPECT_FALSE(ui->captured());
    EXPECT_FALSE(ui->isCursorLocked());
}

TEST_F(HostedEditorTest, HelpTextFollowsTheCaptureThenTheHoveredComponentAndItsStyles)
{
    auto a = probe(300, 80);
    a->setStyle<styles::DocTag>(L"first");
    auto b = probe(350, 80);
    b->setStyle<styles::DocTag>(L"second");
    settle();

    // The host's pointer over the proxy, over the first probe.
    ui->mouseMove(20 + 310, 10 + 90, 0, 0);
    settle();
    EXPECT_EQ(proxy->getStyle<styles::DocTag>(), L"first");

    // The pointer is still over the first probe, so this shows that a capture takes precedence
    // over hovering. The text changes at once, without a frame.
    hosted().captureMouse(b, false);
    EXPECT_EQ(proxy->getStyle<styles::DocTag>(), L"second");
    hosted().releaseMouseCapture();
    EXPECT_EQ(proxy->getStyle<styles::DocTag>(), L"first");

    a->setStyle<styles::DocTag>(L"changed");
    // Unlike a capture, a change of the style is looked at after a host frame.
    frame();
    EXPECT_EQ(proxy->getStyle<styles::DocTag>(), L"changed");
}

TEST_F(HostedEditorTest, TheModuleCursorBecomesTheProxyCursor)
{
    auto p = probe(300, 80);
    const MouseCursor hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    p->setStyle<styles::MouseCursor>(hand);
    // The probe must be laid out before the move, or the hit test at (305, 85) would not find it
    // at (300, 80).
    settle();
    TipletUiEvent move;
    move.kind = 1;
    move.x = 305;
    move.y = 85;
    proxy->bridge()->dispatchEvent(move);
    EXPECT_TRUE(proxy->getStyle<styles::MouseCursor>() == hand);
}

// ---- the module's requests ----

TEST_F(HostedEditorTest, ModalModeReachesTheHostOncePerChange)
{
    int modal = 0;
    auto token = std::make_shared<int>(0);
    // Entering adds 1 and leaving takes 10 away, so one sum tells both counts: 1 - 10 = -9 stands
    // for exactly one of each, whereas passing on every event would give -18.
    ui->root()->eventSlot<ModalModeEvent>().connect(token, [&](ModalModeEvent& e) { modal += e.modal ? 1 : -10; });
    auto p = probe(5, 5);
    for (bool on : {true, true, false, false}) {
        ModalModeEvent event(on);
        p->sendEvent(event);
    }
    EXPECT_EQ(modal, 1 - 10);
    EXPECT_FALSE(proxy->isModal());
}

TEST_F(HostedEditorTest, AParameterContextOpensOnTheHostWrappersInListOrder)
{
    std::vector<std::shared_ptr<ParameterBase>> seen;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ParameterContextEvent>().connect(token, [&](ParameterContextEvent& e) { seen = e.parameters(); });
    auto p = probe(5, 5);
    // The order is 1, then 0, on purpose. A list sorted by index would pass with 0, 1 but fails
    // here.
    ParameterContextEvent event(std::vector<std::shared_ptr<ParameterBase>>{instance->frontParameter(1),
                                                                             instance->frontParameter(0)},
                                nullptr);
    p->sendEvent(event);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], instance->parameterWrapper(1));
    EXPECT_EQ(seen[1], instance->parameterWrapper(0));
}

TEST_F(HostedEditorTest, ModulationTargetsReachTheProxyUnderTheInstanceId)
{
    auto p = probe(40, 60, 30, 20);
    settle();
    // The module names its own targets with the owner 0xFFFF. In the host the same index appears
    // under the instance's id, so that two hosted modules with equal indices stay apart.
    const ModulationTargetId mine{0xFFFF, 1};
    const ModulationTargetId inHost{instance->instanceId(), 1};
    auto send = [&](int32_t kind) {
        ModulationAreaEvent event;
        event.kind = kind;
        event.target = mine;
        event.anchorX = 0.25f;
        p->sendEvent(event);
        return event.consumed;
    };
    EXPECT_FALSE(send(ModulationAreaEvent::Register));
    ASSERT_EQ(proxy->modulationAreas().count(inHost), 1u);
    // The stored rectangle is in the module's window coordinates, without the proxy's offset of
    // (20, 10).
    EXPECT_EQ(proxy->modulationAreas().at(inHost).rect, p->boundsInWindow());
    EXPECT_EQ(proxy->modulationAreas().at(inHost).anchor.x, 0.25f);

    p->setMarginsLeftTop(80, 60);
    // The layout has to settle first, because an update takes the bounds the component has at that
    // moment.
    settle();
    send(ModulationAreaEvent::Update);
    EXPECT_EQ(proxy->modulationAreas().at(inHost).rect.left, 80);

    // A popup request is consumed, while registering and an unknown kind are not; neither of the
    // last two sends adds an area.
    EXPECT_TRUE(send(ModulationAreaEvent::RequestPopup));
    EXPECT_FALSE(send(4));
    EXPECT_EQ(proxy->modulationAreas().size(), 1u);

    // A second proxy learns of the target that registered before it.
    auto other = std::make_shared<UITipletProxy>(instance, nullptr);
    EXPECT_EQ(other->modulationAreas().count(inHost), 1u);

    send(ModulationAreaEvent::Unregister);
    EXPECT_EQ(proxy->modulationAreas().count(inHost), 0u);
    EXPECT_EQ(other->modulationAreas().count(inHost), 0u);
}

TEST_F(HostedEditorTest, AHostedTargetJoinsTheHostsModulationAreaThroughItsMirror)
{
    PluginInstance hostProduct = test::createTestHost(HostContext{1, 1, nullptr});
    // This proxy gets a host model, unlike the fixture's, and both show the same instance. The
    // host root must still see each registration just once.
    auto withModel = std::make_shared<UITipletProxy>(instance, hostProduct.editorModel);
    withModel->setMarginsLeftTop(20, 10);
    ui->root()->addChild(withModel);
    settle();
    std::vector<std::pair<int32_t, uint32_t>> seen;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ModulationAreaEvent>().connect(token, [&](ModulationAreaEvent& e) {
        // Packs owner and index into one number so that pairs compare easily: owner 5 with index 1
        // becomes 0x00050001.
        seen.emplace_back(e.kind, uint32_t(e.target.owner) << 16 | e.target.index);
    });
    auto p = probe(40, 60, 30, 20);
    settle();
    const uint32_t inHost = uint32_t(instance->instanceId()) << 16 | 1u;
    auto send = [&](int32_t kind) {
        ModulationAreaEvent event;
        event.kind = kind;
        event.target = ModulationTargetId{0xFFFF, 1};
        p->sendEvent(event);
    };
    send(ModulationAreaEvent::Register);
    ASSERT_EQ(seen, (std::vector<std::pair<int32_t, uint32_t>>{{ModulationAreaEvent::Register, inHost}}));
    seen.clear();
    send(ModulationAreaEvent::Unregister);
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, uint32_t>>{{ModulationAreaEvent::Unregister, inHost}}));
    // The tree would otherwise keep the proxy beyond this test body, while the host product whose
    // model it was given ends with it.
    ui->root()->removeChild(withModel);
}

TEST_F(HostedEditorTest, ResizeAndRefreshRequestsReachTheProxy)
{
    instance->moduleEditor()->requestResize(200, 120);
    settle();
    EXPECT_EQ(proxy->bridge()->moduleSize(), (ISize{200, 120}));
    EXPECT_EQ(proxy->size(), (SizeF{200, 120}));

    ASSERT_TRUE(bridge().dirtyRegion().isEmpty());
    instance->moduleEditor()->requestRefresh();
    // Only the module is validated, because a paint would empty the dirty region before the next
    // line reads it.
    hosted().validate();
    EXPECT_EQ(bridge().dirtyRegion().bounds(), IRect::makeWH(200, 120));
}

TEST_F(HostedEditorTest, DragAndRemoveRequestsOfAPanelWithoutAFrameReachTheProxy)
{
    // The parameter list has no module frame: the editor's own requests are what count.
    std::vector<Point> drags;
    int removals = 0;
    auto token = std::make_shared<int>(0);
    proxy->onDragRequested.connect(token, [&](float x, float y) { drags.push_back({x, y}); });
    proxy->onRemoveRequested.connect(token, [&] { ++removals; });
    instance->moduleEditor()->headerPressed(30, 4);
    instance->moduleEditor()->requestRemove();
    EXPECT_EQ(drags, (std::vector<Point>{{30, 4}}));
    EXPECT_EQ(removals, 1);
}

TEST_F(HostedProductPanelTest, TheProductFramesDragAndRemoveRequestsReachTheProxy)
{
    // The frame of the product's own panel, made when the proxy first showed the module.
    const auto& panel = std::dynamic_pointer_cast<ProductEditor<gain::GainPanel>>(instance->moduleEditor())->getPanel();
    const auto frameOfPanel = panel->frame();
    ASSERT_TRUE(frameOfPanel);
    std::vector<Point> drags;
    int removals = 0;
    auto token = std::make_shared<int>(0);
    proxy->onDragRequested.connect(token, [&](float x, float y) { drags.push_back({x, y}); });
    proxy->onRemoveRequested.connect(token, [&] { ++removals; });

    // Pressed on the frame and not on the editor, so the request has to travel from the product's
    // frame through the bridge to the proxy.
    frameOfPanel->headerPressed(12, 7);
    frameOfPanel->requestRemove();
    EXPECT_EQ(drags, (std::vector<Point>{{12, 7}}));
    EXPECT_EQ(removals, 1);

    // A second bridge to the proxy relays as well, until it goes.
    auto second = TipletUiInstance::make(proxy, instance);
    // Two bridges now listen to the same frame and each passes the request on to the one proxy, so
    // the count rises from 1 to 3.
    frameOfPanel->requestRemove();
    EXPECT_EQ(removals, 3);
    second.reset();
    frameOfPanel->requestRemove();
    EXPECT_EQ(removals, 4) << "nothing is relayed once a bridge is gone";
}

// ---- the module's window and its placeholders ----

TEST_F(HostedEditorTest, TheModuleWindowAnswersThroughTheOldestProxyLeft)
{
    const auto& window = instance->window();
    ASSERT_EQ(hosted().window(), window);
    auto second = std::make_shared<UITipletProxy>(instance, nullptr);
    // A second proxy does not take over: the window belongs to the instance and keeps answering
    // through the proxy that came first.
    EXPECT_EQ(window->hostComponent(), proxy);

    ui->root()->removeChild(proxy);
    proxy.reset();
    EXPECT_EQ(window->hostComponent(), second);
    second.reset();
    // With no proxy left the window has no host component, and its questions get neutral answers:
    // the origin for a position and an empty native view.
    EXPECT_FALSE(window->hostComponent());
    EXPECT_EQ(window->uiToScreen(10, 10), (Point{0, 0}));
    EXPECT_EQ(window->getNativeView(), NativeView{});
    EXPECT_TRUE(instance->proxies().empty());
}

TEST_F(HostedEditorTest, TheModuleTakingTheFocusIsReportedOnceByItsInstanceWhateverShowsIt)
{
    int reported = 0;
    const auto token = std::make_shared<int>(0);
    instance->focusGained.connect(token, [&] { ++reported; });
    proxy->bridge()->setFocused(true);
    EXPECT_EQ(reported, 1);

    auto second = std::make_shared<UITipletProxy>(instance, nullptr);
    // The focus is taken away before the second proxy gets it, so this is a new gain and the count
    // goes to 2 although two bridges are attached.
    proxy->bridge()->setFocused(false);
    second->bridge()->setFocused(true);
    EXPECT_EQ(reported, 2) << "one report per focus gained, not one per proxy";
}

// ---- the module's modulation selection ----

bool hostedHasSelection(TipletInstanceImpl& module)
{
    return module.moduleInstance().editorModel->getGlobals()->selectedSource.value.owner != ModulationOwner::none;
}

// A module that hosts modules, with a knob editor of its own, and a module of that kind in
// its second list with a source selected.
struct HostedSelectionRig
{
    HostedSelectionRig()
    {
        module = hostedGain(test::testHostId, 31);
        // The editor has to exist before the proxy is made, so that the proxy's bridge finds one
        // whose selection it can follow.
        ensureParameterListEditor(module->moduleInstance(), TipletFactory::hostedKind);
        nested = hostedGain(test::testHostId, 32);
        module->moduleInstance().editorModel->getTipletList(1)->append(nested);
        select(*nested, 1);
        proxy = std::make_shared<UITipletProxy>(module, nullptr);
        // Connected last, so the selection made in the nested module during the setup is not
        // counted.
        module->selectionChanged.connect(token, [this] {
            ++relayed;
            // Reads the nested state at the moment of the report, which shows the order: looking
            // after the call could not tell whether the nested selection was cleared before or
            // after.
            nestedSelectedWhenRelayed = hostedHasSelection(*nested);
        });
    }
    ~HostedSelectionRig() { hosting::stopHosting(); }

    static void select(TipletInstanceImpl& m, uint16_t source)
    {
        m.moduleInstance().editorModel->getGlobals()->selectedSource.setRawValue(ModulationSourceId{0xFFFF, source},
                                                                                 ParameterSource::user);
    }

    test::BundleResources resources;
    std::shared_ptr<TipletInstanceImpl> module, nested;
    std::shared_ptr<UITipletProxy> proxy;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    int relayed = 0;
    // Starts as true so that a report that never came cannot pass for a cleared selection.
    bool nestedSelectedWhenRelayed = true;
};

TEST(HostedEditorSelection, ASourceSelectedInTheModuleEditorIsReportedOnceAfterNestedModulesClearedTheirs)
{
    HostedSelectionRig rig;
    ASSERT_TRUE(rig.module->moduleEditor());
    ASSERT_TRUE(hostedHasSelection(*rig.nested));
    HostedSelectionRig::select(*rig.module, 2);
    EXPECT_EQ(rig.relayed, 1);
    EXPECT_FALSE(rig.nestedSelectedWhenRelayed);

    // Writes the source that is already selected, so the count has to stay at 1.
    HostedSelectionRig::select(*rig.module, 2);
    EXPECT_EQ(rig.relayed, 1) << "an unchanged source is no change";

    auto second = std::make_shared<UITipletProxy>(rig.module, nullptr);
    HostedSelectionRig::select(*rig.module, 3);
    EXPECT_EQ(rig.relayed, 2) << "one report per change, not one per proxy";
}

TEST(HostedEditorSelection, NothingIsReportedOnceTheBridgeIsGone)
{
    HostedSelectionRig rig;
    const auto editor = rig.module->moduleEditor();
    rig.proxy.reset();
    // The bridge has to take its connection to the editor with it. The editor lives on with the
    // instance, and a connection left behind would refer to a bridge that is gone.
    EXPECT_EQ(editor->selectionChanged.connectionCount(), 0u);
    HostedSelectionRig::select(*rig.module, 2);
    EXPECT_EQ(rig.relayed, 0);
}

TEST(HostedEditorLifetime, ProxyAndInstanceGoInEitherOrder)
{
    for (const bool instanceFirst : {true, false}) {
        SCOPED_TRACE(instanceFirst);
        test::BundleResources resources;
        auto instance = hostedGain();
        // Observes the instance without keeping it alive, so the end of the round can tell whether
        // a reference, such as a cycle between instance, proxy and bridge, is left over.
        std::weak_ptr<TipletInstance> watch = instance;
        auto proxy = std::make_shared<UITipletProxy>(instance, nullptr);
        if (instanceFirst) {
            instance.reset();
            // The proxy still holds the instance through itself and its bridge.
            EXPECT_FALSE(watch.expired());
            TipletUiEvent move;
            move.kind = 1;
            // The test's own reference is gone by now, so the move runs on what the proxy keeps
            // alive.
            proxy->bridge()->dispatchEvent(move);
            proxy.reset();
        } else {
            proxy.reset();
            EXPECT_TRUE(instance->proxies().empty());
            instance.reset();
        }
        EXPECT_TRUE(watch.expired());
        // Inside the loop because hostedGain() starts hosting again in each round.
        hosting::stopHosting();
    }
}

// ---- file drags ----

TEST_F(HostedEditorTest, FileDragsFollowTheModuleDropTarget)
{
    EXPECT_FALSE(proxy->bridge()->isOverFileTarget());
    EXPECT_FALSE(proxy->bridge()->wasFileDropped());

    auto target = std::make_shared<FileDropTarget>();
    target->setExtensions({L"wav"});
    target->setFixedSize(100, 60);
    target->setMarginsLeftTop(200, 40);
    hosted().root()->addChild(target);
    settle();

    // A file whose extension no target accepts is refused, and ending the drag afterwards must
    // leave the module's meta mode off.
    EXPECT_FALSE(proxy->bridge()->beginFileDrag({"/tmp/a.txt"}));
    proxy->bridge()->endFileDrag();
    EXPECT_FALSE(hosted().metaMode());

    EXPECT_TRUE(proxy->bridge()->beginFileDrag({"/tmp/a.wav"}));
    TipletUiEvent move;
    move.kind = 1;
    // The centre of the target, which covers 200 to 300 by 40 to 100 in module coordinates.
    move.x = 250;
    move.y = 70;
    proxy->bridge()->dispatchEvent(move);
    settle();
    // Sent again after the module has settled, so that the target is asked once the drag has taken
    // effect in the module's tree.
    proxy->bridge()->dispatchEvent(move);
    EXPECT_TRUE(proxy->bridge()->isOverFileTarget());
    TipletUiEvent up;
    up.kind = 3;
    up.button = 0;
    // Releasing the button over the target is the drop. The result can be read until endFileDrag()
    // clears it, so a host has to ask before it ends the drag.
    proxy->bridge()->dispatchEvent(up);
    EXPECT_TRUE(proxy->bridge()->wasFileDropped());
    proxy->bridge()->endFileDrag();
    EXPECT_FALSE(hosted().metaMode());
    EXPECT_FALSE(proxy->bridge()->wasFileDropped());
}

} // namespace
} // namespace corvid
