// The hosted module proxy against a recording bridge: surface size and scales, input
// forwarding, capture, dimming, modulation areas, modal mode, parameter context and drags.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/modules/TipletSelector.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid {
namespace {

// Drives a UITipletProxy placed in a 400 by 300 UI and watches it from both sides. Below it sits a
// bridge that logs calls and answers from public fields, next to a module instance that can be
// switched off and mirrors that count their own lifetimes. The fixture installs makers handing
// these out, then builds, lays out and paints the proxy. A test then feeds input through `ui` or
// calls the proxy, advances with `frame()` or `renderAll()`, and reads the logs. Since setup
// already ran a frame and a render, tests that compare exact sequences clear the log first.
class RecordingBridge : public TipletUiBridge
{
public:
    // Reads the field on each call, so a test can resize the module halfway through by assigning
    // `size`.
    ISize moduleSize() override { return size; }
    // Packed into a Point so both can be compared at once: x holds the backing scale, y the UI
    // scale.
    void setScales(float backing, float uiScale) override { scales = {backing, uiScale}; }
    void render(Canvas& canvas, int32_t width, int32_t height, bool full) override
    {
        renders.push_back({width, height, full});
        // An opaque colour, so the pixel checks in PaintsTheModuleImage find exactly this value on
        // the final surface.
        canvas.clear(0xFF204060u);
    }
    void validate() override { ++validations; }
    void update() override { ++updates; }
    void setFocused(bool focused) override { focus.push_back(focused); }
    bool dispatchEvent(const TipletUiEvent& event) override
    {
        events.push_back(event);
        return handles;
    }
    bool beginFileDrag(const std::vector<std::string>& paths) override
    {
        dragged = paths;
        return acceptsFiles;
    }
    void endFileDrag() override { ++dragEnds; }
    bool isOverFileTarget() override { return acceptsFiles; }
    bool wasFileDropped() override { return acceptsFiles; }

    struct Render
    {
        int32_t width, height;
        bool full;
    };
    ISize size{120, 40};
    Point scales{0, 0};
    std::vector<Render> renders;
    int validations = 0, updates = 0, dragEnds = 0;
    std::vector<bool> focus;
    std::vector<TipletUiEvent> events;
    std::vector<std::string> dragged;
    // The answer to dispatchEvent: true makes the proxy stop the event, false lets it bubble on to
    // the parent.
    bool handles = true;
    // Answers all three file drag questions at once, so a single flag decides acceptance, hovering
    // and dropping.
    bool acceptsFiles = true;
};

class SwitchableInstance : public InertTipletInstance
{
public:
    // The 7 is the instance id, which the modulation tests expect to find as the owner of each
    // registered target.
    SwitchableInstance() : InertTipletInstance(TipletFactoryEntry(0x74657374, L"Test", 1), 7, 0) {}
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool on)
    {
        enabled = on;
        // Emitted after the field is stored, so a listener that calls isEnabled() already reads
        // the new state.
        enabledChanged.emit(on);
    }
    std::shared_ptr<ParameterBase> parameterWrapper(int index) override
    {
        // Valid indices are 0 to 3; others get a null pointer, which the parameter context test
        // relies on with index 11.
        if (index < 0 || index >= 4)
            return {};
        auto& w = wrappers[size_t(index)];
        // Built on first request and then kept, so repeated calls return the same pointer and
        // tests can compare wrappers by identity.
        if (!w)
            w = std::make_shared<Parameter<float, false>>();
        return w;
    }

    bool enabled = true;
    std::shared_ptr<ParameterBase> wrappers[4];
};

struct MirrorLog
{
    int made = 0, updated = 0, gone = 0;
};

// Counts construction, updates and destruction in a log it does not own, so replacing or removing
// an area can be told apart from merely updating it.
class LoggedMirror : public TipletModulationMirror
{
public:
    explicit LoggedMirror(MirrorLog& log) : log(log) { ++log.made; }
    ~LoggedMirror() override { ++log.gone; }
    void update(const TipletModulationArea&) override { ++log.updated; }
    MirrorLog& log;
};

class ProxyTest : public test::UIFixture<>
{
protected:
    ProxyTest() : UIFixture(400, 300)
    {
        // Both makers are in place before the proxy is constructed, so whenever it asks for a
        // bridge or a mirror it gets the fixture's. The same bridge object is returned each time,
        // which keeps one continuous log.
        setTipletUiBridgeMaker([this](const std::shared_ptr<UITipletProxy>&, const std::shared_ptr<TipletInstance>&) {
            return bridge;
        });
        setTipletModulationMirrorMaker([this](UITipletProxy&, const std::shared_ptr<EditorModel>&,
                                              const TipletModulationArea&) {
            return std::make_unique<LoggedMirror>(mirrors);
        });
        proxy = std::make_shared<UITipletProxy>(instance, nullptr);
        // With the default module size of 120 x 40 the proxy covers x 20 to 140 and y 10 to 50.
        // The mouse positions below depend on this: (30, 20) is inside, (390, 290) is outside.
        proxy->setMarginsLeftTop(20, 10);
        ui->root()->addChild(proxy);
        frame();
        test::renderAll(*ui);
    }
    ~ProxyTest() override
    {
        // The makers are set through free functions and their lambdas capture this fixture, so
        // they are replaced here before it goes away; a proxy made by a later test would otherwise
        // call into a destroyed object.
        setTipletUiBridgeMaker(nullptr);
        setTipletModulationMirrorMaker(nullptr);
    }
    // Reduces the event log to its kind numbers in order of arrival, so a whole input sequence can
    // be compared in one line. Positions and keys have to be checked on the events themselves.
    std::vector<int32_t> kinds() const
    {
        std::vector<int32_t> out;
        for (const auto& e : bridge->events)
            out.push_back(e.kind);
        return out;
    }

    std::shared_ptr<RecordingBridge> bridge = std::make_shared<RecordingBridge>();
    std::shared_ptr<SwitchableInstance> instance = std::make_shared<SwitchableInstance>();
    std::shared_ptr<UITipletProxy> proxy;
    MirrorLog mirrors;
};

TEST_F(ProxyTest, SurfaceFollowsModuleSizeAndHostScales)
{
    bridge->size = {301, 181}; // a 300.2 x 181.0 panel, rounded up by the bridge
    ui->setUIScale(1.5f);
    ui->setBackingScale(2);
    // Dropping the renders from setup makes front() below the first one after the scales changed.
    bridge->renders.clear();
    test::renderAll(*ui);
    ASSERT_TRUE(proxy->surface());
    // Both scales multiply: 301 * 2 * 1.5 = 903 pixels wide and 181 * 2 * 1.5 = 543 high.
    EXPECT_EQ(proxy->surface()->width(), 903);
    EXPECT_EQ(proxy->surface()->height(), 543);
    // The layout size stays in unscaled units; only the surface grows with the scales.
    EXPECT_EQ(proxy->fixedSize(), (SizeF{301, 181}));
    ASSERT_FALSE(bridge->renders.empty());
    EXPECT_TRUE(bridge->renders.front().full);
    EXPECT_EQ(bridge->scales, (Point{2, 1.5f}));

    bridge->renders.clear();
    ui->setUIScale(1);
    test::renderAll(*ui);
    // With the UI scale back at 1 only the backing scale is left: 301 * 2 = 602. The resized
    // surface has to be filled again, so the render is full.
    EXPECT_EQ(proxy->surface()->width(), 602);
    ASSERT_FALSE(bridge->renders.empty());
    EXPECT_TRUE(bridge->renders.front().full);
    EXPECT_EQ(proxy->fixedSize(), (SizeF{301, 181}));
    // Nothing changed: the next render is partial.
    bridge->renders.clear();
    // Asks for another paint without touching size or scales, so the bridge is called again but
    // with full set to false.
    proxy->redraw();
    test::renderAll(*ui);
    ASSERT_FALSE(bridge->renders.empty());
    EXPECT_FALSE(bridge->renders.back().full);
}

// Each side is limited on its own: 100000 x 40 becomes maxSurfaceSide x 40 and the height is left
// alone. A zero or negative side gives no surface at all rather than an empty one.
TEST_F(ProxyTest, SurfaceIsCappedAndEmptySizesDrawNothing)
{
    struct Case
    {
        ISize module;
        int32_t width, height; // 0: no surface
    };
    const Case cases[] = {
        {{100000, 40}, UITipletProxy::maxSurfaceSide, 40},
        {{40, 2147483647}, 40, UITipletProxy::maxSurfaceSide},
        {{0, 40}, 0, 0},
        {{-5, 40}, 0, 0},
        {{120, 40}, 120, 40},
    };
    // The rows run on one proxy in turn, so the last one also shows that a surface comes back
    // after sizes that had none.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.module.width << " x " << c.module.height);
        bridge->size = c.module;
        // Assigning the bridge's field notifies nobody; the redraw makes the proxy ask for the
        // size again.
        proxy->redraw();
        EXPECT_NO_THROW(test::renderAll(*ui));
        if (c.width == 0) {
            EXPECT_FALSE(proxy->surface());
        } else {
            ASSERT_TRUE(proxy->surface());
            EXPECT_EQ(proxy->surface()->width(), c.width);
            EXPECT_EQ(proxy->surface()->height(), c.height);
        }
    }
}

TEST_F(ProxyTest, PaintsTheModuleImage)
{
    auto surface = test::renderAll(*ui);
    // One point near the top left corner and then the last column and row, (139, 49), so an image
    // that is shifted or too small would miss one of them.
    EXPECT_EQ(surface->pixel(20 + 5, 10 + 5), 0xFF204060u);
    EXPECT_EQ(surface->pixel(20 + 119, 10 + 39), 0xFF204060u);
}

TEST_F(ProxyTest, WithoutAnInstanceItKeepsItsSizeAndHandlesNothing)
{
    auto empty = std::make_shared<UITipletProxy>(nullptr, nullptr);
    empty->setMarginsLeftTop(200, 200);
    ui->root()->addChild(empty);
    frame();
    test::renderAll(*ui);
    EXPECT_FALSE(empty->bridge());
    // With no module to ask, the size is a fixed default of 157 x 50 and not zero, so the mouse
    // position (210, 210) used below does land on the proxy.
    EXPECT_EQ(empty->size(), (SizeF{157, 50}));
    EXPECT_FALSE(empty->hasLayerPaint());
    ui->mouseMoveTo(210, 210);
    EXPECT_FALSE(ui->mouseDown(0));
    ModulationTargetId target{0xFFFF, 3};
    empty->addModulationArea(target, false, {}, {}, {});
    // The owner is normally overwritten with the instance id; without an instance the target comes
    // back unchanged.
    EXPECT_EQ(target.owner, 0xFFFF);
}

TEST_F(ProxyTest, MouseInputReachesTheModuleInPixels)
{
    ui->setUIScale(2);
    frame();
    bridge->events.clear();
    // At UI scale 2 the proxy starts at pixel (40, 20) and the pointer goes to (60, 50). The
    // module therefore sees (20, 30), which is relative to its own corner and in pixels, not the
    // units (10, 15).
    ui->mouseMoveTo(2 * (20 + 10), 2 * (10 + 15)); // enter, then move
    ui->mouseDown(1);
    ui->mouseUp(1);
    ui->mouseDoubleClick(0);
    // In the order of the calls above: 1 is a move, 2 a press, 3 a release and 4 a double click.
    // Entering adds no event of its own.
    ASSERT_EQ(kinds(), (std::vector<int32_t>{1, 2, 3, 4}));
    const TipletUiEvent& down = bridge->events[1];
    EXPECT_FLOAT_EQ(down.x, 20);
    EXPECT_FLOAT_EQ(down.y, 30);
    EXPECT_EQ(down.button, 1);
    ui->mouseMoveTo(2 * 300, 2 * 200); // leave
    EXPECT_EQ(kinds().back(), 5);
}

TEST_F(ProxyTest, HandledEventsStopAndTheWheelPassesOn)
{
    int parentDowns = 0, parentWheels = 0;
    auto token = std::make_shared<int>(0);
    ui->root()->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(token, [&] { ++parentDowns; });
    ui->root()->mouseEventSlot(MouseEvent::Wheel, EventPhase::Bubble).connect(token, [&] { ++parentWheels; });
    // Button and wheel calls carry no position, so the pointer has to be over the proxy first.
    ui->mouseMoveTo(30, 20);
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(parentDowns, 0);
    bridge->handles = false;
    ui->mouseDown(0);
    ui->mouseUp(0);
    EXPECT_EQ(parentDowns, 1);
    bridge->events.clear();
    // The wheel is not offered to the bridge at all: the root hears it and the module's log stays
    // empty, whatever `handles` says.
    ui->mouseWheel(false, 0, 1);
    EXPECT_EQ(parentWheels, 1);
    EXPECT_TRUE(bridge->events.empty());
}

TEST_F(ProxyTest, KeysAndModifiersReachTheFocusedModule)
{
    proxy->focus();
    frame();
    EXPECT_EQ(bridge->focus, (std::vector<bool>{true}));
    bridge->events.clear();
    ui->modifierDown(0);
    ui->keyDown(65);
    ui->textInput('A');
    ui->keyUp(65);
    ui->modifierUp(0);
    // Key press, text, key release. The modifier press and release send nothing themselves; the
    // shift state travels as a field of the key event.
    ASSERT_EQ(kinds(), (std::vector<int32_t>{8, 10, 9}));
    EXPECT_EQ(bridge->events[0].keyCode, 65);
    EXPECT_EQ(bridge->events[0].shift, 1);
    EXPECT_EQ(bridge->events[1].character, 'A');
    ui->setFocus(nullptr);
    EXPECT_EQ(bridge->focus, (std::vector<bool>{true, false}));
}

TEST_F(ProxyTest, CaptureRoutesEverythingAndReleasingOutsideEndsTheHover)
{
    ui->mouseMoveTo(30, 20);
    proxy->captureForModule(false);
    EXPECT_EQ(ui->captured(), proxy);
    bridge->events.clear();
    ui->mouseMoveTo(390, 290); // outside, still captured: moves, but no leave
    // A leave (5) is held back while the capture lasts, because the module still receives the
    // pointer.
    EXPECT_EQ(kinds(), (std::vector<int32_t>{1}));
    bridge->events.clear();
    proxy->releaseCaptureForModule();
    EXPECT_FALSE(ui->captured());
    ASSERT_FALSE(bridge->events.empty());
    // The pointer is at (390, 290) when the capture ends, so the leave that was held back is
    // delivered now, ahead of anything else.
    EXPECT_EQ(bridge->events.front().kind, 5);
}

TEST_F(ProxyTest, ReleasingInsideSendsNoLeave)
{
    ui->mouseMoveTo(30, 20);
    proxy->captureForModule(true);
    bridge->events.clear();
    proxy->releaseCaptureForModule();
    // The counterpart to the test above: the pointer never left (30, 20), so the hover goes on
    // after the capture ends.
    for (const auto& e : bridge->events)
        EXPECT_NE(e.kind, 5);
}

TEST_F(ProxyTest, DimmedByLaneAndModuleSwitches)
{
    struct Case
    {
        bool active, enabled;
        float alpha; // 0: no layer
    };
    // One switch off gives alpha 230, both off 200, and both on no layer. Each row flips a single
    // switch from the row before, so every step tests one change.
    const Case cases[] = {
        {true, true, 0}, {false, true, 230.0f / 255}, {false, false, 200.0f / 255}, {true, false, 230.0f / 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << ", enabled " << c.enabled);
        // `active` is a plain member, so the proxy has to be told when it changes. The module's
        // own switch needs no such call here, since setEnabled emits a signal.
        if (proxy->active != c.active) {
            proxy->active = c.active;
            proxy->invalidate(&proxy->active);
        }
        instance->setEnabled(c.enabled);
        frame();
        EXPECT_EQ(proxy->hasLayerPaint(), c.alpha != 0);
        if (c.alpha != 0) {
            // The alpha is the top byte of the colour; the tolerance of 1 allows for rounding
            // between float and byte.
            EXPECT_NEAR(proxy->layerPaint().color() >> 24, std::lround(c.alpha * 255), 1);
        }
    }
}

TEST_F(ProxyTest, ModulationAreasAreMirroredUnderTheInstanceId)
{
    // The caller leaves the owner at 0xFFFF and the proxy writes the instance id into the passed
    // target, turning {0xFFFF, 3} into {7, 3}. That is why later calls start from fresh targets.
    ModulationTargetId own{0xFFFF, 3};
    proxy->addModulationArea(own, true, {1, 2, 3, 4}, {5, 6}, {7, 8});
    EXPECT_EQ(own, (ModulationTargetId{7, 3}));
    ASSERT_EQ(proxy->modulationAreas().count(own), 1u);
    EXPECT_TRUE(proxy->modulationAreas().at(own).vertical);
    EXPECT_EQ(mirrors.made, 1);
    // The same index resolves to the same key {7, 3}, so adding again replaces both area and
    // mirror instead of keeping two.
    ModulationTargetId again{0xFFFF, 3};
    proxy->addModulationArea(again, false, {}, {}, {});
    EXPECT_EQ(mirrors.made, 2);
    EXPECT_EQ(mirrors.gone, 1); // the first was replaced
    EXPECT_FALSE(proxy->modulationAreas().at(own).vertical);

    // Index 9 was never added. Updating it neither touches a mirror nor creates an area, and
    // removing it further down is harmless too.
    ModulationTargetId unknown{0xFFFF, 9};
    proxy->updateModulationArea(unknown, true, {}, {}, {});
    EXPECT_EQ(mirrors.updated, 0);
    EXPECT_EQ(proxy->modulationAreas().size(), 1u);
    ModulationTargetId update{0xFFFF, 3};
    proxy->updateModulationArea(update, true, {0, 0, 10, 10}, {}, {});
    EXPECT_EQ(mirrors.updated, 1);
    proxy->removeModulationArea(unknown);
    ModulationTargetId remove{0xFFFF, 3};
    proxy->removeModulationArea(remove);
    EXPECT_TRUE(proxy->modulationAreas().empty());
    // One mirror went when it was replaced, the second when its area was removed.
    EXPECT_EQ(mirrors.gone, 2);
}

TEST_F(ProxyTest, ModalModeIsResentOnceAndEndsOnDetach)
{
    std::vector<bool> seen;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ModalModeEvent>().connect(token, [&seen](ModalModeEvent& e) { seen.push_back(e.modal); });
    proxy->setModal(true);
    proxy->setModal(true);
    proxy->setModal(false);
    proxy->setModal(true);
    proxy->removeFromParent();
    // The repeated true adds no entry. The last false comes from removeFromParent() and still
    // arrives at the root, so it has to be sent while the proxy can reach its ancestors.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    EXPECT_FALSE(proxy->isModal());
}

TEST_F(ProxyTest, ParameterContextCarriesTheHostSideWrappers)
{
    std::vector<std::shared_ptr<ParameterBase>> seen;
    auto token = std::make_shared<int>(0);
    ui->root()->eventSlot<ParameterContextEvent>().connect(
        token, [&seen](ParameterContextEvent& e) { seen = e.parameters(); });
    // The request keeps the caller's order, 2 before 0, and leaves out 11, for which the instance
    // returns null.
    const int32_t indices[] = {2, 0, 11};
    proxy->openParameterContext(indices, 3);
    ASSERT_EQ(seen.size(), 2u); // no wrapper for an index the module lacks
    EXPECT_EQ(seen[0], instance->parameterWrapper(2));
    EXPECT_EQ(seen[1], instance->parameterWrapper(0));
}

TEST_F(ProxyTest, DragAndRemoveRequestsReachTheLane)
{
    std::vector<float> drags;
    int removes = 0;
    proxy->onDragRequested.connect([&drags](float x, float y) { drags = {x, y}; });
    proxy->onRemoveRequested.connect([&removes] { ++removes; });
    // The coordinates are passed on as given, with no scaling or offset applied.
    proxy->requestDrag(3, 4);
    proxy->requestRemove();
    EXPECT_EQ(drags, (std::vector<float>{3, 4}));
    EXPECT_EQ(removes, 1);
}

TEST_F(ProxyTest, IsTheLaneItemOfItsModule)
{
    // Works through the lane's interface only, while the requests are still raised on the proxy,
    // so both must lead to the same signals.
    TipletLaneItem& item = *proxy;
    EXPECT_EQ(item.laneInstance(), instance);
    std::vector<float> drags;
    int removes = 0;
    item.laneDragRequested().connect([&drags](float x, float y) { drags = {x, y}; });
    item.laneRemoveRequested().connect([&removes] { ++removes; });
    proxy->requestDrag(5, 6);
    proxy->requestRemove();
    EXPECT_EQ(drags, (std::vector<float>{5, 6}));
    EXPECT_EQ(removes, 1);

    // Switching the lane off through the item dims the proxy as the lane's flag does.
    EXPECT_TRUE(item.isActive());
    item.setActive(false);
    EXPECT_FALSE(item.isActive());
    frame();
    ASSERT_TRUE(proxy->hasLayerPaint());
    // Only the lane's switch is off and the module is still enabled, hence 230 and not the 200
    // used when both are off.
    EXPECT_NEAR(proxy->layerPaint().color() >> 24, 230, 1);
    item.setActive(true);
    frame();
    EXPECT_FALSE(proxy->hasLayerPaint());
}

// Tests that replace the lane factories put these defaults back.
TEST_F(ProxyTest, LanesDefaultToTheProxyAndTheModulePicker)
{
    ASSERT_TRUE(UITipletLaneModel::itemFactory());
    auto component = UITipletLaneModel::itemFactory()(instance, nullptr);
    // The factory returns a general component, so the cast is what proves that the default item
    // really is a proxy.
    auto made = std::dynamic_pointer_cast<UITipletProxy>(component);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->instance(), instance);

    ASSERT_TRUE(UITipletLaneModel::selectorFactory());
    auto picker = UITipletLaneModel::selectorFactory()(std::make_shared<TipletRegistry>(), Point{30, 50},
                                                       [](int32_t) {});
    EXPECT_TRUE(std::dynamic_pointer_cast<TipletSelector>(picker));
}

TEST_F(ProxyTest, TicksAndValidationRequestsReachTheModule)
{
    // Setup has already run a frame, so the counts are compared with a starting value rather than
    // with zero.
    const int updates = bridge->updates;
    frame();
    frame();
    EXPECT_GE(bridge->updates, updates + 2);
    const int validations = bridge->validations;
    proxy->invalidateUpdate();
    frame();
    // Exactly one validation for one request, whereas updates above are only bounded from below.
    EXPECT_EQ(bridge->validations, validations + 1);
}

TEST_F(ProxyTest, FileDragsAreOfferedToTheModule)
{
    auto files = std::make_shared<FileDragDropMetaModePayload>();
    files->files = {"/tmp/a.wav", "/tmp/b.wav"};
    ui->beginMetaMode(files);
    // The paths are offered as soon as the mode begins, before the pointer is over the proxy;
    // `overTarget` is checked only after the move.
    EXPECT_EQ(bridge->dragged, (std::vector<std::string>{"/tmp/a.wav", "/tmp/b.wav"}));
    EXPECT_TRUE(files->accepted);
    ui->mouseMoveTo(30, 20);
    EXPECT_TRUE(files->overTarget);
    ui->endMetaMode();
    EXPECT_EQ(bridge->dragEnds, 1);
}

TEST_F(ProxyTest, HelpTextAndCursorComeFromTheModule)
{
    proxy->setDocText(L"Drive amount");
    // The module's text is published as an ordinary style value on the proxy, and the cursor below
    // takes the same route.
    EXPECT_EQ(proxy->getStyle<styles::DocTag>(), L"Drive amount");
    const auto hand = MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand);
    proxy->setModuleCursor(hand);
    EXPECT_TRUE(proxy->getStyle<styles::MouseCursor>() == hand);
}

} // namespace
} // namespace corvid
