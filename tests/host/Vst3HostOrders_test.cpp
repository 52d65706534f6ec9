// Every installed product, loaded through its VST3 loader, driven through the call orders
// Linux hosts use, read from open-source hosts' VST3 code: a host that initialises the
// controller side of a single component too and hands the component's state to it, one
// that sets state before or while processing, one that opens the editor and reads the
// controller before any state or set-up, set-up changes while active, terminate without
// deactivating, a scan that terminates both sides of the one object, and the state
// transitions of the SDK's own validator. After each order the
// instance still lists its parameters, processes, and saves and restores its state.
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"
#include "support/LeakCheck.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace corvid::test::vst3hostorders {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

enum class Call
{
    create,                 // the factory's first class, as IComponent
    initialize,             // component side; must succeed
    initializeController,   // the same object again through IEditController; hosts ignore the answer
    initializeRepeated,     // once more: refused as the SDK's base refuses it, nothing changes
    setHandler,
    clearHandler,
    setKnobMode,
    scanBuses,              // bus counts and infos; sizes the host's buffers
    scanParameters,         // count, infos; the same count every time
    readValuesAndTexts,     // every automatable parameter's value and text
    syncControllerState,    // getState, then the same bytes to setComponentState
    activateEventBuses,
    deactivateEventBuses,
    arrangeAudioBuses,      // activateBus and setBusArrangements for the declared buses
    setup,                  // 48 kHz, 512
    setupOtherRate,         // 44.1 kHz, 256 (also while active)
    activate,               // setActive(true), then setProcessing(true)
    activateOnly,           // setActive(true) without setProcessing
    deactivate,             // setProcessing(false), then setActive(false)
    edit,                   // setParamNormalized plus the same change queued for the next block
    process,
    saveState,
    restoreState,           // the saved state back
    restoreStateBothSides,  // setState, then the same bytes to setComponentState
    stateUnchanged,         // getState right after a restore gives the restored bytes
    openView,
    releaseView,
    terminateController,
    terminate,
};

using Order = CallOrder<Call>;
using C = Call;

// The orders, each ending with the instance in use, then terminated.
const std::vector<Order>& orders()
{
    static const std::vector<Order> table = {
        // Both sides initialised and handed the component's state, buses and set-up before
        // activation, a saved session restored into both sides while running, a latency
        // report answered by deactivating and activating, both sides terminated.
        {"BothSidesInitialisedAndSynced",
         {C::create, C::initialize, C::initializeController, C::setHandler, C::setKnobMode, C::scanBuses,
          C::scanParameters, C::syncControllerState, C::activateEventBuses, C::setup, C::arrangeAudioBuses,
          C::scanParameters, C::edit, C::activate, C::process, C::saveState, C::edit, C::process,
          C::restoreStateBothSides, C::stateUnchanged, C::process, C::deactivate, C::activate, C::process,
          C::deactivate, C::deactivateEventBuses, C::clearHandler, C::terminateController, C::terminate}},
        // A saved session restored before set-up and activation, parameters read back from
        // the controller before the first block.
        {"StateRestoredBeforeSetUp",
         {C::create, C::initialize, C::initializeController, C::setHandler, C::scanBuses, C::scanParameters,
          C::saveState, C::edit, C::restoreStateBothSides, C::stateUnchanged, C::readValuesAndTexts, C::setup,
          C::arrangeAudioBuses, C::activate, C::process, C::edit, C::process, C::deactivate, C::clearHandler,
          C::terminateController, C::terminate}},
        // The editor created and the controller read and edited before any state or set-up;
        // only the component is initialised and terminated.
        {"ControllerUsedBeforeStateAndSetUp",
         {C::create, C::initialize, C::setHandler, C::openView, C::scanParameters, C::readValuesAndTexts, C::edit,
          C::scanBuses, C::setup, C::activate, C::process, C::process, C::saveState, C::edit, C::process,
          C::restoreState, C::stateUnchanged, C::process, C::releaseView, C::deactivate, C::terminate}},
        // Set-up changed while active, as hosts do for a new rate or block size, and a preset
        // loaded while processing.
        {"SetUpChangedWhileActive",
         {C::create, C::initialize, C::setHandler, C::scanBuses, C::scanParameters, C::setup, C::activate,
          C::process, C::setupOtherRate, C::process, C::saveState, C::edit, C::process, C::restoreState,
          C::stateUnchanged, C::setup, C::process, C::deactivate, C::terminate}},
        // Activated without setProcessing, terminated without deactivating, initialised again.
        {"TerminatedWhileActiveAndInitialisedAgain",
         {C::create, C::initialize, C::setHandler, C::scanBuses, C::scanParameters, C::setup, C::activateOnly,
          C::edit, C::process, C::terminate, C::initialize, C::setHandler, C::scanBuses, C::scanParameters,
          C::setup, C::activate, C::process, C::saveState, C::edit, C::restoreState, C::process, C::deactivate,
          C::terminate}},
        // A scan: buses, whether an editor comes, the parameter list; then terminate through
        // the controller and the component, though they are one object.
        {"ScannedThenTerminatedOnBothSides",
         {C::create, C::initialize, C::scanBuses, C::openView, C::releaseView, C::scanParameters,
          C::readValuesAndTexts, C::terminateController, C::terminate}},
        // The SDK validator's transitions: set-up, activate, deactivate, terminate and
        // initialise again three times; repeated calls answered as the SDK's base answers.
        {"ValidatorStateTransitions",
         {C::create,     C::initialize, C::initializeRepeated, C::scanBuses, C::scanParameters, C::setup,
          C::activate,   C::deactivate, C::terminate,          C::initialize, C::setup,          C::activate,
          C::deactivate, C::terminate,  C::terminate,          C::initialize, C::initializeRepeated,
          C::setHandler, C::scanBuses,  C::scanParameters,     C::setup,      C::activate,       C::activate,
          C::process,    C::saveState,  C::edit,               C::restoreState, C::process,      C::deactivate,
          C::deactivate, C::terminate}},
    };
    return table;
}

// One product's factory from its loader, opened once for all orders (hosts keep plug-in
// libraries and factories for the whole session).
IPluginFactory* factoryOf(const std::string& product)
{
    hostSupportFolder();
    static std::map<std::string, IPluginFactory*> factories;
    if (auto found = factories.find(product); found != factories.end())
        return found->second;
    IPluginFactory* factory = nullptr;
    if (void* library = ::dlopen(vst3Loader(product).c_str(), RTLD_NOW | RTLD_LOCAL))
        if (auto entry = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(library, "GetPluginFactory")))
            factory = entry();
    keptUntilExit(factory);
    factories[product] = factory;
    return factory;
}

// The host's side of one instance, and what it remembers between calls.
class Session
{
public:
    explicit Session(IPluginFactory* factory) : factory(factory) {}
    ~Session() { releaseAll(); }

    void run(Call call)
    {
        switch (call) {
        case C::create: {
            PClassInfo info;
            ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
            ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)),
                      kResultOk);
            ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)),
                      kResultOk);
            ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)),
                      kResultOk);
            break;
        }
        case C::initialize:
            ASSERT_EQ(component->initialize(&application), kResultOk);
            break;
        case C::initializeController:
            controller->initialize(&application);
            break;
        case C::initializeRepeated:
            EXPECT_EQ(component->initialize(&application), kResultFalse);
            EXPECT_EQ(controller->initialize(&application), kResultFalse);
            break;
        case C::setHandler:
            EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
            break;
        case C::clearHandler:
            EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
            break;
        case C::setKnobMode:
            if (FUnknownPtr<IEditController2> controller2{controller}) {
                EXPECT_EQ(controller2->setKnobMode(kLinearMode), kResultOk);
            }
            break;
        case C::scanBuses:
            scanBuses();
            break;
        case C::scanParameters:
            scanParameters();
            break;
        case C::readValuesAndTexts:
            for (const ParameterInfo& p : automatable) {
                const ParamValue value = controller->getParamNormalized(p.id);
                EXPECT_GE(value, 0.0);
                EXPECT_LE(value, 1.0);
                String128 text{};
                EXPECT_EQ(controller->getParamStringByValue(p.id, value, text), kResultOk) << p.id;
                EXPECT_TRUE(std::isfinite(controller->normalizedParamToPlain(p.id, value))) << p.id;
            }
            break;
        case C::syncControllerState: {
            MemoryStream state;
            ASSERT_EQ(component->getState(&state), kResultOk);
            state.position = 0;
            // Hosts refresh their parameter values only on ok.
            EXPECT_EQ(controller->setComponentState(&state), kResultOk);
            break;
        }
        case C::activateEventBuses:
        case C::deactivateEventBuses:
            for (int32 i = 0; i < component->getBusCount(kEvent, kInput); ++i)
                EXPECT_EQ(component->activateBus(kEvent, kInput, i, call == C::activateEventBuses), kResultOk);
            break;
        case C::arrangeAudioBuses:
            arrangeAudioBuses();
            break;
        case C::setup:
        case C::setupOtherRate: {
            ProcessSetup setup{kRealtime, kSample32, call == C::setup ? 512 : 256, call == C::setup ? 48000.0 : 44100.0};
            blockFrames = setup.maxSamplesPerBlock;
            context.sampleRate = setup.sampleRate;
            EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
            break;
        }
        case C::activate:
        case C::activateOnly: {
            EXPECT_EQ(component->setActive(true), kResultOk);
            if (call == C::activate) {
                const tresult answer = processor->setProcessing(true);
                EXPECT_TRUE(answer == kResultOk || answer == kNotImplemented) << answer;
            }
            break;
        }
        case C::deactivate: {
            const tresult answer = processor->setProcessing(false);
            EXPECT_TRUE(answer == kResultOk || answer == kNotImplemented) << answer;
            EXPECT_EQ(component->setActive(false), kResultOk);
            break;
        }
        case C::edit:
            edit();
            break;
        case C::process:
            process();
            break;
        case C::saveState: {
            MemoryStream state;
            ASSERT_EQ(component->getState(&state), kResultOk);
            EXPECT_FALSE(state.data.empty());
            saved = state.data;
            savedValue = controller->getParamNormalized(probe);
            break;
        }
        case C::restoreState:
        case C::restoreStateBothSides: {
            ASSERT_FALSE(saved.empty()) << "nothing saved before";
            MemoryStream state(saved);
            EXPECT_EQ(component->setState(&state), kResultOk);
            if (call == C::restoreStateBothSides) {
                state.position = 0;
                EXPECT_EQ(controller->setComponentState(&state), kResultOk);
            }
            EXPECT_DOUBLE_EQ(controller->getParamNormalized(probe), savedValue);
            hostValue = savedValue;
            break;
        }
        case C::stateUnchanged: {
            MemoryStream state;
            ASSERT_EQ(component->getState(&state), kResultOk);
            EXPECT_EQ(state.data, saved);
            break;
        }
        case C::openView:
            view = controller->createView(ViewType::kEditor);
            EXPECT_NE(view, nullptr);
            break;
        case C::releaseView:
            if (view)
                view->release();
            view = nullptr;
            break;
        case C::terminateController:
            EXPECT_EQ(controller->terminate(), kResultOk);
            break;
        case C::terminate:
            EXPECT_EQ(component->terminate(), kResultOk);
            break;
        }
    }

private:
    void scanBuses()
    {
        inputChannels.clear();
        outputChannels.clear();
        for (const BusDirection direction : {kInput, kOutput}) {
            auto& channels = direction == kInput ? inputChannels : outputChannels;
            for (int32 i = 0; i < component->getBusCount(kAudio, direction); ++i) {
                BusInfo info{};
                ASSERT_EQ(component->getBusInfo(kAudio, direction, i, info), kResultOk);
                EXPECT_GT(info.channelCount, 0);
                channels.push_back(info.channelCount);
            }
        }
        ASSERT_FALSE(outputChannels.empty()) << "a product without audio output";
    }

    void arrangeAudioBuses()
    {
        std::vector<SpeakerArrangement> ins, outs;
        for (int32 i = 0; i < static_cast<int32>(inputChannels.size()); ++i) {
            EXPECT_EQ(component->activateBus(kAudio, kInput, i, true), kResultOk);
            ins.push_back(inputChannels[static_cast<size_t>(i)] == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        }
        for (int32 i = 0; i < static_cast<int32>(outputChannels.size()); ++i) {
            EXPECT_EQ(component->activateBus(kAudio, kOutput, i, true), kResultOk);
            outs.push_back(outputChannels[static_cast<size_t>(i)] == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);
        }
        EXPECT_EQ(processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                static_cast<int32>(outs.size())),
                  kResultOk);
    }

    void scanParameters()
    {
        const int32 count = controller->getParameterCount();
        ASSERT_GT(count, 0);
        if (parameterCount != 0) {
            EXPECT_EQ(count, parameterCount) << "the parameter list changed";
        }
        parameterCount = count;
        automatable.clear();
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk) << i;
            if (info.flags & ParameterInfo::kCanAutomate)
                automatable.push_back(info);
        }
        ASSERT_FALSE(automatable.empty());
        probe = automatable.front().id;
        for (const ParameterInfo& p : automatable)
            if (!(p.flags & ParameterInfo::kIsBypass)) {
                probe = p.id;
                break;
            }
        hostValue = controller->getParamNormalized(probe);
    }

    // The host moves one parameter: on the controller at once, on the processor with the
    // next block (also before the first one).
    void edit()
    {
        ParamValue value = controller->getParamNormalized(probe) < 0.5 ? 0.8 : 0.2;
        EXPECT_EQ(controller->setParamNormalized(probe, value), kResultOk);
        // A parameter its product keeps within its neighbours (the multiband host's splits)
        // may land where it was saved: then the edit goes the other way.
        if (controller->getParamNormalized(probe) == savedValue) {
            value = value < 0.5 ? 0.8 : 0.2;
            EXPECT_EQ(controller->setParamNormalized(probe, value), kResultOk);
        }
        hostValue = controller->getParamNormalized(probe);
        EXPECT_NE(hostValue, savedValue);
        changes.add(probe, 0, value);
    }

    void process()
    {
        std::vector<std::vector<float>> in, out;
        std::vector<std::vector<float*>> inPointers, outPointers;
        std::vector<AudioBusBuffers> inBuses, outBuses;
        auto make = [&](const std::vector<int32>& channels, std::vector<std::vector<float>>& store,
                        std::vector<std::vector<float*>>& pointers, std::vector<AudioBusBuffers>& buses, float start) {
            for (const int32 n : channels) {
                pointers.emplace_back();
                for (int32 c = 0; c < n; ++c) {
                    store.emplace_back(static_cast<size_t>(blockFrames), start);
                    start *= -0.5f; // every channel its own signal
                }
            }
            size_t next = 0;
            for (size_t b = 0; b < channels.size(); ++b) {
                for (int32 c = 0; c < channels[b]; ++c)
                    pointers[b].push_back(store[next++].data());
                AudioBusBuffers bus{};
                bus.numChannels = channels[b];
                bus.channelBuffers32 = pointers[b].data();
                buses.push_back(bus);
            }
        };
        constexpr float unwritten = 1234.5f;
        make(inputChannels, in, inPointers, inBuses, 0.25f);
        make(outputChannels, out, outPointers, outBuses, unwritten);
        for (auto& channel : out)
            std::fill(channel.begin(), channel.end(), unwritten);

        context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
        context.tempo = 120.0;
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = blockFrames;
        data.numInputs = static_cast<int32>(inBuses.size());
        data.numOutputs = static_cast<int32>(outBuses.size());
        data.inputs = inBuses.empty() ? nullptr : inBuses.data();
        data.outputs = outBuses.data();
        data.inputParameterChanges = &changes;
        data.outputParameterChanges = &outChanges;
        data.inputEvents = &events;
        data.processContext = &context;
        ASSERT_EQ(processor->process(data), kResultOk);
        changes.clear();
        outChanges.clear();
        context.projectTimeSamples += blockFrames;

        for (const auto& channel : out)
            for (const float sample : channel) {
                ASSERT_TRUE(std::isfinite(sample));
                ASSERT_NE(sample, unwritten) << "an output sample was left unwritten";
            }
        // The processor takes the host's value; the controller keeps what the host set.
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(probe), hostValue);
    }

    void releaseAll()
    {
        if (view)
            view->release();
        if (processor)
            processor->release();
        if (controller)
            controller->release();
        if (component)
            component->release();
    }

    IPluginFactory* factory;
    HostApplication application;
    RecordingHandler handler;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IPlugView* view = nullptr;
    std::vector<int32> inputChannels;
    std::vector<int32> outputChannels;
    int32 parameterCount = 0;
    std::vector<ParameterInfo> automatable;
    ParamID probe = 0;
    double hostValue = -1.0;
    std::string saved;
    double savedValue = -1.0;
    int32 blockFrames = 512;
    ProcessContext context{};
    ParamChanges changes;
    ParamChanges outChanges;
    EventList events;
};

TEST(Vst3HostOrders, EveryInstalledProductHasItsLoader)
{
    expectEveryInstalledProductOpens(factoryOf);
}

class Vst3HostOrder : public ::testing::TestWithParam<ProductAndOrder<Order>>
{
};

TEST_P(Vst3HostOrder, LeavesAWorkingInstance)
{
    const auto& [product, order] = GetParam();
    IPluginFactory* factory = factoryOf(product);
    ASSERT_NE(factory, nullptr) << product;
    Session session(factory);
    runOrder(session, *order);
}

INSTANTIATE_TEST_SUITE_P(Installed, Vst3HostOrder, ::testing::ValuesIn(everyProductWithEveryOrder(orders())),
                         productAndOrderName<Order>);

} // namespace
} // namespace corvid::test::vst3hostorders
