#include "engine/presets/BrowserTasks.h"

namespace corvid {

SubFolderTask::SubFolderTask(std::shared_ptr<BrowserCache> c, Location l) : cache(std::move(c)), location(std::move(l)) {}

void SubFolderTask::compute()
{
    const FolderListing* listing = cache->getListing(location);
    if (!listing)
        return;
    for (const auto& name : listing->folders) {
        if (isCancelled())
            return;
        Location child = location;
        child.push_back(name);
        const auto [info, childListing] = cache->getFolder(child);
        if (!info || !childListing)
            continue;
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
    for (const auto& name : listing->files) {
        if (isCancelled())
            return;
        Location child = location;
        child.push_back(name);
        if (const PresetInfo* info = cache->getPresetInfo(child))
            result.push_back({std::move(child), *info});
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
