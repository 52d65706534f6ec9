#pragma once

#include "engine/platform/UserFolders.h"

#include <cstdint>
#include <string>

namespace corvid {

// The folders the engine reads and writes outside its own bundle. Every location
// is answered here; nothing else in the system spells a path.
// All paths are narrow UTF-8 with "/" separators.
struct Paths {
    // The support folder by the rule of getSupportFolder; ends in "/".
    std::string supportFolder;
    // supportFolder / "User Presets"; each product adds its own name below it.
    std::string userPresetsFolder;
    // The engine bundle folder (the loaded engine file when it is not inside a bundle).
    std::string bundlePath;
};

// The process-wide record, built on first use (thread-safe) and never rebuilt.
const Paths& getPaths();

// What the first getPaths() call computes from the current environment.
Paths buildPaths();

// File of the loaded image containing the address, cut before its last
// "/Contents/x86_64-linux" (so a bundled binary yields its bundle folder).
// Empty when the loader knows no image there.
std::wstring getModulePath(const void* codeAddress);
// The cutting rule of getModulePath for one file path.
std::wstring bundleFolderOf(const std::wstring& binaryPath);

std::string getBanksFolder(const std::string& supportFolder);

// How a product names its two preset folders. The flagship spells the leaves in capitals and
// keeps no list of folders added by the user.
enum class PresetFolderScheme : uint8_t { standard, flagship };

struct PresetFolders {
    std::string factory;
    std::string user;
};

// supportFolder / "presets" / <id> / "Factory Presets" and userPresetsFolder / <name> /
// "User Presets"; "FACTORY Presets" and "USER Presets" for the flagship scheme.
PresetFolders getPresetFolders(const Paths& paths, const std::wstring& productId, const std::wstring& productName,
                               PresetFolderScheme scheme);

// The local analytics agent's socket: "org.example.corvid.analytics/data-socket" in the
// per-user runtime folder; empty when there is no private runtime folder.
std::string getAnalyticsSocketPath();

// The engine's read-only data: the engine binary's folder's parent / "Resources",
// or $CORVID_RESOURCES_DIR when set (tests and uninstalled builds).
std::string getResourcesFolder();

// A product's user guide among the engine's resources: <resources> / <id> /
// "<name> - User Guide.html". Empty when the resources folder is unknown.
std::string getUserGuidePath(const std::wstring& productId, const std::wstring& productName);

} // namespace corvid
