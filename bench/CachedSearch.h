#pragma once

// The back end's search as the browser's benchmarks time it: three terms over the cached
// records of 10,000 presets (the records read once beforehand).
#include "bench/PresetFolders.h"
#include "engine/presets/BrowserCache.h"
#include "engine/presets/PresetSearch.h"

#include <memory>
#include <vector>

namespace bench {

struct CachedSearch
{
    CachedSearch() : tree(10000, 500), cache(std::make_shared<corvid::BrowserCache>(tree.ops))
    {
        run();
    }

    // One search task over the cache, run to its end on this thread.
    std::shared_ptr<corvid::SearchTask> run() const
    {
        auto task = std::make_shared<corvid::SearchTask>(cache, terms);
        task->step();
        return task;
    }
    // The results, handed over as on the main thread.
    std::vector<corvid::WujFileNode> results() const
    {
        auto task = run();
        task->finished.emit(*task, -1);
        return task->future.getValue();
    }

    PresetTree tree;
    std::shared_ptr<corvid::BrowserCache> cache;
    const std::vector<corvid::SearchTerm> terms = corvid::parseSearchQuery(L"warm layered by:\"ann example\"");
};

} // namespace bench
