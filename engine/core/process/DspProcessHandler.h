#pragma once

#include "engine/core/ProcessContext.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace corvid {

class ModelSynchronizer;
struct PluginDescriptor;
struct PluginInstance;

// The one audio entry of a plug-in instance. A format adapter embeds one, queues the
// block's MIDI with addEvent and calls process once per host block. The block is cut at
// note events and every range into equal sub-blocks of at most 64 samples, each handed to
// the instance's first processor. Audio thread only; allocates nothing and takes no lock.
class DspProcessHandler
{
    // Room for events that is written only as events arrive: a new instance touches none of it.
    template <typename T, std::size_t N>
    struct EventStore
    {
        static_assert(std::is_trivially_destructible_v<T>);
        EventStore() noexcept {}
        ~EventStore() {}
        T* data() noexcept { return items; }
        T& operator[](std::size_t i) noexcept { return items[i]; }
        union {
            T items[N];
        };
    };

public:
    static constexpr int maxEvents = 2048;
    static constexpr int maxSubBlock = 64;
    static constexpr int maxExtraChannels = 14; // side-chain inputs or auxiliary outputs

    DspProcessHandler() = default;

    // Processing (re)starts: the next block takes the host's positions over.
    void reset() noexcept;
    // Queues a copy for the next process call; beyond 2048 events of a block it is dropped.
    void addEvent(const ProcessEvent& event) noexcept;

    // One host block. inputs[0..1] main, then the descriptor's side-chain channels;
    // outputs[0..1] main, then its auxiliary channels. Entries of either may be null and
    // outputs itself may be null. Exceptions from the processor or the synchroniser pass
    // through after the flush-to-zero state is restored.
    void process(const PluginDescriptor& descriptor, PluginInstance& instance, ModelSynchronizer& synchronizer,
                 const Transport& host, float* const* inputs, float* const* outputs, int32_t frames,
                 float sampleRate, bool hostBypass, HostingContext* hostingContext);

    int32_t getEventCount() const noexcept { return eventCount; }
    const Transport& getTransport() const noexcept { return transport; }

    EventStore<ProcessEvent, maxEvents> events;
    int32_t eventCount = 0;
    Transport hostTransport{-1.0, -1.0, 2.0};
    Transport transport{-1.0, -1.0, 2.0};

    // The host's control word as last found on entry, and the word written for it.
    struct ControlWords
    {
        unsigned host = ~0u; // no word the register holds (its top half is reserved)
        unsigned flushed = 0;
    };

private:
    struct Block;
    void processRange(Block& block, int from, int to);
    void processGeneralRange(Block& block, int from, int to, int k, bool mainCopiedAhead);
    void processMainOnlyRange(Block& block, int from, int to, int k);
    void processQuietRange(Block& block, int from, int to, int length);
    void sortEvents() noexcept;

    // Merge space for the stable sort, so that sorting never asks the heap.
    EventStore<ProcessEvent, maxEvents> sortScratch;
    // Every field is set again for each sub-block, and a pair before it is used. Kept here
    // so that no block or range pays for clearing them.
    ProcessContext subBlockContext;
    StereoBuffer sidechainPairs[maxExtraChannels / 2];
    StereoBuffer auxPairs[maxExtraChannels / 2];
    ControlWords controlWords;
};

} // namespace corvid
