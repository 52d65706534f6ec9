#pragma once

#include "engine/core/ParameterRawData.h"

#include "engine/core/sync/MessageQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace corvid {

class DspModel;
class EditorModel;
class RawParameterMapper;
class SampleData;
class TipletInstance;
struct ProcessEvent;

// One parameter change ramped across the current host block.
struct ParameterRamp
{
    uint32_t index = 0;
    float start = 0.0f;
    float end = 0.0f;
    ParameterRawData endRaw = 0; // the value queued: where the ramp lands
};

// An object handed to the processing side: one share for the UI side, one for the audio side.
struct HandoffHolder
{
    std::shared_ptr<void> object;
    std::atomic<int32_t> owners{2};
};

// What a processing-side object slot receives. The slot may take it over; whatever it
// leaves in the record is released at once through `release`.
struct Handoff
{
    void* object = nullptr;
    void (*release)(void* context) = nullptr;
    void* context = nullptr;
};

// The fixed-size record that travels through a queue, copied by value.
struct SyncMessage
{
    enum Kind : int32_t
    {
        none = 0,
        setParameter = 1,
        insertTiplet = 2,
        removeTiplet = 3,
        suspend = 4,
        resume = 5,
        structureChanged = 6,
        setSample = 7,
        setObject = 8,
        atomicBarrier = 9,
    };

    int32_t kind = none;
    int64_t stamp = 0;
    int32_t first = 0;
    int32_t second = 0;
    std::shared_ptr<SampleData>* sample = nullptr; // setSample; owned by the message
    HandoffHolder* handoff = nullptr;               // setObject, and insertTiplet (the instance)
};

// One parameter's entry in a table of values for the UI thread. A slot whose sequence is
// above the table's pulled mark holds a value the UI thread has not applied yet.
struct OutputSlot
{
    enum Origin : uint8_t
    {
        processing = 0, // an output the processing side published
        host = 1,       // set by the host
        hostInBlock = 2 // set by the host while an atomic block was open
    };

    std::atomic<int64_t> sequence{1};
    std::atomic<uint32_t> value{0};
    std::atomic<uint8_t> origin{processing};
};

// Lets a format adapter take MIDI-bound parameter changes over. Never owned by the synchroniser.
class ModelSynchronizerHooks
{
public:
    // Audio thread. True when the change was taken over (nothing is queued or recorded then).
    virtual bool onMidiParameterChange(int parameterIndex, float normalisedValue) = 0;

protected:
    ~ModelSynchronizerHooks() = default;
};

// The one road between an instance's editor model (UI thread) and its processing model
// (audio thread). Changes travel UI → audio as messages in lock-free queues applied at
// the start of each host block; outputs, host values set off the UI thread and
// modulation display offsets travel back in sequence-numbered slots the UI thread pulls.
// Nothing here takes a lock; the audio-thread calls allocate nothing for parameter work
// and never throw.
//
// An atomic block of the editor model (a state load, for one) reaches the processing side
// whole, at the barrier it opened. Its own parameter changes are collected and queued
// together when it ends; host values recorded while it ran are applied to the editor model
// only then, and queued after the block's values. So a host change made while the block runs
// lands on top of it on both sides, a change queued before it is superseded by it and one
// made after it is applied after it.
class ModelSynchronizer
{
public:
    static constexpr int queueCapacity = 16384;
    using Queue = MessageQueue<SyncMessage, queueCapacity>;

    // UI thread; that thread is the synchroniser's UI thread until claimUiThread or
    // holdUiThread moves it.
    ModelSynchronizer();
    ~ModelSynchronizer();
    ModelSynchronizer(const ModelSynchronizer&) = delete;
    ModelSynchronizer& operator=(const ModelSynchronizer&) = delete;

    // UI thread, once, before processing starts. `rawData`, when given, has one word per
    // editor parameter and receives the raw value of every change queued.
    void init(std::shared_ptr<EditorModel> editorModel, std::shared_ptr<DspModel> dspModel,
              ParameterRawData* rawData = nullptr);
    bool isUiThread() const noexcept;

    // The host's main-thread calls: unless an open editor holds the UI thread, the calling
    // thread becomes the UI thread. On the UI thread every value recorded for the editor
    // side is then applied, so the call reads what the host set. True on the UI thread.
    bool claimUiThread();
    // An editor opens on the calling thread: it becomes the UI thread (recorded values are
    // applied) and stays so until every hold is released. Hosts open editors on their UI
    // thread, whose calls must not move the UI thread away while the editor draws.
    void holdUiThread();
    void releaseUiThread() noexcept;
    // Any thread: the newest value recorded for editor parameter `index` that the UI thread
    // has not applied yet, so a host reading off the UI thread gets back what it set.
    bool getRecordedValue(int index, ParameterRawData& raw) const noexcept;

    // Any thread. False when the index names no processing-side parameter (nothing is
    // queued). A change that finds its queue full goes to the parameter's overflow slot,
    // applied once the queue has drained, so the processing side never keeps a stale value.
    // On the thread that holds an atomic block open, the change is kept for the block's end.
    bool queueDspChange(int index, ParameterRawData raw) noexcept;

    // UI-thread event handlers (connected by init where the editor model offers the event).
    // Module-list messages apply to the processing model's list of the same index. An
    // inserted instance travels as a hand-off: the audio thread moves it into the list and
    // gives its share back, so nothing is freed there; a removed one is still held by the
    // host's registry when the audio thread lets go of it.
    void onTipletAdded(int listIndex, std::shared_ptr<TipletInstance> instance, int position);
    void onTipletRemoved(int listIndex, std::shared_ptr<TipletInstance> instance, int position);
    void onSampleChanged(int slot, const SampleData& sample);
    void onObjectChanged(int slot, std::shared_ptr<void> object);
    void onAtomicBlockBegins();
    void onAtomicBlockEnding();

    // Audio thread, once per host block before any processing: advances the sample clock,
    // applies every message that is due and counts a structure change for every hosted
    // instance whose latency changed in the last block.
    void applyPendingChanges(unsigned frames) noexcept;
    // Audio thread, once per sub-block with the fraction of the host block done at its end.
    void advanceRamps(float position) noexcept
    {
        if (!ramps.empty())
            moveRamps(position);
    }

    // Brings an editor parameter to `raw`: source 0 at once (UI thread), 1 recorded for the
    // next pull, anything else at once on the UI thread (after what was recorded for it
    // earlier) and recorded elsewhere. Inside an atomic block the UI thread records it too:
    // host values land when the block ends.
    void setParameterRaw(int index, ParameterRawData raw, int source);
    // Audio thread, once after each host block.
    void publishDspOutputs() noexcept;
    // Does nothing unless called on the UI thread.
    void pullDspOutputs();
    // UI thread only. Inside an atomic block the values for the editor wait for its end.
    void applyDspOutputs();
    // Before processing starts; null removes them.
    void setHooks(ModelSynchronizerHooks* hooks) noexcept { this->hooks = hooks; }
    // Audio thread, once per host block before applyPendingChanges, events in arrival order.
    void applyMidiBindings(const ProcessEvent* events, int count) noexcept;

    // Messages dropped because they could not be applied, since init (any thread).
    int64_t getFailedMessageCount() const noexcept { return failedMessages.load(std::memory_order_relaxed); }
    int64_t getSampleClock() const noexcept { return sampleClock.load(std::memory_order_relaxed); }
    int32_t getQueueCount() const noexcept { return static_cast<int32_t>(queues.size()); }
    // The mapper editor parameter `index` had at init; null when it has none or there is no
    // such parameter. Format adapters read it instead of keeping a table of their own.
    const RawParameterMapper* getEditorMapper(int index) const noexcept
    {
        return index >= 0 && static_cast<size_t>(index) < editorMappers.size()
                   ? editorMappers[static_cast<size_t>(index)].get()
                   : nullptr;
    }

private:
    struct SyncQueue
    {
        Queue queue;
        SyncMessage held;
    };

    // A parameter change that found its queue full; applied once the queue has drained.
    struct OverflowSlot
    {
        std::atomic<uint32_t> raw{0};
        std::atomic<bool> pending{false};
    };

    void makeTables();
    int64_t currentClock() const noexcept;
    int64_t stampFor(int index) const noexcept;
    bool pushParameter(int index, ParameterRawData raw) noexcept;
    void pushStructure(const SyncMessage& message);
    void flushStructureBacklog();
    void queueAllParameters();
    // True when the message was consumed (applied or dropped), false when not yet due.
    bool dispatch(SyncMessage& message) noexcept;
    // Applies a module-list, sample or object message; false when it cannot apply.
    bool applyStructure(const SyncMessage& message) noexcept;
    bool insertInstance(const SyncMessage& message) noexcept;
    bool removeInstance(const SyncMessage& message) noexcept;
    void collectLatencyChanges() noexcept;
    // Applies what is due in every queue; true when each was left empty with nothing owed.
    bool walkQueues() noexcept;
    // Producer side, after a message went into a queue or a change into an overflow slot.
    void notePosted() noexcept { posted.fetch_add(1, std::memory_order_release); }
    void connectList(int listIndex);
    void applyParameter(int index, ParameterRawData raw) noexcept;
    void addRamp(int index, float start, float end, ParameterRawData endRaw) noexcept;
    void setRamped(const ParameterRamp& ramp, float v) noexcept;
    void finishRamps() noexcept;
    void moveRamps(float position) noexcept;
    void drainOverflow(int queue) noexcept;
    // True on the thread that holds an atomic block open.
    bool inBlockHere() const noexcept
    {
        return blockThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    void keepForBlock(int index, ParameterRawData raw) noexcept;
    void queueBlockChanges() noexcept;
    // Applies the host values and outputs recorded for the editor model; with `intoBlock`
    // the host values also join the open block's changes.
    void pullEditorValues(bool intoBlock);
    void recordHostValue(int index, ParameterRawData raw) noexcept;
    void applyMidiSource(int source, float value) noexcept;
    static void record(OutputSlot* table, std::atomic<uint64_t>& counter, int index, uint32_t value) noexcept;
    // Applies the slots newer than `pulled`; returns the new pulled mark.
    template <typename Apply>
    int64_t pull(OutputSlot* table, const std::atomic<uint64_t>& counter, int64_t pulled, Apply&& apply);
    void releaseDeliveredHandoffs();
    void reportFailures();
    static void freePayload(SyncMessage& message) noexcept;
    static void releaseHandoff(void* context) noexcept;

    std::shared_ptr<EditorModel> editorModel;
    std::shared_ptr<DspModel> dspModel;
    ParameterRawData* rawData = nullptr;
    // Written by the UI thread only; atomic for getRecordedValue.
    std::atomic<int64_t> editorValuesPulled{1};
    OutputSlot* editorValues = nullptr; // in tables
    // Counter words: the sequence number in the high 48 bits, writers still recording in the low 16.
    std::atomic<uint64_t> editorValueCounter{uint64_t{1} << 16};
    int64_t modulationDisplayPulled = 1;
    OutputSlot* modulationDisplay = nullptr; // in tables
    std::atomic<uint64_t> modulationDisplayCounter{uint64_t{1} << 16};
    std::vector<ParameterRamp> ramps;
    std::vector<std::unique_ptr<SyncQueue>> queues;
    int32_t routingGenerationSeen = -1;
    // The process's count of noted latency changes at the last look through the lists, and
    // whether an instance joined them since (one may bring a mark set before it came).
    uint32_t latencyChangesSeen = 0;
    bool latencyWalkOwed = true;
    // Counts every message posted to the queues (and every overflow and owed barrier). The
    // audio thread walks the queues again only when the count moved or its last walk left
    // something there: the usual block pops nothing and looks at no queue.
    std::atomic<uint32_t> posted{0};
    uint32_t postedSeen = 0;
    bool queuesIdle = false;
    std::atomic<int64_t> sampleClock{0};
    std::atomic<int64_t> frozenClock{0};
    std::shared_ptr<int> lifetimeToken;
    std::atomic<std::thread::id> uiThread;
    std::atomic<int32_t> uiThreadHolds{0};
    std::atomic<int32_t> atomicBlocksBegun{0};
    std::atomic<int32_t> atomicBlocksEnded{0};
    std::atomic<bool> inAtomicBlock{false};
    // The thread that opened the atomic block still open; none when no block is.
    std::atomic<std::thread::id> blockThread{};
    std::set<HandoffHolder*> handoffs;
    ModelSynchronizerHooks* hooks = nullptr;

    // Reserved at init so the audio thread never grows anything.
    int parameterCount = 0; // editor parameters: the tables and rawData
    int stateCount = 0;     // processing-side parameter states
    std::vector<std::shared_ptr<RawParameterMapper>> editorMappers; // by parameter, for MIDI
    int32_t* rampOf = nullptr;              // index into ramps by parameter, −1 when none
    float rampPosition = 0.0f;              // of the last advanceRamps since the ramps were made
    bool rampsAdvanced = false;
    OverflowSlot* overflow = nullptr;
    std::atomic<bool>* overflowInQueue = nullptr; // by queue: some parameter overflowed
    std::atomic<int32_t>* owedBarrier = nullptr;  // by queue: a barrier the full queue refused
    // By state: the number of the atomic block that was open when another thread last queued
    // a change of it (0 when none was); see recordHostValue.
    std::atomic<int32_t>* queuedInBlock = nullptr;
    // By state: one more than the number of atomic blocks begun when another thread last
    // queued a change of it (0 when none did); see recordHostValue.
    std::atomic<int32_t>* queuedAfterBlocks = nullptr;
    // The open atomic block's parameter changes, by state (block thread only): the last
    // value of each, whether it has one, and the states in the order they were first changed.
    ParameterRawData* blockValue = nullptr;
    bool* blockChanged = nullptr;
    int32_t* blockOrder = nullptr;
    int blockChanges = 0;
    // The tables above by parameter and by queue, in one block (one heap request per instance).
    std::unique_ptr<std::byte[]> tables;
    // UI thread: structure messages a full queue refused, oldest first. Rarely used: a
    // vector costs nothing until then, where a deque allocates as it is made.
    std::vector<SyncMessage> structureBacklog;
    std::atomic<int64_t> failedMessages{0};
    int64_t failedMessagesLogged = 0;
};

} // namespace corvid
