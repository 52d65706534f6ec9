/*
 * Works out where the engine keeps and finds its files: support, preset and bank folders, the
 * analytics socket, the resources folder and the user guides. buildPaths() fills the process-wide
 * record that getPaths() keeps from its first call on; the preset and bank helpers start from
 * folders the caller passes in. The bundle path and the resources folder both begin with the file
 * that the loader reports for an address in the engine's own code. Wide ids and names are
 * converted to UTF-8 before they are joined.
 */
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
        // readlink() adds no terminator and cuts a long path silently, so a result that fills the
        // buffer may be incomplete and falls through to the loader's name.
        if (length > 0 && static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
    }
    return info.dli_fname != nullptr ? info.dli_fname : std::string();
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives an empty string.
std::string parentFolder(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// An address inside this code makes the loader name the file the engine is linked into, which for
// a shared library is not the host's executable.
const void* engineAddress()
{
    return reinterpret_cast<const void*>(&getPaths);
}

} // namespace

std::wstring getModulePath(const void* codeAddress)
{
    return bundleFolderOf(fromUtf8(getModuleFile(codeAddress)));
}

std::wstring bundleFolderOf(const std::wstring& path)
{
    const std::wstring marker = fromUtf8(binaryFolderMarker);
    // The last marker counts, so a bundle nested in another yields the inner one:
    // "/a/S.bundle/Contents/x86_64-linux/s.so" becomes "/a/S.bundle".
    const auto at = path.rfind(marker);
    return at == std::wstring::npos ? path : path.substr(0, at);
}

Paths buildPaths()
{
    Paths paths;
    paths.supportFolder = getSupportFolder(supportFolderName);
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

namespace {

std::string factoryPresetsFolder(const std::string& supportFolder, const std::wstring& productId, const char* leaf)
{
    return joinPaths(joinPaths(joinPaths(supportFolder, "presets"), toUtf8(productId)), leaf);
}

// In the body the parameter hides the function of the same name.
std::string userPresetsFolder(const std::string& userPresetsFolder, const std::wstring& productName, const char* leaf)
{
    return joinPaths(joinPaths(userPresetsFolder, toUtf8(productName)), leaf);
}

} // namespace

PresetFolders getPresetFolders(const Paths& paths, const std::wstring& productId, const std::wstring& productName,
                               PresetFolderScheme scheme)
{
    const bool capitals = scheme == PresetFolderScheme::flagship;
    return {factoryPresetsFolder(paths.supportFolder, productId, capitals ? "FACTORY Presets" : "Factory Presets"),
            userPresetsFolder(paths.userPresetsFolder, productName, capitals ? "USER Presets" : "User Presets")};
}

std::string getAnalyticsSocketPath()
{
    const std::string runtime = getRuntimeFolder();
    return runtime.empty() ? std::string() : joinPaths(runtime, "org.example.corvid.analytics/data-socket");
}

std::string getResourcesFolder()
{
    // Looked up on each call, unlike the binary's path below, which is kept from the first call
    // that gets that far.
    const std::string overridden = absoluteEnvironmentPath("CORVID_RESOURCES_DIR");
    if (!overridden.empty())
        return overridden;
    // The engine's file cannot change while its code runs; asking the loader is costly, and
    // every first instance after the last one went away starts the services that ask.
    static const std::string binary = getModuleFile(engineAddress());
    if (binary.empty())
        return {};
    // "/a/S.bundle/Contents/x86_64-linux/s.so" leads to "/a/S.bundle/Contents/Resources".
    return joinPaths(parentFolder(parentFolder(binary)), "Resources");
}

std::string getUserGuidePath(const std::wstring& productId, const std::wstring& productName)
{
    const std::string resources = getResourcesFolder();
    if (resources.empty())
        return {};
    return joinPaths(joinPaths(resources, toUtf8(productId)), toUtf8(productName + L" - User Guide.html"));
}

} // namespace corvid
