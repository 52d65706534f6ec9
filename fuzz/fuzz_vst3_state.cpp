// Arbitrary bytes as a host's saved state, handed to the gain product's VST3 component
// through IComponent::setState as a host does. Whatever the adapter answers, nothing may
// crash; a state it does not accept leaves the instance as it was, and an accepted one
// saves again as a state that loads to the same bytes.
//
// Two components are built once, one for each state an input may start from (the fresh or
// the edited state saved at the start; the first byte picks which), so an input never pays for
// a load only because the one before it started from the other state (a load costs more than
// the rest of an input); each input ends with its component holding that state again. The
// host's streams and what an input leaves keep their room from input to input. An accepted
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
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using corvid::test::MemoryStream;

// One component, initialised and processing, and the saved state it holds.
struct Component
{
    explicit Component(IPluginFactory* factory)
    {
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
    }

    // The state the component saves, in a stream whose room is kept: good until the next save.
    const std::string& saved()
    {
        output.data.clear();
        output.position = 0;
        if (component->getState(&output) != kResultOk)
            __builtin_trap();
        return output.data;
    }

    std::string save() { return saved(); }

    tresult load(std::string_view bytes)
    {
        input.data.assign(bytes);
        input.position = 0;
        return component->setState(&input);
    }

    // One block, as a processing host's next one.
    void process()
    {
        ProcessData d = block.data(1);
        if (processor->process(d) != kResultOk)
            __builtin_trap();
    }

    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    corvid::test::StereoBlock block{1};
    MemoryStream input; // the host's streams, their room kept from input to input
    MemoryStream output;
    const std::string* holding = nullptr; // the saved state it holds, if it holds one
};

struct GainComponents
{
    GainComponents()
    {
        Component& first = components[0];
        fresh = first.save();
        // Edited: every host parameter away from its default.
        for (int32 i = 0; i < first.controller->getParameterCount(); ++i) {
            ParameterInfo p;
            if (first.controller->getParameterInfo(i, p) == kResultOk && !(p.flags & ParameterInfo::kIsReadOnly))
                first.controller->setParamNormalized(p.id, p.defaultNormalizedValue < 0.5 ? 0.8 : 0.2);
        }
        edited = first.save();
        if (edited == fresh)
            __builtin_trap();
        // Loading either state over the other must give it back; each component ends holding
        // the state its inputs start from.
        const std::pair<int, bool> loads[] = {{0, true}, {0, false}, {1, false}, {1, true}};
        for (const auto& [index, toEdited] : loads) {
            Component& c = components[index];
            const std::string& state = reset(c, toEdited);
            if (c.saved() != state)
                __builtin_trap();
        }
    }

    const std::string& reset(Component& c, bool toEdited)
    {
        const std::string& state = toEdited ? edited : fresh;
        if (c.holding != &state && c.load(state) != kResultOk)
            __builtin_trap();
        c.holding = &state;
        return state;
    }

    // Which saved state the component holds now, as its own save shows.
    void nowHolds(Component& c, const std::string& saved)
    {
        c.holding = saved == fresh ? &fresh : saved == edited ? &edited : nullptr;
    }

    IPluginFactory* factory = corvid::createVst3Factory(corvid::productId("wtgn"));
    // The one every input starting fresh runs on, and the one for edited.
    Component components[2] = {Component(factory), Component(factory)};
    std::string fresh;
    std::string edited;
    std::string after; // what an input leaves, its room kept
    corvid::fuzz::RoundTripsShown shown{256, 8192};
};

GainComponents& gain()
{
    static GainComponents* components = new GainComponents; // lives as long as the process
    return *components;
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
    GainComponents& g = gain();
    const bool startEdited = (data[0] & 1) != 0;
    Component& c = g.components[startEdited ? 1 : 0];
    const std::string& before = g.reset(c, startEdited);

    const tresult result = c.load({reinterpret_cast<const char*>(data + 1), size - 1});
    if (result != kResultOk) {
        if (c.saved() != before)
            __builtin_trap(); // a refused state changed the instance
    } else {
        const std::string& after = g.after.assign(c.saved());
        // The fresh and the edited state were shown to load back to themselves at the start.
        g.nowHolds(c, after);
        if (!c.holding && !g.shown.contains(after)) {
            if (c.load(after) != kResultOk || c.saved() != after)
                __builtin_trap(); // what the instance saves must load back to itself
            g.shown.add(after);
        }
    }
    c.process();
    // Back to the state the input started from while the input lasts, so that what an accepted
    // state brought (its preset's name, a newer version's bytes kept for the host) goes with
    // it: an input that ends holding more of the heap than it began with is run again under
    // the leak checker.
    if (c.holding != &before) {
        g.reset(c, startEdited);
        c.process();
    }
    return 0;
}

// The states the component saves fresh and edited.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    const GainComponents& g = gain();
    return {{"fresh", '\0' + g.fresh}, {"edited", '\1' + g.edited}};
}
