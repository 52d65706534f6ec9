// Arbitrary bytes as a host's saved state, handed to the gain product's VST3 component
// through IComponent::setState as a host does. Whatever the adapter answers, nothing may
// crash; a state it does not accept leaves the instance as it was, and an accepted one
// saves again as a state that loads to the same bytes.
//
// The component is built once; every input starts from the fresh or the edited state it
// saved at the start (the first byte picks which), loading it unless it already holds it (a
// load costs more than the rest of an input), and ends holding that state again. An accepted
// state that saves as one already shown to load back to itself is not loaded again. Every
// input ends with a one-frame block, as a processing host's next block would: it takes the
// changes the loads queued for the processing side, which otherwise pile up and grow the
// heap input after input (and every input that grows it is run again under the leak checker).

#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/registry/ProductTable.h"
#include "fuzz/FuzzRoundTrips.h"
#include "fuzz/FuzzSeeds.h"
#include "tests/formats/Vst3TestHost.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using corvid::test::MemoryStream;

struct GainComponent
{
    GainComponent()
    {
        factory = corvid::createVst3Factory(corvid::productId("wtgn"));
        PClassInfo info;
        if (!factory || factory->getClassInfo(0, &info) != kResultOk
            || factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) != kResultOk
            || component->initialize(nullptr) != kResultOk
            || component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) != kResultOk
            || component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)) != kResultOk)
            __builtin_trap();
        ProcessSetup setup{kRealtime, kSample32, 1, 48000.0};
        if (processor->setupProcessing(setup) != kResultOk || component->setActive(true) != kResultOk)
            __builtin_trap();
        processor->setProcessing(true);
        fresh = save();
        // Edited: every host parameter away from its default.
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo p;
            if (controller->getParameterInfo(i, p) == kResultOk && !(p.flags & ParameterInfo::kIsReadOnly))
                controller->setParamNormalized(p.id, p.defaultNormalizedValue < 0.5 ? 0.8 : 0.2);
        }
        edited = save();
        if (edited == fresh)
            __builtin_trap();
        for (const bool toEdited : {false, true}) {
            const std::string& state = reset(toEdited);
            if (save() != state)
                __builtin_trap(); // loading either state must give it back
        }
    }

    std::string save()
    {
        MemoryStream out;
        if (component->getState(&out) != kResultOk)
            __builtin_trap();
        return out.data;
    }

    tresult load(const std::string& bytes)
    {
        MemoryStream in(bytes);
        return component->setState(&in);
    }

    const std::string& reset(bool toEdited)
    {
        const std::string& state = toEdited ? edited : fresh;
        if (holding != &state && load(state) != kResultOk)
            __builtin_trap();
        holding = &state;
        return state;
    }

    // One block, as a processing host's next one.
    void process()
    {
        ProcessData d = block.data(1);
        if (processor->process(d) != kResultOk)
            __builtin_trap();
    }

    // Which saved state the component holds now, as its own save shows.
    void nowHolds(const std::string& saved) { holding = saved == fresh ? &fresh : saved == edited ? &edited : nullptr; }

    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    corvid::test::StereoBlock block{1};
    std::string fresh;
    std::string edited;
    const std::string* holding = nullptr;
    corvid::fuzz::RoundTripsShown shown{256, 8192};
};

GainComponent& gain()
{
    static GainComponent* component = new GainComponent; // lives as long as the process
    return *component;
}

} // namespace

// The instance is built before the fuzzer starts counting coverage: what only its
// construction reaches would otherwise stay among the rarest features of every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    GainComponent& g = gain();
    const std::string& before = g.reset((data[0] & 1) != 0);

    const tresult result = g.load(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const std::string after = g.save();
    if (result != kResultOk) {
        if (after != before)
            __builtin_trap(); // a refused state changed the instance
    } else {
        // The fresh and the edited state were shown to load back to themselves at the start.
        g.nowHolds(after);
        if (!g.holding && !g.shown.contains(after)) {
            if (g.load(after) != kResultOk || g.save() != after)
                __builtin_trap(); // what the instance saves must load back to itself
            g.shown.add(after);
        }
    }
    g.process();
    // Back to the state the input started from while the input lasts, so that what an accepted
    // state brought (its preset's name, a newer version's bytes kept for the host) goes with
    // it: an input that ends holding more of the heap than it began with is run again under
    // the leak checker.
    if (g.holding != &before) {
        g.reset(&before == &g.edited);
        g.process();
    }
    return 0;
}

// The states the component saves fresh and edited.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    GainComponent& g = gain();
    return {{"fresh", '\0' + g.fresh}, {"edited", '\1' + g.edited}};
}
