#pragma once

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvid {

class DefaultsDspModel;
class DspModel;
class GlobalsDspModel;
class MidiBindings;
struct DspParameterState;

// Where one position of a product's complete parameter list takes its parameter from.
struct ParameterEntry
{
    enum class Group : uint8_t
    {
        none,     // an empty position
        own,      // the product's own parameter `index`
        defaults, // the defaults sub-model's parameter `index` (0..4)
        global,   // global parameter `index` (0..405)
        child,    // parameter `index` of the product's child component `child` (2 and up), or of
                  // that component's own child `grandchild` when it is 0 or more
    };

    Group group = Group::none;
    int32_t index = 0;
    int32_t child = 0;       // child components only: the child's place among the model's children
    int32_t grandchild = -1; // child components only: a child of that child, −1 for the child itself

    bool operator==(const ParameterEntry&) const = default;
};

// Positions of the shared sub-models' parameters inside their groups.
namespace SharedParameter {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t minimized = 1;
inline constexpr int32_t lowPrecisionWorkaround = 2;
inline constexpr int32_t heldState = 3;
inline constexpr int32_t locked = 4;

inline constexpr int32_t modulationConfigurationVersion = 0;
inline constexpr int32_t activeModulations = 1;
inline constexpr int32_t selectedSource = 2;
inline constexpr int32_t highlightedSource = 3;
inline constexpr int32_t highlightedTarget = 4;
inline constexpr int32_t sourceMaxedOut = 5;
// Parameter m (0 source, 1 target, 2 amount, 3 multiplier) of modulation slot k.
constexpr int32_t slotParameter(int32_t k, int32_t m) { return 6 + 4 * k + m; }
} // namespace SharedParameter

// One product's parameter table: the order of its complete list (which is also the raw-value
// slot, the processing model's index, the modulation target index and the save order) and
// which of those positions the host sees, in host order. Both models of an instance are
// bound from the same table, so their indexes cannot drift apart; version ranges come from
// the product's version table by position. Built once per product and shared.
class ProductParameterTable
{
public:
    class Builder
    {
    public:
        explicit Builder(int32_t productId) : productId(productId) {}

        Builder& own(int32_t i) { return add({ParameterEntry::Group::own, i}); }
        Builder& defaults(int32_t i) { return add({ParameterEntry::Group::defaults, i}); }
        Builder& global(int32_t g) { return add({ParameterEntry::Group::global, g}); }
        Builder& empty() { return add({}); }
        // Parameter p of the model's child component c; children 0 and 1 are the globals and
        // defaults, so a product's own components start at 2.
        Builder& child(int32_t c, int32_t p) { return add({ParameterEntry::Group::child, p, c}); }
        // Parameter p of child g of the model's child component c.
        Builder& child(int32_t c, int32_t g, int32_t p) { return add({ParameterEntry::Group::child, p, c, g}); }
        // Source, target and amount of every modulation slot, slot by slot.
        Builder& slotTriples();
        // The multiplier of every modulation slot.
        Builder& slotMultipliers();
        // Source, target, amount and multiplier of every modulation slot, slot by slot.
        Builder& slots();
        // The host's list, in host index order.
        Builder& host(std::vector<ParameterEntry> hostEntries);

        // Throws std::invalid_argument for an entry outside its group, an entry listed
        // twice or a host entry that is not in the complete list.
        ProductParameterTable build() const;

    private:
        Builder& add(ParameterEntry entry);

        int32_t productId;
        std::vector<ParameterEntry> entries;
        std::vector<ParameterEntry> hostEntries;
    };

    int32_t getProductId() const { return productId; }
    int32_t size() const { return static_cast<int32_t>(entries.size()); }
    // The empty entry outside the table.
    ParameterEntry entry(int32_t position) const noexcept;
    int32_t getHostCount() const { return static_cast<int32_t>(hostPositions.size()); }
    // Complete-list position of host parameter h, −1 outside the host list.
    int32_t hostPosition(int32_t h) const noexcept;
    // Position of an entry, −1 when the table does not list it.
    int32_t positionOf(ParameterEntry entry) const noexcept;
    int32_t ownCount() const { return ownEntries; }

    struct EditorLists
    {
        std::vector<ParameterBase*> complete; // null at empty positions
        std::vector<ParameterBase*> host;
    };

    // Editor side: gives every listed parameter its index, modulation target identifier and
    // version ranges, the host parameters their host indexes and every global parameter its
    // global index. `own` must hold at least ownCount() parameters; `children` are the
    // product's child components from child 2 on.
    EditorLists bind(const std::vector<ParameterBase*>& own, DefaultsEditorModel& defaults,
                     GlobalsEditorModel& globals, const std::vector<EditorModelComponent*>& children = {}) const;

    // Processing side: fills the model's parameter list at the same positions (null where
    // the table is empty), marks the states whose changes rebuild the modulation routing and
    // sets every state to its initial raw value. `children[c - 2]` holds the states of child
    // component c, by parameter.
    void bind(DspModel& model, const std::vector<DspParameterState*>& own, DefaultsDspModel& defaults,
              GlobalsDspModel& globals, const std::vector<std::vector<DspParameterState*>>& children = {}) const;
    // The same where the child entries (nested ones too) are found by `childState`, which
    // answers the state of a child entry (null: the position stays empty).
    void bind(DspModel& model, const std::vector<DspParameterState*>& own, DefaultsDspModel& defaults,
              GlobalsDspModel& globals,
              const std::function<DspParameterState*(const ParameterEntry&)>& childState) const;

private:
    ProductParameterTable(int32_t productId, std::vector<ParameterEntry> entries, std::vector<int32_t> hostPositions,
                          int32_t ownEntries);

    int32_t productId;
    std::vector<ParameterEntry> entries;
    std::vector<int32_t> hostPositions;
    int32_t ownEntries;
    // Each position's version ranges, found in the product's version table once for every
    // instance (empty without a table).
    std::vector<SharedVersionRanges> ranges;
};

// The editor model every product derives: the globals and defaults sub-models (children 0
// and 1, both unnamed), the lists a ProductParameterTable builds and the shared saved form.
// A product sets up its own parameters in its constructor and then calls bindTable.
class ProductEditorModel : public EditorModel
{
public:
    ProductEditorModel(const ProductParameterTable& table, const PluginDescriptor& descriptor, HostContext context);

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return static_cast<int>(own.size()); }
    int getChildCount() override { return 2 + static_cast<int>(children.size()); }
    std::shared_ptr<EditorModelComponent> getChild(int i) override;

    std::shared_ptr<ParameterBase> getHostParameter(int i) override;
    int getHostParameterCount() override { return static_cast<int>(lists.host.size()); }
    std::shared_ptr<ParameterBase> getAnyParameter(int i) override;
    int getAnyParameterCount() final { return static_cast<int>(lists.complete.size()); }
    ParameterBase* anyParameterAt(int i) final
    {
        return i >= 0 && i < static_cast<int>(lists.complete.size()) ? lists.complete[static_cast<size_t>(i)] : nullptr;
    }
    std::shared_ptr<ParameterBase> getGlobalParameter(int i) override;
    int getGlobalParameterCount() override { return GlobalsEditorModel::globalParameterCount; }
    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override;
    int getSidechainSelectorCount() override { return sidechainSelector ? 1 : 0; }
    void readState(StateStream& s, int context) override;
    void writeState(StateStream& s) override;
    int32_t getPluginId() override { return descriptor.id; }
    int32_t getVersion() override { return descriptor.stateVersion; }

    const ProductParameterTable& getTable() const { return table; }

    GlobalsEditorModel globalsModel;
    DefaultsEditorModel defaultsModel;
    // A product with a key input has its "Sidechain" selector here.
    std::optional<SidechainSelector> sidechainSelector;

protected:
    // A product with a key input calls this in its constructor: the "Sidechain" selector,
    // offering only its own choice "Off" (no key input) until the controller adds the host's,
    // stored in host state and presets for blobs within `ranges`.
    void addSidechainSelector(std::vector<ParameterVersionRange> ranges);
    // The same selector under a name and choices of the product's own, saved at `saveScope`.
    void addSidechainSelector(std::vector<ParameterVersionRange> ranges, const std::wstring& name,
                              const std::vector<InputConfigEntry>& ownChoices, int32_t saveScope);
    // Ends the product's constructor: binds the table over `ownParameters` (the product's
    // own list, in its order; null at an empty place) and `childComponents` (children 2 and
    // up), reports global changes to onGlobalParameterChanged, names every child "" and
    // links the component tree.
    void bindTable(std::vector<ParameterBase*> ownParameters, std::vector<EditorModelComponent*> childComponents = {});

private:
    std::shared_ptr<ParameterBase> entry(const std::vector<ParameterBase*>& list, int i);

    const ProductParameterTable& table;
    std::vector<ParameterBase*> own;
    std::vector<EditorModelComponent*> children;
    ProductParameterTable::EditorLists lists;
};

} // namespace corvid
