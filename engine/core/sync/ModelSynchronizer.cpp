#include "engine/core/sync/ModelSynchronizer.h"

#include "engine/core/AudioBuffers.h"
#include "engine/core/Parameter.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/DspStateSettler.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MidiBindings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

namespace corvid {

namespace {

// The audio thread asks whether it is the UI thread: that must not take a lock.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

// Caps a corrupt queue count; no product has more than 8 queues.
constexpr int32_t maxQueues = 64;
constexpr uint64_t sequenceUnit = uint64_t{1} << 16;
constexpr uint64_t writerMask = sequenceUnit - 1;

// Within 0..1; NaN gives 0.
float clampUnit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

int32_t loadRelaxed(int32_t& word) noexcept
{
    return std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
}

} // namespace

ModelSynchronizer::ModelSynchronizer() : uiThread(std::this_thread::get_id()) {}

ModelSynchronizer::~ModelSynchronizer()
{
    if (dspModel) {
        for (auto& q : queues) {
            if (q->held.kind != SyncMessage::none)
                freePayload(q->held);
            SyncMessage m;
            while (q->queue.pop(m))
                freePayload(m);
        }
    }
    for (SyncMessage& m : structureBacklog)
        freePayload(m);
    structureBacklog.clear();
    for (HandoffHolder* h : handoffs) {
        if (h->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete h;
    }
    handoffs.clear();
    lifetimeToken.reset();
    queues.clear();
    ramps.clear();
    dspModel.reset();
    editorModel.reset();
}

bool ModelSynchronizer::isUiThread() const noexcept
{
    return std::this_thread::get_id() == uiThread.load(std::memory_order_acquire);
}

bool ModelSynchronizer::claimUiThread()
{
    // The host orders its main-thread calls, so a thread taking over sees the earlier
    // thread's work on the editor model.
    if (uiThreadHolds.load(std::memory_order_acquire) == 0)
        uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    if (!isUiThread())
        return false;
    applyDspOutputs();
    return true;
}

void ModelSynchronizer::holdUiThread()
{
    uiThread.store(std::this_thread::get_id(), std::memory_order_release);
    uiThreadHolds.fetch_add(1, std::memory_order_acq_rel);
    applyDspOutputs();
}

void ModelSynchronizer::releaseUiThread() noexcept
{
    int32_t holds = uiThreadHolds.load(std::memory_order_relaxed);
    while (holds > 0 && !uiThreadHolds.compare_exchange_weak(holds, holds - 1, std::memory_order_acq_rel)) {
    }
}

bool ModelSynchronizer::getRecordedValue(int index, ParameterRawData& raw) const noexcept
{
    if (!editorValues || index < 0 || index >= parameterCount)
        return false;
    const OutputSlot& slot = editorValues[index];
    // A slot newer than the pulled mark holds a value the editor model does not show yet.
    // Once the mark covers it, the pull that applied it happened before this read.
    const auto sequence = static_cast<uint64_t>(slot.sequence.load(std::memory_order_acquire));
    if (sequence <= static_cast<uint64_t>(editorValuesPulled.load(std::memory_order_acquire)))
        return false;
    raw = slot.value.load(std::memory_order_relaxed);
    return true;
}

void ModelSynchronizer::init(std::shared_ptr<EditorModel> editor, std::shared_ptr<DspModel> dsp,
                             ParameterRawData* raw)
{
    sampleClock.store(0, std::memory_order_relaxed);
    lifetimeToken = std::make_shared<int>(0);
    editorModel = std::move(editor);
    dspModel = std::move(dsp);
    rawData = raw;

    const int32_t queueCount = std::clamp(dspModel->queueCount, int32_t{1}, maxQueues);
    queues.clear();
    for (int32_t q = 0; q < queueCount; ++q)
        queues.push_back(std::make_unique<SyncQueue>());
    queuesIdle = false;

    parameterCount = std::max(0, editorModel->getAnyParameterCount());
    stateCount = static_cast<int>(dspModel->parameters.size());
    makeTables();
    editorValueCounter.store(sequenceUnit);
    modulationDisplayCounter.store(sequenceUnit);
    editorValuesPulled.store(1, std::memory_order_release);
    modulationDisplayPulled = 1;

    // Everything the audio thread touches is sized here: one ramp per parameter at most,
    // since later changes of a parameter within a block replace its ramp's target.
    ramps.clear();
    ramps.reserve(static_cast<size_t>(stateCount));
    std::fill_n(rampOf, stateCount, -1);
    editorMappers.assign(static_cast<size_t>(parameterCount), nullptr);
    for (int i = 0; i < parameterCount; ++i) {
        if (const ParameterBase* p = editorModel->anyParameterAt(i))
            editorMappers[static_cast<size_t>(i)] = p->getMapper();
    }

    queueAllParameters();

    // The processing side takes over the modules already in the lists with everything else.
    for (int i = 0; i < editorModel->getTipletListCount(); ++i)
        connectList(i);
    // Sample and object slots connect here once the editor model offers their events; no
    // product has any, so their handlers are called by their owners.

    editorModel->atomicBlockBegins.connect(lifetimeToken, [this] { onAtomicBlockBegins(); }, -1);
    editorModel->atomicBlockEnding.connect(lifetimeToken, [this] { onAtomicBlockEnding(); }, -1);

    applyPendingChanges(0);
    finishRamps();
    routingGenerationSeen = -1;
}

void ModelSynchronizer::makeTables()
{
    // Largest alignment first, so every table starts aligned.
    static_assert(alignof(OutputSlot) >= alignof(OverflowSlot) && alignof(OverflowSlot) >= alignof(int32_t)
                  && alignof(int32_t) >= alignof(ParameterRawData)
                  && alignof(ParameterRawData) >= alignof(std::atomic<int32_t>)
                  && alignof(std::atomic<int32_t>) >= alignof(std::atomic<bool>)
                  && alignof(std::atomic<bool>) >= alignof(bool)
                  && alignof(OutputSlot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    const auto parameters = static_cast<size_t>(parameterCount);
    const auto states = static_cast<size_t>(stateCount);
    const size_t queueCount = queues.size();
    const size_t bytes = 2 * parameters * sizeof(OutputSlot)
                         + states * (sizeof(OverflowSlot) + 2 * sizeof(int32_t) + sizeof(ParameterRawData)
                                     + 2 * sizeof(std::atomic<int32_t>) + sizeof(bool))
                         + queueCount * (sizeof(std::atomic<int32_t>) + sizeof(std::atomic<bool>));
    tables.reset(new std::byte[bytes]);
    std::byte* next = tables.get();
    const auto carve = [&next]<typename T>(T*& table, size_t count) {
        table = reinterpret_cast<T*>(next);
        std::uninitialized_value_construct_n(table, count);
        next += count * sizeof(T);
    };
    carve(editorValues, parameters);
    carve(modulationDisplay, parameters);
    carve(overflow, states);
    carve(rampOf, states);
    carve(blockOrder, states);
    carve(blockValue, states);
    carve(queuedInBlock, states);
    carve(queuedAfterBlocks, states);
    carve(owedBarrier, queueCount);
    carve(overflowInQueue, queueCount);
    carve(blockChanged, states);
    blockChanges = 0;
}

int64_t ModelSynchronizer::currentClock() const noexcept
{
    if (inAtomicBlock.load(std::memory_order_relaxed))
        return frozenClock.load(std::memory_order_relaxed);
    return sampleClock.load(std::memory_order_relaxed);
}

int64_t ModelSynchronizer::stampFor(int index) const noexcept
{
    const DspParameterState* s = dspModel->parameters[static_cast<size_t>(index)];
    int64_t stamp = currentClock();
    if (s->delay)
        stamp += loadRelaxed(*s->delay);
    stamp += loadRelaxed(dspModel->delay);
    return stamp;
}

bool ModelSynchronizer::pushParameter(int index, ParameterRawData raw) noexcept
{
    const DspParameterState* s = dspModel->parameters[static_cast<size_t>(index)];
    const int32_t q = s->queue;
    if (q < 0 || static_cast<size_t>(q) >= queues.size())
        return false;
    OverflowSlot& spill = overflow[static_cast<size_t>(index)];
    // Once a change waits in the overflow slot, later ones join it so they cannot overtake it.
    if (!spill.pending.load(std::memory_order_acquire)) {
        SyncMessage m;
        m.kind = SyncMessage::setParameter;
        m.stamp = stampFor(index);
        m.first = index;
        m.second = static_cast<int32_t>(raw);
        if (queues[static_cast<size_t>(q)]->queue.push(m)) {
            notePosted();
            return true;
        }
    }
    spill.raw.store(raw, std::memory_order_relaxed);
    spill.pending.store(true, std::memory_order_release);
    overflowInQueue[static_cast<size_t>(q)].store(true, std::memory_order_release);
    notePosted();
    return true;
}

bool ModelSynchronizer::queueDspChange(int index, ParameterRawData raw) noexcept
{
    if (!dspModel || index < 0)
        return false;
    if (rawData && index < parameterCount)
        std::atomic_ref<ParameterRawData>(rawData[index]).store(raw, std::memory_order_relaxed);
    if (index >= stateCount || !dspModel->parameters[static_cast<size_t>(index)])
        return false;
    if (inBlockHere()) {
        keepForBlock(index, raw);
        return true;
    }
    queuedAfterBlocks[index].store(atomicBlocksBegun.load(std::memory_order_acquire) + 1, std::memory_order_relaxed);
    if (inAtomicBlock.load(std::memory_order_relaxed))
        queuedInBlock[index].store(atomicBlocksEnded.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return pushParameter(index, raw);
}

void ModelSynchronizer::keepForBlock(int index, ParameterRawData raw) noexcept
{
    const auto i = static_cast<size_t>(index);
    if (!blockChanged[i]) {
        blockChanged[i] = true;
        blockOrder[blockChanges++] = index;
    }
    blockValue[i] = raw;
}

void ModelSynchronizer::queueBlockChanges() noexcept
{
    for (int k = 0; k < blockChanges; ++k) {
        const int index = blockOrder[k];
        blockChanged[static_cast<size_t>(index)] = false;
        pushParameter(index, blockValue[static_cast<size_t>(index)]);
    }
    blockChanges = 0;
}

void ModelSynchronizer::queueAllParameters()
{
    if (rawData) {
        for (int i = 0; i < parameterCount; ++i)
            if (const ParameterBase* p = editorModel->anyParameterAt(i))
                std::atomic_ref<ParameterRawData>(rawData[i]).store(p->getRaw(), std::memory_order_relaxed);
    }
    // The queues are empty and nothing processes yet: a change that is due at once is
    // applied here, in the order the pass right after init would apply it (queue by
    // queue), without a round trip through the queue. One that waits for a delay goes
    // through its queue, and so does everything behind it there, so nothing overtakes it.
    // A ramped change lands at its end: init finishes every ramp before processing starts.
    const auto now = static_cast<uint32_t>(sampleClock.load(std::memory_order_relaxed));
    const int count = std::min(parameterCount, stateCount);
    DspStateSettler settler;
    for (size_t q = 0; q < queues.size(); ++q) {
        bool waiting = false;
        for (int i = 0; i < count; ++i) {
            DspParameterState* s = dspModel->parameters[static_cast<size_t>(i)];
            if (!s || s->queue != static_cast<int32_t>(q))
                continue;
            const ParameterBase* p = editorModel->anyParameterAt(i);
            if (!p)
                continue;
            const ParameterRawData raw = p->getRaw();
            waiting = waiting || static_cast<int32_t>(now - static_cast<uint32_t>(stampFor(i))) < 0;
            if (waiting) {
                pushParameter(i, raw);
            } else if (s->mapper && s->ramped) {
                settler.settle(*dspModel, *s, raw, DspStateSettler::Way::ramp, [&] {
                    const float end = s->mapper->rawToNormalised(raw);
                    setRamped({static_cast<uint32_t>(i), end, end, raw}, end);
                });
            } else {
                settler.settle(*dspModel, *s, raw, DspStateSettler::Way::value,
                               [&] { dspModel->setParameterValue(i, raw); });
            }
        }
    }
}

void ModelSynchronizer::pushStructure(const SyncMessage& message)
{
    flushStructureBacklog();
    if (structureBacklog.empty() && queues[0]->queue.push(message)) {
        notePosted();
        return;
    }
    // Queue 0 is full (the host has stopped processing): keep the message, in order, and
    // hand it over as room appears rather than lose a structure change.
    if (structureBacklog.empty())
        logWarning(L"Processing is not keeping up: structure changes wait until it resumes");
    structureBacklog.push_back(message);
}

void ModelSynchronizer::flushStructureBacklog()
{
    size_t sent = 0;
    while (sent < structureBacklog.size() && queues[0]->queue.push(structureBacklog[sent]))
        ++sent;
    if (sent > 0)
        notePosted();
    structureBacklog.erase(structureBacklog.begin(), structureBacklog.begin() + static_cast<std::ptrdiff_t>(sent));
}

void ModelSynchronizer::connectList(int listIndex)
{
    const std::shared_ptr<MasterTipletList> list = editorModel->getTipletList(listIndex);
    if (!list)
        return;
    list->added.connect(
        lifetimeToken,
        [this, listIndex](TipletList&, std::shared_ptr<TipletInstance> instance, int position) {
            onTipletAdded(listIndex, std::move(instance), position);
        },
        -1);
    list->removed.connect(
        lifetimeToken,
        [this, listIndex](TipletList&, std::shared_ptr<TipletInstance> instance, int position) {
            onTipletRemoved(listIndex, std::move(instance), position);
        },
        -1);
    for (int position = 0; position < list->size(); ++position)
        onTipletAdded(listIndex, list->at(position), position);
}

void ModelSynchronizer::onTipletAdded(int listIndex, std::shared_ptr<TipletInstance> instance, int position)
{
    if (!dspModel)
        return;
    releaseDeliveredHandoffs();
    SyncMessage m;
    m.kind = SyncMessage::insertTiplet;
    m.stamp = currentClock();
    m.first = position;
    m.second = listIndex;
    auto holder = std::make_unique<HandoffHolder>();
    holder->object = std::move(instance);
    handoffs.insert(holder.get());
    m.handoff = holder.release();
    try {
        pushStructure(m);
    } catch (...) {
        releaseHandoff(m.handoff); // the audio side's share: the UI side frees it
        throw;
    }
}

void ModelSynchronizer::onTipletRemoved(int listIndex, std::shared_ptr<TipletInstance>, int position)
{
    if (!dspModel)
        return;
    releaseDeliveredHandoffs();
    SyncMessage m;
    m.kind = SyncMessage::removeTiplet;
    m.stamp = currentClock();
    m.first = position;
    m.second = listIndex;
    pushStructure(m);
}

void ModelSynchronizer::onSampleChanged(int slot, const SampleData& sample)
{
    if (!dspModel)
        return;
    SyncMessage m;
    m.kind = SyncMessage::setSample;
    m.stamp = currentClock();
    m.first = slot;
    m.sample = new std::shared_ptr<SampleData>(std::make_shared<SampleData>(sample));
    try {
        pushStructure(m);
    } catch (...) {
        delete m.sample;
        throw;
    }
}

void ModelSynchronizer::onObjectChanged(int slot, std::shared_ptr<void> object)
{
    if (!dspModel)
        return;
    SyncMessage m;
    m.kind = SyncMessage::setObject;
    m.stamp = currentClock();
    m.first = slot;
    if (object) {
        auto holder = std::make_unique<HandoffHolder>();
        holder->object = std::move(object);
        handoffs.insert(holder.get());
        m.handoff = holder.release();
    }
    pushStructure(m);
}

void ModelSynchronizer::onAtomicBlockBegins()
{
    if (!dspModel)
        return;
    frozenClock.store(sampleClock.load(std::memory_order_relaxed), std::memory_order_relaxed);
    inAtomicBlock.store(true, std::memory_order_relaxed);
    blockThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Counted once open: a thread that sees the new count sees the block open (or ended).
    atomicBlocksBegun.fetch_add(1, std::memory_order_release);
    SyncMessage m;
    m.kind = SyncMessage::atomicBarrier;
    m.stamp = frozenClock.load(std::memory_order_relaxed);
    m.first = atomicBlocksEnded.load(std::memory_order_relaxed) + 1;
    pushStructure(m);
    for (size_t q = 1; q < queues.size(); ++q) {
        if (!queues[q]->queue.push(m))
            owedBarrier[q].store(m.first, std::memory_order_relaxed);
        notePosted();
    }
}

void ModelSynchronizer::onAtomicBlockEnding()
{
    // The block's changes go out and its barrier opens whatever an editor handler throws.
    struct Close
    {
        ModelSynchronizer& self;
        bool ownBlock;
        ~Close()
        {
            if (ownBlock)
                self.queueBlockChanges();
            self.blockThread.store(std::thread::id(), std::memory_order_relaxed);
            // Open no longer before the count moves: a host value recorded by a thread that
            // sees the new count is never taken for one recorded inside the block.
            self.inAtomicBlock.store(false, std::memory_order_release);
            self.atomicBlocksEnded.fetch_add(1, std::memory_order_seq_cst);
            // Pairs with recordHostValue's: either the pull below sees a value recorded inside the
            // block or its recorder sees the count move and queues it itself.
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    };
    {
        Close close{*this, dspModel && inBlockHere()};
        // What the host set while the block ran is newer than the block: it lands on top of
        // the block's values on the processing side too, as it does in the editor model. The
        // block's values go first, so a host change queued after them is not overtaken.
        if (close.ownBlock) {
            queueBlockChanges();
            if (isUiThread())
                pullEditorValues(true);
        }
    }
    if (dspModel && isUiThread())
        applyDspOutputs();
}

void ModelSynchronizer::freePayload(SyncMessage& message) noexcept
{
    delete message.sample;
    message.sample = nullptr;
    if (message.handoff) {
        releaseHandoff(message.handoff);
        message.handoff = nullptr;
    }
}

void ModelSynchronizer::releaseHandoff(void* context) noexcept
{
    auto* holder = static_cast<HandoffHolder*>(context);
    if (holder->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete holder;
}

void ModelSynchronizer::applyParameter(int index, ParameterRawData raw) noexcept
{
    DspParameterState* s = dspModel->parameters[static_cast<size_t>(index)];
    if (s->mapper && s->ramped) {
        const float start = s->modulated ? s->base : s->normalised;
        addRamp(index, start, s->mapper->rawToNormalised(raw), raw);
        return;
    }
    dspModel->setParameterValue(index, raw);
}

void ModelSynchronizer::addRamp(int index, float start, float end, ParameterRawData endRaw) noexcept
{
    int32_t& slot = rampOf[static_cast<size_t>(index)];
    if (slot >= 0) {
        // Every ramp of a block starts from the block's value and the last one wins, so a
        // later change only moves the target.
        ramps[static_cast<size_t>(slot)].end = end;
        ramps[static_cast<size_t>(slot)].endRaw = endRaw;
        return;
    }
    if (ramps.size() >= ramps.capacity())
        return; // cannot happen: one ramp per state is reserved
    slot = static_cast<int32_t>(ramps.size());
    ramps.push_back({static_cast<uint32_t>(index), start, end, endRaw});
}

void ModelSynchronizer::setRamped(const ParameterRamp& ramp, float v) noexcept
{
    DspParameterState* s = dspModel->parameters[ramp.index];
    ++dspModel->valuesWritten;
    if (s->modulated) {
        s->base = v;
        s->normalised = clampUnit(s->modulationOffset + v);
    } else {
        s->normalised = v;
    }
    if (!s->normalisedOnly) {
        // At its end a ramp holds the value queued, not one worked out again from its position:
        // a value queued unchanged (a state load of the same values) leaves the sound as it was.
        const bool atEnd = v == ramp.end;
        if (atEnd && !s->modulated)
            s->raw = ramp.endRaw;
        else
            s->mapper->normalisedToRaw(s->normalised, &s->raw);
        if (s->modulated) {
            if (atEnd)
                s->baseRaw = ramp.endRaw;
            else
                s->mapper->normalisedToRaw(v, &s->baseRaw);
        }
    }
    if (s->affectsRouting)
        dspModel->routingChanged = true;
}

void ModelSynchronizer::finishRamps() noexcept
{
    for (const ParameterRamp& r : ramps) {
        setRamped(r, r.end);
        rampOf[r.index] = -1;
    }
    ramps.clear();
    rampsAdvanced = false;
    rampPosition = 0.0f;
}

void ModelSynchronizer::moveRamps(float position) noexcept
{
    for (const ParameterRamp& r : ramps)
        setRamped(r, position >= 1.0f ? r.end : std::fma(r.end - r.start, position, r.start));
    rampsAdvanced = true;
    rampPosition = position;
}

bool ModelSynchronizer::insertInstance(const SyncMessage& m) noexcept
{
    HandoffHolder* holder = m.handoff;
    if (!holder || !holder->object || m.second < 0 || m.second >= dspModel->getTipletListCount())
        return false;
    SlaveTipletList& list = dspModel->getTipletList(m.second);
    if (!list.canInsertAt(m.first))
        return false;
    // Moved, not copied: the holder goes back to the UI thread empty, so the audio thread
    // never drops the last reference of anything.
    auto* instance = static_cast<TipletInstance*>(holder->object.get());
    list.insert(std::shared_ptr<TipletInstance>(std::move(holder->object), instance), m.first);
    latencyWalkOwed = true;
    return true;
}

bool ModelSynchronizer::removeInstance(const SyncMessage& m) noexcept
{
    if (m.second < 0 || m.second >= dspModel->getTipletListCount())
        return false;
    SlaveTipletList& list = dspModel->getTipletList(m.second);
    if (m.first < 0 || m.first >= list.size())
        return false;
    list.removeAt(m.first);
    return true;
}

void ModelSynchronizer::collectLatencyChanges() noexcept
{
    latencyChangesSeen = TipletInstance::latencyChangesNoted();
    latencyWalkOwed = false;
    const int lists = dspModel->getTipletListCount();
    for (int i = 0; i < lists; ++i) {
        const SlaveTipletList& list = dspModel->getTipletList(i);
        for (int k = 0; k < list.size(); ++k)
            if (TipletInstance* instance = list.get(k); instance && instance->takeLatencyChange())
                ++dspModel->structureRevision;
    }
}

bool ModelSynchronizer::applyStructure(const SyncMessage& m) noexcept
{
    switch (m.kind) {
    case SyncMessage::insertTiplet:
        return insertInstance(m);
    case SyncMessage::removeTiplet:
        return removeInstance(m);
    case SyncMessage::setSample:
        if (!m.sample || !*m.sample || m.first < 0 || m.first >= dspModel->getSampleSlotCount())
            return false;
        dspModel->getSampleSlot(m.first).assignFrom(**m.sample);
        return true;
    default:
        // No processing-side object slot exists yet: the audio share is given back.
        return false;
    }
}

bool ModelSynchronizer::dispatch(SyncMessage& m) noexcept
{
    switch (m.kind) {
    case SyncMessage::setParameter: {
        const uint32_t now = static_cast<uint32_t>(sampleClock.load(std::memory_order_relaxed));
        if (static_cast<int32_t>(now - static_cast<uint32_t>(m.stamp)) < 0)
            return false;
        if (m.first < 0 || m.first >= stateCount || !dspModel->parameters[static_cast<size_t>(m.first)]) {
            failedMessages.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        applyParameter(m.first, static_cast<ParameterRawData>(m.second));
        return true;
    }
    case SyncMessage::atomicBarrier:
        return atomicBlocksEnded.load(std::memory_order_acquire) >= m.first;
    case SyncMessage::insertTiplet:
    case SyncMessage::removeTiplet:
    case SyncMessage::setSample:
    case SyncMessage::setObject:
        // One that cannot apply (no lists, a bad list or slot index) is dropped and counted:
        // it would fail again at every block. The UI thread reports the count.
        if (applyStructure(m)) {
            if (m.kind != SyncMessage::setObject)
                ++dspModel->structureRevision;
        } else {
            failedMessages.fetch_add(1, std::memory_order_relaxed);
        }
        freePayload(m);
        return true;
    case SyncMessage::suspend:
        dspModel->suspended = true;
        return true;
    case SyncMessage::resume:
        dspModel->suspended = false;
        return true;
    case SyncMessage::structureChanged:
        ++dspModel->structureRevision;
        return true;
    default:
        return true;
    }
}

void ModelSynchronizer::drainOverflow(int q) noexcept
{
    // Looked at before it is swapped: the swap is a locked write, paid every block otherwise.
    std::atomic<bool>& flagged = overflowInQueue[static_cast<size_t>(q)];
    if (!flagged.load(std::memory_order_relaxed) || !flagged.exchange(false, std::memory_order_acquire))
        return;
    for (int i = 0; i < stateCount; ++i) {
        const DspParameterState* s = dspModel->parameters[static_cast<size_t>(i)];
        if (!s || s->queue != q)
            continue;
        OverflowSlot& spill = overflow[static_cast<size_t>(i)];
        if (spill.pending.exchange(false, std::memory_order_acq_rel))
            applyParameter(i, spill.raw.load(std::memory_order_relaxed));
    }
}

void ModelSynchronizer::applyPendingChanges(unsigned frames) noexcept
{
    if (!dspModel)
        return;
    sampleClock.store(sampleClock.load(std::memory_order_relaxed) + static_cast<uint32_t>(frames),
                      std::memory_order_relaxed);

    if (!ramps.empty()) {
        if (rampsAdvanced) {
            if (!(rampPosition >= 1.0f))
                finishRamps(); // the previous block stopped short: its targets still count
            for (const ParameterRamp& r : ramps)
                rampOf[r.index] = -1;
            ramps.clear();
            rampsAdvanced = false;
            rampPosition = 0.0f;
        }
        // Ramps that no sub-block has moved (a block of 0 frames) carry over to this block.
    }

    // Read before the walk: a message posted after this read moves the count again.
    const uint32_t postedNow = posted.load(std::memory_order_acquire);
    if (!queuesIdle || postedNow != postedSeen) {
        postedSeen = postedNow;
        queuesIdle = walkQueues();
    }
    // The usual block: no instance anywhere noted a change, none joined; no list is walked.
    if (TipletInstance::latencyChangesNoted() != latencyChangesSeen || latencyWalkOwed)
        collectLatencyChanges();
}

bool ModelSynchronizer::walkQueues() noexcept
{
    bool idle = true;
    const int32_t ended = atomicBlocksEnded.load(std::memory_order_acquire);
    for (size_t q = 0; q < queues.size(); ++q) {
        SyncQueue& sq = *queues[q];
        bool waiting = false;
        for (;;) {
            if (sq.held.kind == SyncMessage::none && !sq.queue.pop(sq.held))
                break;
            if (!dispatch(sq.held)) {
                waiting = true;
                break;
            }
            sq.held = SyncMessage{};
        }
        // Overflowed changes are newer than anything of theirs still queued: they wait until
        // the queue has truly drained (a push still being written hides the ones behind it).
        if (waiting || !sq.queue.drained() || owedBarrier[q].load(std::memory_order_relaxed) > ended) {
            idle = false;
            continue;
        }
        if (overflowInQueue[q].load(std::memory_order_relaxed)) // the usual block has none: no call
            drainOverflow(static_cast<int>(q));
        // One flagged after the drain looked is counted as posted too.
        idle = idle && !overflowInQueue[q].load(std::memory_order_relaxed);
    }
    return idle;
}

void ModelSynchronizer::record(OutputSlot* table, std::atomic<uint64_t>& counter, int index, uint32_t value) noexcept
{
    OutputSlot& slot = table[index];
    slot.value.store(value, std::memory_order_relaxed);
    // The low bits count writers between taking a number and publishing it, so a pull
    // that overlaps them does not move its mark past a number it has not seen yet.
    const uint64_t word = counter.fetch_add(sequenceUnit + 1, std::memory_order_acq_rel) + sequenceUnit;
    slot.sequence.store(static_cast<int64_t>(word >> 16), std::memory_order_release);
    counter.fetch_sub(1, std::memory_order_release);
}

template <typename Apply>
int64_t ModelSynchronizer::pull(OutputSlot* table, const std::atomic<uint64_t>& counter, int64_t pulled, Apply&& apply)
{
    const uint64_t word = counter.load(std::memory_order_acquire);
    const auto n = static_cast<int64_t>(word >> 16);
    if (n == pulled)
        return pulled;
    for (int i = 0; i < parameterCount; ++i) {
        const auto sequence = static_cast<uint64_t>(table[i].sequence.load(std::memory_order_acquire));
        if (sequence > static_cast<uint64_t>(pulled))
            apply(i, table[i].value.load(std::memory_order_relaxed));
    }
    // With a writer mid-record the scan may have missed its slot: look again next time.
    return (word & writerMask) == 0 ? n : pulled;
}

void ModelSynchronizer::setParameterRaw(int index, ParameterRawData raw, int source)
{
    if (!editorModel || index < 0 || index >= parameterCount)
        return;
    if (source == 1 || (source != 0 && !isUiThread())) {
        recordHostValue(index, raw);
        return;
    }
    // A host value recorded elsewhere before this one must not land on top of it later.
    // Inside a block recorded values wait for its end: this one is recorded too, over them.
    ParameterRawData older = 0;
    if (source != 0 && inBlockHere()) {
        recordHostValue(index, raw);
    } else if (source != 0 && getRecordedValue(index, older)) {
        applyDspOutputs();
    }
    if (auto p = editorModel->getAnyParameter(index))
        p->setRaw(raw, ParameterSource::host);
}

void ModelSynchronizer::recordHostValue(int index, ParameterRawData raw) noexcept
{
    // One recorded while a block is open, even as it closes, may have reached the processing
    // side before the block's values: whenever it is applied, the processing side gets it again.
    // So may one whose change was queued while the last block ran, though the block has ended
    // by the time it is recorded (a host call that queues, then records).
    const int32_t endedBefore = atomicBlocksEnded.load(std::memory_order_acquire);
    const int32_t begun = atomicBlocksBegun.load(std::memory_order_acquire);
    bool inBlock = inAtomicBlock.load(std::memory_order_acquire);
    bool overtaken = false;
    if (!inBlock && index < stateCount) {
        const int32_t block = queuedInBlock[index].load(std::memory_order_relaxed);
        // Or a whole block ran between the host's change being queued and being recorded: its
        // values superseded the change on the processing side, while this record would land on
        // top of them in the editor model.
        const int32_t queuedAfter = queuedAfterBlocks[index].load(std::memory_order_relaxed);
        overtaken = (block != 0 && block >= endedBefore) || (queuedAfter != 0 && queuedAfter != begun + 1);
    }
    editorValues[index].origin.store(inBlock || overtaken ? OutputSlot::hostInBlock : OutputSlot::host,
                                     std::memory_order_relaxed);
    record(editorValues, editorValueCounter, index, raw);
    // A block that closed while this was recorded may have pulled what was recorded before it,
    // and its UI thread may not pull again for a long while: its values are queued by now.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (inBlock && index < stateCount && atomicBlocksEnded.load(std::memory_order_relaxed) != endedBefore)
        overtaken = true;
    // The block that overtook its change has ended and queued its values: the change goes out
    // again now, behind them, rather than when the UI thread next applies what was recorded.
    if (overtaken && dspModel && dspModel->parameters[static_cast<size_t>(index)]) {
        queuedAfterBlocks[index].store(begun + 1, std::memory_order_relaxed);
        pushParameter(index, raw);
    }
}

void ModelSynchronizer::publishDspOutputs() noexcept
{
    if (!dspModel)
        return;
    DspModel& model = *dspModel;
    const auto stateAt = [&](int32_t i) -> DspParameterState* {
        return i >= 0 && i < stateCount ? model.parameters[static_cast<size_t>(i)] : nullptr;
    };
    // The block's outputs take their numbers in one counter update, as if recorded one after
    // another: the counter is shared with other threads, so every update is a locked instruction.
    uint64_t recorded = 0;
    for (const int32_t i : model.outputChanges) {
        DspParameterState* s = stateAt(i);
        if (!s)
            continue;
        if (i < parameterCount) {
            editorValues[i].value.store(s->raw, std::memory_order_relaxed);
            editorValues[i].origin.store(OutputSlot::processing, std::memory_order_relaxed);
            ++recorded;
        }
        s->outputQueued = false;
    }
    if (recorded > 0) {
        const uint64_t word = editorValueCounter.fetch_add(sequenceUnit * recorded + 1, std::memory_order_acq_rel);
        auto sequence = static_cast<int64_t>(word >> 16);
        for (const int32_t i : model.outputChanges)
            if (stateAt(i) && i < parameterCount)
                editorValues[i].sequence.store(++sequence, std::memory_order_release);
        editorValueCounter.fetch_sub(1, std::memory_order_release);
    }
    model.outputChanges.clear();

    // An offset the editor side already holds is not recorded again: each record is a locked
    // instruction, and a held macro or a settled source repeats its offset every sub-block.
    // This thread is the table's only writer, so the slot holds what was last recorded.
    const auto publishOffset = [&](int32_t i, bool always) {
        const DspParameterState* s = stateAt(i);
        if (!s || i >= parameterCount)
            return;
        const auto bits = std::bit_cast<uint32_t>(s->modulationDisplayOffset);
        if (always || modulationDisplay[i].value.load(std::memory_order_relaxed) != bits)
            record(modulationDisplay, modulationDisplayCounter, i, bits);
    };
    if (model.routingGeneration == routingGenerationSeen) {
        for (const int32_t i : model.modulatedParameters)
            publishOffset(i, false);
    } else {
        routingGenerationSeen = model.routingGeneration;
        for (int32_t i = 0; i < std::min(parameterCount, stateCount); ++i) {
            const DspParameterState* s = stateAt(i);
            if (s && s->modulated)
                publishOffset(i, true);
        }
    }
}

void ModelSynchronizer::pullDspOutputs()
{
    if (isUiThread())
        applyDspOutputs();
}

void ModelSynchronizer::pullEditorValues(bool intoBlock)
{
    const auto apply = [&](int i, uint32_t v) {
        auto p = editorModel->getAnyParameter(i);
        if (!p)
            return;
        p->setRaw(v, ParameterSource::host);
        const uint8_t origin = editorValues[i].origin.load(std::memory_order_relaxed);
        const bool toProcessing = origin == OutputSlot::hostInBlock || (intoBlock && origin == OutputSlot::host);
        if (!toProcessing || !dspModel || i >= stateCount || !dspModel->parameters[static_cast<size_t>(i)])
            return;
        // What the parameter took: its rules may have changed the value.
        if (intoBlock)
            keepForBlock(i, p->getRaw());
        else
            pushParameter(i, p->getRaw());
    };
    const int64_t pulled = editorValuesPulled.load(std::memory_order_relaxed);
    editorValuesPulled.store(pull(editorValues, editorValueCounter, pulled, apply), std::memory_order_release);
}

void ModelSynchronizer::applyDspOutputs()
{
    if (!editorModel)
        return;
    // Inside a block they would land under its later changes and be lost: they wait for its end.
    if (!inBlockHere())
        pullEditorValues(false);
    modulationDisplayPulled =
        pull(modulationDisplay, modulationDisplayCounter, modulationDisplayPulled, [&](int i, uint32_t v) {
            auto p = editorModel->getAnyParameter(i);
            const float offset = std::bit_cast<float>(v);
            if (p && !(p->modulation == offset))
                p->setModulation(offset);
        });
    releaseDeliveredHandoffs();
    flushStructureBacklog();
    reportFailures();
}

void ModelSynchronizer::releaseDeliveredHandoffs()
{
    for (auto it = handoffs.begin(); it != handoffs.end();) {
        HandoffHolder* h = *it;
        int32_t one = 1;
        if (h->owners.compare_exchange_strong(one, 0, std::memory_order_acq_rel)) {
            delete h;
            it = handoffs.erase(it);
        } else {
            ++it;
        }
    }
}

void ModelSynchronizer::reportFailures()
{
    const int64_t failed = failedMessages.load(std::memory_order_relaxed);
    if (failed == failedMessagesLogged)
        return;
    logWarning(L"Dropped " + std::to_wstring(failed - failedMessagesLogged) +
               L" change(s) the processing side could not apply");
    failedMessagesLogged = failed;
}

void ModelSynchronizer::applyMidiBindings(const ProcessEvent* events, int count) noexcept
{
    // The processing model keeps its table alive; the table's slots are atomic words.
    if (!dspModel || !dspModel->midiBindings || !events)
        return;
    for (int k = 0; k < count; ++k) {
        const ProcessEvent& e = events[k];
        switch (e.type) {
        case 9:
            if (!(e.b >= 0.0f))
                break;
            applyMidiSource(130, static_cast<float>(e.a.number) * 0.007874016f);
            applyMidiSource(131, e.b);
            break;
        case 10:
            applyMidiSource(132, e.b);
            break;
        case 11:
            applyMidiSource(e.a.number, e.b);
            break;
        case 13:
            applyMidiSource(129, e.a.value);
            break;
        case 14:
            applyMidiSource(128, std::fma(e.a.value, 0.5f, 0.5f));
            break;
        default:
            break;
        }
    }
}

void ModelSynchronizer::applyMidiSource(int source, float value) noexcept
{
    MidiBindings& bindings = *dspModel->midiBindings;
    bindings.setLastSource(source);
    const int target = bindings.getBinding(source);
    // Targets come from a file the user may have edited: they must name a parameter here.
    if (target < 0 || target >= parameterCount || target >= stateCount ||
        !dspModel->parameters[static_cast<size_t>(target)])
        return;
    const RawParameterMapper* mapper = editorMappers[static_cast<size_t>(target)].get();
    if (!mapper)
        return;
    if (hooks && hooks->onMidiParameterChange(target, value))
        return;
    ParameterRawData raw = 0;
    mapper->normalisedToRaw(value, &raw);
    queueDspChange(target, raw);
    try {
        setParameterRaw(target, raw, 2);
    } catch (...) {
        // Only reachable when processing runs on the UI thread and an editor handler throws.
    }
}

} // namespace corvid
