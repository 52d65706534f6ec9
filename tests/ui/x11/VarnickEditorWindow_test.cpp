// The small modular host's large view inside its real VST3 view, embedded in an X window as a
// host embeds it, with pointer input through the X server's test extension: a click on a
// routing switch joins two lanes (moved and retitled, one undo step); a module panel dragged
// from lane 1 into lane 4 moves there in the host's state and the top bar's Undo puts it back;
// a drag on a lane's Gain knob is one edit the host sees; MIDI learn on the MIDI page's first
// learnable row binds CC 7, which then moves the row's source. GoogleTest comes before Xlib,
// whose macros clash with it.
#include <gtest/gtest.h>

#include "formats/Vst3TestHost.h"
#include "host/LaneModuleCounts.h"
#include "platform/x11/WindowTestUI.h"
#include "support/DisplayRequirement.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/modules/UILane.h"
#include "engine/ui/modules/UITipletProxy.h"
#include "engine/ui/presets/TopBar.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/Buttons.h"
#include "products/gain/GainProduct.h"
#include "products/modular/ui/LaneViews.h"
#include "products/modular/ui/ModulationSourceBinder.h"
#include "products/modular/ui/ModulationTabs.h"
#include "products/quenta/QuentaEditor.h"
#include "products/quenta/QuentaEditorModel.h"
#include "products/quenta/QuentaProduct.h"
#include "products/quenta/ui/UIQuentaLarge.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace corvid::quenta {
namespace {

using namespace Steinberg;
using test::pumpUntil;

constexpr int kFrames = 64;
constexpr int kController = 7;
// The model's part of a fresh host state: the globals flag and 396 values, then the four lanes'
// module lists (and what follows them).
constexpr size_t kFreshModelPart = 1752;
constexpr size_t kValueCount = 396;

std::array<int, kLaneCount> laneModuleCounts(const std::string& blob, size_t prefix)
{
    return corvid::test::laneModuleCounts<kLaneCount>(blob, prefix, kValueCount);
}

class VarnickEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        ASSERT_NO_FATAL_FAILURE(embedded.open(productId("wqnt"), 900, 900, &handler, &plugFrame));
        auto* vst3 = dynamic_cast<Vst3*>(embedded.controller);
        ASSERT_NE(vst3, nullptr);
        model = std::dynamic_pointer_cast<QuentaEditorModel>(vst3->getInstance().editorModel);
        ASSERT_NE(model, nullptr);
        undo = vst3->getInstance().editor->getUndoHandler();
        ASSERT_NE(undo, nullptr);
        auto editor = std::dynamic_pointer_cast<QuentaEditor>(vst3->getInstance().editor);
        ASSERT_NE(editor, nullptr);
        window = &embedded.editor->getWindow();
        ASSERT_TRUE(pumpUntil([&] {
            view = editor->getPanel() ? editor->getPanel()->view() : nullptr;
            return view && view->size().width > 0 && window->view() && window->view()->blitCount() > 0;
        })) << "the large view is shown";
    }
    void TearDown() override
    {
        // The product's bindings outlive the instance: leave none behind.
        if (bindings && learned) {
            bindings->setBinding(-1, learned->index);
            bindings->save();
        }
        if (processor) {
            processor->setProcessing(false);
            embedded.component->setActive(false);
            processor->release();
        }
        view.reset();
        embedded.close();
    }

    // The host's state without its VST3 frame.
    std::string hostState()
    {
        test::MemoryStream out;
        EXPECT_EQ(embedded.component->getState(&out), kResultOk);
        return out.data.size() >= 8 ? out.data.substr(8) : std::string();
    }

    // Where a point of the UI (in units) lies on the screen.
    void screenOf(float x, float y, int& rx, int& ry)
    {
        const float s = embedded.ui->pixelScale();
        ::Window ignored = None;
        XTranslateCoordinates(embedded.display, ::Window(window->getNativeView()), X11Display::shared().rootWindow(),
                              int(std::lround(x * s)), int(std::lround(y * s)), &rx, &ry, &ignored);
    }
    // The pointer to a point of the UI, once the UI has seen it there (or, while a control
    // holds the pointer in place, once `seen` holds).
    void moveTo(float x, float y, const std::function<bool()>& seen = {})
    {
        int rx = 0, ry = 0;
        screenOf(x, y, rx, ry);
        XTestFakeMotionEvent(embedded.display, -1, rx, ry, CurrentTime);
        ASSERT_TRUE(pumpUntil([&] {
            if (seen)
                return seen();
            const Point p = embedded.ui->mousePosition();
            return std::fabs(p.x - x) < 1.0f && std::fabs(p.y - y) < 1.0f;
        })) << "the pointer did not reach " << x << ", " << y;
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(embedded.display, Button1, down ? True : False, CurrentTime);
        X11Display::shared().flush();
    }
    // A press at (x, y), a move by (dx, dy) in eight steps, a release; `pressed` holds once the
    // press has taken effect, `stepped` (when given) once a step has, `released` once the
    // release has.
    void drag(float x, float y, float dx, float dy, const std::function<bool()>& pressed,
              const std::function<bool()>& released, const std::function<bool()>& stepped = {})
    {
        ASSERT_NO_FATAL_FAILURE(moveTo(x, y));
        button(true);
        ASSERT_TRUE(pumpUntil(pressed)) << "the press did not take";
        for (int step = 1; step <= 8; ++step)
            ASSERT_NO_FATAL_FAILURE(moveTo(x + float(step) * dx / 8, y + float(step) * dy / 8, stepped));
        button(false);
        ASSERT_TRUE(pumpUntil(released)) << "the release did not take";
    }
    void click(const UIComponent& c, const std::function<bool()>& done)
    {
        const Rect r = c.boundsInWindow();
        ASSERT_NO_FATAL_FAILURE(moveTo(r.centerX(), r.centerY()));
        button(true);
        button(false);
        ASSERT_TRUE(pumpUntil(done)) << "the click did not take";
    }
    // The host's edit calls for one parameter, as one letter each.
    std::string callsFor(const ParameterBase& p) const
    {
        std::string kinds;
        for (const auto& call : handler.calls)
            if (call.id == Vst::ParamID(p.index))
                kinds += call.kind;
        return kinds;
    }
    void startAudio()
    {
        ASSERT_EQ(embedded.component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
                  kResultOk);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kFrames, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(embedded.component->setActive(true), kResultOk);
        processor->setProcessing(true);
    }
    // One block with a controller of the host's MIDI input at `position`.
    void moveController(Vst::ParamID controller, double position)
    {
        test::ParamChanges changes;
        changes.add(controller, 0, position);
        test::StereoBlock block(kFrames);
        Vst::ProcessData data = block.data(kFrames, &changes, nullptr, nullptr);
        ASSERT_EQ(processor->process(data), kResultOk);
    }

    test::RecordingHandler handler; // outlives the instance, which may call it until terminated
    test::SizingPlugFrame plugFrame;
    test::BundleResources resources;
    test::EmbeddedVst3Editor embedded;
    Vst::IAudioProcessor* processor = nullptr;
    std::shared_ptr<QuentaEditorModel> model;
    std::shared_ptr<UndoHandler> undo;
    UIWindowX11* window = nullptr;
    std::shared_ptr<UIQuentaLarge> view;
    std::shared_ptr<MidiBindings> bindings;
    std::shared_ptr<ParameterBase> learned;
};

TEST_F(VarnickEditorWindow, ARoutingSwitchClickJoinsTwoLanesInOneUndoStep)
{
    const auto& routing = model->switches[0];
    ASSERT_EQ(routing.value, 0);
    ASSERT_EQ(view->lane(0).header->enableButton()->text, L"Serial Bus 1");
    const float lane2 = view->lane(1).lane->boundsInWindow().left;
    const bool undoBefore = undo->canUndo();

    ASSERT_NO_FATAL_FAILURE(click(*view->routingSwitch(0), [&] { return routing.value != 0; }));
    ASSERT_TRUE(pumpUntil([&] { return view->lane(1).header->enableButton()->text == L"Parallel Bus 1b"; }));

    EXPECT_EQ(view->lane(0).header->enableButton()->text, L"Parallel Bus 1a");
    EXPECT_EQ(view->lane(2).header->enableButton()->text, L"Serial Bus 2");
    EXPECT_TRUE(pumpUntil([&] { return view->lane(1).lane->boundsInWindow().left == lane2 - 4; }))
        << "lane 2 draws 4 units closer to lane 1";
    ASSERT_TRUE(undo->canUndo());
    ASSERT_NO_FATAL_FAILURE(undo->undo());
    EXPECT_EQ(routing.value, 0);
    EXPECT_EQ(undo->canUndo(), undoBefore) << "the click was one entry";
    ASSERT_TRUE(pumpUntil([&] { return view->lane(0).header->enableButton()->text == L"Serial Bus 1"; }));
    EXPECT_TRUE(pumpUntil([&] { return view->lane(1).lane->boundsInWindow().left == lane2; }));
}

TEST_F(VarnickEditorWindow, AModuleDraggedFromLaneOneIntoLaneFourMovesThereAndUndoPutsItBack)
{
    const size_t prefix = hostState().size() - kFreshModelPart;
    hosting::startHosting();
    model->lanes[0].modules.append(TipletFactory::instance()->createInstance(gain::kProductId, 1, 1));
    ASSERT_EQ(laneModuleCounts(hostState(), prefix), (std::array<int, 4>{1, 0, 0, 0}));
    std::shared_ptr<UITipletProxy> panel;
    ASSERT_TRUE(pumpUntil([&] {
        const auto panels = test::controlsOf<UITipletProxy>(view->lane(0).lane);
        panel = panels.empty() ? nullptr : panels.front();
        return panel && panel->size().height > 0 && panel->surface();
    })) << "the module's panel is shown in lane 1";

    // The panel's header, dragged to below the top of lane 4.
    const Rect from = panel->boundsInWindow();
    const Rect to = view->lane(3).lane->boundsInWindow();
    const float x = from.left + 60, y = from.top + 8;
    const auto& lane1 = view->lane(0).lane;
    ASSERT_NO_FATAL_FAILURE(drag(
        x, y, to.centerX() - x, to.top + 60 - y, [] { return true; },
        [&] { return lane1->dragged() == nullptr && model->lanes[3].modules.size() == 1; }));

    EXPECT_EQ(laneModuleCounts(hostState(), prefix), (std::array<int, 4>{0, 0, 0, 1}));

    // One undo step: the top bar's Undo puts it back.
    const auto bars = test::controlsOf<TopBar>(view);
    ASSERT_EQ(bars.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(click(*bars.front()->getUndoButton(), [&] { return model->lanes[0].modules.size() == 1; }));
    EXPECT_EQ(laneModuleCounts(hostState(), prefix), (std::array<int, 4>{1, 0, 0, 0}));
    hosting::stopHosting();
}

TEST_F(VarnickEditorWindow, AGainDragInALaneFooterIsOneEditTheHostSees)
{
    auto& gain = model->lanes[1].gain;
    const auto knobs = test::controlsOf<TipletKnob>(view->lane(1).footer);
    ASSERT_EQ(knobs.size(), 3u);
    ASSERT_FALSE(knobs.front()->contextHandler.parameters.empty());
    ASSERT_EQ(knobs.front()->contextHandler.parameters.front().get(), &gain);
    const double before = gain.getNormalised();
    const Rect r = knobs.front()->boundsInWindow();

    // The knob holds the pointer in place while it drags: each step is seen when the gain moves.
    float last = gain.getNormalised();
    auto moved = [&] {
        const float now = gain.getNormalised();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    ASSERT_NO_FATAL_FAILURE(drag(
        r.centerX(), r.centerY(), 0, 40, [&] { return embedded.ui->captured() != nullptr; },
        [&] { return embedded.ui->captured() == nullptr && callsFor(gain).find('e') != std::string::npos; }, moved));

    EXPECT_LT(gain.getNormalised(), before) << "dragged down from its default";
    const std::string calls = callsFor(gain);
    ASSERT_GE(calls.size(), 3u) << calls;
    EXPECT_EQ(calls.front(), 'b') << calls;
    EXPECT_EQ(calls.back(), 'e') << calls;
    EXPECT_EQ(calls.find('b', 1), std::string::npos) << calls;
    EXPECT_EQ(calls.find('e'), calls.size() - 1) << calls;
}

TEST_F(VarnickEditorWindow, MidiLearnOnTheFirstRowBindsControllerSevenWhichThenMovesItsSource)
{
    ASSERT_NO_FATAL_FAILURE(startAudio());
    Vst::IMidiMapping* mapping = nullptr;
    ASSERT_EQ(embedded.controller->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping)),
              kResultOk);
    Vst::ParamID controller = 0;
    ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kController, controller), kResultTrue);
    mapping->release();
    bindings = model->midiBindings;
    ASSERT_NE(bindings, nullptr);
    bindings->setBinding(kController, -1);

    // The MIDI tab, clicked.
    const auto& area = view->modulationArea();
    std::shared_ptr<UIComponent> tab;
    size_t page = 0;
    for (size_t i = 0; i < area->getButtons().size(); ++i)
        if (area->getButtons()[i]->getLabel()->text() == L"MIDI") {
            tab = area->getButtons()[i];
            page = i;
        }
    ASSERT_NE(tab, nullptr);
    const auto& midiPage = area->getPages()[page];
    ASSERT_NO_FATAL_FAILURE(click(*tab, [&] { return midiPage->visibility() == UIComponent::Visible; }))
        << int(midiPage->visibility());

    std::shared_ptr<TipletMidiBinder> binder;
    for (const auto& row : test::controlsOf<modular::ModulationSourceBinder>(midiPage))
        if (!binder && row->midiBinder()->enabled)
            binder = row->midiBinder();
    ASSERT_NE(binder, nullptr);
    const std::shared_ptr<ParameterBase> source = binder->parameter();
    ASSERT_NE(source, nullptr);
    learned = source;
    ASSERT_TRUE(pumpUntil([&] { return binder->size().height > 0; }));
    ASSERT_NO_FATAL_FAILURE(click(*binder, [&] { return binder->learning; }));
    EXPECT_EQ(binder->label()->text(), L"Move MIDI controller");

    ASSERT_NO_FATAL_FAILURE(moveController(controller, 0.5));
    ASSERT_TRUE(pumpUntil([&] { return binder->bound; })) << "the controller was not learned";
    EXPECT_EQ(binder->label()->text(), L"CC #7");
    EXPECT_EQ(bindings->getBinding(kController), source->index);

    // Bound, the controller moves the row's source.
    ASSERT_NO_FATAL_FAILURE(moveController(controller, 0.8));
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(source->getNormalised() - 0.8f) < 0.01f; }))
        << source->getNormalised();
    ASSERT_NO_FATAL_FAILURE(moveController(controller, 0.2));
    EXPECT_TRUE(pumpUntil([&] { return std::fabs(source->getNormalised() - 0.2f) < 0.01f; }))
        << source->getNormalised();
}

} // namespace
} // namespace corvid::quenta
