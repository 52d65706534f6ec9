// Installing dropped banks: names confined to the banks folder, atomic replacement,
// permissions, and failures that leave what was installed alone.
#include "engine/presets/BankInstall.h"

#include "engine/platform/TextConversions.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BrowserOperations.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <map>
#include <stdexcept>
#include <sys/stat.h>

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A missing path gives
// 0, which can't match the modes the tests expect. The mask drops the file type bits.
unsigned modeOf(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Every file below a folder with its bytes (folders as "/"), paths relative to it.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // symlink_status does not follow links, so a link to a folder is not recorded as a folder.
        files[relative] = fs::is_directory(it->symlink_status()) ? "/" : readAll(it->path().string());
    }
    return files;
}

// Supplies the steps the tests share: drop() writes an archive and reads its id back through Bank,
// and install() runs installBanks on such copies and returns the warnings it raised. Both work out
// their paths from folder each time, so a changed folder.path redirects them.
class BankInstallTest : public ::testing::Test
{
protected:
    std::string banks() const { return folder / "support/banks"; }
    std::string drops() const { return folder / "drops"; }

    // A dropped archive with the given "id" (none: no index) and some payload bytes.
    BankCopy drop(const std::string& fileName, const char* id, const std::string& payload = "sounds")
    {
        BankWriter writer;
        // The id goes into the JSON as it is, without escaping, so it must not contain quotes or
        // backslashes.
        if (id)
            writer.file("index.json", std::string(R"({"id":")") + id + R"(","name":"N"})");
        writer.file("data.bin", payload);
        const std::string path = drops() + "/" + fileName;
        writeBytes(path, writer.bytes());
        Bank bank(path);
        return {path, bank.getId()};
    }

    std::vector<std::wstring> install(const std::vector<BankCopy>& copies, const BankCopyProbe& probe = {})
    {
        // The capture has to exist before installBanks runs, because failures are reported as
        // warnings and not thrown to the caller.
        testsupport::WarningCapture capture;
        installBanks(copies, banks(), probe);
        return takeWarnings(capture, 0);
    }

    ScratchFolder folder;
};

TEST_F(BankInstallTest, InstallNamesStayOnePlainComponent)
{
    struct Case
    {
        std::wstring fileName;
        std::string source;
        std::optional<std::wstring> expected;
    };
    // The wanted name is used only if it is a single path component with a stem and the .bank
    // ending; otherwise the source's file name is tried. "...bank" passes because it is an
    // ordinary name. The length 8 is given since the NUL would end the string early. In the
    // fallback the control character and the backslash each become an underscore. The last source
    // has 251 + 5 = 256 characters, one over the 255 bytes Linux allows, so no name is left.
    const Case cases[] = {
        {L"drums.bank", "/d/Drop.bank", L"drums.bank"},
        {L"../evil.bank", "/d/Drop.bank", L"Drop.bank"},
        {L"a/b.bank", "/d/Drop.bank", L"Drop.bank"},
        {L"/abs.bank", "/d/Drop.bank", L"Drop.bank"},
        {L"...bank", "/d/Drop.bank", L"...bank"},
        {std::wstring(L"x\0y.bank", 8), "/d/Drop.bank", L"Drop.bank"},
        {L".bank", "/d/Drop.bank", L"Drop.bank"},
        {L"drums", "/d/Drop.bank", L"Drop.bank"},
        {std::wstring(300, L'a') + L".bank", "/d/Drop.bank", L"Drop.bank"},
        {L"../evil.bank", "/d/Bad\x01\\Name.bank", L"Bad__Name.bank"},
        {L"../evil.bank", "/d/" + std::string(255, 'x'), std::nullopt},
        {L"../evil.bank", "/d/" + std::string(251, 'x') + ".bank", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto name = bankInstallName(c.fileName, c.source);
        EXPECT_EQ(name, c.expected) << toUtf8(c.fileName) << " from " << c.source;
        // Whatever the table expects, a returned name must also pass the two checks.
        if (name) {
            EXPECT_TRUE(isPlainPathComponent(*name));
            EXPECT_TRUE(Bank::isBankFileName(*name));
        }
    }
}

TEST_F(BankInstallTest, InstallOutcomes)
{
    struct Case
    {
        const char* what;
        // A function rather than a ready list, because the files may only be written once the loop
        // has switched to the case's own folder.
        std::function<std::vector<BankCopy>()> prepare;
        // Only the names are used. The values stay empty in the table, since the bytes are not
        // known until prepare has run and stored them in sources.
        std::map<std::string, std::string> expectedInBanks; // name -> bytes of that drop
        const wchar_t* warning;                             // text the one warning holds, or null
    };
    const auto bytesOf = [](const std::string& path) { return readAll(path); };
    // Filled by prepare under the name each bank should be installed as. A name the table expects
    // but prepare did not store makes sources.at throw.
    std::map<std::string, std::string> sources;
    const Case cases[] = {
        {"a valid bank into a missing folder",
         [&] {
             auto copy = drop("Sounds.bank", "drums");
             sources["drums.bank"] = bytesOf(copy.source);
             return std::vector<BankCopy>{copy};
         },
         {{"drums.bank", ""}},
         nullptr},
        {"an installed file of that name is replaced",
         [&] {
             writeBytes(banks() + "/drums.bank", "old");
             auto copy = drop("Sounds.bank", "drums", "new sounds");
             sources["drums.bank"] = bytesOf(copy.source);
             return std::vector<BankCopy>{copy};
         },
         {{"drums.bank", ""}},
         nullptr},
        {"ids that leave the folder fall back to the file stem",
         [&] {
             std::vector<BankCopy> copies;
             for (const char* id : {"../evil", "a/b", "/abs"}) {
                 // The size is read before the push, so the stems run DropA, DropB, DropC. Each
                 // stem is also the payload, which makes the three files differ and would expose a
                 // mix-up.
                 const std::string stem = std::string("Drop") + char('A' + copies.size());
                 copies.push_back(drop(stem + ".bank", id, stem));
                 sources[stem + ".bank"] = bytesOf(copies.back().source);
             }
             // The id ".." does not fall back to DropD: with the ending added it is "...bank", a
             // plain name.
             copies.push_back(drop("DropD.bank", "..", "dots"));
             sources["...bank"] = bytesOf(copies.back().source);
             return copies;
         },
         {{"DropA.bank", ""}, {"DropB.bank", ""}, {"DropC.bank", ""}, {"...bank", ""}},
         nullptr},
        {"without any plain name the bank is skipped",
         [&] { return std::vector<BankCopy>{drop(std::string(255, 'x'), "../evil")}; },
         {},
         L"Unable to install bank "},
        {"the installed file dropped again stays as it is",
         [&] {
             auto copy = drop("Sounds.bank", "drums");
             fs::create_directories(banks());
             // Moves the drop into the banks folder, so source and destination are the same file.
             fs::rename(copy.source, banks() + "/drums.bank");
             copy.source = banks() + "/drums.bank";
             sources["drums.bank"] = bytesOf(copy.source);
             return std::vector<BankCopy>{copy};
         },
         {{"drums.bank", ""}},
         nullptr},
        {"two banks with one id: the later one wins",
         [&] {
             auto first = drop("First.bank", "drums", "first");
             auto second = drop("Second.bank", "drums", "second");
             // Only the second bank's bytes are stored, so the first one surviving would fail the
             // comparison.
             sources["drums.bank"] = bytesOf(second.source);
             return std::vector<BankCopy>{first, second};
         },
         {{"drums.bank", ""}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        // Gives each case an empty folder. This must come before prepare, since drop() and banks()
        // build their paths from folder.path; the swap at the end of the loop undoes it.
        std::swap(folder.path, scratch.path);
        sources.clear();
        const auto copies = c.prepare();
        fs::create_directories(folder / "elsewhere");
        writeBytes(folder / "elsewhere/keep.bank", "keep");
        // Taken after prepare, so the dropped files belong to the starting state and must still be
        // there unchanged afterwards.
        auto before = snapshot(folder.path);

        const auto warnings = install(copies);

        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warning), std::wstring::npos) << toUtf8(warnings[0]);
        } else {
            EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : toUtf8(warnings[0]));
        }
        // Checked for every case, so the banks folder has to exist even when the only bank was
        // skipped.
        EXPECT_EQ(modeOf(banks()), 0755u);
        std::map<std::string, std::string> expected;
        for (const auto& [name, ignored] : c.expectedInBanks)
            expected[name] = sources.at(name);
        std::map<std::string, std::string> installed;
        for (fs::directory_iterator it(banks()), end; it != end; ++it) {
            installed[it->path().filename().string()] = readAll(it->path().string());
            EXPECT_EQ(modeOf(it->path().string()), 0644u) << it->path();
        }
        // Comparing whole maps also catches extra files, such as a temporary left behind.
        EXPECT_EQ(installed, expected);
        // Nothing outside the banks folder changed.
        auto after = snapshot(folder.path);
        // Takes the banks folder and its contents out of both snapshots. "support" goes as well,
        // because installing into a missing folder creates it.
        for (auto* files : {&before, &after})
            std::erase_if(*files, [](const auto& f) { return f.first == "support" || f.first.rfind("support/banks", 0) == 0; });
        EXPECT_EQ(after, before);
        std::swap(folder.path, scratch.path);
    }
}

TEST_F(BankInstallTest, TheInstalledFileDroppedAgainIsNotRewritten)
{
    auto copy = drop("Sounds.bank", "drums");
    fs::create_directories(banks());
    const std::string installed = banks() + "/drums.bank";
    fs::rename(copy.source, installed);
    copy.source = installed;
    const std::string bytes = readAll(installed);
    struct stat before{}, after{};
    ASSERT_EQ(::stat(installed.c_str(), &before), 0);
    EXPECT_TRUE(install({copy}).empty());
    ASSERT_EQ(::stat(installed.c_str(), &after), 0);
    // Renaming a fresh copy over the file would keep the bytes but change the inode number, so
    // equal bytes alone would not show that the file was left alone.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readAll(installed), bytes);
}

TEST_F(BankInstallTest, ABanksPathThatIsAFileCopiesNothing)
{
    // Puts a regular file where the banks folder should be, so the folder can't be created.
    writeBytes(banks(), "not a folder");
    const auto copy = drop("Sounds.bank", "drums");
    const auto warnings = install({copy});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(L"Unable to install banks: ", 0), 0u) << toUtf8(warnings[0]);
    EXPECT_NE(warnings[0].find(L"Expected folder: " + fromUtf8(banks())), std::wstring::npos) << toUtf8(warnings[0]);
    EXPECT_EQ(readAll(banks()), "not a folder");
    // The bank must not land beside the blocked path either.
    EXPECT_FALSE(fs::exists(folder / "support/drums.bank"));
}

TEST_F(BankInstallTest, ACopyFailingHalfWayLeavesTheInstalledBankAndNoTemporary)
{
    writeBytes(banks() + "/drums.bank", "installed bank");
    ::chmod(banks().c_str(), 0755);
    // 3 MiB of payload makes sure the copy is still under way when the probe sees 1 MiB written.
    const auto copy = drop("Sounds.bank", "drums", std::string(3u << 20, 'z'));
    const auto other = drop("Later.bank", "later");
    bool failed = false;
    const auto warnings = install({copy, other}, [&](uint64_t written) {
        // The probe throws only once. If installing went on after the failure, nothing would stop
        // the second bank and later.bank would turn up in the folder.
        if (written >= (1u << 20) && !failed) {
            failed = true;
            throw std::runtime_error("disk full");
        }
    });
    // Without this the test could pass although the probe never reached its limit.
    EXPECT_TRUE(failed);
    ASSERT_EQ(warnings.size(), 1u);
    // "banks:" marks a failure that ended the whole run, unlike "Unable to install bank " for a
    // single skipped one.
    EXPECT_EQ(warnings[0].rfind(L"Unable to install banks: ", 0), 0u) << toUtf8(warnings[0]);
    EXPECT_NE(warnings[0].find(L"disk full"), std::wstring::npos);
    // The old file intact, no temporary, and the banks after the failure not copied.
    std::map<std::string, std::string> installed;
    for (fs::directory_iterator it(banks()), end; it != end; ++it)
        installed[it->path().filename().string()] = readAll(it->path().string());
    EXPECT_EQ(installed, (std::map<std::string, std::string>{{"drums.bank", "installed bank"}}));
}

} // namespace
} // namespace corvid::test
