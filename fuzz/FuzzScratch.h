#pragma once

// Where a fuzz target keeps the files it writes for every input: in memory when the system
// has a memory file system (a write and reopen per input on a journalled disk costs more
// than the input itself), else in the temporary folder.

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

namespace corvid::fuzz {

inline boost::filesystem::path scratchParent()
{
    boost::system::error_code ec;
    if (boost::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return boost::filesystem::temp_directory_path();
}

} // namespace corvid::fuzz
