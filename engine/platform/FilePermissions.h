#pragma once

#include <string>

namespace corvid {

// Gives a file 0644 and a folder 0755 (other users may read, nobody else may
// write, files are never executable). A missing path is left alone; a symbolic
// link is never followed. When the status cannot be read for another reason the
// path library's error (boost::filesystem::filesystem_error) is thrown. A change
// that fails is logged as a warning.
void ensureAllPermissions(const std::string& path);

// The same without the warning (for the logger itself).
void ensureAllPermissionsSilently(const std::string& path);

// Creates the folder and its missing parents with mode 0755. True when the
// folder exists afterwards.
bool createFolders(const std::string& path);

// Writes all of `bytes` to the file, again after an interrupted call. False on an error or
// a write that makes no progress.
bool writeAll(int fd, const std::string& bytes);

} // namespace corvid
