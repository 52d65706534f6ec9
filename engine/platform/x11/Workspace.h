#pragma once

#include "engine/platform/x11/UIWindow.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>
#include <vector>

namespace corvid {

// One request to the desktop: open something with the user's default application, or
// let the user choose a folder or a file. Every such request goes through the one
// replaceable handler below, so tests (and hosts without a desktop) can answer them.
struct DesktopRequest
{
    enum class Kind { Open, ChooseFolder, ChooseFile };

    Kind kind = Kind::Open;
    // Open: an http, https, mailto or file URL, already checked.
    std::string url;
    // Choosers.
    std::wstring title;
    bool save = false;
    // Allowed extensions in order (empty: any file).
    std::vector<std::wstring> extensions;
    // Whether files of other types may still be picked.
    bool otherTypesAllowed = true;
    // An existing directory, or empty.
    boost::filesystem::path startDirectory;
    std::wstring defaultName;
    // The window the chooser belongs to, or 0.
    NativeView owner = 0;
};

// The answer: the chosen path, empty when nothing was chosen (or for Open).
using DesktopHandler = std::function<boost::filesystem::path(const DesktopRequest&)>;

// Installs `handler` (an empty one restores the default) and returns the one it replaces
// (empty when that was the default). Main thread only.
DesktopHandler setDesktopHandler(DesktopHandler handler);
// Runs the current handler; an exception from it is logged and answers empty.
boost::filesystem::path runDesktopRequest(const DesktopRequest& request);
// Open: runs `xdg-open` with the URL as its one argument (no shell). Choosers: the
// desktop's dialog program (see FileChooser.h).
boost::filesystem::path defaultDesktopHandler(const DesktopRequest& request);

// The user's default application opens the URL. Only http, https, mailto and file URLs
// are opened; anything else (or text that is no URL) opens nothing.
void openURL(const std::wstring& url);
// The file browser shows the folder, when the path is an existing directory.
void revealFolder(const boost::filesystem::path& path);
// The default application opens the file, when the path is an existing regular file.
void openFile(const boost::filesystem::path& path);
// Moves the file or folder to the user's trash (the desktop's home trash); false when
// it could not be moved.
bool moveToTrash(const boost::filesystem::path& path);

// Helpers, public for tests.
// Lower-cased scheme when the text is a URL we open, else empty.
std::string openableURLScheme(const std::string& url);
// "file://" and the absolute path, every byte but unreserved ones and "/" percent-encoded.
std::string fileURLFromPath(const boost::filesystem::path& path);
// The home trash: Trash in the data folder (getDataHomeFolder).
boost::filesystem::path homeTrashFolder();

} // namespace corvid
