#pragma once

#include "engine/presets/BrowserOperations.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvid {

struct FoldedPreset;

// What the browser operations reported for each location, in a tree that mirrors the
// folders, revalidated against the location's change stamp on every lookup. Only the
// browser queue's single worker uses it, so it takes no lock. A returned pointer stays
// valid until a later lookup of the same location finds a changed stamp, or the node is
// dropped or flushed; lookups of other locations leave it alone.
class BrowserCache
{
public:
    explicit BrowserCache(std::shared_ptr<BrowserOperations> operations);
    ~BrowserCache();

    const FolderListing* getListing(const Location& location);
    std::pair<const FolderInfo*, const FolderListing*> getFolder(const Location& location);
    const PresetInfo* getPresetInfo(const Location& location);
    std::shared_ptr<Thumbnail> getThumbnail(const Location& location);
    // The records of some of a folder's files, in order (null where there is none): the
    // folder's node is found once and the files' stamps are read together.
    void getPresetInfos(const Location& folder, std::span<const std::wstring> names,
                        std::vector<const PresetInfo*>& infos);
    // The same with each record's text folded for searching (both null where there is no record).
    void getSearchRecords(const Location& folder, std::span<const std::wstring> names,
                          std::vector<std::pair<const PresetInfo*, const FoldedPreset*>>& records);
    // The folder on disk the location lists (not cached: links may change).
    std::optional<FolderIdentity> getFolderIdentity(const Location& location);

    // Forgets everything below the root.
    void flush();
    // Forgets one location and everything below it, so that it is read again even when
    // its stamp did not change.
    void drop(const Location& location);

    BrowserOperations& getOperations() { return *operations; }

private:
    struct Node;
    Node& findNode(const Location& location);
    Node& validated(const Location& location);
    // The nodes of a folder's named children, each validated against its stamp.
    void validatedChildren(const Location& folder, std::span<const std::wstring> names);
    const PresetInfo* presetInfoOf(Node& node, const Location& folder, const std::wstring& name);

    std::shared_ptr<BrowserOperations> operations;
    std::unique_ptr<Node> root;
    // Scratch of validatedChildren, kept to spare a listing its allocations.
    std::vector<int64_t> stamps;
    std::vector<Node*> children;
    Location scratch;
};

} // namespace corvid
