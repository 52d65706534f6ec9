#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/ParameterRawData.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace corvid {

class DefaultsDspModel;
class DspObjectSlot;
class GlobalsDspModel;
class MidiBindings;
class SampleData;
class SidechainSelection;
class SlaveTipletList;
class TipletInstance;
struct ProcessContext;

// The processing side's record of one parameter. Only the audio thread writes it.
struct DspParameterState
{
    int32_t index = 0;             // position in the model's `parameters`
    ParameterRawData raw = 0;      // what the processor reads
    ParameterRawData baseRaw = 0;  // raw form of `base`
    float base = 0.0f;             // unmodulated normalised value
    float normalised = 0.0f;       // base + modulationOffset, within 0..1
    float modulationOffset = 0.0f;
    float modulationDisplayOffset = 0.0f; // from the latest source values, for the editor
    int32_t queue = 0;             // synchroniser queue that carries its changes
    int32_t* delay = nullptr;      // samples by which changes and modulation lag (may be shared)
    const RawParameterMapper* mapper = nullptr; // not owned
    // The flags last, together: no padding between fields (an instance holds hundreds).
    bool normalisedOnly = false;   // raw is not derived from the normalised value
    bool affectsRouting = false;   // a change rebuilds the modulation routing
    bool ramped = false;
    bool modulated = false;        // changes set `base` and keep the offset
    bool outputQueued = false;     // already listed in outputChanges this block
};

// Owner values of modulation identifiers as the routing sees them.
namespace RouteOwner {
inline constexpr uint16_t empty = 0;
inline constexpr uint16_t instance = 0xFFFF; // this instance's own parameter or source
inline constexpr uint16_t outside = 0xFFFE;  // a source a hosting module supplies
inline constexpr uint16_t slot = 0xFFFD;     // target: the Amount of one of the globals' slots
} // namespace RouteOwner

struct ModulationRoute
{
    ModulationSourceId source;
    ModulationTargetId target;
    int32_t slot = -1; // globals' modulation slot, −1 for an external route
    std::shared_ptr<TipletInstance> instance; // hosted-module target only
};

// Recent values of one modulation source, supplied by a modular host.
struct ModulationHistory
{
    static constexpr int size = 128;
    // The time of the entries a reset leaves before the first real one: older than any read.
    static constexpr int64_t beforeTime = std::numeric_limits<int64_t>::min();
    struct Entry
    {
        float value = 0.0f;
        int64_t time = 0;
    };

    // Entries 0 and 1 value 0 at beforeTime, the newest entry 1, time 0.
    void reset() noexcept
    {
        entries.fill(Entry{});
        entries[0] = entries[1] = Entry{0.0f, beforeTime};
        latest = 1;
        now = 0;
    }
    // The value of a block of `frames` samples; a block of none replaces the newest value.
    void append(float value, int frames) noexcept
    {
        if (frames > 0) {
            latest = (latest + 1) % size;
            now += frames;
        }
        entries[static_cast<size_t>(latest)] = Entry{value, now};
    }
    int32_t latest = 0; // newest entry
    int64_t now = 0;    // current sample time
    std::array<Entry, size> entries{};
};

// The processing-side model of one instance: the audio thread's copy of every parameter,
// the modulation routing, the lists through which processing-side changes reach the
// editor, the suspension flag and the MIDI bindings. Products derive from it and append
// their GlobalsDspModel, DefaultsDspModel and own parameter states. After construction
// only the audio thread changes it; nothing here allocates, locks or throws on that thread
// (the routing lives in a fixed table and every list keeps capacity for its bound).
class DspModel
{
public:
    static constexpr int routingCapacity = 201;
    static constexpr int externalModulationLimit = 100;
    static constexpr int modulationSlotCount = 100;

    DspModel();
    DspModel(const DspModel&) = delete;
    DspModel& operator=(const DspModel&) = delete;
    virtual ~DspModel();

    virtual void setSampleRate(float sampleRate);
    virtual SlaveTipletList& getTipletList(int i);
    virtual int getTipletListCount();
    // The instance with this id in the processing-side lists (audio thread), or null.
    virtual std::shared_ptr<TipletInstance> findTipletInstance(uint16_t id);
    virtual SampleData& getSampleSlot(int i);
    virtual int getSampleSlotCount();
    virtual DspObjectSlot& getObjectSlot(int i);
    virtual int getObjectSlotCount();
    virtual SidechainSelection& getSidechainSelection(int i);
    virtual int getSidechainSelectionCount();
    virtual GlobalsDspModel& getGlobals() = 0;
    virtual DefaultsDspModel& getDefaults() = 0;

    // Sets a parameter directly (construction and the synchroniser's unramped changes).
    // An index outside `parameters` or of a null entry is ignored.
    void setParameterValue(int index, ParameterRawData value) noexcept;
    // A processor's meter value: stored in the output's state and listed once per hand-over
    // for the editor side. The list never grows here (products reserve room for their outputs).
    // Meters call it every sub-block: once listed, an output costs no call until the hand-over.
    void publishOutput(DspParameterState& output, float value) noexcept
    {
        output.raw = toRawData(value);
        if (!output.outputQueued)
            listOutput(output);
    }
    // Lists the output for the next hand-over, unless the list is full.
    void listOutput(DspParameterState& output) noexcept;
    // Further parameters beyond the limit of 100 are ignored: the routing table has room for no more.
    void setExternallyModulated(int parameter) noexcept;
    void clearExternallyModulated() noexcept;
    const ModulationRoute* getRouting() const noexcept { return routing.data(); }

    void updateModulations(ProcessContext& context) noexcept;
    // Once per sub-block. `histories`, when given, is indexed by source number and must
    // cover every source the instance's own assignments use.
    void applyModulations(ProcessContext& context, const ModulationHistory* histories) noexcept
    {
        // Most instances route nothing: their sub-blocks pay no call.
        if (routingChanged || routing[0].target.owner != RouteOwner::empty)
            applyModulationRoutes(context, histories);
    }
    void applyModulationRoutes(ProcessContext& context, const ModulationHistory* histories) noexcept;
    void applyModulationGroup(ProcessContext& context, const ModulationHistory* histories,
                              const ModulationRoute* first, const ModulationRoute* end) noexcept;

    std::vector<DspParameterState*> parameters; // an entry may be null
    int32_t delay = 0;
    std::vector<int32_t> outputChanges;
    std::vector<int32_t> modulatedParameters;
    std::vector<int32_t> externallyModulated;
    bool routingChanged = true;
    int32_t routingGeneration = 0;
    std::array<ModulationRoute, routingCapacity> routing{};
    int32_t structureRevision = 0;
    // Moves whenever a parameter's raw value may have been written (a set, a ramp step, a
    // modulation, a settled state), so a processor can skip comparing its inputs while it
    // has not moved. Wraps.
    uint32_t valuesWritten = 0;
    int32_t queueCount = 1;
    bool suspended = false;
    std::shared_ptr<MidiBindings> midiBindings;

private:
    // Whether a pass over a routing of outside routes alone would write exactly what the
    // last one did: nothing written since, and every offset the hosting module hands in
    // the same bits as the state holds.
    bool externalOffsetsHeld(const ProcessContext& context) const noexcept;
    DspParameterState* stateAt(int index) const noexcept;
    // The Amount state of modulation slot `slot`, or null outside 0..99.
    DspParameterState* slotAmount(int slot) noexcept;
    void releaseRouting() noexcept;
    void listModulated(int parameter) noexcept;

    // Every route of the routing takes its value from the hosting module (one per parameter).
    bool onlyOutsideRoutes = false;
    // A pass of such a routing ran, and valuesWritten as it left it.
    bool outsidePassDone = false;
    uint32_t outsidePassWritten = 0;
};

} // namespace corvid
