// The VST3 adapter driven in-process through its factory, with the gain product.
#include "formats/GestureCases.h"
#include "formats/Vst3TestHost.h"
#include "support/AllocationCounter.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/platform/TextConversions.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace corvid;
using namespace corvid::test;

namespace {

constexpr int32_t gainId = productId("wtgn");

// Turns zero-terminated text from the interface into UTF-8 for comparing. The input must have its
// closing zero, as the loop has no other bound.
std::string utf8(const char16* text)
{
    std::u16string units;
    for (size_t i = 0; text[i]; ++i)
        units.push_back(static_cast<char16_t>(text[i]));
    return toUtf8(fromUtf16(units));
}

// Widens plain ASCII text one byte at a time, so it does not suit text with multi-byte characters.
// It stops after 127 units, which leaves room for the closing zero in the 128 of a String128.
void setText(String128 out, const char* text)
{
    size_t i = 0;
    for (; text[i] && i < 127; ++i)
        out[i] = static_cast<char16>(text[i]);
    out[i] = 0;
}

TEST(Vst3Factory, AnnouncesOneGainClass)
{
    IPluginFactory* factory = createVst3Factory(gainId);
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Corvid Digital");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 1);

    // The smart pointer queries the interface and holds a reference until the test ends. The
    // release further down gives back just the reference that came with the creation.
    FUnknownPtr<IPluginFactory2> factory2(factory);
    ASSERT_TRUE(factory2);
    PClassInfo2 ci;
    ASSERT_EQ(factory2->getClassInfo2(0, &ci), kResultOk);
    EXPECT_STREQ(ci.name, "wUj Gain");
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.subCategories, "Fx");
    EXPECT_STREQ(ci.version, "1.0.9");
    EXPECT_STREQ(ci.sdkVersion, "VST 3.6.0");
    EXPECT_STREQ(ci.vendor, "");
    EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(ci.classFlags, 0u);
    const PluginDescriptor d = ModuleRegistry::describe(gainId, HostContext{1, 0, 0});
    // The class identifier is four 32-bit words laid out with the highest byte first: a word
    // 0x11223344 gives the bytes 11 22 33 44, by shifts of 24, 16, 8 and 0. The cast is needed
    // because the bytes of `cid` are plain chars, which may be negative.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(static_cast<uint8_t>(ci.cid[4 * w + b]), (d.classId[static_cast<size_t>(w)] >> (24 - 8 * b)) & 0xFF);

    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW wide;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(utf8(wide.name), "wUj Gain");
    PClassInfo plain;
    // With one class, index 1 is the first one past the end.
    EXPECT_EQ(factory->getClassInfo(1, &plain), kInvalidArgument);
    factory->release();
}

TEST(Vst3Factory, EachCallGivesItsOwnFactory)
{
    IPluginFactory* a = createVst3Factory(gainId);
    IPluginFactory* b = createVst3Factory(gainId);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    PClassInfo ca, cb;
    ASSERT_EQ(a->getClassInfo(0, &ca), kResultOk);
    // Released before the second factory is used, to show that `b` works without `a`. Both must
    // still announce the same class identifier, since hosts find a saved plug-in again by it.
    a->release();
    ASSERT_EQ(b->getClassInfo(0, &cb), kResultOk);
    EXPECT_EQ(std::memcmp(ca.cid, cb.cid, sizeof(TUID)), 0);
    IComponent* component = nullptr;
    ASSERT_EQ(b->createInstance(cb.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    component->release();
    TUID unknown = {};
    // Starts as a non-null value, so the null check below proves that the factory cleared the
    // output when refusing.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(b->createInstance(unknown, IComponent::iid, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    b->release();
}

// One initialised gain instance as a host holds it.
class Vst3Gain : public ::testing::Test
{
protected:
    // A failed ASSERT ends this method early and GoogleTest then skips the test body but still
    // runs TearDown. The pointers therefore start as null and TearDown checks each one.
    void SetUp() override
    {
        factory = createVst3Factory(gainId);
        ASSERT_NE(factory, nullptr);
        PClassInfo ci;
        ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
        ASSERT_EQ(factory->createInstance(ci.cid, IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
        // The instance with its parameters is built here, so the parameter count, the bypass
        // identifier and the titles can be read just after this call.
        ASSERT_EQ(component->initialize(&host), kResultOk);
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
        ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        vst3 = dynamic_cast<Vst3*>(controller);
        ASSERT_NE(vst3, nullptr);
        hostCount = vst3->getInstance().editorModel->getHostParameterCount();
        bypassId = static_cast<ParamID>(vst3->getOnOffParameterId());
        // Finds the gain by its title instead of a fixed number. If no title contains "Gain",
        // `gainParam` keeps 0xFFFFFFFF, which the test of the parameter list checks for.
        for (int32 i = 0; i < hostCount; ++i) {
            ParameterInfo info;
            ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
            if (utf8(info.title).find("Gain") != std::string::npos)
                gainParam = info.id;
        }
    }
    void TearDown() override
    {
        // The extra interfaces go first; the component is terminated while its own reference still
        // holds it, and the factory that made it goes last.
        if (processor)
            processor->release();
        if (controller)
            controller->release();
        if (component) {
            component->terminate();
            component->release();
        }
        if (factory)
            factory->release();
    }

    // The host's identifier is also the number the model looks parameters up by. The result is
    // dereferenced unchecked, so pass identifiers of existing product parameters, not of MIDI
    // proxies.
    ParameterBase& parameter(ParamID id) { return *vst3->getInstance().editorModel->getAnyParameter(static_cast<int>(id)); }

    // Makes the instance ready to process. The setup has to come before activation, as VST3
    // expects it while the component is inactive.
    void prepare(double rate = 44100.0, int maxBlock = 4096)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    std::string saveState()
    {
        MemoryStream s;
        EXPECT_EQ(component->getState(&s), kResultOk);
        return s.data;
    }

    HostApplication host;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    Vst3* vst3 = nullptr;
    int32 hostCount = 0;
    ParamID bypassId = 0;
    ParamID gainParam = 0xFFFFFFFF;
};

// Many hosts initialise the controller side of a single component too, and terminate both.
TEST_F(Vst3Gain, ASecondInitializeKeepsTheWorkingInstance)
{
    // A value other than the default, so that an instance silently built anew would show.
    ASSERT_EQ(controller->setParamNormalized(gainParam, 0.3), kResultOk);
    const int32 count = controller->getParameterCount();
    const std::string saved = saveState();
    // Both sides are tried with a host context and with none; the answer must not depend on it.
    for (FUnknown* context : {static_cast<FUnknown*>(&host), static_cast<FUnknown*>(nullptr)}) {
        EXPECT_EQ(controller->initialize(context), kResultFalse);
        EXPECT_EQ(component->initialize(context), kResultFalse);
    }
    EXPECT_EQ(controller->getParameterCount(), count);
    EXPECT_NEAR(controller->getParamNormalized(gainParam), 0.3, 1e-6);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(saveState(), saved);

    // Both sides terminate; the second call finds nothing left to do and says so as the
    // SDK's base does. Initialising again builds a fresh instance.
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    // After terminate the objects still answer, but with nothing behind them: no parameters and no
    // buses.
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(component->initialize(&host), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), count);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    // The 0.3 belonged to the instance that was terminated, so finding it again would mean the old
    // one had survived.
    EXPECT_NE(controller->getParamNormalized(gainParam), 0.3);
}

TEST_F(Vst3Gain, AnswersItsInterfacesAndRefusesConnections)
{
    void* obj = nullptr;
    EXPECT_EQ(component->queryInterface(IMidiMapping::iid, &obj), kResultOk);
    // A successful query hands over a reference, which is given back at once so that the instance
    // can still end in TearDown.
    static_cast<FUnknown*>(obj)->release();
    EXPECT_EQ(component->queryInterface(IEditController2::iid, &obj), kResultOk);
    static_cast<FUnknown*>(obj)->release();
    EXPECT_EQ(component->queryInterface(IConnectionPoint::iid, &obj), kNoInterface);
    // `obj` still held the pointer of the query before, so null shows that a refused query clears
    // its output.
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Gain, DeclaresStereoBusesAndAcceptsOnlyMonoOrStereo)
{
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    BusInfo bus;
    ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, bus), kResultTrue);
    EXPECT_EQ(utf8(bus.name), "In");
    EXPECT_EQ(bus.channelCount, 2);
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kResultTrue);
    EXPECT_EQ(utf8(bus.name), "Event In");
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 5, bus), kInvalidArgument);

    struct Case
    {
        SpeakerArrangement in[2];
        int32 numIns;
        SpeakerArrangement out;
        tresult expected;
    };
    // The inputs have two slots so that one case can offer two buses; where `numIns` is 1 the
    // second slot is not used. The refusals cover a wrong layout on either side and one bus too
    // many.
    const Case cases[] = {
        {{SpeakerArr::kStereo}, 1, SpeakerArr::kStereo, kResultTrue},
        {{SpeakerArr::kMono}, 1, SpeakerArr::kMono, kResultTrue},
        {{SpeakerArr::k51}, 1, SpeakerArr::kStereo, kResultFalse},
        {{SpeakerArr::kStereo}, 1, SpeakerArr::k51, kResultFalse},
        {{SpeakerArr::kStereo, SpeakerArr::kStereo}, 2, SpeakerArr::kStereo, kResultFalse},
    };
    for (const Case& c : cases) {
        // Copied out of the const table because setBusArrangements takes pointers it could write
        // through.
        SpeakerArrangement in[2] = {c.in[0], c.in[1]};
        SpeakerArrangement out = c.out;
        EXPECT_EQ(processor->setBusArrangements(in, c.numIns, &out, 1), c.expected) << c.numIns;
    }
    EXPECT_EQ(processor->getTailSamples(), kInfiniteTail);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
}

TEST_F(Vst3Gain, ListsHostParametersThenMidiProxies)
{
    ASSERT_GT(hostCount, 0);
    // The 2080 proxies are 16 channels times 130 controllers. They follow the host parameters in
    // the list, so the last one has index hostCount + 2079.
    EXPECT_EQ(controller->getParameterCount(), hostCount + 2080);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(hostCount, info), kResultOk);
    EXPECT_EQ(info.id, 0x40000000u);
    EXPECT_EQ(utf8(info.title), "MIDI");
    EXPECT_EQ(info.flags, 0);
    ASSERT_EQ(controller->getParameterInfo(hostCount + 2079, info), kResultOk);
    EXPECT_EQ(info.id, 0x4000081Fu);
    // The first index past the proxies and a negative one must both be refused.
    EXPECT_EQ(controller->getParameterInfo(hostCount + 2080, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);

    bool sawBypass = false;
    for (int32 i = 0; i < hostCount; ++i) {
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        if (info.id == bypassId) {
            sawBypass = true;
            EXPECT_EQ(utf8(info.title), "Bypass");
            // The sum of the VST3 flags kIsBypass (0x10000) and kCanAutomate (0x1).
            EXPECT_EQ(info.flags, 0x10001);
            EXPECT_EQ(info.defaultNormalizedValue, 0.0);
        }
    }
    EXPECT_TRUE(sawBypass);
    EXPECT_NE(gainParam, 0xFFFFFFFFu);
}

TEST_F(Vst3Gain, MapsMidiControllersOntoProxies)
{
    FUnknownPtr<IMidiMapping> mapping(component);
    ASSERT_TRUE(mapping);
    struct Case
    {
        int16 channel;
        CtrlNumber controller;
        tresult result;
        ParamID id;
    };
    // The identifier is 0x40000000 + channel * 130 + controller. Channel 1 with controller 7 gives
    // 137, or 0x89; channel 15 with controller 129 gives 2079, or 0x81F, the last proxy.
    // Controllers run from 0 to 129, so 130 and -1 are refused; without that, 130 on channel 0
    // would fall on controller 0 of channel 1.
    const Case cases[] = {
        {0, 0, kResultOk, 0x40000000}, {1, 7, kResultOk, 0x40000089}, {15, 129, kResultOk, 0x4000081F},
        {0, kAfterTouch, kResultOk, 0x40000080}, {0, 130, kResultFalse, 0}, {0, -1, kResultFalse, 0},
    };
    for (const Case& c : cases) {
        ParamID id = 0;
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, c.channel, c.controller, id), c.result) << c.controller;
        // The identifier is compared for accepted cases alone, as a refusal promises nothing about
        // it.
        if (c.result == kResultOk) {
            EXPECT_EQ(id, c.id);
        }
    }
    // A proxy is a known parameter: it reads as 0 and accepts a value, where an identifier that
    // names nothing would be refused.
    EXPECT_EQ(controller->getParamNormalized(0x40000005), 0.0);
    EXPECT_EQ(controller->setParamNormalized(0x40000005, 0.7), kResultOk);
}

TEST_F(Vst3Gain, BypassIsTheInvertedOnSwitch)
{
    String128 text;
    EXPECT_EQ(controller->getParamNormalized(bypassId), 0.0);
    // The text describes the product's switch, not the bypass: the host value 1.0 means the
    // product is switched off, hence "Off".
    ASSERT_EQ(controller->getParamStringByValue(bypassId, 1.0, text), kResultOk);
    EXPECT_EQ(utf8(text), "Off");
    ASSERT_EQ(controller->setParamNormalized(bypassId, 1.0), kResultOk);
    EXPECT_EQ(parameter(bypassId).getRaw(), 0u);
    // The inversion has to apply both ways. The host's 1.0 became a raw 0 in the product, and
    // reading it back must give 1.0 again, not 0.
    EXPECT_EQ(controller->getParamNormalized(bypassId), 1.0);
    ASSERT_EQ(controller->getParamStringByValue(bypassId, 0.0, text), kResultOk);
    EXPECT_EQ(utf8(text), "On");

    // "On" is what the bypass shows while engaged: it reads as the host value 1.0.
    ParamValue value = -1.0;
    setText(text, "ON");
    EXPECT_EQ(controller->getParamValueByString(bypassId, text, value), kResultOk);
    EXPECT_EQ(value, 1.0);
    // Reset to a value outside 0 to 1, so the check below shows that a refused text leaves the
    // output alone.
    value = -1.0;
    setText(text, "off");
    EXPECT_EQ(controller->getParamValueByString(bypassId, text, value), kResultFalse);
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(controller->normalizedParamToPlain(bypassId, 0.25), 0.25);
}

TEST_F(Vst3Gain, ConvertsValuesAndTextsOfProductParameters)
{
    // Texts are told apart by their sign, and each reads back to its own value.
    struct Case
    {
        // A linear factor, shown as decibels by 20 * log10: 0.5 gives -6.02, 2.0 gives +6.02 and
        // 1.0 gives 0.
        double plain;
        const char* text;
    };
    // The minus sign is U+2212, the unit stands behind a narrow no-break space.
    const Case cases[] = {{0.5, "\u22126.02\u202FdB"}, {2.0, "+6.02\u202FdB"}, {1.0, "+0.00\u202FdB"}};
    String128 text;
    for (const Case& c : cases) {
        const ParamValue normalised = controller->plainParamToNormalized(gainParam, c.plain);
        EXPECT_NEAR(controller->normalizedParamToPlain(gainParam, normalised), c.plain, 1e-5);
        ASSERT_EQ(controller->getParamStringByValue(gainParam, normalised, text), kResultOk);
        EXPECT_EQ(utf8(text), c.text);
        ParamValue back = -1.0;
        ASSERT_EQ(controller->getParamValueByString(gainParam, text, back), kResultOk);
        // The tolerance is wider than for the plain value because the text is rounded to two
        // decimals, so the exact value cannot come back from it.
        EXPECT_NEAR(back, normalised, 1e-3) << c.text;
    }

    // Identifiers that name nothing.
    const ParamID nothing = 0x3FFFFFFF;
    // For an unknown identifier, reading gives 0 and the plain conversion returns its input, as
    // neither call can report an error. Calls that return a result code say kInvalidArgument.
    EXPECT_EQ(controller->getParamNormalized(nothing), 0.0);
    EXPECT_EQ(controller->setParamNormalized(nothing, 0.5), kInvalidArgument);
    EXPECT_EQ(controller->getParamStringByValue(nothing, 0.5, text), kInvalidArgument);
    EXPECT_EQ(controller->normalizedParamToPlain(nothing, 0.3), 0.3);
}

TEST_F(Vst3Gain, ReportsEditorEditsToTheHost)
{
    RecordingHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    ParameterBase& gain = parameter(gainParam);

    gain.setNormalised(0.3f, ParameterSource::user); // a click: one bracket
    EXPECT_EQ(handler.kinds(), "bpe");
    // Call 0 is the begin and call 2 the end, so call 1 holds the value and the identifier.
    EXPECT_NEAR(handler.calls[1].value, 0.3, 1e-6);
    EXPECT_EQ(handler.calls[1].id, gainParam);

    handler.calls.clear();
    gain.beginGesture(); // a drag: one bracket around many edits
    gain.setNormalised(0.4f, ParameterSource::user);
    gain.setNormalised(0.5f, ParameterSource::user);
    gain.endGesture();
    EXPECT_EQ(handler.kinds(), "bppe");

    handler.calls.clear();
    gain.setNormalised(0.6f, ParameterSource::host); // the host's own change is not echoed
    EXPECT_EQ(handler.kinds(), "");

    handler.calls.clear();
    parameter(bypassId).setNormalised(0.0f, ParameterSource::user); // switched off: bypass on
    ASSERT_EQ(handler.kinds(), "bpe");
    EXPECT_EQ(handler.calls[1].value, 1.0);
    // The handler lives on this test's stack, while the instance lasts until TearDown. Taking it
    // away here keeps the controller from holding a pointer to a handler that is gone.
    controller->setComponentHandler(nullptr);
}

TEST_F(Vst3Gain, AnEditorGestureReachesTheHostWithItsFirstChange)
{
    RecordingHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    ParameterBase& gain = parameter(gainParam);
    for (const GestureCase& c : gestureCases()) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same value. It is set as a host change, which is not reported,
        // and the list is cleared afterwards so that nothing from the case before is counted.
        gain.setNormalised(0.2f, ParameterSource::host);
        handler.calls.clear();
        c.act(gain);
        EXPECT_EQ(handler.kinds(), c.heard);
    }
    controller->setComponentHandler(nullptr);
}

TEST_F(Vst3Gain, StateRoundTripsAndRefusesBadEnvelopes)
{
    controller->setParamNormalized(gainParam, 0.25);
    const std::string saved = saveState();
    ASSERT_GE(saved.size(), 8u);
    // A saved state starts with an 8-byte envelope: four marker bytes, then the length of what
    // follows. A state of 100 bytes in all would carry the length 92.
    EXPECT_EQ(saved.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
    uint32_t length = 0;
    std::memcpy(&length, saved.data() + 4, 4);
    EXPECT_EQ(length, saved.size() - 8);

    // Moves the value away from the saved one, so that the 0.25 found after loading must have come
    // from the state.
    controller->setParamNormalized(gainParam, 0.9);
    RecordingHandler handler;
    controller->setComponentHandler(&handler);
    MemoryStream in(saved);
    ASSERT_EQ(component->setState(&in), kResultOk);
    EXPECT_EQ(handler.kinds(), ""); // a load reports nothing to the host
    EXPECT_NEAR(controller->getParamNormalized(gainParam), 0.25, 1e-6);
    EXPECT_EQ(saveState(), saved);
    EXPECT_FALSE(vst3->isLoadingState());

    struct Case
    {
        const char* name;
        std::string bytes;
        tresult expected;
    };
    // The first five fail in the envelope: a wrong marker, no bytes at all, one of four length
    // bytes, and lengths of 100 and 0xFFFFFFFF that the data does not hold. The last has a correct
    // envelope around nothing, so the refusal comes later and has another code. Explicit sizes are
    // needed because the bytes contain zeros, at which a string literal would otherwise end.
    const Case cases[] = {
        {"other marker", std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8), kInternalError},
        {"empty", std::string(), kInternalError},
        {"short length", std::string("\x01\x00\x00\x00\x05", 5), kInternalError},
        {"short blob", std::string("\x01\x00\x00\x00\x64\x00\x00\x00", 8), kInternalError},
        {"huge claim", std::string("\x01\x00\x00\x00\xff\xff\xff\xff", 8) + "abc", kInternalError},
        {"empty blob", std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8), kResultFalse},
    };
    for (const Case& c : cases) {
        controller->setParamNormalized(gainParam, 0.25);
        MemoryStream s(c.bytes);
        EXPECT_EQ(component->setState(&s), c.expected) << c.name;
        // A refused state must leave the parameter where it was, not half restored.
        EXPECT_NEAR(controller->getParamNormalized(gainParam), 0.25, 1e-6) << c.name;
    }
    EXPECT_EQ(component->setState(nullptr), kResultFalse);
    EXPECT_EQ(component->getState(nullptr), kResultFalse);

    MemoryStream again(saved);
    // The controller accepts the component's state too, and refuses a null stream with the same
    // code as the component. It has no separate state of its own, so the next two calls are not
    // implemented.
    EXPECT_EQ(controller->setComponentState(&again), kResultOk);
    EXPECT_EQ(controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(controller->setState(&again), kNotImplemented);
    EXPECT_EQ(controller->getState(&again), kNotImplemented);
    controller->setComponentHandler(nullptr);
}

// Wraps a blob with a correct marker and length, the lowest byte first. A blob of 300 bytes,
// 0x12C, gets the length bytes 2C 01 00 00.
std::string envelope(const std::string& blob)
{
    const auto n = static_cast<uint32_t>(blob.size());
    const char length[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                            static_cast<char>(n >> 24)};
    return std::string("\x01\x00\x00\x00", 4) + std::string(length, 4) + blob;
}

// A blob the controller refuses or cannot read restores nothing, and the host hears so.
TEST_F(Vst3Gain, StatesTheControllerRefusesAreReportedAndChangeNothing)
{
    const PluginInstance& instance = vst3->getInstance();
    controller->setParamNormalized(gainParam, 0.25);
    std::ostringstream preset;
    instance.controller->savePreset(preset);
    // Drops the 8 bytes of the envelope and keeps the blob, which the cases below cut up and wrap
    // again with a matching length. The envelope is then correct, and a refusal has to come from
    // the controller.
    const std::string state = saveState().substr(8);

    // Gives the saved state one more thing that a failed load could disturb. `before` is taken
    // after this, while `state` was taken before it and holds no such name.
    instance.controller->setCurrentPresetFile(PresetFile{{}, L"Edited"});
    const std::string before = saveState();
    struct Case
    {
        const char* name;
        std::string blob;
    };
    const Case cases[] = {
        {"a preset, not a state", preset.str()},
        {"cut short", state.substr(0, state.size() - 3)},
        {"header only", state.substr(0, 6)},
    };
    for (const Case& c : cases) {
        MemoryStream s(envelope(c.blob));
        EXPECT_EQ(component->setState(&s), kResultFalse) << c.name;
        EXPECT_NEAR(controller->getParamNormalized(gainParam), 0.25, 1e-6) << c.name;
        EXPECT_EQ(saveState(), before) << c.name;
    }

    MemoryStream accepted(envelope(state));
    EXPECT_EQ(component->setState(&accepted), kResultOk);
    // The intact blob dates from before the name was set, so accepting it must replace "Edited"
    // with the empty name. This shows that the refusals above were due to the blobs and not to the
    // way they were wrapped.
    EXPECT_EQ(instance.controller->getCurrentPresetFile().name, L"");
}

TEST_F(Vst3Gain, RefusesDoublePrecisionAndBadRates)
{
    // One field is put right at a time, so each refusal has a single cause: first the 64-bit
    // samples, then the rate of 0. The last call shows that earlier refusals do not block a good
    // setup.
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    setup.symbolicSampleSize = kSample32;
    setup.sampleRate = 0.0;
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    setup.sampleRate = 48000.0;
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
}

TEST_F(Vst3Gain, ProcessesAutomationWithoutAllocating)
{
    prepare();
    StereoBlock block(512);
    block.fillInput(1.0f, -0.5f);
    ParamChanges changes;
    ParamChanges outChanges;
    EventList events;

    // Unity passes the input through untouched.
    for (int i = 0; i < 4; ++i) {
        ProcessData d = block.data(512, &changes, &events, &outChanges);
        ASSERT_EQ(processor->process(d), kResultOk);
    }
    // An exact 0 is demanded, not a tolerance: at unity the samples must come out unchanged to the
    // last bit.
    EXPECT_EQ(block.gainError(512, 1.0f), 0.0f);

    // Three points: only the last one counts.
    changes.add(gainParam, 0, controller->plainParamToNormalized(gainParam, 2.0));
    changes.add(gainParam, 100, controller->plainParamToNormalized(gainParam, 0.25));
    // This is the value the output is measured against further down; if an earlier point won, the
    // gain would be 2 or 0.25.
    changes.add(gainParam, 300, controller->plainParamToNormalized(gainParam, 0.5));
    events.noteOn(3, 60, 0.0f);
    ProcessData d = block.data(512, &changes, &events, &outChanges);
    {
        // The counter is scoped so that it covers the automated block and the ones after it, and
        // none of the setup.
        AllocationCounter counter;
        ASSERT_EQ(processor->process(d), kResultOk);
        // The automation and the note are sent once. Eight more blocks, 4096 samples, follow
        // without any change before the output is measured, so the check sees the settled gain and
        // not the way there.
        changes.clear();
        events.clear();
        for (int i = 0; i < 8; ++i) {
            ProcessData next = block.data(512, &changes, &events, &outChanges);
            processor->process(next);
        }
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_LT(block.gainError(512, 0.5f), 1e-4f);

    // Bypass from the host: the product switches off and the dry signal returns.
    changes.add(bypassId, 0, 1.0);
    // 40 blocks of 512 are 20480 samples, just under half a second at 44100, before the last block
    // is compared with the input. The change is cleared inside the loop, so the host sends the
    // bypass with the first block alone.
    for (int i = 0; i < 40; ++i) {
        ProcessData next = block.data(512, &changes, nullptr, nullptr);
        processor->process(next);
        changes.clear();
    }
    EXPECT_LT(block.gainError(512, 1.0f), 1e-4f);
}

TEST_F(Vst3Gain, TakesOddBlocksAndMissingBuffers)
{
    prepare(96000.0);
    StereoBlock block(4096);
    block.fillInput(0.25f, -0.75f);
    EventList events;
    events.noteOn(0, 60, 1.0f);
    events.noteOn(0, 62, 0.0f);
    // The sizes go from nothing up to the maximum given to prepare, and back to odd ones, so no
    // block can rely on the size of the one before.
    for (int frames : {0, 1, 7, 64, 512, 4096, 33, 1000}) {
        ProcessData d = block.data(frames, nullptr, &events);
        EXPECT_EQ(processor->process(d), kResultOk) << frames;
        // The two notes go with the first block, the one of 0 frames, so events must be accepted
        // even where there is no audio to process.
        events.clear();
    }
    // The buffers are reused, so just the last block's 1000 samples are compared.
    EXPECT_EQ(block.gainError(1000, 1.0f), 0.0f);

    // A default ProcessData has no buses and no lists, so 64 samples are asked for with nowhere to
    // read or write them.
    ProcessData bare;
    bare.numSamples = 64;
    EXPECT_EQ(processor->process(bare), kResultOk);
    ProcessData negative = block.data(-5);
    EXPECT_EQ(processor->process(negative), kResultOk);
}

// A block that lacks a bus or channel the block before it had must never reach that
// earlier block's buffers: the host may have freed or reused them.
TEST_F(Vst3Gain, BlocksNeverWriteToChannelsOfEarlierBlocks)
{
    prepare();
    struct Case
    {
        const char* name;
        // Takes away one part of a block. Some cases edit the process data and others the bus it
        // points to, hence both parameters.
        void (*change)(ProcessData&, StereoBlock&);
    };
    const Case cases[] = {
        {"no output buses", [](ProcessData& d, StereoBlock&) { d.numOutputs = 0; }},
        {"no output list", [](ProcessData& d, StereoBlock&) { d.outputs = nullptr; }},
        {"no output channels", [](ProcessData&, StereoBlock& b) { b.outBus.channelBuffers32 = nullptr; }},
        {"no channel counted", [](ProcessData&, StereoBlock& b) { b.outBus.numChannels = 0; }},
        {"mono output", [](ProcessData&, StereoBlock& b) { b.outBus.numChannels = 1; }},
        {"no inputs", [](ProcessData& d, StereoBlock&) { d.numInputs = 0; }},
    };
    for (const Case& c : cases) {
        StereoBlock earlier(64);
        earlier.fillInput(0.25f, -0.5f);
        ProcessData first = earlier.data(64);
        // Processing this block first shows the adapter its channel pointers, which it must not
        // use again for the next block.
        ASSERT_EQ(processor->process(first), kResultOk) << c.name;
        // 7 is a mark that inputs of 0.25 and -0.5 do not give at unity gain. All 64 samples of
        // both channels must still hold it after the later block, so a single stray write is
        // noticed.
        for (std::vector<float>& channel : earlier.out)
            std::fill(channel.begin(), channel.end(), 7.0f);

        StereoBlock later(64);
        later.fillInput(0.25f, -0.5f);
        ProcessData d = later.data(64);
        // Applied after the block's data is made: the bus edits still take effect, because the
        // process data refers to the bus by pointer.
        c.change(d, later);
        ASSERT_EQ(processor->process(d), kResultOk) << c.name;
        for (const std::vector<float>& channel : earlier.out)
            EXPECT_EQ(std::count(channel.begin(), channel.end(), 7.0f), 64) << c.name;
    }
}

TEST_F(Vst3Gain, MidiHookDeclinesOutsideProcessing)
{
    // No process call is running here, so the hook must answer false and leave the change to its
    // caller.
    EXPECT_FALSE(vst3->onMidiParameterChange(static_cast<int>(gainParam), 0.5f));
}

TEST(Vst3Instance, UnknownProductFailsToInitialise)
{
    // Creating an instance does not check the product number, so an unknown product still gives an
    // object. The failure shows at initialize.
    FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(productId("zzzz"))));
    ASSERT_NE(unknown, nullptr);
    IComponent* component = nullptr;
    ASSERT_EQ(unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component)), kResultOk);
    unknown->release();
    EXPECT_EQ(component->initialize(nullptr), kResultFalse);
    IEditController* controller = nullptr;
    // The interfaces can be queried even though initialising failed; they then report an empty
    // instance instead of failing outright.
    ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
    EXPECT_EQ(controller->getParameterCount(), 0);
    ParameterInfo info;
    EXPECT_EQ(controller->getParameterInfo(0, info), kInvalidArgument);
    MemoryStream s;
    EXPECT_EQ(component->getState(&s), kResultFalse); // nothing to save, and nothing written
    EXPECT_TRUE(s.data.empty());
    controller->release();
    // Called although initialize failed, to show that an instance without a product can be taken
    // down in the usual order.
    component->terminate();
    component->release();
}

} // namespace
