/*
 * Remembers what the browser operations returned, in a tree with one level per location component.
 * A cached lookup walks to its node, asks the operations for the current stamp, empties the node
 * if the stamp differs, and then loads just the part that was asked for. The batch lookups do this
 * for several children of one folder and share the member vectors as working space, so one batch
 * has to finish before the next begins. drop and flush forget data whatever the stamps say.
 */
#include "engine/presets/BrowserCache.h"

#include "engine/presets/PresetSearch.h"

namespace corvid {

// The parts are loaded independently, and an empty one means there is nothing remembered for it.
struct BrowserCache::Node
{
    std::optional<PresetInfo> presetInfo;
    std::optional<FolderInfo> folderInfo;
    std::optional<FolderListing> listing;
    // The outer optional separates "not loaded yet" from "loaded, but there is none": a null
    // pointer inside it counts as loaded and is not asked for again.
    std::optional<std::shared_ptr<Thumbnail>> thumbnail;
    // Derived from presetInfo, so validate has to clear the two together.
    std::unique_ptr<FoldedPreset> folded;
    int64_t stamp = -1;
    // Node-based, so nodes never move when the map grows.
    std::unordered_map<std::wstring, std::unique_ptr<Node>> children;

    Node() { children.max_load_factor(1.0f); }

    // Tests for difference, not for a newer value: going from 100 to 90 clears the node too, as
    // when a file is replaced by an older one. The children stay, since each is checked against
    // its own stamp.
    void validate(int64_t newStamp)
    {
        if (newStamp == stamp)
            return;
        presetInfo.reset();
        folderInfo.reset();
        listing.reset();
        thumbnail.reset();
        folded.reset();
        stamp = newStamp;
    }
};

BrowserCache::BrowserCache(std::shared_ptr<BrowserOperations> ops)
    : operations(std::move(ops)), root(std::make_unique<Node>())
{
}

BrowserCache::~BrowserCache() = default;

// Creates the missing nodes on the way, so there is always a node to return, even for a location
// that does not exist.
BrowserCache::Node& BrowserCache::findNode(const Location& location)
{
    Node* node = root.get();
    for (const auto& component : location) {
        auto& child = node->children[component];
        if (!child)
            child = std::make_unique<Node>();
        node = child.get();
    }
    return *node;
}

BrowserCache::Node& BrowserCache::validated(const Location& location)
{
    Node& node = findNode(location);
    // The stamp is read before the caller loads any data. If the location changes during the load,
    // the newer stamp differs at the next lookup and the data is read again.
    node.validate(operations->getStamp(location));
    return node;
}

const FolderListing* BrowserCache::getListing(const Location& location)
{
    Node& node = validated(location);
    // A missing result leaves the optional empty, so the operations are asked again next time,
    // even with the same stamp.
    if (!node.listing)
        node.listing = operations->listFolder(location);
    return node.listing ? &*node.listing : nullptr;
}

std::pair<const FolderInfo*, const FolderListing*> BrowserCache::getFolder(const Location& location)
{
    Node& node = validated(location);
    if (!node.folderInfo)
        node.folderInfo = operations->readFolderInfo(location);
    if (!node.listing)
        node.listing = operations->listFolder(location);
    return {node.folderInfo ? &*node.folderInfo : nullptr, node.listing ? &*node.listing : nullptr};
}

const PresetInfo* BrowserCache::getPresetInfo(const Location& location)
{
    Node& node = validated(location);
    if (!node.presetInfo)
        node.presetInfo = operations->readPresetInfo(location);
    return node.presetInfo ? &*node.presetInfo : nullptr;
}

std::shared_ptr<Thumbnail> BrowserCache::getThumbnail(const Location& location)
{
    Node& node = validated(location);
    if (!node.thumbnail)
        node.thumbnail = operations->loadThumbnail(location);
    return *node.thumbnail;
}

void BrowserCache::validatedChildren(const Location& folder, std::span<const std::wstring> names)
{
    // The operations must deliver one stamp per name in the same order, because stamps[i] is
    // paired with names[i] below.
    operations->getStamps(folder, names, stamps);
    Node& parent = findNode(folder);
    children.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        auto& child = parent.children[names[i]];
        if (!child)
            child = std::make_unique<Node>();
        child->validate(stamps[i]);
        // The raw pointers stay good while more children are added, because the map owns the nodes
        // through unique_ptr and does not move them.
        children.push_back(child.get());
    }
}

const PresetInfo* BrowserCache::presetInfoOf(Node& node, const Location& folder, const std::wstring& name)
{
    // The full location is put together only when the record is missing; scratch keeps its storage
    // from one file to the next.
    if (!node.presetInfo) {
        scratch = folder;
        scratch.push_back(name);
        node.presetInfo = operations->readPresetInfo(scratch);
    }
    return node.presetInfo ? &*node.presetInfo : nullptr;
}

void BrowserCache::getPresetInfos(const Location& folder, std::span<const std::wstring> names,
                                  std::vector<const PresetInfo*>& infos)
{
    validatedChildren(folder, names);
    infos.clear();
    for (size_t i = 0; i < names.size(); ++i)
        infos.push_back(presetInfoOf(*children[i], folder, names[i]));
}

void BrowserCache::getSearchRecords(const Location& folder, std::span<const std::wstring> names,
                                    std::vector<std::pair<const PresetInfo*, const FoldedPreset*>>& records)
{
    validatedChildren(folder, names);
    records.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        Node& node = *children[i];
        // The record has to be there before its folded form. Both belong to the same stamp, as
        // validatedChildren has just cleared them if it changed.
        const PresetInfo* info = presetInfoOf(node, folder, names[i]);
        // Folding is the costly part of a search: done once per record and stamp.
        if (info && !node.folded)
            node.folded = std::make_unique<FoldedPreset>(foldPreset(*info));
        records.push_back({info, info ? node.folded.get() : nullptr});
    }
}

std::optional<FolderIdentity> BrowserCache::getFolderIdentity(const Location& location)
{
    return operations->getFolderIdentity(location);
}

void BrowserCache::flush()
{
    // The root node itself survives. Resetting its stamp to -1 makes the next lookup that gets
    // another stamp clear the root's own listing and folder info.
    root->children.clear();
    root->stamp = -1;
}

void BrowserCache::drop(const Location& location)
{
    if (location.empty()) {
        flush();
        return;
    }
    Node* node = root.get();
    // Stops at the parent: for {"a", "b", "c"} it walks a and b, then c is erased with its
    // subtree. find() is used instead of findNode so that dropping an unknown location adds no
    // nodes.
    for (size_t i = 0; i + 1 < location.size(); ++i) {
        const auto it = node->children.find(location[i]);
        if (it == node->children.end())
            return;
        node = it->second.get();
    }
    node->children.erase(location.back());
}

} // namespace corvid
