// MIDI learn from every installed product's VST3 editor, embedded as a host embeds it: a
// right click on a knob (the gain product's field) through the X server opens the context
// popup, its MIDI learn binds the controller the host's MIDI input brings next, and that
// controller then moves the parameter through the VST3 processing call and, the binding
// being the product's, through a VST2 instance's events. GoogleTest comes before Xlib,
// whose macros clash with it.
#include <gtest/gtest.h>

#include "formats/Vst3TestHost.h"
#include "platform/x11/WindowTestUI.h"
#include "support/DisplayRequirement.h"
#include "support/InstalledProductList.h"
#include "ui/toolkit/ToolkitTestSupport.h"
#include "ui/x11/EmbeddedVst3Editor.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/EditorModel.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/platform/MidiBindings.h"
#include "engine/platform/x11/Display.h"
#include "engine/registry/ProductTable.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/modules/TipletMidiBinder.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Knob.h"
#include "products/gain/GainPanel.h"
#include "products/torvax/TorvaxWidgets.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using namespace Steinberg;
using test::pumpUntil;

constexpr int kController = 74;
constexpr int kFrames = 64;

// The first control of the panel that opens a parameter's context popup: a knob, or the
// gain product's field.
struct Control
{
    std::shared_ptr<UIComponent> component;
    std::shared_ptr<ParameterBase> parameter;
};

// Whether a press at the middle of a component reaches it: shown, laid out and on top (a
// knob on a hidden page or in a folded row is not the one a user right-clicks).
bool reachable(UI& ui, const std::shared_ptr<UIComponent>& c)
{
    const Rect r = c->boundsInWindow();
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    for (auto at = ui.hoveredComponentAt(true, r.centerX(), r.centerY()); at; at = at->parent())
        if (at == c)
            return true;
    return false;
}

Control firstControl(UI& ui, const std::shared_ptr<UIComponent>& c)
{
    if (!c->isVisible())
        return {};
    if (reachable(ui, c)) {
        if (auto knob = std::dynamic_pointer_cast<TipletKnob>(c); knob && !knob->contextHandler.parameters.empty())
            return {c, knob->contextHandler.parameters.front()};
        if (auto field = std::dynamic_pointer_cast<gain::GainField>(c);
            field && !field->contextHandler.parameters.empty())
            return {c, field->contextHandler.parameters.front()};
        if (auto slider = std::dynamic_pointer_cast<torvax::TorvaxSlider>(c);
            slider && !slider->contextHandler.parameters.empty())
            return {c, slider->contextHandler.parameters.front()};
        // The film-strip knobs of a window of its own (the dispersion product's).
        if (auto knob = std::dynamic_pointer_cast<Knob>(c); knob && !knob->contextHandler.parameters.empty())
            return {c, knob->contextHandler.parameters.front()};
    }
    for (const auto& child : c->children())
        if (Control found = firstControl(ui, child); found.component)
            return found;
    return {};
}

// A panel whose only control is a value display (the frequency shifter's) learns through it.
Control firstDisplay(UI& ui, const std::shared_ptr<UIComponent>& c)
{
    if (!c->isVisible())
        return {};
    if (auto display = std::dynamic_pointer_cast<TipletParameterDisplay>(c);
        display && !display->contextHandler.parameters.empty() && reachable(ui, c))
        return {c, display->contextHandler.parameters.front()};
    for (const auto& child : c->children())
        if (Control found = firstDisplay(ui, child); found.component)
            return found;
    return {};
}

// The first control the pointer reaches that opens a parameter's context popup.
Control firstLearnable(UI& ui)
{
    Control found = firstControl(ui, ui.root());
    return found.component ? found : firstDisplay(ui, ui.root());
}

std::shared_ptr<TipletMidiBinder> firstBinder(const std::shared_ptr<UIComponent>& c)
{
    if (auto binder = std::dynamic_pointer_cast<TipletMidiBinder>(c))
        return binder;
    for (const auto& child : c->children())
        if (auto found = firstBinder(child))
            return found;
    return nullptr;
}

// The context popup open for a control: in the layer its view keeps for popups, else the root.
std::shared_ptr<ParameterContextPopup> openContextPopup(const UI& ui, const UIComponent& anchor)
{
    const auto layer = anchor.getStyle<styles::PopupRoot>().lock();
    for (const auto& child : (layer ? layer : ui.root())->children())
        if (auto host = std::dynamic_pointer_cast<PopupHost>(child))
            if (auto popup = std::dynamic_pointer_cast<ParameterContextPopup>(host->content());
                popup && popup->parent())
                return popup;
    return nullptr;
}

// A press and release of an X button over the middle of a component of the editor.
void clickOn(const UI& ui, const UIComponent& c, unsigned button)
{
    X11Display& shared = X11Display::shared();
    const Rect r = c.boundsInWindow();
    const Point at = ui.window()->uiToScreen(r.centerX(), r.centerY());
    XTestFakeMotionEvent(shared.display(), -1, int(at.x), int(at.y), CurrentTime);
    shared.flush();
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    XTestFakeButtonEvent(shared.display(), button, True, CurrentTime);
    XTestFakeButtonEvent(shared.display(), button, False, CurrentTime);
    shared.flush();
}

// The normalised value a parameter settles on for a controller's position.
float settledValue(const ParameterBase& p, float position)
{
    ParameterRawData raw = 0;
    p.getMapper()->normalisedToRaw(position, &raw);
    return p.getMapper()->rawToNormalised(raw);
}

intptr_t plainVst2Host(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

class MidiLearnEditor : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        CORVID_REQUIRE_DISPLAY(X11Display::shared().display());
        product = test::productIdOf(GetParam());
        ASSERT_NE(product, 0) << GetParam();
        ASSERT_NO_FATAL_FAILURE(embedded.open(product, 900, 900));
        // As a host does, its window takes the view's size: a click reaches a control only
        // inside it (the equalisers' meter knobs lie beyond 900).
        ViewRect size;
        ASSERT_EQ(embedded.view->getSize(&size), kResultOk);
        XResizeWindow(embedded.display, embedded.host, unsigned(std::max(size.getWidth(), 1)),
                      unsigned(std::max(size.getHeight(), 1)));
        X11Display::shared().sync();
        ASSERT_EQ(embedded.component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
                  kResultOk);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kFrames, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(embedded.component->setActive(true), kResultOk);
        processor->setProcessing(true);
        Vst::IMidiMapping* mapping = nullptr;
        ASSERT_EQ(embedded.controller->queryInterface(Vst::IMidiMapping::iid, reinterpret_cast<void**>(&mapping)),
                  kResultOk);
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 0, kController, controllerId), kResultTrue);
        mapping->release();
    }
    void TearDown() override
    {
        // The product's bindings outlive the instance: leave none behind.
        if (bindings && parameter)
            bindings->setBinding(-1, parameter->index);
        if (bindings)
            bindings->save();
        if (processor) {
            processor->setProcessing(false);
            embedded.component->setActive(false);
            processor->release();
        }
        embedded.close();
    }

    // One block of the VST3 processing call with the controller at `position` on the host's
    // MIDI input (the controller's parameter its MIDI mapping named).
    void moveController(double position, Vst::IParameterChanges* hostSees = nullptr)
    {
        test::ParamChanges changes;
        changes.add(controllerId, 0, position);
        process(&changes, hostSees);
    }
    void process(Vst::IParameterChanges* in, Vst::IParameterChanges* out)
    {
        test::StereoBlock block(kFrames);
        Vst::ProcessData data = block.data(kFrames, in, nullptr, out);
        ASSERT_EQ(processor->process(data), kResultOk);
    }

    test::BundleResources resources;
    test::EmbeddedVst3Editor embedded;
    int32_t product = 0;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::ParamID controllerId = 0;
    std::shared_ptr<ParameterBase> parameter;
    std::shared_ptr<MidiBindings> bindings;
};

TEST_P(MidiLearnEditor, ARightClickedKnobLearnsTheHostsControllerWhichThenMovesIt)
{
    // The flagship's knobs open no context menu (its panel reads values, no learn menu).
    if (GetParam() == "Vandrel")
        GTEST_SKIP() << "its knobs offer no context menu";
    ASSERT_TRUE(pumpUntil([&] { return firstLearnable(*embedded.ui).component != nullptr; }));
    const Control control = firstLearnable(*embedded.ui);
    parameter = control.parameter;
    ASSERT_NE(parameter, nullptr);
    ASSERT_GE(parameter->hostIndex, 0);
    const auto owner = parameter->owner.lock();
    const auto model = owner ? owner->getEditorModel() : nullptr;
    ASSERT_NE(model, nullptr);
    bindings = model->midiBindings;
    ASSERT_NE(bindings, nullptr);
    bindings->setBinding(kController, -1);
    ASSERT_TRUE(pumpUntil([&] { return control.component->size().width > 0; }));

    clickOn(*embedded.ui, *control.component, Button3);
    ASSERT_TRUE(pumpUntil([&] { return openContextPopup(*embedded.ui, *control.component) != nullptr; }))
        << "no context popup";
    const auto popup = openContextPopup(*embedded.ui, *control.component);
    ASSERT_TRUE(pumpUntil([&] {
        const auto binder = firstBinder(popup);
        return binder && binder->size().height > 0;
    })) << "the popup offers no MIDI learn";
    const auto binder = firstBinder(popup);
    EXPECT_EQ(binder->parameter(), parameter);
    EXPECT_EQ(binder->label()->text(), L"Click to bind");

    clickOn(*embedded.ui, *binder, Button1);
    ASSERT_TRUE(pumpUntil([&] { return binder->learning; })) << "a click does not start learning";
    EXPECT_EQ(openContextPopup(*embedded.ui, *control.component), popup);
    EXPECT_EQ(binder->label()->text(), L"Move MIDI controller");

    // The controller the host's MIDI input brings next is bound.
    moveController(0.5);
    ASSERT_TRUE(pumpUntil([&] { return binder->bound; })) << "the controller was not learned";
    EXPECT_FALSE(binder->learning);
    EXPECT_EQ(bindings->getBinding(kController), parameter->index);
    EXPECT_EQ(binder->label()->text(), L"CC #74");

    // Now the controller moves the parameter: the host hears it among the block's
    // parameter changes...
    const auto id = static_cast<Vst::ParamID>(parameter->index);
    test::ParamChanges hostSees;
    moveController(0.2, &hostSees);
    Vst::IParamValueQueue* queue = nullptr;
    for (int32 i = 0; i < hostSees.getParameterCount(); ++i)
        if (hostSees.getParameterData(i)->getParameterId() == id)
            queue = hostSees.getParameterData(i);
    ASSERT_NE(queue, nullptr) << "the host does not hear the controller's change";
    int32 offset = 0;
    Vst::ParamValue value = 0;
    ASSERT_EQ(queue->getPoint(queue->getPointCount() - 1, offset, value), kResultOk);
    EXPECT_NEAR(value, 0.2, 1e-6);
    // ...and, where the host takes no changes back, the instance's parameter takes it.
    const float expected = settledValue(*parameter, 0.8f);
    moveController(0.8);
    EXPECT_TRUE(pumpUntil([&] { return std::abs(embedded.controller->getParamNormalized(id) - expected) < 1e-4; }))
        << embedded.controller->getParamNormalized(id) << " for " << expected;
    EXPECT_NEAR(parameter->getNormalised(), expected, 1e-4);

    // The binding is the product's: a VST2 instance of it follows the same controller.
    vst2::AEffect* effect = vst2PluginMain(product, &plainVst2Host);
    ASSERT_NE(effect, nullptr);
    auto dispatch = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    };
    dispatch(vst2::effOpen);
    dispatch(vst2::effSetSampleRate, 0, nullptr, 48000.0f);
    dispatch(vst2::effSetBlockSize, kFrames);
    dispatch(vst2::effMainsChanged, 1);
    const float before = effect->getParameter(effect, parameter->hostIndex);
    vst2::VstMidiEvent cc{};
    cc.type = vst2::kVstMidiType;
    cc.byteSize = sizeof cc;
    cc.midiData[0] = char(0xB0);
    cc.midiData[1] = char(kController);
    cc.midiData[2] = char(100);
    vst2::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst2::VstEvent*>(&cc);
    dispatch(vst2::effProcessEvents, 0, &events);
    std::vector<std::vector<float>> channels(size_t(effect->numInputs + effect->numOutputs),
                                             std::vector<float>(kFrames));
    std::vector<float*> in, out;
    for (int32_t c = 0; c < effect->numInputs; ++c)
        in.push_back(channels[size_t(c)].data());
    for (int32_t c = 0; c < effect->numOutputs; ++c)
        out.push_back(channels[size_t(effect->numInputs + c)].data());
    effect->processReplacing(effect, in.data(), out.data(), kFrames);
    const float vst2Expected = settledValue(*parameter, 100.0f / 127.0f);
    EXPECT_TRUE(pumpUntil([&] {
        dispatch(vst2::effEditIdle);
        return std::abs(effect->getParameter(effect, parameter->hostIndex) - vst2Expected) < 1e-4;
    })) << effect->getParameter(effect, parameter->hostIndex) << " for " << vst2Expected << ", before " << before;
    dispatch(vst2::effMainsChanged, 0);
    dispatch(vst2::effClose);
}

INSTANTIATE_TEST_SUITE_P(Installed, MidiLearnEditor, ::testing::ValuesIn(test::installedProducts()),
                         [](const auto& info) { return test::testName(info.param); });

} // namespace
} // namespace corvid
