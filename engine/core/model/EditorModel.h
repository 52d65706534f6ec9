#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/EventSlot.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvid {

class DataBlockBase;
class DefaultsEditorModel;
class GlobalsEditorModel;
class MasterTipletList;
class MidiBindings;
class ModulationEditorModel;
class ModulationSourceInfo;
class ObjectSlot;
class PersistentName;
class SampleSlot;
class SidechainSelector;
class TipletInstance;
class TipletList;
class TipletRegistry;

// Owner values of modulation identifiers.
namespace ModulationOwner {
inline constexpr uint16_t none = 0;
inline constexpr uint16_t self = 0xFFFF;   // this instance
inline constexpr uint16_t hosting = 0xFFFE; // inside a hosted module: the hosting instance
inline constexpr uint16_t slot = 0xFFFD;    // a modulation slot's amount (targets only)
} // namespace ModulationOwner

// Identifier keys order by owner, then by index.
struct ModulationIdLess
{
    template <typename Id>
    bool operator()(const Id& a, const Id& b) const
    {
        return a.owner != b.owner ? a.owner < b.owner : a.index < b.index;
    }
};

// What an atomic block needs of the instance's undo history; the undo handler implements it.
class UndoGroupHandler
{
public:
    virtual ~UndoGroupHandler() = default;
    // A nested group with an empty name keeps the outer group's name.
    virtual void beginGroup(const std::wstring& name) = 0;
    // Closing the outermost group commits its operations as one undo entry.
    virtual void endGroup() = 0;
};

// Payload of EditorModel::changed: a change that may mark the current preset edited.
struct ModelChange
{
    bool editExempt = false;
    bool isGlobal = false;
    bool whileReadingState = false;
    int32_t saveScope = 0;
};

// The UI-side model of one plug-in instance and the root of its component tree. Each product
// derives its own model, builds its parameters and sub-models, fills its lists and ends its
// constructor with attach(this, nullptr). The instance factory then owns it through a
// std::shared_ptr and calls initialize(). Main thread only.
class EditorModel : public EditorModelComponent, public std::enable_shared_from_this<EditorModel>
{
public:
    static constexpr int globalParameterCount = 406;
    static constexpr int modulationSlotCount = 100;

    EditorModel(DefaultsEditorModel* defaults, GlobalsEditorModel* globals, const PluginDescriptor& descriptor,
                HostContext context);
    ~EditorModel() override;

    // Connects the change reporting; throws std::bad_weak_ptr when the model is not owned yet.
    virtual void initialize();

    // Whether `parameter` is the complete list's entry at its own index.
    bool isListed(const ParameterBase& parameter)
    {
        if (const std::vector<ParameterBase*>* list = fixedList) {
            const auto i = static_cast<std::size_t>(parameter.index);
            return i < list->size() && (*list)[i] == &parameter; // a negative index wraps past the end
        }
        return isListedInAnyList(parameter);
    }
    // getAnyParameterCount and anyParameterAt without the virtual calls when the model keeps
    // the complete list in one vector: the loops of every load and every event use these.
    int listedCount() { return fixedList ? static_cast<int>(fixedList->size()) : getAnyParameterCount(); }
    ParameterBase* listedAt(int i)
    {
        if (const std::vector<ParameterBase*>* list = fixedList)
            return static_cast<std::size_t>(i) < list->size() ? (*list)[static_cast<std::size_t>(i)] : nullptr;
        return anyParameterAt(i);
    }

    virtual std::shared_ptr<ParameterBase> getHostParameter(int i) = 0;
    virtual int getHostParameterCount() = 0;
    virtual std::shared_ptr<ParameterBase> getAnyParameter(int i) = 0;
    virtual int getAnyParameterCount() = 0;
    // The complete list's entry without taking a share of the model (null: none). Every entry
    // lives as long as the model: for the loops over all parameters that every load runs.
    virtual ParameterBase* anyParameterAt(int i) { return getAnyParameter(i).get(); }
    virtual std::shared_ptr<ParameterBase> getGlobalParameter(int i) = 0;
    virtual int getGlobalParameterCount() = 0;
    // The optional lists: most products have none, so the base answers "none".
    virtual std::shared_ptr<SidechainSelector> getSidechainSelector(int) { return {}; }
    virtual int getSidechainSelectorCount() { return 0; }
    virtual std::shared_ptr<MasterTipletList> getTipletList(int) { return {}; }
    virtual int getTipletListCount() { return 0; }
    virtual std::shared_ptr<SampleSlot> getSampleSlot(int) { return {}; }
    virtual int getSampleSlotCount() { return 0; }
    virtual std::shared_ptr<PersistentName> getPersistentName(int) { return {}; }
    virtual int getPersistentNameCount() { return 0; }
    virtual std::shared_ptr<ObjectSlot> getObjectSlot(int) { return {}; }
    virtual int getObjectSlotCount() { return 0; }
    virtual std::shared_ptr<DataBlockBase> getDataBlock(int) { return {}; }
    virtual int getDataBlockCount() { return 0; }
    virtual std::shared_ptr<ModulationSourceInfo> getModulationSource(int) { return {}; }
    virtual int getModulationSourceCount() { return 0; }

    virtual void readState(StateStream& s, int context) = 0;
    virtual void writeState(StateStream& s) = 0;
    virtual int32_t getPluginId() = 0;
    virtual int32_t getVersion() = 0;

    // Always in pairs; they nest. Only the outermost pair fires the block events.
    void beginAtomicBlock();
    void endAtomicBlock();

    void setSampleRate(double rate);
    double getSampleRate() const { return sampleRate; }

    // Hosted-module glue, connected by initialize to the added and removed events of every
    // module list: an added instance joins the undo-free bookkeeping (atomic block, global
    // parameters, source names, the three relays back to this model); a removed one leaves it.
    void onTipletAdded(TipletList& list, std::shared_ptr<TipletInstance> instance, int position);
    void onTipletRemoved(TipletList& list, std::shared_ptr<TipletInstance> instance, int position);

    // Connected by product constructors to each global parameter's change event: copies the
    // value into every live hosted instance (identifier owners converted to its view).
    void onGlobalParameterChanged(int i);

    const std::set<unsigned>& getSidechainInputs() const { return sidechainInputs; }
    void updateSidechainInputs();

    std::wstring getModulationSourceName(ModulationSourceId id) const;
    void setModulationSourceName(ModulationSourceId id, const std::wstring& name);
    std::shared_ptr<ParameterBase> getModulationTarget(ModulationTargetId id);
    std::wstring getModulationTargetName(ModulationTargetId id);
    ModulationTargetId getLinkedTarget(ModulationTargetId id) const;
    ModulationTargetId getDisplayTarget(ModulationTargetId id) const;

    // Modulation assignments (defined with the assignment rules, ModulationAssignments.cpp).
    std::shared_ptr<ModulationEditorModel> addModulation(ModulationSourceId source, ModulationTargetId target);
    std::shared_ptr<ModulationEditorModel> findModulation(ModulationSourceId source, ModulationTargetId target);
    std::vector<std::shared_ptr<ModulationEditorModel>> getModulationsFromSource(ModulationSourceId source);
    std::vector<std::shared_ptr<ModulationEditorModel>> getModulationsToTarget(ModulationTargetId target);
    std::vector<std::shared_ptr<ModulationEditorModel>> getModulationsToInstance(const TipletInstance& instance);
    void removeModulation(std::shared_ptr<ModulationEditorModel> modulation);
    void removeModulations(std::vector<std::shared_ptr<ModulationEditorModel>> modulations);
    void removeModulationAt(int slot);

    // Adds one to "Modulation configuration version" within its range (source mask 2), so every
    // consumer of the modulation slots rebuilds.
    void bumpModulationConfigurationVersion();

    DefaultsEditorModel* getDefaults() const { return defaults; }
    GlobalsEditorModel* getGlobals() const { return globals; }
    int32_t getHostKind() const { return hostKind; }
    int32_t getAtomicDepth() const { return atomicDepth; }
    bool isReadingState() const { return readingState; }
    const PluginDescriptor& getDescriptor() const { return descriptor; }

    // Live hosted instances by instance id; only a model with module lists has one, made by
    // initialize, which also has it watch every list.
    std::shared_ptr<TipletRegistry> registry;
    EventSlot<EditorModel&, unsigned> stateReadBegins;
    EventSlot<EditorModel&, unsigned> stateReadEnds;
    // Fired by the model's own stateReadEnds handler right after it has left the reading
    // state: whoever must see the read as over connects here, not to stateReadEnds, so the
    // order does not hang on who connected first.
    EventSlot<EditorModel&, unsigned> afterStateRead;
    EventSlot<const ModelChange&> changed;
    EventSlot<EditorModel&> atomicBlockBegins;
    EventSlot<EditorModel&> atomicBlockEnding;
    EventSlot<EditorModel&> sidechainInputsChanged;
    // Every event of every parameter of this model's tree (linked by attach).
    ParameterEvents parameterEvents;
    // The instance's MIDI controller bindings, shared with its processing model; none for
    // an instance that takes no MIDI learn.
    std::shared_ptr<MidiBindings> midiBindings;

protected:
    // Set by a model whose getAnyParameterCount and anyParameterAt are final and read this
    // vector: every parameter event's listing check and every load's passes read it directly.
    const std::vector<ParameterBase*>* fixedList = nullptr;

    DefaultsEditorModel* defaults = nullptr;
    GlobalsEditorModel* globals = nullptr;

public:
    // Set by the editor when it is created.
    std::weak_ptr<UndoGroupHandler> undoHandler;
    std::map<ModulationSourceId, std::wstring, ModulationIdLess> sourceNames;
    std::map<ModulationTargetId, std::wstring, ModulationIdLess> targetNames;
    std::map<ModulationTargetId, ModulationTargetId, ModulationIdLess> linkedTargets;
    std::map<ModulationTargetId, ModulationTargetId, ModulationIdLess> displayTargets;

protected:
    int32_t hostKind = 0;
    int32_t atomicDepth = 0;
    double sampleRate = 1.0;

public:
    EventSlot<double> sampleRateChanged;

protected:
    bool readingState = false;
    PluginDescriptor descriptor;
    std::set<unsigned> sidechainInputs;

private:
    bool isListedInAnyList(const ParameterBase& parameter);
    std::wstring targetName(ModulationTargetId id, int depth);
    void connectTipletLists(const std::shared_ptr<EditorModel>& self);
    // Host global i as the instance sees it, and an instance's global i as the host sees it.
    void pushGlobal(TipletInstance& instance, int i);
    void pullGlobal(const TipletInstance& instance, int i, ParameterRawData raw);
    void pushSourceNames(TipletInstance& instance);
    template <typename F>
    void forEachListedInstance(F&& f);
    // The active modulation slots that `match` accepts, in slot order.
    template <typename Match>
    std::vector<std::shared_ptr<ModulationEditorModel>> activeModulationsWhere(Match&& match);
};

// Opens an atomic block for the lifetime of the guard, so every exit (exceptions included)
// closes it again.
class AtomicBlock
{
public:
    explicit AtomicBlock(EditorModel& model);
    // Lets a failure of the closing handlers propagate, except while unwinding (then logged).
    ~AtomicBlock() noexcept(false);
    AtomicBlock(const AtomicBlock&) = delete;
    AtomicBlock& operator=(const AtomicBlock&) = delete;

private:
    EditorModel& model;
    int uncaught;
};

// A member of a model (a parameter, usually) shared for as long as the model lives.
template <typename Member, typename Model>
std::shared_ptr<Member> shareModelMember(const std::shared_ptr<Model>& model, Member& member)
{
    return std::shared_ptr<Member>(model, &member);
}

} // namespace corvid
