/*
 * Converts locations to and from text and puts browser nodes into display order. Both node sorts
 * share one template that differs only in where the sort key is found.
 */
#include "engine/presets/BrowserTypes.h"

#include "engine/platform/TextUtils.h"

#include <algorithm>

namespace corvid {

std::wstring locationToString(const Location& location)
{
    return joinPath(location);
}

Location locationFromString(const std::wstring& text)
{
    Location location;
    if (text.empty())
        return location;
    std::wstring piece;
    for (wchar_t c : text) {
        if (c == L'/' || c == L'\\') {
            // Each separator ends a piece, even an empty one: "/a//b/" gives "", "a", "", "b".
            location.push_back(std::move(piece));
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        location.push_back(std::move(piece));
    return location;
}

namespace {

template <typename Node, typename Key>
void sortByKey(std::vector<Node>& nodes, Key key)
{
    std::stable_sort(nodes.begin(), nodes.end(), [&](const Node& a, const Node& b) {
        const std::wstring& ka = key(a);
        const std::wstring& kb = key(b);
        if (ka != kb)
            return ka < kb;
        // Equal keys fall back to the location, so input order matters only for nodes equal in
        // both.
        return a.location < b.location;
    });
}

} // namespace

void sortFolderNodes(std::vector<WujFolderNode>& nodes)
{
    sortByKey(nodes, [](const WujFolderNode& n) -> const std::wstring& { return n.info.sortKey; });
}

void sortFileNodes(std::vector<WujFileNode>& nodes)
{
    sortByKey(nodes, [](const WujFileNode& n) -> const std::wstring& { return n.info.sortKey; });
}

} // namespace corvid
