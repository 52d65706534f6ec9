/*
 * Registers six AAX products with the module registry during static initialisation and builds
 * instances of four of them on request. The product id is a template argument, so describeAaxId
 * and createAaxId can be handed over as plain function pointers that pass the id on to
 * describeAaxTest and createAaxTest. Creation leaves the model, processor, controller and context
 * in lastAaxInstance, where a test finds them once the adapter has opened a product.
 * nextLatencyOnPrepare travels the other way and has to be set before that instance is created.
 */
#pragma once

// Products for driving the AAX adapter in-process: the format test product with two further
// host parameters (a source identifier no host can show, then a four-value mode), in a plain,
// a side-chain-and-MIDI-with-outputs, an instrument, an unfinished and a failing variant.

#include "formats/AaxTestHost.h"
#include "formats/FormatTestProduct.h"

#include "engine/formats/aax/AAXParameters.h"
#include "engine/formats/aax/AaxEntry.h"
#include "engine/formats/aax/AaxRegistration.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

namespace corvid::test {

inline constexpr int32_t kAaxPlainId = productId("Ax1a");
inline constexpr int32_t kAaxRichId = productId("Ax1b");
inline constexpr int32_t kAaxInstrumentId = productId("Ax1c");
inline constexpr int32_t kAaxUnfinishedId = productId("Ax1d");
inline constexpr int32_t kAaxFailingId = productId("Ax1e");
inline constexpr int32_t kAaxNoDescriptionId = productId("Ax1f"); // its description throws

// Host indexes of the AAX test product.
inline constexpr int kAaxGainIndex = 0;
inline constexpr int kAaxBypassIndex = 1;
inline constexpr int kAaxSourceIndex = 2; // not shown to AAX hosts
inline constexpr int kAaxModeIndex = 3;

class AaxTestModel : public FormatTestModel
{
public:
    explicit AaxTestModel(const PluginDescriptor& descriptor) : FormatTestModel(descriptor)
    {
        mode.setup(L"Mode", 2, std::make_shared<LinearMapper<int32_t>>(0, 3),
                   std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 1, 0, true);
        // The base constructor has already filled complete and host, so their sizes are the next
        // free indexes, and each index must be read before its push_back. The order source, mode
        // is what gives them the host positions kAaxSourceIndex and kAaxModeIndex.
        for (ParameterBase* p : {static_cast<ParameterBase*>(&source), static_cast<ParameterBase*>(&mode)}) {
            p->index = static_cast<int32_t>(complete.size());
            complete.push_back(p);
            p->hostIndex = static_cast<int32_t>(host.size());
            host.push_back(p);
        }
    }

    Parameter<ModulationSourceId, false> source;
    Parameter<int32_t, false> mode;
};

struct LastAaxInstance
{
    // Shared ownership keeps these parts alive after the adapter has closed the product, until the
    // next creation replaces them.
    std::shared_ptr<AaxTestModel> model;
    std::shared_ptr<FormatTestDsp> dsp;
    std::shared_ptr<Controller> controller;
    HostContext context;
};
inline LastAaxInstance lastAaxInstance;
// The latency the next instance's processor reports once prepared.
inline int nextLatencyOnPrepare = 0;

inline PluginDescriptor describeAaxTest(int32_t id)
{
    const bool rich = id == kAaxRichId;
    PluginDescriptor d = processingTestDescriptor(rich ? 2 : 0, rich ? 4 : 0);
    d.id = id;
    d.version = 0x10203;
    d.hasMidiInput = rich;
    d.isInstrument = id == kAaxInstrumentId;
    d.aaxCategory = rich ? 0x2 : 0x40;
    d.name = rich ? L"Rich \u00e9" : L"Plain";
    d.displayName = rich ? L"wUj Rich \u00e9" : L"wUj Plain";
    d.product = ProductInfo(L"Ax1a", d.displayName, {d.name, L"Second"}, L"ax1", 0xFF336699, true);
    return d;
}

inline PluginInstance createAaxTest(int32_t id, HostContext context)
{
    // Both early exits come before lastAaxInstance is assigned, so a failing or unfinished product
    // leaves the previous instance in place there.
    if (id == kAaxFailingId)
        throw std::runtime_error("cannot build");
    if (id == kAaxUnfinishedId)
        return {};
    std::shared_ptr<AaxTestModel> model;
    std::shared_ptr<FormatTestDsp> dsp;
    PluginInstance instance = buildTestInstance(describeAaxTest(id), context, model, dsp);
    dsp->latencyOnPrepare = nextLatencyOnPrepare;
    lastAaxInstance = {model, dsp, instance.controller, context};
    return instance;
}

template <int32_t Id>
PluginDescriptor describeAaxId(HostContext)
{
    if (Id == kAaxNoDescriptionId)
        throw std::runtime_error("no description");
    return describeAaxTest(Id);
}
template <int32_t Id>
PluginInstance createAaxId(HostContext context)
{
    return createAaxTest(Id, context);
}

template <int32_t Id>
bool registerAax()
{
    return ModuleRegistry::add(Id, &describeAaxId<Id>, &createAaxId<Id>);
}

// The && stops at the first refused id, which leaves the later ones unregistered and the constant
// false. Being inline, the variable is one object for the whole program, so several including
// sources still register once.
inline const bool aaxRegistered = registerAax<kAaxPlainId>() && registerAax<kAaxRichId>()
                                  && registerAax<kAaxInstrumentId>() && registerAax<kAaxUnfinishedId>()
                                  && registerAax<kAaxFailingId>() && registerAax<kAaxNoDescriptionId>();

// The registration a product's ACFRegisterPlugin entry makes, for the test products.
template <int32_t Id>
aaxhost::EffectSession::Registration aaxRegistrationOf()
{
    // Id is part of the lambda's type, so nothing is captured.
    return [](aax::IACFUnknown* host, aax::IACFPluginDefinition** definition) {
        return aax::registerProduct<Id>(host, definition);
    };
}

} // namespace corvid::test
