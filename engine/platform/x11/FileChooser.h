#pragma once

#include "engine/platform/x11/Workspace.h"

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

namespace corvid {

// One entry of a file-type list: only the extensions are used here.
struct FileTypeFilter
{
    std::wstring description;
    std::vector<std::wstring> extensions;
};

// Modal folder chooser; an empty path when nothing was chosen. A start directory that
// is not an existing directory is left to the chooser's own default.
boost::filesystem::path chooseFolder(const std::wstring& title, const boost::filesystem::path& startDirectory,
                                     NativeView owner);

// Modal open or save chooser. The extensions of every entry, in order, are offered as
// the allowed types; other files can still be picked. The client identifier is unused.
boost::filesystem::path chooseFile(const std::wstring& title, bool save, const std::vector<FileTypeFilter>& types,
                                   const boost::filesystem::path& startDirectory, const std::wstring& defaultName,
                                   NativeView owner, const std::string& clientIdentifier);

// The default chooser: the desktop's dialog program (zenity, else kdialog), run with an
// argument vector while the main loop keeps running. Without one it logs "no file
// chooser available" and answers empty.
boost::filesystem::path runDefaultChooser(const DesktopRequest& request);

// Helpers, public for tests.
// The argument vector for `program` ("zenity" or "kdialog"); empty for another program.
std::vector<std::string> chooserCommand(const std::string& program, const DesktopRequest& request);
// Runs argv[0] (looked up in PATH), pumping the main loop until it ends; its first line
// of output when it exits with 0, else empty. Output beyond 64 KiB is dropped.
std::string runChooserProcess(const std::vector<std::string>& argv);
// argv[0]-style name looked up in PATH; empty when not found.
std::string findProgram(const std::string& name);

} // namespace corvid
