/*
 * Implements the host's side of the VST3 interfaces as plain objects that tests fill, hand to a
 * component by pointer and read afterwards. Parameter changes, events and audio come together in
 * the ProcessData that StereoBlock builds for a process call, streams carry saved states, and the
 * two component handlers collect what an instance reports. The parameter and event lists keep
 * their storage when cleared, so one set serves block after block. The objects have to outlive the
 * component's use of them, because a reference it takes does not keep them alive.
 */
#pragma once

// Host-side objects for driving a VST3 component as a DAW does: a memory stream, parameter
// change lists, an event list and a component handler that records what it is told.
// They live on the stack and are not reference counted. Capacities are fixed up front,
// so feeding a block allocates nothing.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "tests/support/ScriptedTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvid::test {

// Answers for `Interface` and FUnknown alone; any other identifier gets a null pointer and
// kNoInterface. Both counting calls return a constant 1 and release deletes nothing, so the
// lifetime is that of the scope or object holding it.
template <typename Interface>
class StackObject : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid)
            || Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// The context a host hands to initialize.
class HostApplication : public StackObject<Steinberg::Vst::IHostApplication>
{
public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override
    {
        const char text[] = "Corvid Test Host";
        // `sizeof text` counts the closing zero, so 17 units are written for the 16 letters and
        // the name arrives terminated, well within the 128 units of a String128.
        for (size_t i = 0; i < sizeof text; ++i)
            name[i] = static_cast<Steinberg::Vst::TChar>(text[i]);
        return Steinberg::kResultOk;
    }
    // Creates nothing: code that asks this host for an object gets a null pointer and
    // kResultFalse.
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }
};

// Reading and writing share one position, as in a file. A stream just written to stands at its
// end, so it has to be sought back, or its `data` given to a new stream, before it can be read.
class MemoryStream : public StackObject<Steinberg::IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : data(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // A read past the end is shortened, not refused: with 8 bytes and the position at 6,
        // asking for 4 gives 2. At the end it gives 0 and still kResultOk, so `numBytesRead` is
        // the one sign of a short read. The subtraction cannot wrap as long as the position stays
        // within the data, which read, write and seek all keep to.
        const size_t n = numBytes > 0 ? std::min(static_cast<size_t>(numBytes), data.size() - position) : 0;
        if (n > 0)
            std::memcpy(buffer, data.data() + position, n);
        position += n;
        if (numBytesRead)
            *numBytesRead = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        const size_t n = numBytes > 0 ? static_cast<size_t>(numBytes) : 0;
        // Writing replaces bytes in place and grows the data just as far as needed: with 8 bytes
        // and the position at 6, writing 4 makes the size 10, while writing 1 leaves it at 8.
        if (position + n > data.size())
            data.resize(position + n);
        if (n > 0)
            std::memcpy(data.data() + position, buffer, n);
        position += n;
        if (numBytesWritten)
            *numBytesWritten = static_cast<Steinberg::int32>(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        Steinberg::int64 base = mode == kIBSeekCur ? static_cast<Steinberg::int64>(position)
                                : mode == kIBSeekEnd ? static_cast<Steinberg::int64>(data.size())
                                                     : 0;
        // A target outside the data is moved to the nearest end instead of failing. With 8 bytes,
        // seeking -20 from the end lands on 0 and seeking 100 from the start lands on 8. This
        // keeps the position valid for the subtraction in read.
        const Steinberg::int64 target = std::clamp<Steinberg::int64>(base + pos, 0, static_cast<Steinberg::int64>(data.size()));
        position = static_cast<size_t>(target);
        if (result)
            *result = target;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override
    {
        if (pos)
            *pos = static_cast<Steinberg::int64>(position);
        return Steinberg::kResultOk;
    }

    std::string data;
    size_t position = 0;
};

// The points of one parameter within a block, in the order they were added. Nothing sorts them by
// offset, so a test has to add them in time order if the order matters.
class ParamQueue : public StackObject<Steinberg::Vst::IParamValueQueue>
{
public:
    static constexpr int capacity = 64;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& offset,
                                           Steinberg::Vst::ParamValue& value) override
    {
        // Rejected before the cast to size_t, which would turn a negative index into a huge one.
        // The outputs are left untouched.
        if (index < 0 || index >= count)
            return Steinberg::kInvalidArgument;
        offset = offsets[static_cast<size_t>(index)];
        value = values[static_cast<size_t>(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override
    {
        // A full queue refuses the 65th point and leaves `index` as it was, rather than growing
        // and allocating during a block.
        if (count >= capacity)
            return Steinberg::kResultFalse;
        offsets[static_cast<size_t>(count)] = offset;
        values[static_cast<size_t>(count)] = value;
        index = count++;
        return Steinberg::kResultOk;
    }

    Steinberg::Vst::ParamID id = 0;
    Steinberg::int32 count = 0;
    std::array<Steinberg::int32, capacity> offsets{};
    std::array<double, capacity> values{};
};

// The first `count` queues are in use, and addParameterData keeps one queue per parameter
// identifier. The queues lie inside the object, so pointers to them stay valid across further
// additions but must not outlive it.
class ParamChanges : public StackObject<Steinberg::Vst::IParameterChanges>
{
public:
    static constexpr int capacity = 32;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override
    {
        return index >= 0 && index < count ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override
    {
        // A parameter added before gets its existing queue back. Three points for one parameter
        // thus make one queue with three points, not three queues with one point.
        for (Steinberg::int32 i = 0; i < count; ++i)
            if (queues[static_cast<size_t>(i)].id == id) {
                index = i;
                return &queues[static_cast<size_t>(i)];
            }
        if (count >= capacity)
            return nullptr;
        ParamQueue& q = queues[static_cast<size_t>(count)];
        q.id = id;
        // clear() resets the outer count alone, so a queue taken into use again still holds the
        // points of an earlier block. Without this line, a queue that had 3 points would hand them
        // out again ahead of the new ones.
        q.count = 0;
        index = count++;
        return &q;
    }
    // Adds a point to the queue of `id` (test convenience).
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, double value)
    {
        // Receives the queue's index first and the point's index second; neither is needed here. A
        // change beyond 32 parameters or 64 points is dropped without a sign, so tests have to
        // stay below those limits.
        Steinberg::int32 index = 0;
        if (auto* q = addParameterData(id, index))
            q->addPoint(offset, value, index);
    }
    void clear() { count = 0; }

    Steinberg::int32 count = 0;
    std::array<ParamQueue, capacity> queues{};
};

// Events in the order they were added, with no sorting by sample offset. There are two ways in,
// and they treat a full list differently: addEvent refuses the event, while the note helpers go
// through add, which overwrites the last one.
class EventList : public StackObject<Steinberg::Vst::IEventList>
{
public:
    static constexpr int capacity = 256;

    Steinberg::int32 PLUGIN_API getEventCount() override { return count; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override
    {
        if (index < 0 || index >= count)
            return Steinberg::kInvalidArgument;
        e = events[static_cast<size_t>(index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override
    {
        if (count >= capacity)
            return Steinberg::kResultFalse;
        events[static_cast<size_t>(count++)] = e;
        return Steinberg::kResultOk;
    }
    void noteOn(Steinberg::int32 offset, Steinberg::int16 pitch, float velocity)
    {
        // Type and offset are set by add, and fields not named here keep the values of the cleared
        // event.
        Steinberg::Vst::Event& e = add(Steinberg::Vst::Event::kNoteOnEvent, offset);
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
    }
    void noteOff(Steinberg::int32 offset, Steinberg::int16 pitch, float velocity)
    {
        Steinberg::Vst::Event& e = add(Steinberg::Vst::Event::kNoteOffEvent, offset);
        e.noteOff.pitch = pitch;
        e.noteOff.velocity = velocity;
    }
    void polyPressure(Steinberg::int32 offset, Steinberg::int16 pitch, float pressure)
    {
        Steinberg::Vst::Event& e = add(Steinberg::Vst::Event::kPolyPressureEvent, offset);
        e.polyPressure.pitch = pitch;
        e.polyPressure.pressure = pressure;
    }
    // A cleared event of this type at the end of the list (the last one when the list is full).
    Steinberg::Vst::Event& add(Steinberg::uint16 type, Steinberg::int32 offset)
    {
        // The count stops at 256, so a further event lands on index 255 again and replaces what
        // was there. The returned reference is therefore valid even when the list is full.
        if (count < capacity)
            ++count;
        Steinberg::Vst::Event& e = events[static_cast<size_t>(count - 1)];
        // The slot may hold an event from before clear(), or the last one of a full list. Wiping
        // it keeps old fields from leaking into the new event.
        e = Steinberg::Vst::Event{};
        e.type = type;
        e.sampleOffset = offset;
        return e;
    }
    void clear() { count = 0; }

    Steinberg::int32 count = 0;
    std::array<Steinberg::Vst::Event, capacity> events{};
};

// A host run loop that records registrations and lets the test fire them.
class RecordingRunLoop : public StackObject<Steinberg::Linux::IRunLoop>
{
public:
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override
    {
        handlers.push_back({handler, fd});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        // Removes all entries of this handler, whatever descriptor each was registered with.
        std::erase_if(handlers, [handler](const auto& h) { return h.first == handler; });
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval) override
    {
        // The interval is ignored. Time plays no part in this loop: a timer runs when the test
        // calls fireAll, and not otherwise.
        timers.push_back(handler);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override
    {
        std::erase(timers, handler);
        return Steinberg::kResultOk;
    }
    void fireAll()
    {
        // Runs over a copy, because a timer may register or unregister during its call, and that
        // would invalidate the iteration over the member list. The handlers are copied after the
        // timers have run, so the second pass already sees what the timers changed.
        for (auto* t : std::vector<Steinberg::Linux::ITimerHandler*>(timers))
            t->onTimer();
        // Handlers are called without polling their descriptors, so one may be told that its
        // descriptor is set when there is nothing to read.
        for (auto h : std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>>(handlers))
            h.first->onFDIsSet(h.second);
    }

    std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> handlers;
    std::vector<Steinberg::Linux::ITimerHandler*> timers;
};
// Records the edits and restarts an instance reports.
class RecordingHandler : public StackObject<Steinberg::Vst::IComponentHandler>
{
public:
    // One reported call. `value` carries the normalised value of a perform and the flags of a
    // restart, and is 0 for begin and end; `id` is 0 for a restart.
    struct Call
    {
        char kind; // 'b' begin, 'p' perform, 'e' end, 'r' restart
        Steinberg::Vst::ParamID id;
        double value;
    };

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back({'b', id, 0.0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        calls.push_back({'p', id, value});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        calls.push_back({'e', id, 0.0});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        calls.push_back({'r', 0, static_cast<double>(flags)});
        return Steinberg::kResultOk;
    }

    // The order of calls as a short text for comparing: a click that begins, performs and ends
    // reads "bpe", and a drag with two changes reads "bppe".
    std::string kinds() const
    {
        std::string s;
        for (const Call& c : calls)
            s += c.kind;
        return s;
    }

    std::vector<Call> calls;
};

// Notes the restarts an instance asks for and the thread each came on, whatever thread
// that is; a test waits for them.
class RestartHandler : public StackObject<Steinberg::Vst::IComponentHandler>
{
public:
    struct Restart
    {
        Steinberg::int32 flags;
        std::thread::id thread;
    };

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override
    {
        {
            // The lock covers just the push and ends before the notification, so a woken waiter
            // does not run straight into a mutex that is still held.
            std::lock_guard<std::mutex> lock(mutex);
            restarts.push_back({flags, std::this_thread::get_id()});
        }
        heard.notify_all();
        return Steinberg::kResultOk;
    }

    // The restarts so far once there are at least `count` of them, or when `timeout` passed.
    std::vector<Restart> waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before waiting, so restarts that came earlier count, and a
        // spurious wake-up does not end the wait. On a timeout the result holds fewer than `count`
        // entries; the caller has to check its size.
        heard.wait_for(lock, timeout, [&] { return restarts.size() >= count; });
        return restarts;
    }

    // Gives a copy without waiting. The list itself is not emptied, so a later call returns the
    // same restarts again along with new ones.
    std::vector<Restart> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return restarts;
    }

private:
    // Guards `restarts`, which the reporting threads write and the test's thread reads.
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<Restart> restarts;
};

// Stereo in/out buffers for one block, sized once.
struct StereoBlock
{
    // At least one sample is held per channel, so that a block made for 0 frames still has real
    // channel pointers.
    explicit StereoBlock(int maxFrames)
        : in(2, std::vector<float>(static_cast<size_t>(std::max(maxFrames, 1)))),
          out(2, std::vector<float>(static_cast<size_t>(std::max(maxFrames, 1))))
    {
        // The buses point to these arrays and the arrays point into the vectors. The vectors must
        // therefore keep their size from here on, and a block is passed by reference, since a
        // copy's buses would still lead to the original.
        inPointers = {in[0].data(), in[1].data()};
        outPointers = {out[0].data(), out[1].data()};
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inPointers.data();
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outPointers.data();
    }

    // Process data for `frames` samples; the lists may be null.
    Steinberg::Vst::ProcessData data(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr,
                                     Steinberg::Vst::IEventList* events = nullptr,
                                     Steinberg::Vst::IParameterChanges* outChanges = nullptr)
    {
        // `frames` goes in unchecked, so a test can send 0 or a negative count; a positive one
        // must not exceed the size given to the constructor. The result points at this block's
        // buses and must not outlive it.
        Steinberg::Vst::ProcessData d;
        d.processMode = Steinberg::Vst::kRealtime;
        d.symbolicSampleSize = Steinberg::Vst::kSample32;
        d.numSamples = frames;
        // This counts buses, not channels: one stereo bus each way.
        d.numInputs = 1;
        d.numOutputs = 1;
        d.inputs = &inBus;
        d.outputs = &outBus;
        d.inputParameterChanges = changes;
        d.outputParameterChanges = outChanges;
        d.inputEvents = events;
        return d;
    }

    // The same with the host's transport at one step of a script: tempo, musical and sample
    // position, as a playing DAW fills them in.
    Steinberg::Vst::ProcessData dataAt(int frames, const TransportStep& step, double sampleRate,
                                       Steinberg::Vst::IParameterChanges* changes = nullptr,
                                       Steinberg::Vst::IEventList* events = nullptr)
    {
        // The context is a member so that the pointer handed out stays valid after the return. The
        // next call overwrites it, so process one result before asking for another.
        context = {};
        // The flags tell the component which fields to believe. Tempo and musical position are
        // marked valid here, along with the playing state.
        context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid |
                        Steinberg::Vst::ProcessContext::kProjectTimeMusicValid;
        context.sampleRate = sampleRate;
        context.tempo = step.beatsPerMinute;
        context.projectTimeMusic = step.quarterNotes;
        context.projectTimeSamples = samplePositionOf(step, sampleRate);
        Steinberg::Vst::ProcessData d = data(frames, changes, events);
        d.processContext = &context;
        return d;
    }

    // Left and right get different signals, so a channel mix-up shows in the outputs.
    void fillInput(float left, float right)
    {
        std::fill(in[0].begin(), in[0].end(), left);
        std::fill(in[1].begin(), in[1].end(), right);
    }

    // The largest difference, over the first `frames` samples of both channels, between an
    // output sample and its own channel's input times `gain`.
    float gainError(int frames, float gain) const
    {
        // The worst sample decides: an input of 0.5 with a gain of 0.5 should give 0.25, so an
        // output of 0.26 raises the result to about 0.01. An exact match, or 0 frames, gives 0.
        float worst = 0.0f;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
                worst = std::max(worst, std::abs(out[ch][i] - in[ch][i] * gain));
        return worst;
    }

    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::array<float*, 2> inPointers{};
    std::array<float*, 2> outPointers{};
    Steinberg::Vst::AudioBusBuffers inBus{};
    Steinberg::Vst::AudioBusBuffers outBus{};
    Steinberg::Vst::ProcessContext context{};
};

} // namespace corvid::test
