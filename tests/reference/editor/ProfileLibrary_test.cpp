// Listing profile folders for the source list: names, order, what is listed, numbering, and
// folders reached twice through symbolic links.
#include "platform/ScratchFolder.h"

#include "engine/reference/ProfileFile.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/platform/TextConversions.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <string>
#include <unistd.h>
#include <vector>

namespace corvid {
namespace {

namespace fs = boost::filesystem;

// Builds small folder trees in a scratch folder and compares what listProfiles returns with the
// expected menu text, then tests the two name functions on plain strings without touching the
// disk. describe flattens the returned menu tree into one line, so names, order, nesting and
// disabled entries are checked together. listProfiles appends the path of each listed profile to
// the caller's vector, and an entry's id is its position there counted from one. Calls that share
// a vector therefore share one numbering.
void makeProfile(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    // A fatal assertion ends only this helper, not the test that called it; the test goes on with
    // the profile missing.
    ASSERT_TRUE(writeSpectrumProfile(ReferenceSpectrum{}, path)) << path;
}

// "label" for a file entry, "label/" followed by the children in brackets for a folder,
// "-" for a disabled one.
std::wstring describe(const std::vector<PopupMenuItem>& items)
{
    std::wstring out;
    for (const PopupMenuItem& item : items) {
        if (!out.empty())
            out += L", ";
        out += item.label();
        if (item.disabled())
            out += L"-";
        // A folder shows its brackets only when it has children. An empty one still gets them,
        // because the listing puts a disabled "Empty" entry inside: "x/[Empty-]".
        if (!item.children().empty())
            out += L"/[" + describe(item.children()) + L"]";
    }
    return out;
}

TEST(ProfileLibrary, ListsFoldersThenProfilesInNaturalOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // folders end in "/"
        std::wstring listed;
    };
    // A lone "/" creates just the root, while an empty list leaves even the root missing; both
    // list as one disabled entry. ".hidden" is all extension, so its label is empty and it sorts
    // first.
    const Case cases[] = {
        {"missing folder", {}, L"Empty-"},
        {"empty folder", {"/"}, L"Empty-"},
        {"natural order, case folded", {"Mix 10.eqprofile", "mix 2.eqprofile", "Mix 1.eqprofile"},
         L"Mix 1, mix 2, Mix 10"},
        {"folders above files", {"A.eqprofile", "Z/B.eqprofile"}, L"Z/[B], A"},
        {"only the exact extension", {"Bass.EQPROFILE", "notes.txt", "Keep.eqprofile", "eqprofile"}, L"Keep"},
        {"folder names lose their last extension", {"x.eqprofile/", ".hidden/", "Drums.old/"},
         L"/[Empty-], Drums/[Empty-], x/[Empty-]"},
        {"display names", {"Take 1.2.eqprofile", "Bright Mix.eqprofile"}, L"Bright Mix, Take 1.2"},
    };
    for (const Case& c : cases) {
        test::ScratchFolder scratch;
        const std::string root = scratch / "profiles";
        for (const std::string& f : c.files) {
            // The trailing slash must be tested first, since "x.eqprofile/" also contains the
            // extension and would otherwise be written as a file.
            if (f.back() == '/')
                fs::create_directories(root + "/" + f);
            else if (f.find(".eqprofile") != std::string::npos)
                makeProfile(root + "/" + f);
            else {
                // A stream does not create folders, and a plain file can be the first entry of a
                // case, as "Bass.EQPROFILE" is.
                fs::create_directories(root);
                std::ofstream(root + "/" + f) << "x";
            }
        }
        std::vector<std::string> paths;
        EXPECT_EQ(describe(listProfiles(root, paths)), c.listed) << c.name;
    }
}

TEST(ProfileLibrary, SubfolderProfilesAreNumberedBeforeTheirParentsFiles)
{
    test::ScratchFolder scratch;
    makeProfile(scratch / "factory/Sub/A.eqprofile");
    makeProfile(scratch / "factory/B.eqprofile");
    makeProfile(scratch / "user/C.eqprofile");
    std::vector<std::string> paths;
    const auto factory = listProfiles(scratch / "factory", paths);
    // The same vector goes on, so the user folder's first profile gets 3 after the factory's 1 and
    // 2.
    const auto user = listProfiles(scratch / "user", paths);
    ASSERT_EQ(factory.size(), 2u);
    EXPECT_EQ(factory[0].children().at(0).id(), 1u);
    EXPECT_EQ(factory[1].id(), 2u);
    EXPECT_EQ(user.at(0).id(), 3u);
    // A folder has no path of its own and keeps id 0, which no profile can have.
    EXPECT_EQ(factory[0].id(), 0u);
    EXPECT_EQ(paths, (std::vector<std::string>{scratch / "factory/Sub/A.eqprofile", scratch / "factory/B.eqprofile",
                                               scratch / "user/C.eqprofile"}));
}

TEST(ProfileLibrary, LinkLoopsListEachProfileOnce)
{
    test::ScratchFolder scratch;
    const std::string root = scratch / "profiles";
    makeProfile(root + "/A.eqprofile");
    makeProfile(root + "/Sub/B.eqprofile");
    ASSERT_EQ(::symlink(root.c_str(), (root + "/Sub/Back").c_str()), 0);   // back to an enclosing folder
    ASSERT_EQ(::symlink("Loop", (root + "/Loop").c_str()), 0);             // a link to itself
    // The extension is right but the target does not exist, so this must not appear in the list.
    ASSERT_EQ(::symlink("nowhere", (root + "/Dangling.eqprofile").c_str()), 0);
    makeProfile(scratch / "elsewhere/Linked.eqprofile");
    ASSERT_EQ(::symlink((scratch / "elsewhere/Linked.eqprofile").c_str(), (root + "/Linked.eqprofile").c_str()), 0);
    std::vector<std::string> paths;
    // Back adds nothing below Sub, and Loop and Dangling are left out. A link to a real profile is
    // listed like a file.
    EXPECT_EQ(describe(listProfiles(root, paths)), L"Sub/[B], A, Linked");
    EXPECT_EQ(paths.size(), 3u);
}

TEST(ProfileLibrary, DeepFoldersStopAtSixteenLevels)
{
    test::ScratchFolder scratch;
    std::string folder = scratch / "profiles";
    for (int level = 1; level <= 18; ++level) {
        // The path grows with each round, so every folder lies inside the one before and holds one
        // profile.
        folder += "/L" + std::to_string(level);
        makeProfile(folder + "/P" + std::to_string(level) + ".eqprofile");
    }
    std::vector<std::string> paths;
    listProfiles(scratch / "profiles", paths);
    ASSERT_EQ(paths.size(), 16u);
    // Profiles of deeper folders are numbered first, so the front path is the deepest one reached:
    // P16, with P17 and P18 left out.
    EXPECT_NE(paths.front().find("/P16.eqprofile"), std::string::npos);
}

TEST(ProfileLibrary, CompareProfileNamesUsesTheDisplayNames)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool before;
    };
    // Folders do not count: "a" in /z comes before "B" in /a. Equal names give false, as a sort's
    // ordering function must.
    const Case cases[] = {
        {"/x/Mix 2.eqprofile", "/y/Mix 10.eqprofile", true},
        {"/x/Mix 10.eqprofile", "/y/mix 2.eqprofile", false},
        {"/z/a.eqprofile", "/a/B.eqprofile", true},
        {"/a/Same.eqprofile", "/b/Same.eqprofile", false},
        // Digit runs beyond 64 bits: the shorter run first, then by digits.
        {"/a/T 99999999999999999999999.eqprofile", "/a/T 100000000000000000000000.eqprofile", true},
        {"/a/T 100000000000000000000001.eqprofile", "/a/T 100000000000000000000000.eqprofile", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareProfileNames(c.a, c.b), c.before) << c.a << " / " << c.b;
}

TEST(ProfileLibrary, TheSaveProposalIsOneNameInsideTheFolder)
{
    struct Case
    {
        std::wstring name;
        std::wstring proposal;
    };
    // The long names are cut by UTF-8 bytes, extension included: 245 + 10 = 255, and 122 * 2 + 10
    // = 254, where one more two-byte letter would make 256.
    const Case cases[] = {
        {L"Bright Mix", L"Bright Mix.eqprofile"},
        {L"Take 1.2", L"Take 1.2.eqprofile"},
        {L"", L""},
        {L"   ", L""},
        // A name from a loaded state or a sample file must not lead the panel elsewhere.
        {L"../../.bashrc", L".._.._.bashrc.eqprofile"},
        {L"/etc/passwd", L"_etc_passwd.eqprofile"},
        {L"..", L"...eqprofile"},
        {L"Line\nBreak\x7f", L"Line_Break_.eqprofile"},
        {std::wstring(1, wchar_t(0xD800)) + L"x", L"x.eqprofile"}, // not a character
        {std::wstring(300, L'a'), std::wstring(245, L'a') + L".eqprofile"},
        {std::wstring(200, L'\u00e9'), std::wstring(122, L'\u00e9') + L".eqprofile"}, // two bytes each
    };
    for (const Case& c : cases) {
        const std::wstring got = profileFileProposal(c.name);
        EXPECT_EQ(got, c.proposal) << std::string(c.proposal.begin(), c.proposal.end());
        // If a separator were left in the proposal, the parent path would be another folder.
        if (!got.empty())
            EXPECT_EQ(fs::path("/lib/Spectrum Profiles/" + toUtf8(got)).parent_path(), fs::path("/lib/Spectrum Profiles"));
    }
}

} // namespace
} // namespace corvid
