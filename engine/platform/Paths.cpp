#include "engine/platform/Paths.h"

#include "engine/platform/TextConversions.h"

#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvid {

namespace {

const char* const supportFolderName = "Corvid";
const char* const binaryFolderMarker = "/Contents/x86_64-linux";

// An environment value is used only when it is an absolute path.
std::string absoluteEnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return value;
}

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path;
}

// The loaded file that holds the address, as the loader names it.
std::string getModuleFile(const void* codeAddress)
{
    Dl_info info{};
    link_map* image = nullptr;
    if (::dladdr1(codeAddress, &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) == 0)
        return {};
    // The main program is known to the loader only by its argv[0]; ask the kernel instead.
    if (image != nullptr && (image->l_name == nullptr || image->l_name[0] == '\0')) {
        std::vector<char> buffer(4096);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length > 0 && static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
    }
    return info.dli_fname != nullptr ? info.dli_fname : std::string();
}

std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

const void* engineAddress()
{
    return reinterpret_cast<const void*>(&getPaths);
}

} // namespace

std::string joinPaths(const std::string& a, const std::string& b)
{
    if (b.empty() || a.empty())
        return a.empty() ? b : a;
    if (a.back() == '/' || b.front() == '/')
        return a + b;
    return a + "/" + b;
}

std::string getUserHomeFolder()
{
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    const std::string home = absoluteEnvironmentPath("HOME");
    return home.empty() ? std::string("/") : home;
}

std::wstring getModulePath(const void* codeAddress)
{
    return bundleFolderOf(fromUtf8(getModuleFile(codeAddress)));
}

std::wstring bundleFolderOf(const std::wstring& path)
{
    const std::wstring marker = fromUtf8(binaryFolderMarker);
    const auto at = path.rfind(marker);
    return at == std::wstring::npos ? path : path.substr(0, at);
}

Paths buildPaths()
{
    Paths paths;
    std::string support = absoluteEnvironmentPath("CORVID_SUPPORT_DIR");
    if (support.empty()) {
        std::string dataHome = absoluteEnvironmentPath("XDG_DATA_HOME");
        if (dataHome.empty())
            dataHome = joinPaths(getUserHomeFolder(), ".local/share");
        support = joinPaths(dataHome, supportFolderName);
    }
    paths.supportFolder = withTrailingSlash(support);
    paths.userPresetsFolder = joinPaths(paths.supportFolder, "User Presets");
    paths.bundlePath = toUtf8(getModulePath(engineAddress()));
    return paths;
}

const Paths& getPaths()
{
    // Never destroyed: the logger may still ask for it from exit-time destructors.
    static const Paths* const paths = new Paths(buildPaths());
    return *paths;
}

std::string getBanksFolder(const std::string& supportFolder)
{
    return joinPaths(supportFolder, "banks");
}

std::string getFactoryPresetsFolder(const std::string& supportFolder, const std::wstring& productId)
{
    return joinPaths(joinPaths(joinPaths(supportFolder, "presets"), toUtf8(productId)), "Factory Presets");
}

std::string getResourcesFolder()
{
    const std::string overridden = absoluteEnvironmentPath("CORVID_RESOURCES_DIR");
    if (!overridden.empty())
        return overridden;
    const std::string binary = getModuleFile(engineAddress());
    if (binary.empty())
        return {};
    return joinPaths(parentFolder(parentFolder(binary)), "Resources");
}

std::string getRuntimeFolder()
{
    const std::string fromEnvironment = absoluteEnvironmentPath("XDG_RUNTIME_DIR");
    if (!fromEnvironment.empty())
        return withTrailingSlash(fromEnvironment);

    const std::string folder = "/tmp/corvid-" + std::to_string(::getuid());
    return makePrivateFolder(folder) ? withTrailingSlash(folder) : std::string();
}

bool makePrivateFolder(const std::string& path)
{
    if (path.empty() || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST))
        return false;
    // In a shared folder someone else may have made the name first, or put a link there.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::fchmodat(AT_FDCWD, path.c_str(), 0700, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace corvid
