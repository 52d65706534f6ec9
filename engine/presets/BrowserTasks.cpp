/*
 * Runs the preset browser's cache reads and cache invalidation as background tasks. The future
 * tasks fill a private `result` in compute() on the queue's worker; takeResult() hands it over on
 * the main thread once the worker has finished, so the two never touch it at once. The flush and
 * drop tasks have no future and only act on the shared cache.
 */
#include "engine/presets/BrowserTasks.h"

#include <algorithm>

namespace corvid {

SubFolderTask::SubFolderTask(std::shared_ptr<BrowserCache> c, Location l) : cache(std::move(c)), location(std::move(l)) {}

void SubFolderTask::compute()
{
    const FolderListing* listing = cache->getListing(location);
    // No listing leaves `result` empty, and the future still ends Done rather than Failed.
    if (!listing)
        return;
    for (const auto& name : listing->folders) {
        // Stopping here leaves a partial, unsorted result; a future that ends Cancelled never
        // takes it.
        if (isCancelled())
            return;
        Location child = location;
        child.push_back(name);
        const auto [info, childListing] = cache->getFolder(child);
        if (!info || !childListing)
            continue;
        // The child's own listing is fetched just to tell whether it is a leaf; a child lacking
        // either its information or its listing was skipped above.
        result.push_back({std::move(child), *info, childListing->folders.empty()});
    }
    sortFolderNodes(result);
}

std::vector<WujFolderNode> SubFolderTask::takeResult()
{
    return std::move(result);
}

FolderFilesTask::FolderFilesTask(std::shared_ptr<BrowserCache> c, Location l)
    : cache(std::move(c)), location(std::move(l))
{
}

void FolderFilesTask::compute()
{
    const FolderListing* listing = cache->getListing(location);
    if (!listing)
        return;
    result.reserve(listing->files.size());
    const std::span<const std::wstring> files(listing->files);
    std::vector<const PresetInfo*> infos;
    // In slices, so that a cancel is noticed while a cold folder is read.
    for (size_t start = 0; start < files.size(); start += browserTaskSlice) {
        if (isCancelled())
            return;
        // The last slice is cut to what remains: 600 files are read as 256, 256 and 88.
        const auto slice = files.subspan(start, std::min(browserTaskSlice, files.size() - start));
        cache->getPresetInfos(location, slice, infos);
        for (size_t i = 0; i < slice.size(); ++i) {
            // `infos` runs parallel to the slice, not to the whole listing, and a null entry means
            // a file without a record, which is left out.
            if (!infos[i])
                continue;
            WujFileNode& node = result.emplace_back();
            // Room for the file name is reserved first, so that appending it to the copied folder
            // location need not allocate again.
            node.location.reserve(location.size() + 1);
            node.location = location;
            node.location.push_back(slice[i]);
            node.info = *infos[i];
        }
    }
    sortFileNodes(result);
}

std::vector<WujFileNode> FolderFilesTask::takeResult()
{
    return std::move(result);
}

ThumbnailTask::ThumbnailTask(std::shared_ptr<BrowserCache> c, Location l) : location(std::move(l)), cache(std::move(c)) {}

void ThumbnailTask::compute()
{
    result = cache->getThumbnail(location);
}

std::shared_ptr<Thumbnail> ThumbnailTask::takeResult()
{
    return result;
}

FileListTask::FileListTask(std::shared_ptr<BrowserCache> c, std::vector<Location> l)
    : cache(std::move(c)), locations(std::move(l))
{
}

void FileListTask::compute()
{
    for (const auto& location : locations) {
        if (isCancelled())
            return;
        // Locations without a record are dropped, so the result can be shorter than the list asked
        // for.
        if (const PresetInfo* info = cache->getPresetInfo(location))
            result.push_back({location, *info});
    }
    sortFileNodes(result);
}

std::vector<WujFileNode> FileListTask::takeResult()
{
    return std::move(result);
}

CacheFlushTask::CacheFlushTask(std::shared_ptr<BrowserCache> c) : cache(std::move(c)) {}

TaskState CacheFlushTask::run()
{
    cache->flush();
    return TaskState::Done;
}

CacheDropTask::CacheDropTask(std::shared_ptr<BrowserCache> c, Location l) : cache(std::move(c)), location(std::move(l)) {}

TaskState CacheDropTask::run()
{
    cache->drop(location);
    return TaskState::Done;
}

} // namespace corvid
