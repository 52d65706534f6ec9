#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Canvas;
class Image;

// Everything the preset browser shows is addressed by a location: empty = the top
// level; the first component names a root ("user", "factory", an added folder's id) or
// a bank ("<name>.bank"); each further component is one folder or file name below it.
// Components compare as exact wide strings.
using Location = std::vector<std::wstring>;
using ImageRef = std::shared_ptr<const Image>;

// What the operations report about one folder.
struct FolderInfo
{
    std::wstring name;
    std::wstring sortKey;
    ImageRef background;                  // a bank's "background.png"; null when none
    ImageRef icon;                        // a bank's "icon.png"; null when none
    const wchar_t* iconName = nullptr;     // vector icon resource; null = the default folder icon
    const wchar_t* openIconName = nullptr; // same, for the open folder
    bool readOnly = true;                 // nothing may be created inside
};

struct WujFolderNode
{
    Location location;
    FolderInfo info;
    bool isLeaf = false; // no sub-folders
};

// What the operations report about one preset file.
struct PresetInfo
{
    std::wstring name; // the file name without its extension
    std::wstring sortKey;
    std::wstring description;
    std::wstring author;
    std::vector<std::wstring> tags;
    bool unreadable = false; // the file could not be opened when the record was made
};

struct WujFileNode
{
    Location location;
    PresetInfo info;
};

// Sub-folder and file names of one folder, one location component each.
struct FolderListing
{
    std::vector<std::wstring> folders;
    std::vector<std::wstring> files;
};

// The folder a location stands for on disk, to notice the same folder reached twice
// through links.
struct FolderIdentity
{
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// A preset's picture for the browser grid; an empty pointer means none.
class Thumbnail
{
public:
    virtual ~Thumbnail() = default;
    virtual void draw(Canvas& canvas, float width, float height) = 0;
};

// Components joined with "/".
std::wstring locationToString(const Location& location);
// Split at "/" and "\": empty text = the empty location; inner empty pieces kept, a
// trailing empty piece dropped.
Location locationFromString(const std::wstring& text);

// Sort-key prefixes that order the top level: user root, factory root, banks, added folders.
inline constexpr wchar_t userRootKeyPrefix = L'\u0001';
inline constexpr wchar_t factoryRootKeyPrefix = L'\u0002';
inline constexpr wchar_t bankKeyPrefix = L'\u0003';
inline constexpr wchar_t addedFolderKeyPrefix = L'1';

// Ascending plain comparison of the sort keys; equal keys keep their listing order and
// then order by location.
void sortFolderNodes(std::vector<WujFolderNode>& nodes);
void sortFileNodes(std::vector<WujFileNode>& nodes);

} // namespace corvid
