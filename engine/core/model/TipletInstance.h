#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/ParameterRawData.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/PluginDescriptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace corvid {

class InputConfig;
class ParameterBase;
struct ProcessContext;
struct StateStream;
class UndoGroupHandler;

// One hosted module as the models, the module lists and the instance registry see it. The
// working module (a complete product instance, fronted by the host proxy when it hosts
// modules itself) lives above the controller, in engine/hosting; a module that no product
// of this build can create is kept by an inert stand-in that passes audio and stores its
// state back unchanged.
//
// Threads: the per-block operations run on the audio thread inside the host's processor and
// neither allocate, lock nor throw; everything else, construction and destruction included,
// runs on the UI thread.
class TipletInstance : public std::enable_shared_from_this<TipletInstance>
{
public:
    // Instance ids handed out lie in 1..65520; the owner field of modulation identifiers
    // uses 0xFFFD..0xFFFF for other meanings and 0 for none.
    static constexpr uint16_t firstInstanceId = 1;
    static constexpr uint16_t lastInstanceId = 65520;
    static constexpr bool isValidInstanceId(uint32_t id) { return id >= firstInstanceId && id <= lastInstanceId; }

    TipletInstance(uint16_t instanceId, int32_t hostContextValue);
    TipletInstance(const TipletInstance&) = delete;
    TipletInstance& operator=(const TipletInstance&) = delete;
    virtual ~TipletInstance();

    uint16_t instanceId() const noexcept { return id; }
    // Kept so that copies and undo entries re-create the instance the same way.
    int32_t hostContextValue() const noexcept { return contextValue; }
    // The module's descriptor as the registry describes it inside a modular host.
    virtual const PluginDescriptor& descriptor() const = 0;
    bool hostsModules() const { return descriptor().hostsModules; }
    // The record written before the module in its list's stream.
    virtual TipletFactoryEntry factoryEntry() const;

    // The module processor's latency in samples as last seen by process().
    int32_t latency() const noexcept { return cachedLatency.load(std::memory_order_relaxed); }
    bool isAsleep() const noexcept { return asleep.load(std::memory_order_relaxed); }
    // The current choice id of every side-chain selector of the module.
    const std::set<int>& selectedInputIds() const { return inputIds; }

    // Audio thread, in the host's block, in this order per instance of a chain. What a
    // module's processor throws passes on to the host's processor.
    virtual void applyPendingChanges(int frames) noexcept = 0;
    virtual void processMidi(const ProcessContext& context) noexcept = 0;
    virtual void advanceRamps(float position) noexcept = 0;
    // Runs processor `processor` on the context; 2 when the module sleeps, else 1. A processor
    // the module does not have leaves the context alone.
    virtual int process(ProcessContext& context, int processor, bool publishOutputs) = 0;
    virtual void reset(int processor) = 0;
    // The host's modulation sum for one module parameter, time-aligned and from the newest
    // source values; an index outside the module's parameters is ignored.
    void setModulationOffsets(int parameter, float current, float latest) noexcept;
    // The latency that precedes this module in its host's chain: its changes and the host's
    // modulation reach it that many samples late.
    virtual void setLatencyOffset(int32_t samples) noexcept = 0;
    virtual int32_t latencyOffset() const noexcept = 0;
    // True once per latency change seen by process(); the host's synchroniser collects it at
    // the start of the next block. Looked at before it is taken: the exchange is a locked
    // instruction, which every sub-block would otherwise pay for each module.
    bool takeLatencyChange() noexcept
    {
        return latencyMark.load(std::memory_order_relaxed) && latencyMark.exchange(false, std::memory_order_acq_rel);
    }
    // Counts the latency changes every instance of the process has noted, each after its
    // mark is set: while it stands still, no mark has been set since it was read.
    static uint32_t latencyChangesNoted() noexcept;

    // UI thread.
    virtual void setSampleRate(float rate) = 0;
    virtual void setInputSources(std::shared_ptr<const InputConfig> sources) = 0;
    // A host's own global parameter copied in (change source 64); nothing for an index the
    // module lacks.
    virtual void setGlobalParameterRaw(int index, ParameterRawData raw) = 0;
    virtual void setModulationSourceName(ModulationSourceId id, const std::wstring& name) = 0;
    virtual void beginAtomicBlock() = 0;
    virtual void endAtomicBlock() = 0;
    virtual void clearSelectedModulationSource() = 0;
    virtual void loadDefaultPreset() = 0;
    // Applies what the processing side published since the last pull.
    virtual void pullDspOutputs() = 0;
    // Sets a parameter of the module, or of a module hosted inside it, addressed by `path`:
    // empty or first word 0 the front; behind the proxy {1, 0} the module and {1, id, ...} a
    // module it hosts; else {id, ...} a module it hosts. Also safe on the audio thread.
    virtual void setParameterByPath(int parameter, std::span<const uint32_t> path, float normalised) = 0;

    // The module's undo history records into its host's (UI thread). The host model hands
    // its handler over when the module joins it; an empty one detaches. A module without a
    // history of its own (an inert one) has nothing to relay.
    virtual void setUndoHandler(std::weak_ptr<UndoGroupHandler>) {}
    // Whether the module's undo and redo commands have something to act on in the host.
    virtual bool canUndo() { return false; }
    virtual bool canRedo() { return false; }
    // The host's history began or ended an undo or redo: the module's history says so too.
    virtual void notifyUndoBegins() {}
    virtual void notifyUndoEnded() {}
    // The host-side stand-in for parameter `index` of the front model (what the host's menus,
    // modulation and names use), made on first request and kept; empty for an index the
    // module does not have.
    virtual std::shared_ptr<ParameterBase> parameterWrapper(int) { return {}; }

    // The module's state blob: the controller's own blob, or behind the proxy int32 1 and
    // the module's and the proxy's blobs, each with its int32 length. `bytes` points into
    // the instance's cache until the next call.
    virtual int getState(const char** bytes) = 0;
    // `loadArgument` goes to the controllers unchanged. Throws for a framing the instance
    // cannot read; the controllers refuse a blob they cannot read and keep what they had.
    virtual void setState(const char* bytes, int length, int loadArgument) = 0;
    // getState as int32 length N and N bytes.
    void writeState(StateStream& s);
    // Reads int32 N and N bytes and loads them with the loading flag set. Throws for a
    // negative or over-long N.
    void readState(StateStream& s, int loadArgument);
    // setState with the loading flag set, also when it throws.
    void loadState(const char* bytes, int length, int loadArgument);
    bool isLoading() const { return loading; }

    // A module parameter or side-chain selector changed; true while a blob was loading.
    EventSlot<bool> stateChanged;
    // A global parameter of the module changed: its index and raw value.
    EventSlot<int, ParameterRawData> globalParameterChanged;
    // Fired on the audio thread by process() when the module's latency changed. Listeners
    // connect before processing starts and touch no UI state.
    EventSlot<> latencyChanged;
    EventSlot<const std::set<int>&> inputSelectionChanged;
    // Raised by the module's editor bridge when its modulation selection changes.
    EventSlot<> selectionChanged;
    // The module's own editor gained the keyboard focus (UI thread): the host's editor
    // relays it, so one modulation source selection stays live across the levels.
    EventSlot<> focusGained;
    // Whether the module's "Enabled" parameter is on (an inert module counts as on), and
    // its changes with the new state (UI thread).
    virtual bool isEnabled() const { return true; }
    EventSlot<bool> enabledChanged;

protected:
    // Sizes the two offset vectors once; never resized afterwards.
    void sizeModulationOffsets(int count);
    // Audio thread: records the latency process() saw; fires latencyChanged on a change.
    void noteLatency(int32_t samples) noexcept;
    void setAsleep(bool value) noexcept { asleep.store(value, std::memory_order_relaxed); }
    void setCachedLatency(int32_t samples) noexcept { cachedLatency.store(samples, std::memory_order_relaxed); }

    std::vector<float> currentOffsets; // written and read on the audio thread only
    std::vector<float> latestOffsets;
    std::set<int> inputIds;
    bool loading = false;

private:
    uint16_t id;
    int32_t contextValue;
    std::atomic<int32_t> cachedLatency{0};
    std::atomic<bool> asleep{false};
    std::atomic<bool> latencyMark{false};
};

// A stored module that no product of this build can create (another build's module, or an
// id of 0): it passes audio untouched and writes back its entry and blob exactly as read.
class InertTipletInstance : public TipletInstance
{
public:
    InertTipletInstance(const TipletFactoryEntry& entry, uint16_t instanceId, int32_t hostContextValue);
    ~InertTipletInstance() override;

    const PluginDescriptor& descriptor() const override { return description; }
    TipletFactoryEntry factoryEntry() const override;

    void applyPendingChanges(int) noexcept override {}
    void processMidi(const ProcessContext&) noexcept override {}
    void advanceRamps(float) noexcept override {}
    int process(ProcessContext&, int, bool) override { return 1; }
    void reset(int) override {}
    void setLatencyOffset(int32_t samples) noexcept override { offset.store(samples, std::memory_order_relaxed); }
    int32_t latencyOffset() const noexcept override { return offset.load(std::memory_order_relaxed); }

    void setSampleRate(float) override {}
    void setInputSources(std::shared_ptr<const InputConfig>) override {}
    void setGlobalParameterRaw(int, ParameterRawData) override {}
    void setModulationSourceName(ModulationSourceId, const std::wstring&) override {}
    void beginAtomicBlock() override {}
    void endAtomicBlock() override {}
    void clearSelectedModulationSource() override {}
    void loadDefaultPreset() override {}
    void pullDspOutputs() override {}
    void setParameterByPath(int, std::span<const uint32_t>, float) override {}
    int getState(const char** bytes) override;
    void setState(const char* bytes, int length, int loadArgument) override;

private:
    TipletFactoryEntry entry;
    PluginDescriptor description;
    std::string blob;
    std::atomic<int32_t> offset{0};
};

} // namespace corvid
