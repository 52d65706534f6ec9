#pragma once

// The products the build installs: their display names, one a line in the build's
// installed-products list (CORVID_INSTALLED_PRODUCTS_FILE).

#include <fstream>
#include <string>
#include <vector>

namespace corvid::test {

inline std::vector<std::string> installedProducts()
{
    std::vector<std::string> names;
    std::ifstream in(CORVID_INSTALLED_PRODUCTS_FILE);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

} // namespace corvid::test
