// Registration of products with an AAX host and the component entry points, driven by the
// recording host: what every product describes, and how failures reach the host.

#include "formats/AaxTestProduct.h"

#include "engine/formats/aax/kit/AaxKit.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/EntryPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// Ties a product's id, kept as text, to its registration function. The text is used twice: packed
// into a four-character code to find the descriptor, and as the key into kCategories.
struct ProductEntry
{
    const char* id;
    ACFRegisterPluginFunction registerPlugin;
};

// For wtcp this expands to ProductEntry{"wtcp", &ACFRegisterPlugin_wtcp} and a comma. The id must
// be a bare token, because it is both turned into a string and pasted onto the function name.
#define CORVID_AAX_ENTRY(id) ProductEntry{#id, &ACFRegisterPlugin_##id},
const ProductEntry kEntries[] = {CORVID_ENTRY_POINT_PRODUCTS(CORVID_AAX_ENTRY)};
#undef CORVID_AAX_ENTRY

// The category each product is described with.
const std::map<std::string, uint32_t> kCategories = {
    {"wtfi", 0x1},   {"wtvf", 0x1},   {"wtla", 0x1},  {"wtcf", 0x1},  {"wtcp", 0x2},  {"wtlt", 0x2},
    {"wttr", 0x2},   {"wtps", 0x4},   {"wtfs", 0x4},  {"wtrv", 0x8},  {"wtdd", 0x10}, {"wtdl", 0x10},
    {"wtch", 0x20},  {"wtpd", 0x20},  {"wtfl", 0x20}, {"wtun", 0x20}, {"wtrm", 0x20}, {"wtph", 0x20},
    {"wtvx", 0x40},  {"VnDl", 0x40},  {"wtre", 0x40}, {"wtdt", 0x40}, {"wtgt", 0x80}, {"wtst", 0x200},
    {"wtha", 0x200}, {"wtrr", 0x2000}, {"wtts", 0x2000},
};

// An id without an entry yields 0, and that 0 is still compared: the expected log then holds
// "AddCategory 0". A product that gains a category therefore needs an entry in kCategories.
uint32_t categoryOf(const std::string& id)
{
    const auto found = kCategories.find(id);
    return found == kCategories.end() ? 0 : found->second;
}

std::string utf8(const wchar_t* text)
{
    return text ? toUtf8(text) : std::string();
}

// Every call a registration makes, in order, for a product with this description.
CallLog expectedDescription(const PluginDescriptor& d, uint32_t category)
{
    const std::string name = utf8(d.name);
    CallLog log{"NewDescriptor"};
    struct Layout
    {
        int32_t in, out, offset;
    };
    // The offset keeps the plug-in ids of the three components apart by raising the first
    // character of the product's code: 0x77746370 becomes 0x78746370, then 0x79746370. Logs are
    // compared by position, so the layouts must stay in this order.
    const Layout layouts[] = {{AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, 0},
                              {AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo, 0x01000000},
                              {AAX_eStemFormat_Mono, AAX_eStemFormat_Mono, 0x02000000}};
    // One field stands for two side-chain channels: 2 channels give one field, 4 give two, and 0
    // or 1 give none.
    const int sidechains = d.sidechainChannels >= 2 ? d.sidechainChannels / 2 : 0;
    for (const Layout& layout : layouts) {
        log.push_back("NewComponentDescriptor");
        for (const std::wstring& n : d.product.getNames())
            log.push_back("AddName " + toUtf8(n));
        log.push_back("AddCategory " + std::to_string(category));
        if (!d.isInstrument)
            log.push_back("AddAudioIn 0");
        for (int k = 0; k < sidechains; ++k)
            log.push_back("AddSideChainIn " + std::to_string(2 + k));
        // Fields up to 11 that no side-chain takes are filled with 4-byte private blocks. With one
        // side-chain at field 2 the blocks run from 3 to 11, with none from 2.
        for (int field = 2 + sidechains; field <= 11; ++field)
            log.push_back("AddPrivateData " + std::to_string(field) + " 4 0");
        log.insert(log.end(), {"AddAudioOut 1", "AddAudioBufferLength 12", "AddSampleRate 13"});
        // One stem per pair of auxiliary channels, in the component's output format: 10 channels
        // give "Aux 1" to "Aux 5", whether the stems are stereo or mono.
        for (int k = 1; k <= d.auxOutputChannels / 2; ++k)
            log.push_back("AddAuxOutputStem " + std::to_string(layout.out) + " Aux " + std::to_string(k));
        log.insert(log.end(), {"AddMIDINode 15 3 Transport 65535", "AddPrivateData 20 4 0", "AddPrivateData 21 4 0"});
        // Field 14 is declared in both cases, either as a MIDI node or as an 8-byte private block
        // in its place.
        log.push_back(d.hasMidiInput ? "AddMIDINode 14 0 " + name + " MIDI In 65535" : "AddPrivateData 14 8 0");
        for (int field = 16; field <= 19; ++field)
            log.push_back("AddPrivateData " + std::to_string(field) + " 8 2");
        log.push_back("NewPropertyMap");
        // The sum is made on unsigned values, where wrapping is defined, and is then turned into
        // the signed number that the log shows.
        const auto pluginId = static_cast<int32_t>(static_cast<uint32_t>(d.id) + static_cast<uint32_t>(layout.offset));
        // Property 12 carries the product's id unchanged and so is the same for the three
        // components, whereas 13 carries the id with the layout's offset.
        const std::vector<std::pair<int, int32_t>> properties = {
            {11, static_cast<int32_t>(fourCharCode("CrVd"))}, {12, d.id}, {60, 1}, {151, 0}, {51, layout.in},
            {52, layout.out}, {13, pluginId}};
        for (const auto& [p, v] : properties)
            log.push_back("AddProperty " + std::to_string(p) + " " + std::to_string(v));
        // Setting the top bit derives a further id from the component's own: 0x77746370 becomes
        // 0xF7746370, which the log shows as a negative decimal. An instrument is expected to add
        // no property 14.
        if (!d.isInstrument)
            log.push_back("AddProperty 14 "
                          + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(pluginId) | 0x80000000u)));
        for (const auto& [p, v] : std::vector<std::pair<int, int>>{{304, 0}, {302, 0}, {303, 1}, {300, 1}, {301, 1},
                                                                    {308, 1}})
            log.push_back("AddProperty " + std::to_string(p) + " " + std::to_string(v));
        log.insert(log.end(), {"AddProcessProc_Native", "AddComponent"});
    }
    log.insert(log.end(), {"AddProcPtr 0", "AddProcPtr 1", "AddEffect org.example.corvid." + name,
                           "SetManufacturerName Corvid Digital", "AddPackageName " + utf8(d.displayName),
                           "SetPackageVersion " + std::to_string(d.version)});
    return log;
}

// Frames a test with a balance check: no engine object may live before it, and afterwards neither
// a reference to the host's services nor an engine object may remain. Sessions declared in a test
// body are already closed when TearDown runs.
class AaxRegistration : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, since objects left by an earlier test
    // would falsify its counts.
    void SetUp() override { ASSERT_EQ(CACFUnknown::liveObjectCount(), 0); }
    void TearDown() override
    {
        ACFShutdown(nullptr);
        EXPECT_EQ(host.services.references, 0);
        EXPECT_EQ(ACFCanUnloadNow(nullptr), 0);
    }

    // Outlives each test body: the host services the engine holds are given back first.
    FakeHost host;
};

TEST_F(AaxRegistration, EveryProductDescribesItselfAsThePartsOfItsDescriptorSay)
{
    ASSERT_EQ(std::size(kEntries), kProductCount - 1); // every product but the hidden proxy
    for (const ProductEntry& entry : kEntries) {
        SCOPED_TRACE(entry.id);
        EffectSession session(entry.registerPlugin);
        ASSERT_EQ(session.registration, AAX_SUCCESS);
        FakeCollection& collection = *session.host.lastCollection();
        EXPECT_EQ(session.definition, static_cast<IACFPluginDefinition*>(&collection));
        // The plug-in gave its reference back; the host holds the definition's.
        EXPECT_EQ(collection.references, 1);

        // The expected log is built from the product's own descriptor, so this test ties the
        // registration to the descriptor without pinning the texts themselves. Later tests do that
        // for a few products.
        const int32_t id = stringToFourCC(fromUtf8(entry.id));
        const PluginDescriptor d = ModuleRegistry::describe(id, HostContext{5, 0, 0});
        EXPECT_EQ(collection.log, expectedDescription(d, categoryOf(entry.id)));

        // The session leaves effect null when no effect was added, so the test has to stop here
        // before following the pointer.
        ASSERT_NE(session.effect, nullptr);
        ASSERT_EQ(session.effect->components.size(), 3u);
        for (const FakeComponent* component : session.effect->components) {
            EXPECT_NE(component->process, nullptr);
            EXPECT_EQ(component->process, session.effect->components.front()->process);
        }
        EXPECT_NE(session.effect->creator(kProcPtrCreateEffectParameters), nullptr);
        EXPECT_NE(session.effect->creator(kProcPtrCreateEffectGui), nullptr);
    }
}

TEST_F(AaxRegistration, ComponentsOfTheCompressorCarryItsIdentifierPlusTheirOffset)
{
    EffectSession session(&ACFRegisterPlugin_wtcp);
    ASSERT_EQ(session.registration, AAX_SUCCESS);
    // The first value is "wtcp" packed with its first character in the highest byte: 0x77, 0x74,
    // 0x63, 0x70. Adding 0x01000000 turns the w into x, and once more into y.
    const int32_t expected[] = {0x77746370, 0x78746370, 0x79746370};
    for (size_t i = 0; i < 3; ++i) {
        const FakePropertyMap& properties = *session.component(i).properties;
        EXPECT_EQ(properties.value(kPropertyNativePluginId), expected[i]);
        EXPECT_EQ(properties.value(kPropertyAudioSuitePluginId), static_cast<int32_t>(expected[i] | 0x80000000u));
        EXPECT_EQ(properties.value(kPropertyProductId), 0x77746370);
        EXPECT_EQ(properties.value(kPropertyManufacturerId), 0x43725664);
    }
    // Side-chain at field 2, placeholders after it.
    const FakeComponent& stereo = session.component(0);
    EXPECT_EQ(stereo.fields.at(2).kind, FieldInfo::sidechain);
    for (int field = 3; field <= 11; ++field) {
        EXPECT_EQ(stereo.fields.at(field).kind, FieldInfo::privateData) << field;
        EXPECT_EQ(stereo.fields.at(field).size, 4) << field;
    }
    EXPECT_EQ(session.host.lastCollection()->added.front().first, "org.example.corvid.Compressor");
    EXPECT_EQ(session.effect->categories, (std::vector<uint32_t>{2, 2, 2}));
}

TEST_F(AaxRegistration, TheMultibandHostHasMidiInputAndFiveAuxiliaryStems)
{
    EffectSession session(&ACFRegisterPlugin_wgnd);
    ASSERT_EQ(session.registration, AAX_SUCCESS);
    const CallLog& log = session.host.lastCollection()->log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "AddMIDINode 14 0 Gondra MIDI In 65535"), 3);
    // Auxiliary stems follow the component's output format: component 0 has a stereo output,
    // component 2 a mono one.
    EXPECT_EQ(session.component(0).auxStems, std::vector<int32_t>(5, AAX_eStemFormat_Stereo));
    EXPECT_EQ(session.component(2).auxStems, std::vector<int32_t>(5, AAX_eStemFormat_Mono));
    // Two of the three layouts have a stereo output, so the mono format, number 1, appears
    // together with "Aux 5" just once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "AddAuxOutputStem 1 Aux 5"), 1);
    EXPECT_EQ(session.effect->categories, (std::vector<uint32_t>{0, 0, 0})); // a category call even for none
}

TEST_F(AaxRegistration, AnInstrumentHasNoAudioInputAndNoOfflineIdentifier)
{
    EffectSession session(aaxRegistrationOf<kAaxInstrumentId>());
    ASSERT_EQ(session.registration, AAX_SUCCESS);
    EXPECT_EQ(session.host.lastCollection()->log, expectedDescription(describeAaxTest(kAaxInstrumentId), 0x40));
    EXPECT_EQ(session.component(0).fields.count(0), 0u);
    // Here -1 is what value() returns for a property that was not added, not a stored id.
    EXPECT_EQ(session.component(0).properties->value(kPropertyAudioSuitePluginId), -1);
    // Every name of the product record, once per component.
    EXPECT_EQ(session.effect->names, (std::vector<std::string>{"Plain", "Second", "Plain", "Second", "Plain", "Second"}));
}

TEST_F(AaxRegistration, ComponentEntryPointsAnswerAsTheInterfaceExpects)
{
    // The pointer starts out as its own address, so finding null afterwards proves that the entry
    // point wrote to it.
    void* factory = &factory;
    EXPECT_EQ(ACFGetClassFactory(nullptr, IID_IACFUnknown, IID_IACFUnknown, &factory), AAX_ERROR_UNIMPLEMENTED);
    EXPECT_EQ(factory, nullptr);
    IACFComponentDefinition* component = reinterpret_cast<IACFComponentDefinition*>(&factory);
    EXPECT_EQ(ACFRegisterComponent(nullptr, 0, &component), 0);
    EXPECT_EQ(component, nullptr);
    uint64_t version = 0;
    EXPECT_EQ(ACFGetSDKVersion(&version), 0);
    EXPECT_EQ(version, 0x00000204013449E0ull);
    EXPECT_EQ(ACFGetSDKVersion(nullptr), 0);
}

TEST_F(AaxRegistration, CanUnloadOnlyWhenNoObjectOfTheEngineLives)
{
    EXPECT_EQ(ACFCanUnloadNow(nullptr), 0);
    EffectSession session(aaxRegistrationOf<kAaxPlainId>());
    ASSERT_EQ(session.open(), AAX_SUCCESS);
    // The answer is the number of living objects rather than a plain yes or no: 1 with the
    // parameters object, 2 once the GUI object exists as well.
    EXPECT_EQ(ACFCanUnloadNow(nullptr), 1);
    IACFUnknown* gui = session.effect->creator(kProcPtrCreateEffectGui)();
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(ACFCanUnloadNow(nullptr), 2);
    // The creator's reference is given back by hand, because the session does not know this object
    // and its close() would leave it alive.
    gui->Release();
    session.close();
    EXPECT_EQ(ACFCanUnloadNow(nullptr), 0);
}

TEST_F(AaxRegistration, StartupKeepsTheFirstHostServicesUntilShutdown)
{
    // Both hosts live on this test's stack, so the engine must be shut down inside the body. The
    // fixture's TearDown would come after they are gone.
    FakeHost first;
    FakeHost second;
    EXPECT_EQ(ACFStartup(&first), 0);
    EXPECT_EQ(ACFStartup(&second), 0);
    EXPECT_EQ(ACFStartup(nullptr), 0);
    EXPECT_EQ(first.services.references, 1);
    EXPECT_EQ(second.services.references, 0);
    trace(kTracePriorityNormal, "value %d", 42);
    ASSERT_EQ(first.services.traces.size(), 1u);
    EXPECT_EQ(first.services.traces[0], (std::pair<int32_t, std::string>{0x4000000, "value 42"}));

    // Which host is passed does not matter: handing over the second one still gives back the
    // services of the first.
    EXPECT_EQ(ACFShutdown(&second), 0);
    EXPECT_EQ(first.services.references, 0);
    // With the services given back, traces and assertions have no receiver and are dropped, so the
    // counts stay as they were before the shutdown.
    trace(kTracePriorityNormal, "gone");
    reportAssertion("file", 1, "nothing");
    EXPECT_EQ(first.services.traces.size(), 1u);
    EXPECT_TRUE(first.services.assertions.empty());
    EXPECT_EQ(ACFShutdown(nullptr), 0); // a second shutdown has nothing to do
}

TEST_F(AaxRegistration, TracesAreCutToTheirBuffer)
{
    ACFStartup(&host);
    trace(kTracePriorityNormal, "%s", std::string(2000, 'x').c_str());
    ASSERT_EQ(host.services.traces.size(), 1u);
    // Of the 2000 characters 511 are left, which together with the terminator fill 512 bytes.
    EXPECT_EQ(host.services.traces[0].second, std::string(511, 'x'));
}

TEST_F(AaxRegistration, NoDescriptorIsTracedAndReturnedAsANullObject)
{
    // FakeHost copies its settings into a collection at the moment it makes one, so this must come
    // before the registration call.
    host.giveDescriptor = false;
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(definition, nullptr);
    // The same error is traced twice: first where it is thrown and then, with another priority,
    // where the registration catches it.
    const std::vector<std::pair<int32_t, std::string>> traces = {
        {0x4000000, "AAX_CheckedResult - throwing AAX_ERROR_NULL_OBJECT (-20004)"},
        {0x8000000, "AAXRegisterPlugin exception caught: AAX_ERROR_NULL_OBJECT (-20004)"}};
    EXPECT_EQ(host.services.traces, traces);
    // The package is still described.
    const CallLog& log = host.lastCollection()->log;
    // No "AddEffect" follows "NewDescriptor". The version is logged in decimal: 65545 is
    // 0x00010009.
    EXPECT_EQ(log, (CallLog{"NewDescriptor", "SetManufacturerName Corvid Digital", "AddPackageName wUj Gain",
                            "SetPackageVersion 65545"}));
    EXPECT_EQ(host.lastCollection()->references, 0);
}

TEST_F(AaxRegistration, WithoutAHostOrItsDefinitionNothingIsRegistered)
{
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(nullptr, &definition), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(definition, nullptr);

    host.giveDefinition = false;
    ACFStartup(&host);
    definition = reinterpret_cast<IACFPluginDefinition*>(&host);
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(definition, nullptr);
    EXPECT_EQ(host.services.traces.size(), 2u);
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, nullptr), AAX_ERROR_NULL_OBJECT);
    for (const auto& collection : host.collections)
        EXPECT_EQ(collection->references, 0);
}

TEST_F(AaxRegistration, MissingComponentDescriptorStopsTheComponentsAndLeavesTheEffectOut)
{
    // The first component is granted and the second request gets null, so the effect is left with
    // one component, no creators and no AddEffect.
    host.componentsPerEffect = 1;
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_ERROR_NULL_OBJECT);
    FakeCollection& collection = *host.lastCollection();
    // The effects list holds descriptors that were created, added or not, while effect() would
    // return null here.
    ASSERT_EQ(collection.effects.size(), 1u);
    EXPECT_EQ(collection.effects[0]->components.size(), 1u);
    EXPECT_TRUE(collection.effects[0]->procedures.empty());
    EXPECT_TRUE(collection.added.empty());
    ASSERT_EQ(host.services.assertions.size(), 1u);
    EXPECT_EQ(host.services.assertions[0].note, "result == AAX_SUCCESS");
    EXPECT_EQ(host.services.assertions[0].flags, 1);
    EXPECT_NE(host.services.assertions[0].file.find("AaxDescription.cpp"), std::string::npos);
    EXPECT_GT(host.services.assertions[0].line, 0);
    EXPECT_EQ(collection.manufacturer, "Corvid Digital");
}

TEST_F(AaxRegistration, FailingCallsAreReportedAndTheDescriptionGoesOn)
{
    host.componentAnswer = AAX_ERROR_UNIMPLEMENTED;
    // This answer also goes to AddName and AddCategory, yet the notes expected below contain none
    // for them.
    host.effectAnswer = AAX_ERROR_UNIMPLEMENTED;
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_SUCCESS);
    EXPECT_NE(definition, nullptr);
    std::vector<std::string> notes;
    for (const Assertion& a : host.services.assertions)
        notes.push_back(a.note);
    // Per component: its fields, its procedure (twice), adding it; then both creators.
    std::vector<std::string> expected;
    // Four notes for each of the three components and two for the creators make fourteen. The many
    // failing field calls of one component end in a single note.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), 4, "err == AAX_SUCCESS");
    expected.insert(expected.end(), 2, "err == AAX_SUCCESS");
    EXPECT_EQ(notes, expected);
    // The fakes record a call before they answer it, so the rejected components are listed all the
    // same.
    EXPECT_EQ(host.lastCollection()->effect()->components.size(), 3u);
}

TEST_F(AaxRegistration, AMissingPropertyMapLeavesTheProcedureOut)
{
    host.offerPropertyMaps = false;
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_SUCCESS);
    std::vector<std::string> notes;
    for (const Assertion& a : host.services.assertions)
        notes.push_back(a.note);
    // One note per component is the whole effect on the outcome: the registration still succeeds
    // and the components are still added.
    EXPECT_EQ(notes, std::vector<std::string>(3, "properties"));
    const FakeEffect& effect = *host.lastCollection()->effect();
    ASSERT_EQ(effect.components.size(), 3u);
    for (const FakeComponent* component : effect.components)
        EXPECT_EQ(component->process, nullptr);
    const CallLog& log = host.lastCollection()->log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "AddProcessProc_Native"), 0);
}

TEST_F(AaxRegistration, AFailingAddEffectIsTracedAndReturned)
{
    host.addEffectAnswer = AAX_ERROR_UNIMPLEMENTED;
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    EXPECT_EQ(ACFRegisterPlugin_wtgn(&host, &definition), AAX_ERROR_UNIMPLEMENTED);
    // FakeCollection lists the effect even when it answers with a failure, so the null definition
    // and the returned code tell that the registration failed, not the list.
    EXPECT_EQ(definition, nullptr);
    ASSERT_EQ(host.services.assertions.size(), 1u);
    EXPECT_EQ(host.services.assertions[0].note, "result == AAX_SUCCESS");
    ASSERT_EQ(host.services.traces.size(), 2u);
    EXPECT_EQ(host.services.traces[1].second, "AAXRegisterPlugin exception caught: AAX_ERROR_UNIMPLEMENTED (-20009)");
}

TEST_F(AaxRegistration, AnyOtherExceptionBecomesAnUnknownException)
{
    ACFStartup(&host);
    IACFPluginDefinition* definition = nullptr;
    // This enters below the product entry points, with an id whose description throws "no
    // description". A single trace is expected, from the place of the catch, where a failed result
    // code gives two.
    EXPECT_EQ(AAXRegisterPlugin(&host, &definition, kAaxNoDescriptionId,
                                &aax::productParametersCreator<kAaxNoDescriptionId>),
              AAX_ERROR_UNKNOWN_EXCEPTION);
    EXPECT_EQ(host.services.traces,
              (std::vector<std::pair<int32_t, std::string>>{{0x8000000, "AAXRegisterPlugin exception caught: no description"}}));
    EXPECT_EQ(host.lastCollection()->references, 0);
}

} // namespace
} // namespace corvid::test
