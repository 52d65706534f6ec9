// Where hosts look for plug-ins: the folders of a search-path variable, then the system's.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace bench {

inline std::vector<std::string> pluginFolders(const char* variable, std::initializer_list<const char*> system)
{
    std::vector<std::string> folders;
    if (const char* path = std::getenv(variable)) {
        const std::string all = path;
        for (size_t start = 0; start <= all.size();) {
            const size_t end = std::min(all.find(':', start), all.size());
            if (end > start)
                folders.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    folders.insert(folders.end(), system.begin(), system.end());
    return folders;
}

} // namespace bench
