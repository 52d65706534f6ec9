#pragma once

// The products the build installs: their display names, one a line in the build's
// installed-products list (CORVID_INSTALLED_PRODUCTS_FILE), and their identifiers.

#include "engine/registry/ProductTable.h"

#include <cctype>
#include <cstdint>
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

// A product's identifier by its display name; 0 for none.
inline int32_t productIdOf(const std::string& displayName)
{
    for (const ProductRow& row : kProductTable)
        if (row.displayName && std::wstring(row.displayName) == std::wstring(displayName.begin(), displayName.end()))
            return row.id;
    return 0;
}

// A product's name as a test name: letters and digits only.
inline std::string testName(const std::string& text)
{
    std::string name;
    for (const char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            name.push_back(c);
    return name;
}

} // namespace corvid::test
