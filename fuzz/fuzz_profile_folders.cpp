// Arbitrary bytes as a tree of profile folders (folders, profiles, other files and symbolic
// links to folders, to themselves and to nothing): the listing ends, lists each profile
// path once with the ids 1, 2, 3 … in path order, and lists only ".eqprofile" files.
#include "engine/reference/ProfileFile.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"

#include <boost/filesystem/operations.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = boost::filesystem;

const std::string& scratchRoot()
{
    static const std::string folder = [] {
        std::string pattern = (corvid::fuzz::scratchParent() / "corvid-fuzz-folders-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return folder;
}

// Names from a small alphabet, so that names meet, sort by digits and carry dots.
std::string nameFrom(uint8_t byte)
{
    static const char* const parts[] = {"a", "B", "mix 2", "Mix 10", ".hidden", "x.eqprofile", "take 1.2", "9"};
    return std::string(parts[byte % 8]) + std::to_string(byte / 8 % 4);
}

// Walks the listing: ids of files in order, and every id's path once.
void check(const std::vector<corvid::PopupMenuItem>& items, const std::vector<std::string>& paths,
           uint64_t& nextId, int depth)
{
    if (depth > 40 || items.empty())
        std::abort();
    for (const auto& item : items) {
        if (!item.children().empty()) {
            check(item.children(), paths, nextId, depth + 1);
        } else if (item.id() != 0) {
            if (item.id() != nextId || item.id() > paths.size())
                std::abort();
            const std::string& path = paths[item.id() - 1];
            if (path.size() < 10 || path.compare(path.size() - 10, 10, ".eqprofile") != 0)
                std::abort();
            ++nextId;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string root = scratchRoot() + "/profiles";
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root, ignored);
    std::vector<std::string> folders{root};
    // Three bytes per step: what, where, name.
    for (size_t i = 0; i + 2 < size && i < 3 * 48; i += 3) {
        const std::string parent = folders[data[i + 1] % folders.size()];
        const std::string path = parent + "/" + nameFrom(data[i + 2]);
        switch (data[i] % 6) {
        case 0:
            if (fs::create_directory(path, ignored))
                folders.push_back(path);
            break;
        case 1:
            corvid::writeSpectrumProfile(corvid::ReferenceSpectrum{}, path + ".eqprofile");
            break;
        case 2:
            std::ofstream(path + ".txt") << "x";
            break;
        case 3:
            (void)::symlink(folders[data[i + 2] % folders.size()].c_str(), path.c_str());
            break;
        case 4:
            (void)::symlink(path.c_str(), path.c_str());
            break;
        default:
            (void)::symlink((path + "-nowhere").c_str(), (path + ".eqprofile").c_str());
            break;
        }
    }
    std::vector<std::string> paths;
    const auto items = corvid::listProfiles(root, paths);
    uint64_t nextId = 1;
    check(items, paths, nextId, 0);
    if (nextId != paths.size() + 1)
        std::abort();
    if (std::set<std::string>(paths.begin(), paths.end()).size() != paths.size())
        std::abort();
    return 0;
}

std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    return {
        {"empty", ""},
        // A folder with a profile, a subfolder with one, and a link from it back to the root.
        {"link-back", std::string("\x00\x00\x01\x01\x00\x02\x01\x01\x03\x03\x01\x00", 12)},
        // A link to itself, a dangling profile link and a text file.
        {"broken-links", std::string("\x04\x00\x05\x05\x00\x06\x02\x00\x07\x01\x00\x02", 12)},
    };
}
