#include "engine/platform/Resources.h"

#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <forward_list>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace {

// Hosts build and reset instances on their own threads while an editor loads
// fonts and icons, so the root and the cache share one lock.
std::mutex resourceMutex;
std::string resourceRoot;
std::forward_list<std::unique_ptr<Resource>> resourceCache; // newest first

// The path below the root, or empty when the name is not a plain relative name
// that stays inside it.
std::string relativeResourcePath(const std::wstring& name)
{
    if (name.empty() || name.front() == L'/' || name.find(L'\0') != std::wstring::npos)
        return {};
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find(L'/', start), name.size());
        if (name.compare(start, end - start, L"..") == 0)
            return {};
        start = end + 1;
    }
    return toUtf8(name);
}

// Caller holds resourceMutex.
std::string resourcePath(const std::wstring& name)
{
    const std::string relative = relativeResourcePath(name);
    if (relative.empty() || resourceRoot.empty())
        return {};
    return joinPaths(resourceRoot, relative);
}

// False when the file is there but empty.
bool readResource(Resource& resource, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    if (st.st_size < 1) {
        ::close(fd);
        return false;
    }
    try {
        resource.bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < resource.bytes.size()) {
            const ssize_t n = ::read(fd, resource.bytes.data() + done, resource.bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        resource.bytes.resize(done); // the file shrank or a read failed: keep what is there
    } catch (const std::bad_alloc&) {
        resource.bytes.clear();
    }
    ::close(fd);
    return true;
}

} // namespace

const Resource* Resource::get(const std::wstring& name)
{
    const Resource* result = nullptr;
    const wchar_t* warning = nullptr;
    {
        std::lock_guard<std::mutex> lock(resourceMutex);
        for (const auto& cached : resourceCache)
            if (cached->name == name)
                return cached.get();

        auto resource = std::make_unique<Resource>();
        resource->name = name;
        if (relativeResourcePath(name).empty())
            warning = L"Refusing resource name outside the resources folder: '";
        else if (const std::string path = resourcePath(name); !path.empty() && !readResource(*resource, path))
            warning = L"Trying to load zero size resource: '";
        resourceCache.push_front(std::move(resource));
        result = resourceCache.front().get();
    }
    // Logged outside the lock: a log listener may itself ask for a resource.
    if (warning != nullptr)
        logWarning(warning + name + L"'");
    return result;
}

LargeBuffer readResourceBytes(const std::wstring& name)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(resourceMutex);
        path = resourcePath(name);
    }
    if (relativeResourcePath(name).empty()) {
        logWarning(L"Refusing resource name outside the resources folder: '" + name + L"'");
        return {};
    }
    return path.empty() ? LargeBuffer() : readWholeFile(path.c_str());
}

void initResourceRoot()
{
    std::string root = getResourcesFolder();
    std::lock_guard<std::mutex> lock(resourceMutex);
    resourceRoot = std::move(root);
}

bool resourceExists(const std::wstring& name)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(resourceMutex);
        path = resourcePath(name);
    }
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void clearResourceCache()
{
    std::forward_list<std::unique_ptr<Resource>> old;
    {
        std::lock_guard<std::mutex> lock(resourceMutex);
        old.swap(resourceCache);
    }
}

} // namespace corvid
