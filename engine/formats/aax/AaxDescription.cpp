// How a product describes itself to an AAX host: names, category, three components with
// their algorithm context, properties and process procedure, and the creators of its
// effect-parameters and GUI objects.
#include "engine/formats/aax/AAXGui.h"
#include "engine/formats/aax/AaxAlgorithmContext.h"
#include "engine/formats/aax/AaxRegistration.h"

#include "engine/core/Library.h"
#include "engine/platform/TextConversions.h"
#include "engine/registry/ModuleRegistry.h"

#include <algorithm>
#include <string>

namespace corvid {

using namespace aax;

namespace {

// A mask with sixteen bits set, one for each MIDI channel, so a node described with it takes them
// all.
constexpr uint32_t kAllChannels = 0xFFFF;
constexpr int kMaxAuxStems = 5;

// One row per component. The stems go into its properties, the output stem also shapes its aux
// outputs, and idOffset keeps its plug-in identifier apart from those of the other rows.
struct ComponentLayout
{
    int32_t inputStem;
    int32_t outputStem;
    int32_t idOffset;
};

// The stereo row has offset 0, so its plug-in identifier equals the product identifier. Offsets
// must stay distinct, or two components of one effect would share an identifier.
constexpr ComponentLayout kComponents[] = {
    {AAX_eStemFormat_Stereo, AAX_eStemFormat_Stereo, 0},
    {AAX_eStemFormat_Mono, AAX_eStemFormat_Stereo, kAaxMonoInStereoOutOffset},
    {AAX_eStemFormat_Mono, AAX_eStemFormat_Mono, kAaxMonoOffset},
};

// Holds the library for the description, also when something in it throws.
struct LibraryUse
{
    LibraryUse() { acquireGlobals(); }
    ~LibraryUse() { releaseGlobals(); }
    LibraryUse(const LibraryUse&) = delete;
    LibraryUse& operator=(const LibraryUse&) = delete;
};

// Null becomes empty text, so callers can append to the result or take its c_str() without a
// check.
std::string utf8(const wchar_t* text)
{
    return text ? toUtf8(text) : std::string();
}

// Identifiers add as 32-bit integers: the offset carries into the first character.
int32_t plusOffset(int32_t id, int32_t offset)
{
    // The sum is made unsigned because signed overflow is undefined. With the offset 0x01000000,
    // 'ABCD' (0x41424344) becomes 0x42424344, which reads 'BBCD'.
    return static_cast<int32_t>(static_cast<uint32_t>(id) + static_cast<uint32_t>(offset));
}

// Every call is made even after one fails. note() keeps the latest failure and a later success
// does not clear it, so the result is AAX_SUCCESS only when all calls succeeded.
AAX_Result describeFields(AAX_IComponentDescriptor& component, const PluginDescriptor& descriptor,
                          const ComponentLayout& layout)
{
    AAX_Result err = AAX_SUCCESS;
    auto note = [&err](AAX_Result result) {
        if (result != AAX_SUCCESS)
            err = result;
    };
    // Sidechain channels are counted in pairs: 2 or 3 channels give one input, 4 give two, and
    // fewer than 2 give none. The cap keeps the inputs within the fields set aside for them.
    const int sidechains = descriptor.sidechainChannels >= 2
                               ? std::min(descriptor.sidechainChannels / 2, aaxField::maxSidechainInputs)
                               : 0;
    if (!descriptor.isInstrument)
        note(component.AddAudioIn(aaxField::audioInputs));
    for (int k = 0; k < sidechains; ++k)
        note(component.AddSideChainIn(aaxField::firstSidechain + k));
    // The fields from the first unused sidechain up to lastPlaceholder are described as 4-byte
    // private data, so this range has no undescribed index whatever the sidechain count.
    for (AAX_CFieldIndex field = aaxField::firstSidechain + sidechains; field <= aaxField::lastPlaceholder; ++field)
        note(component.AddPrivateData(field, 4, kPrivateDataOptionsDefault));
    note(component.AddAudioOut(aaxField::audioOutputs));
    note(component.AddAudioBufferLength(aaxField::bufferLength));
    note(component.AddSampleRate(aaxField::sampleRate));
    // Two channels make one stem and an odd one is dropped: 7 channels give 3 stems, while 12
    // would give 6 and are cut to 5. Names count from 1, hence the loop's bounds.
    const int stems = std::min(descriptor.auxOutputChannels / 2, kMaxAuxStems);
    for (int k = 1; k <= stems; ++k)
        note(component.AddAuxOutputStem(layout.outputStem, ("Aux " + std::to_string(k)).c_str()));
    note(component.AddMIDINode(aaxField::transport, AAX_eMIDINodeType_Transport, "Transport", kAllChannels));
    note(component.AddPrivateData(aaxField::inputStemFormat, 4, kPrivateDataOptionsDefault));
    note(component.AddPrivateData(aaxField::outputStemFormat, 4, kPrivateDataOptionsDefault));
    if (descriptor.hasMidiInput) {
        const std::string name = utf8(descriptor.name) + " MIDI In";
        note(component.AddMIDINode(aaxField::midiInput, AAX_eMIDINodeType_LocalInput, name.c_str(), kAllChannels));
    } else {
        // The field is described for products without MIDI input too, as 8 bytes of private data
        // in place of the node, so the context has the same fields either way.
        note(component.AddPrivateData(aaxField::midiInput, 8, kPrivateDataOptionsDefault));
    }
    // These four keep their contents when the host resets private data, unlike the fields above
    // that use the default option.
    for (AAX_CFieldIndex field : {aaxField::descriptor, aaxField::instance, aaxField::synchronizer,
                                  aaxField::processHandler})
        note(component.AddPrivateData(field, 8, kPrivateDataOptionsKeepOnReset));
    return err;
}

// Results of AddProperty are not collected here, unlike those in describeFields.
void describeProperties(AAX_IPropertyMap& properties, const PluginDescriptor& descriptor,
                        const ComponentLayout& layout)
{
    const int32_t pluginId = plusOffset(descriptor.id, layout.idOffset);
    properties.AddProperty(kPropertyManufacturerId, static_cast<int32_t>(kAaxManufacturerCode));
    // The product identifier goes in without the offset: the three components share it and differ
    // in their native plug-in identifier.
    properties.AddProperty(kPropertyProductId, descriptor.id);
    properties.AddProperty(kPropertyCanBypass, 1);
    properties.AddProperty(151, 0);
    properties.AddProperty(kPropertyInputStemFormat, layout.inputStem);
    properties.AddProperty(kPropertyOutputStemFormat, layout.outputStem);
    properties.AddProperty(kPropertyNativePluginId, pluginId);
    // Setting the top bit separates the AudioSuite identifier from the native one: 0x41424344
    // becomes 0xC1424344. The cast through unsigned keeps the bit pattern. Instruments get no
    // AudioSuite identifier.
    if (!descriptor.isInstrument)
        properties.AddProperty(kPropertyAudioSuitePluginId,
                               static_cast<int32_t>(static_cast<uint32_t>(pluginId) | 0x80000000u));
    properties.AddProperty(304, 0);
    properties.AddProperty(302, 0);
    properties.AddProperty(303, 1);
    properties.AddProperty(300, 1);
    properties.AddProperty(301, 1);
    properties.AddProperty(308, 1);
}

} // namespace

// Builds the components first, then adds the creators, and gives the effect to the collection
// last, once it is fully described.
AAX_Result describeAaxEffect(AAX_VCollection& collection, int32_t productId, AAX_CCreateObjectProc createParameters)
{
    AAX_IEffectDescriptor* effect = collection.NewDescriptor();
    // Held until the function returns, so it covers the product description and every use of it
    // below.
    LibraryUse library;
    const PluginDescriptor descriptor = ModuleRegistry::describe(productId, HostContext{kAaxHostKind, 0, 0});
    // This stays the answer when the host gave no effect descriptor.
    AAX_Result result = AAX_ERROR_NULL_OBJECT;

    if (effect) {
        bool complete = true;
        for (const ComponentLayout& layout : kComponents) {
            AAX_IComponentDescriptor* component = effect->NewComponentDescriptor();
            if (!component) {
                // The assertion below always reports, since result has just been set to a failure.
                // Clearing complete skips the creators and AddEffect, so a partly described effect
                // is not added to the collection.
                result = AAX_ERROR_NULL_OBJECT;
                CORVID_AAX_ASSERT(result == AAX_SUCCESS);
                complete = false;
                break;
            }
            for (const std::wstring& name : descriptor.product.getNames())
                effect->AddName(toUtf8(name).c_str());
            effect->AddCategory(static_cast<uint32_t>(descriptor.aaxCategory));

            AAX_Result err = describeFields(*component, descriptor, layout);
            CORVID_AAX_ASSERT(err == AAX_SUCCESS);

            AAX_IPropertyMap* properties = component->NewPropertyMap();
            CORVID_AAX_ASSERT(properties);
            // Without a property map the process procedure is not added, but the component still
            // goes to AddComponent.
            if (properties) {
                describeProperties(*properties, descriptor, layout);
                // All layouts share one callback. The two nulls mean no instance-init and no
                // background procedure.
                err = component->AddProcessProc_Native(&aaxProcessCallback, properties, nullptr, nullptr);
                // A procedure the host refused is reported twice, as hosts have always seen it.
                CORVID_AAX_ASSERT(err == AAX_SUCCESS);
                CORVID_AAX_ASSERT(err == AAX_SUCCESS);
            }
            err = effect->AddComponent(component);
            CORVID_AAX_ASSERT(err == AAX_SUCCESS);
        }

        if (complete) {
            // createParameters takes no arguments, so it must already be bound to this product.
            // The GUI creator below is the same function for all products.
            AAX_Result err = effect->AddProcPtr(reinterpret_cast<void*>(createParameters), kProcPtrCreateEffectParameters);
            CORVID_AAX_ASSERT(err == AAX_SUCCESS);
            err = effect->AddProcPtr(reinterpret_cast<void*>(&AAXGui::create), kProcPtrCreateEffectGui);
            CORVID_AAX_ASSERT(err == AAX_SUCCESS);

            // A product named "Echo" gets "org.example.corvid.Echo". Changing the name therefore
            // changes the effect's identifier.
            const std::string effectId = std::string(kAaxEffectIdPrefix) + "." + utf8(descriptor.name);
            result = collection.AddEffect(effectId.c_str(), effect);
            CORVID_AAX_ASSERT(result == AAX_SUCCESS);
        }
    }

    // The package details are set even when the effect failed, and their results do not affect the
    // returned one.
    collection.SetManufacturerName(kAaxManufacturerName);
    collection.AddPackageName(utf8(descriptor.displayName).c_str());
    collection.SetPackageVersion(descriptor.version);
    return result;
}

} // namespace corvid
