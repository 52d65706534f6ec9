/*
 * Checks how URLs, paths, file choosers and the trash turn into desktop requests, command lines
 * and moved files. Tests on the RecordingHandler fixture install a handler that stores each
 * request, then compare its fields after the call. The chooser command tests compare argument
 * lists, and the process tests run small command-line programs in place of a chooser. The handler
 * and the XDG_DATA_HOME variable outlive a single test, so whoever sets one clears or restores it
 * at the end.
 */
#include "engine/platform/x11/FileChooser.h"
#include "engine/platform/x11/Workspace.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <sys/stat.h>

namespace corvid {
namespace {

namespace fs = boost::filesystem;

// Records every desktop request and answers with a fixed path.
class RecordingHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda keeps a pointer to this fixture, so TearDown has to clear the handler before
        // the fixture goes away. It reads answer when a request arrives, which lets a test set the
        // answer after SetUp has run.
        setDesktopHandler([this](const DesktopRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    void TearDown() override { setDesktopHandler({}); }

    std::vector<DesktopRequest> requests;
    fs::path answer;
    test::ScratchFolder scratch;
};

TEST(OpenableURL, AcceptsOnlyTheFourSchemes)
{
    struct Case
    {
        const char* url;
        const char* scheme;
    };
    const Case cases[] = {
        {"https://example.org/a?b=c", "https"},
        {"HTTP://example.org", "http"},
        {"mailto:someone@example.org", "mailto"},
        {"file:///tmp/x%20y", "file"},
        {"ftp://example.org", ""},
        {"javascript:alert(1)", ""},
        {"-e https://example.org", ""},
        {"https://exa mple.org", ""},
        {"https:/example.org", ""},
        {"https:///path", ""},
        {"file:relative", ""},
        {"mailto:", ""},
        {"no url at all", ""},
        {"", ""},
        {":http", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openableURLScheme(c.url), c.scheme) << c.url;
}

TEST(FileURL, PercentEncodesEverythingButUnreservedAndSlash)
{
    // In UTF-8 ü is the two bytes C3 BC, and each is encoded on its own. A literal percent sign
    // becomes %25, so it can't be read back as the start of an escape.
    EXPECT_EQ(fileURLFromPath("/tmp/a b/ü#%.txt"), "file:///tmp/a%20b/%C3%BC%23%25.txt");
    // Dot segments are resolved first: "." drops out and "y/.." cancels, which leaves /x/z.
    EXPECT_EQ(fileURLFromPath("/x/./y/../z"), "file:///x/z");
}

TEST_F(RecordingHandler, OpenURLPassesCheckedURLsOnly)
{
    openURL(L"https://example.org/über");
    openURL(L"ftp://example.org");
    openURL(L"not a url");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, DesktopRequest::Kind::Open);
    // The literal is split because a hex escape takes in every hex digit after it; unsplit, the b
    // and e of "ber" would become part of \xBC.
    EXPECT_EQ(requests[0].url, "https://example.org/\xC3\xBC" "ber");
}

TEST_F(RecordingHandler, RevealFolderAndOpenFileCheckTheKindOfPath)
{
    const std::string folder = scratch / "a folder";
    const std::string file = scratch / "a file.txt";
    fs::create_directory(folder);
    std::ofstream(file) << "x";

    // Each of these calls gets the wrong kind of path or a missing one, so none may reach the
    // handler. Checking that first also ties requests[0] and requests[1] to the two valid calls
    // below.
    revealFolder(file);
    openFile(folder);
    revealFolder(scratch / "missing");
    openFile(scratch / "missing/below");
    EXPECT_TRUE(requests.empty());

    revealFolder(folder);
    openFile(file);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, fileURLFromPath(folder));
    EXPECT_EQ(requests[1].url, fileURLFromPath(file));
}

TEST_F(RecordingHandler, ChooseFileCollectsExtensionsInOrder)
{
    answer = "/chosen.wav";
    const std::vector<FileTypeFilter> types{{L"Audio", {L"wav", L"aif"}}, {L"Lossless", {L"flac"}}};
    EXPECT_EQ(chooseFile(L"Load", false, types, scratch.path, L"", 0, "{guid}"), fs::path("/chosen.wav"));
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.kind, DesktopRequest::Kind::ChooseFile);
    EXPECT_EQ(r.title, L"Load");
    EXPECT_FALSE(r.save);
    // The lists of both filters are joined in the order given, without their labels.
    EXPECT_EQ(r.extensions, (std::vector<std::wstring>{L"wav", L"aif", L"flac"}));
    EXPECT_TRUE(r.otherTypesAllowed);
    EXPECT_EQ(r.startDirectory, fs::path(scratch.path));
}

TEST_F(RecordingHandler, ChooserStartDirectoryMustExist)
{
    chooseFolder(L"Pick", scratch / "missing", 0);
    chooseFile(L"Save", true, {}, scratch / "missing", L"name.preset", 0, "");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, DesktopRequest::Kind::ChooseFolder);
    // A missing start folder is left empty in the request, but the chooser is still asked for.
    EXPECT_TRUE(requests[0].startDirectory.empty());
    EXPECT_TRUE(requests[1].startDirectory.empty());
    EXPECT_TRUE(requests[1].extensions.empty());
    EXPECT_EQ(requests[1].defaultName, L"name.preset");
}

TEST(DesktopHandler, AThrowingHandlerAnswersEmpty)
{
    // The return type is spelled out because a body that only throws would deduce void, which
    // can't serve as a path.
    setDesktopHandler([](const DesktopRequest&) -> fs::path { throw std::runtime_error("boom"); });
    EXPECT_TRUE(chooseFolder(L"x", {}, 0).empty());
    // No fixture clears the handler here, so the test does it itself.
    setDesktopHandler({});
}

TEST(ChooserCommand, ZenityArgumentsKeepUserTextInSingleArguments)
{
    DesktopRequest r;
    r.kind = DesktopRequest::Kind::ChooseFile;
    r.title = L"Load; rm -rf ~";
    r.extensions = {L"wav", L".aif", L"bad ext", L"*"};
    r.startDirectory = "/tmp/start";
    r.defaultName = L"a b.wav";
    // "wav" and ".aif" both become one "*." pattern, while "bad ext" and "*" are dropped. The last
    // filter, "*", comes from otherTypesAllowed and disappears below once that is false.
    EXPECT_EQ(chooserCommand("zenity", r),
              (std::vector<std::string>{"zenity", "--file-selection", "--modal", "--title=Load; rm -rf ~",
                                        "--filename=/tmp/start/a b.wav", "--file-filter=*.wav *.aif",
                                        "--file-filter=*"}));
    r.save = true;
    r.otherTypesAllowed = false;
    r.kind = DesktopRequest::Kind::ChooseFile;
    const auto save = chooserCommand("zenity", r);
    EXPECT_NE(std::find(save.begin(), save.end(), "--save"), save.end());
    EXPECT_EQ(std::find(save.begin(), save.end(), "--file-filter=*"), save.end());
}

TEST(ChooserCommand, KdialogNeverTakesANameForAnOption)
{
    DesktopRequest r;
    r.kind = DesktopRequest::Kind::ChooseFile;
    r.save = true;
    r.title = L"Save";
    r.defaultName = L"-rf";
    r.owner = 42;
    // The "./" in front keeps the name from starting with a dash. The owner adds --attach only
    // when it is not 0, as the second command shows.
    EXPECT_EQ(chooserCommand("kdialog", r), (std::vector<std::string>{"kdialog", "--attach", "42", "--title", "Save",
                                                                      "--getsavefilename", "./-rf"}));
    r.kind = DesktopRequest::Kind::ChooseFolder;
    r.owner = 0;
    EXPECT_EQ(chooserCommand("kdialog", r),
              (std::vector<std::string>{"kdialog", "--title", "Save", "--getexistingdirectory", "."}));
    // An unknown program gives an empty command, which runChooserProcess answers with an empty
    // string.
    EXPECT_TRUE(chooserCommand("sh", r).empty());
}

TEST(ChooserProcess, FirstLineOnSuccessEmptyOnFailure)
{
    // The doubled backslashes reach printf as \n, and printf itself turns them into line breaks.
    EXPECT_EQ(runChooserProcess({"printf", "%s\\nsecond\\n", "/tmp/a b"}), "/tmp/a b");
    // The exit code decides: the path printed before exit 1 is discarded.
    EXPECT_EQ(runChooserProcess({"sh", "-c", "echo /tmp/x; exit 1"}), "");
    EXPECT_EQ(runChooserProcess({"corvid-no-such-program"}), "");
    EXPECT_EQ(runChooserProcess({}), "");
}

TEST(ChooserProcess, OutputIsBounded)
{
    // This prints 200000 letters without a line break. The result must stop at 65536 bytes yet not
    // be empty, so long output is cut rather than thrown away.
    const std::string line = runChooserProcess({"sh", "-c", "head -c 200000 /dev/zero | tr '\\0' a"});
    EXPECT_LE(line.size(), 64u * 1024u);
    EXPECT_FALSE(line.empty());
}

class Trash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The value is copied into previous at once, since the setenv below may invalidate this
        // pointer. An empty optional records that the variable was not set, so TearDown can unset
        // it.
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old)
            previous = old;
        ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (previous)
            ::setenv("XDG_DATA_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    test::ScratchFolder scratch;
    std::optional<std::string> previous;
};

TEST_F(Trash, MovesFilesWithInfoAndUniqueNames)
{
    const fs::path trash = homeTrashFolder();
    EXPECT_EQ(trash, fs::path(scratch / "data/Trash"));

    // Both rounds trash the same path, so the second file has to take a free name: ".2" goes after
    // the whole name, extension included.
    for (int i = 0; i < 2; ++i) {
        std::ofstream(scratch / "doomed file.txt") << i;
        EXPECT_TRUE(moveToTrash(scratch / "doomed file.txt"));
        EXPECT_FALSE(fs::exists(scratch / "doomed file.txt"));
    }
    EXPECT_TRUE(fs::exists(trash / "files/doomed file.txt"));
    EXPECT_TRUE(fs::exists(trash / "files/doomed file.txt.2"));
    std::ifstream info((trash / "info/doomed file.txt.trashinfo").string());
    std::string header, pathLine;
    std::getline(info, header);
    std::getline(info, pathLine);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(pathLine, "Path=" + fileURLFromPath(scratch / "doomed file.txt").substr(7));

    fs::create_directory(scratch / "folder");
    EXPECT_TRUE(moveToTrash(scratch / "folder"));
    EXPECT_TRUE(fs::is_directory(trash / "files/folder"));
}

TEST_F(Trash, MissingPathFails)
{
    EXPECT_FALSE(moveToTrash(scratch / "missing"));
    EXPECT_FALSE(moveToTrash(""));
    // A failed move must not leave an info file behind.
    EXPECT_FALSE(fs::exists(homeTrashFolder() / "info/missing.trashinfo"));
}

} // namespace
} // namespace corvid
