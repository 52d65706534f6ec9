#pragma once

#include "engine/platform/Task.h"
#include "engine/presets/BrowserCache.h"
#include "engine/presets/Future.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace corvid {

// How many files a listing or search reads between two looks at its cancel flag.
inline constexpr size_t browserTaskSlice = 256;

// The sub-folders of a location (the top level for the empty one), each with its
// information and whether it has sub-folders of its own, sorted by sort key.
class SubFolderTask : public FutureTask<std::vector<WujFolderNode>>
{
public:
    SubFolderTask(std::shared_ptr<BrowserCache> cache, Location location);

protected:
    void compute() override;
    std::vector<WujFolderNode> takeResult() override;

private:
    std::shared_ptr<BrowserCache> cache;
    Location location;
    std::vector<WujFolderNode> result;
};

// The preset files of a folder with their records, sorted by sort key.
class FolderFilesTask : public FutureTask<std::vector<WujFileNode>>
{
public:
    FolderFilesTask(std::shared_ptr<BrowserCache> cache, Location location);

protected:
    void compute() override;
    std::vector<WujFileNode> takeResult() override;

private:
    std::shared_ptr<BrowserCache> cache;
    Location location;
    std::vector<WujFileNode> result;
};

// The preset's thumbnail (an empty pointer when it has none).
class ThumbnailTask : public FutureTask<std::shared_ptr<Thumbnail>>
{
public:
    ThumbnailTask(std::shared_ptr<BrowserCache> cache, Location location);

protected:
    void compute() override;
    std::shared_ptr<Thumbnail> takeResult() override;

private:
    Location location;
    std::shared_ptr<BrowserCache> cache;
    std::shared_ptr<Thumbnail> result;
};

// The records of given preset locations, sorted by sort key.
class FileListTask : public FutureTask<std::vector<WujFileNode>>
{
public:
    FileListTask(std::shared_ptr<BrowserCache> cache, std::vector<Location> locations);

protected:
    void compute() override;
    std::vector<WujFileNode> takeResult() override;

private:
    std::shared_ptr<BrowserCache> cache;
    std::vector<Location> locations;
    std::vector<WujFileNode> result;
};

// Empties the cache so everything is read again at its next use.
class CacheFlushTask : public Task
{
public:
    explicit CacheFlushTask(std::shared_ptr<BrowserCache> cache);

protected:
    TaskState run() override;

private:
    std::shared_ptr<BrowserCache> cache;
};

// Forgets one location of the cache (a folder created or a preset saved through the
// model), so that it is read again even when its stamp looks unchanged.
class CacheDropTask : public Task
{
public:
    CacheDropTask(std::shared_ptr<BrowserCache> cache, Location location);

protected:
    TaskState run() override;

private:
    std::shared_ptr<BrowserCache> cache;
    Location location;
};

} // namespace corvid
