/*
 * Drives a controller over the gain-shaped model and checks what it leaves behind: parameter
 * values, the preset reference, the edited mark, undo entries, log lines and events. A typical
 * test saves bytes from one instance, loads them into a second and compares; the harder ones cut
 * the bytes short, serve them from a stream that counts its reads, or throw from a handler in the
 * middle of a load. The preset browser provider, the analytics factory and the resource folder are
 * shared by the whole process, so a test that sets one puts it back before it ends.
 */
#include "ControlTestProduct.h"

#include "engine/control/AnalyticsHooks.h"
#include "engine/control/PresetBrowserHooks.h"
#include "engine/platform/Resources.h"
#include "platform/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace corvid::test {
namespace {

namespace fs = std::filesystem;

// Catches what the undo history commits, with its name.
class RecordingHooks final : public UndoHandlerHooks
{
public:
    // Undo and redo do nothing here; a test that wants to replay an entry calls undo or redo on
    // the recorded operation itself.
    void undo() override {}
    void redo() override {}
    EventSlot<>& undoRedoStartingEvent() override { return starting; }
    EventSlot<>& undoRedoEndedEvent() override { return ended; }
    EventSlot<>& changedEvent() override { return changed; }
    bool canUndo() override { return !names.empty(); }
    bool canRedo() override { return false; }
    void addOperation(std::shared_ptr<Operation> operation) override
    {
        // The name is read before the move, which leaves the pointer empty.
        names.push_back(operation->getName());
        operations.push_back(std::move(operation));
    }
    bool isUndoingOrRedoing() override { return false; }

    // Filled in step with the operations, but tests clear only the names, so after a clear the two
    // no longer share an index.
    std::vector<std::wstring> names;
    std::vector<std::shared_ptr<Operation>> operations;
    EventSlot<> starting, ended, changed;
};

// The recorder is put in once the base has been built and reset, so the names start empty and hold
// just what the test itself causes.
struct RecordedInstance : TestInstance
{
    RecordedInstance() : TestInstance(true)
    {
        hooks = std::make_shared<RecordingHooks>();
        undo->setHooks(hooks);
    }
    std::shared_ptr<RecordingHooks> hooks;
};

class TempFolder
{
public:
    TempFolder()
    {
        // The six X characters are the part mkdtemp replaces, and it writes into the string's own
        // buffer, so the pattern has to be a modifiable local.
        std::string pattern = (fs::temp_directory_path() / "controller-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file when the function returns. An existing file is replaced.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The flag compares before it acts: the second call finds it already true, so there is one event
// and one entry, and that entry can take the flag both ways.
TEST(ControllerTest, SettingTheEditedFlagTwiceRecordsAndFiresOnce)
{
    RecordedInstance t;
    int events = 0;
    t.controller->onPresetEditedChanged.connect([&] { ++events; });
    t.controller->setPresetEdited(true);
    t.controller->setPresetEdited(true);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(t.hooks->names, std::vector<std::wstring>{L"Edit preset"});

    const auto operation = t.hooks->operations.back();
    operation->undo(t.instance);
    EXPECT_FALSE(t.controller->isPresetEdited());
    operation->redo(t.instance);
    EXPECT_TRUE(t.controller->isPresetEdited());
}

// Unlike the edited flag, the preset reference is not compared with the old one: two equal calls
// give two events and two entries.
TEST(ControllerTest, SettingTheSamePresetFileStillRecordsAndFires)
{
    RecordedInstance t;
    int events = 0;
    t.controller->onPresetFileChanged.connect([&] { ++events; });
    const PresetFile file{{L"A"}, L"B"};
    t.controller->setCurrentPresetFile(file);
    t.controller->setCurrentPresetFile(file);
    EXPECT_EQ(events, 2);
    EXPECT_EQ(t.hooks->names, (std::vector<std::wstring>{L"Change preset file", L"Change preset file"}));

    // The first entry remembers the reference from before the first call, which was empty, so
    // undoing it alone empties the reference although the second entry was not undone.
    t.hooks->operations.front()->undo(t.instance);
    EXPECT_TRUE(t.controller->getCurrentPresetFile().empty());
}

// A load causes several undo operations, which must reach the history as a single entry that
// carries the name of the load, not the names of its parts.
TEST(ControllerTest, ALoadCommitsOneEntryNamedForTheLoad)
{
    TestInstance source;
    source.model->gain.setRawValue(3.0f, ParameterSource::user);
    source.controller->setPresetEdited(true);
    // The state must be saved before the preset, because saving a preset clears the edited mark
    // and the state is meant to carry it.
    const std::string state = source.saveState();
    const std::string preset = source.savePreset();

    for (const bool host : {true, false}) {
        RecordedInstance t;
        // The state brings the mark and the preset clears it, so the flag starts at the opposite:
        // false before the state, true before the preset. Otherwise the load would record no flag
        // change.
        t.controller->setPresetEdited(!host); // the load then changes the flag
        t.hooks->names.clear();
        // Stands in for the editor's recording of parameter changes.
        t.model->stateReadBegins.connect([&] {
            // This gives the load a second operation beside the flag change. With just one, the
            // entry would keep that operation's own name, as LoadPresetFileLeavesTwoEntries shows.
            t.undo->addOperation(makeLambdaOperation(L"Set Gain", [](PluginInstance&, bool) {}));
        });
        EXPECT_EQ(host ? t.loadState(state) : t.loadPreset(preset), LoadResult::accepted);
        EXPECT_EQ(t.hooks->names, std::vector<std::wstring>{host ? L"Load state" : L"Load preset"});
    }
}

// When the caller has a group open, the load's operations join it: nothing is committed until
// endGroup, and then there is one entry with the caller's name.
TEST(ControllerTest, ALoadInsideTheCallersGroupAddsNoEntryOfItsOwn)
{
    TestInstance source;
    source.controller->setPresetEdited(true);
    const std::string state = source.saveState();
    RecordedInstance t;
    t.undo->beginGroup(L"Paste");
    // Together with the flag change from the load this makes two operations in the group, so the
    // entry takes the name of the group and not that of a lone operation.
    t.undo->addOperation(makeLambdaOperation(L"Other", [](PluginInstance&, bool) {}));
    EXPECT_EQ(t.loadState(state), LoadResult::accepted);
    EXPECT_TRUE(t.hooks->names.empty());
    t.undo->endGroup();
    EXPECT_EQ(t.hooks->names, std::vector<std::wstring>{L"Paste"});
}

// The reference may move to the new file only after the load was accepted; a refusal has to leave
// the old one in place.
TEST(ControllerTest, ARefusedPresetIsNeverTheCurrentOne)
{
    TestInstance t;
    const PresetFile old{{L"User"}, L"Old"};
    t.controller->setCurrentPresetFile(old);
    const std::string hostBlob = t.saveState();
    // A host state is not a preset: the same controller wrote these bytes, yet the preset loader
    // refuses them.
    std::istringstream in(hostBlob);
    EXPECT_FALSE(t.controller->loadPresetFile(in, {{L"User"}, L"New"}, 0));
    EXPECT_EQ(t.controller->getCurrentPresetFile(), old);

    const std::string preset = t.savePreset();
    std::istringstream good(preset);
    EXPECT_TRUE(t.controller->loadPresetFile(good, {{L"User"}, L"New"}, 0));
    EXPECT_EQ(t.controller->getCurrentPresetFile(), (PresetFile{{L"User"}, L"New"}));
}

// The load and the change of reference are two separate entries here, not one group as with the
// user default preset.
TEST(ControllerTest, LoadPresetFileLeavesTwoEntries)
{
    TestInstance source;
    const std::string preset = source.savePreset();
    RecordedInstance t;
    // With the mark set, the load has something to clear, and that is the one operation it
    // records: the preset holds default values.
    t.controller->setPresetEdited(true);
    t.hooks->names.clear();
    std::istringstream in(preset);
    ASSERT_TRUE(t.controller->loadPresetFile(in, {{L"F"}, L"P"}, 0));
    // The load alone recorded one operation, which is committed as it is.
    EXPECT_EQ(t.hooks->names, (std::vector<std::wstring>{L"Edit preset", L"Change preset file"}));
}

// The name of the preset is the file name without its extension: "Warm Pad.preset" becomes "Warm
// Pad". A missing file and one with unreadable contents are both refused and leave the reference
// empty.
TEST(ControllerTest, LoadPresetFromPathNamesThePresetAfterTheFile)
{
    TempFolder folder;
    TestInstance source;
    source.model->gain.setRawValue(2.5f, ParameterSource::user);
    const fs::path file = folder.path / "Warm Pad.preset";
    writeFile(file, source.savePreset());
    writeFile(folder.path / "Broken.preset", "garbage");

    TestInstance t;
    EXPECT_FALSE(t.controller->loadPresetFromPath((folder.path / "Missing.preset").string(), 0));
    EXPECT_FALSE(t.controller->loadPresetFromPath((folder.path / "Broken.preset").string(), 0));
    EXPECT_TRUE(t.controller->getCurrentPresetFile().empty());
    EXPECT_TRUE(t.controller->loadPresetFromPath(file.string(), 0));
    EXPECT_EQ(t.controller->getCurrentPresetFile().name, L"Warm Pad");
    EXPECT_EQ(t.model->gain.value, 2.5f);
}

// An empty node means that no default is set. The stream is made anew from the stored bytes on
// each call, so one browser can serve several loads.
struct DefaultPresetBrowser : PresetBrowserHooks
{
    PresetFile getDefaultPresetNode() override { return node; }
    std::unique_ptr<std::istream> openInputStream(const PresetFile&) override
    {
        return std::make_unique<std::istringstream>(bytes);
    }
    PresetFile node;
    std::string bytes;
};

// A browser whose default preset "Start" sets the gain to 6.
std::shared_ptr<DefaultPresetBrowser> browserWithGainSixDefault()
{
    // The bytes come from a real save of a throwaway instance, so they always match the format the
    // controller writes at present.
    TestInstance source;
    source.model->gain.setRawValue(6.0f, ParameterSource::user);
    auto browser = std::make_shared<DefaultPresetBrowser>();
    browser->node = {{L"User"}, L"Start"};
    browser->bytes = source.savePreset();
    return browser;
}

// Loading the default changes a value, the mark and the reference, and all of that must be one
// undo entry, in contrast to LoadPresetFileLeavesTwoEntries.
TEST(ControllerTest, UserDefaultPresetLoadsAsOneEntry)
{
    const auto browser = browserWithGainSixDefault();
    // The provider is process-wide and holds its own share of the browser, so it is removed at the
    // end of the test; a later test would otherwise load this default.
    setPresetBrowserProvider([browser](const auto&, const ProductInfo&, int32_t) { return browser; });

    RecordedInstance t;
    t.controller->setPresetEdited(true);
    t.hooks->names.clear();
    t.controller->loadUserDefaultPreset();
    EXPECT_EQ(t.model->gain.value, 6.0f);
    EXPECT_EQ(t.controller->getCurrentPresetFile(), browser->node);
    EXPECT_EQ(t.hooks->names, std::vector<std::wstring>{L"Load default preset"});

    // No default set: nothing happens.
    browser->node = {};
    // A fresh instance is used, so the gain of 1 and the empty history can come only from a call
    // that did nothing.
    RecordedInstance u;
    u.controller->loadUserDefaultPreset();
    EXPECT_EQ(u.model->gain.value, 1.0f);
    EXPECT_TRUE(u.hooks->names.empty());
    setPresetBrowserProvider(nullptr);
}

// The second function passed to the provider is a cheap question asked first; the browser is built
// only if the answer is yes.
TEST(ControllerTest, UserDefaultPresetBrowserIsBuiltOnlyWhenTheProbeSeesADefault)
{
    const auto browser = browserWithGainSixDefault();
    int built = 0;
    bool probeAnswer = false;
    setPresetBrowserProvider(
        [browser, &built](const auto&, const ProductInfo&, int32_t) {
            ++built;
            return browser;
        },
        [&probeAnswer](const auto&, const ProductInfo&) { return probeAnswer; });

    RecordedInstance t;
    t.hooks->names.clear();
    t.controller->loadUserDefaultPreset();
    EXPECT_EQ(built, 0);
    EXPECT_EQ(t.model->gain.value, 1.0f);
    EXPECT_TRUE(t.hooks->names.empty());

    // The same instance is asked again, so the answer is not remembered from the first call: the
    // browser is built once now and the gain becomes 6.
    probeAnswer = true;
    t.controller->loadUserDefaultPreset();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(t.model->gain.value, 6.0f);
    EXPECT_EQ(t.controller->getCurrentPresetFile(), browser->node);
    // Both functions refer to local variables of this test, so they must be gone before those
    // variables are.
    setPresetBrowserProvider(nullptr);
}

// Serves `size` zero bytes and counts what it hands out; it tells its size by seeking only
// when `seekable`.
class CountingBuffer : public std::streambuf
{
public:
    CountingBuffer(uint64_t size, bool seekable) : size(size), seekable(seekable) {}

    // This counts bytes put into the chunk, not bytes the reader took, so it moves in steps of up
    // to 4096 and can run ahead of the reader.
    uint64_t served = 0;

protected:
    int_type underflow() override
    {
        if (position >= size)
            return traits_type::eof();
        // The last chunk may be shorter: with 5000 bytes in all, the first call serves 4096 and
        // the second 904, and the third reports the end.
        const uint64_t n = std::min<uint64_t>(sizeof chunk, size - position);
        setg(chunk, chunk, chunk + n);
        position += n;
        served += n;
        return traits_type::to_int_type(chunk[0]);
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode mode) override
    {
        // The position is where the next chunk starts, so the unread rest of the present chunk is
        // taken off. After one chunk with 10 bytes read, that is 4096 - 4086 = 10.
        const off_type here = off_type(position) - (egptr() - gptr());
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? here : off_type(size);
        return seekpos(pos_type(base + off), mode);
    }
    pos_type seekpos(pos_type p, std::ios_base::openmode) override
    {
        // An offset equal to the size is allowed, since seeking to the end is how a reader learns
        // the size. When the buffer is not seekable, asking for the current position fails too.
        if (!seekable || off_type(p) < 0 || uint64_t(off_type(p)) > size)
            return pos_type(off_type(-1));
        position = uint64_t(off_type(p));
        // Emptying the chunk forces the next read through underflow at the new position; otherwise
        // it would go on with the old bytes. Bytes dropped here and read again are counted again.
        setg(chunk, chunk, chunk);
        return p;
    }

private:
    char chunk[4096] = {};
    uint64_t size;
    // This is the offset of the first byte not yet copied into the chunk.
    uint64_t position = 0;
    bool seekable;
};

// A stream over a CountingBuffer that keeps the buffer alive.
struct CountingStream : std::istream
{
    // The base is built before the buffer member exists, so it starts without one, which marks the
    // stream bad. Setting the buffer in the body also clears that mark.
    CountingStream(uint64_t size, bool seekable) : std::istream(nullptr), buffer(size, seekable) { rdbuf(&buffer); }
    CountingBuffer buffer;
};

// This is 104857600 bytes, well over the limit of 16777216 that the log lines name.
constexpr uint64_t hundredMegabytes = uint64_t(100) << 20;

// A refusal has to come before any change, so the reference and the gain keep their values, and it
// is logged exactly once. What differs between the cases is how soon the size is known.
TEST(ControllerTest, AFileTooLargeToBeAPresetIsRefusedUnreadAndChangesNothing)
{
    struct Case
    {
        const char* name;
        bool seekable;
        uint64_t mostServed; // how much of the stream the refusal may read
    };
    // A stream that tells its size is refused without reading a byte. One that does not must be
    // read until it passes the limit, and the extra 65536 bytes leave room for reading in blocks.
    const Case cases[] = {
        {"size told by seeking", true, 0},
        {"size not told", false, Controller::maxPresetFileBytes + 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstance t;
        const PresetFile old{{L"User"}, L"Old"};
        t.controller->setCurrentPresetFile(old);
        t.model->gain.setRawValue(2.0f, ParameterSource::user);
        testsupport::WarningCapture warnings;
        CountingStream in(hundredMegabytes, c.seekable);
        // The location and the name differ on purpose: the log line is built from the location,
        // joined with a slash, and not from the name.
        EXPECT_FALSE(t.controller->loadPresetFile(in, {{L"User", L"Noise.bin"}, L"Noise"}, 0));
        EXPECT_LE(in.buffer.served, c.mostServed);
        EXPECT_EQ(t.controller->getCurrentPresetFile(), old);
        EXPECT_EQ(t.model->gain.value, 2.0f);
        const auto logged = warnings.take();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], L"Preset 'User/Noise.bin' is larger than 16777216 bytes; it was not loaded");
    }
}

// With a path the message carries the whole path as it was given, while a stream is named by its
// location in the browser.
TEST(ControllerTest, LoadPresetFromPathRefusesAFileTooLargeByItsSize)
{
    TempFolder folder;
    const fs::path file = folder.path / "Noise.preset";
    // The file is created empty first, because truncate by path needs an existing file and then
    // sets its length.
    writeFile(file, "");
    // Sparse: as large as the user's file, without writing it.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(hundredMegabytes)), 0);

    TestInstance t;
    const PresetFile old{{L"User"}, L"Old"};
    t.controller->setCurrentPresetFile(old);
    testsupport::WarningCapture warnings;
    EXPECT_FALSE(t.controller->loadPresetFromPath(file.string(), 0));
    EXPECT_EQ(t.controller->getCurrentPresetFile(), old);
    const auto logged = warnings.take();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], L"Preset '" + file.wstring() + L"' is larger than 16777216 bytes; it was not loaded");
}

// A browser whose default preset cannot be had, in one way or another.
struct FailingDefaultBrowser : PresetBrowserHooks
{
    PresetFile getDefaultPresetNode() override
    {
        // This fails before any location is known, which is why the log line for this case has an
        // empty name.
        if (failure == Failure::nodeThrows)
            throw std::runtime_error("settings gone");
        return {{L"Broken.bank", L"Start.preset"}, L"Start"};
    }
    std::unique_ptr<std::istream> openInputStream(const PresetFile&) override
    {
        switch (failure) {
        case Failure::streamThrows:
            throw std::runtime_error("Invalid archive format");
        case Failure::streamThrowsOther:
            // An int is not a std::exception and has no text to log, so it reaches the "unknown
            // error" wording.
            throw 7;
        case Failure::noStream:
            return nullptr;
        case Failure::failedStream: {
            // The stream exists but is already in a failed state; it has to be treated like no
            // stream at all.
            auto in = std::make_unique<std::istringstream>("");
            in->setstate(std::ios::failbit);
            return in;
        }
        case Failure::tooLarge:
            // The stream only borrows the buffer, which belongs to the browser, so the count of
            // served bytes is still there to check after the stream is gone.
            return std::make_unique<std::istream>(&large);
        case Failure::nodeThrows:
            break;
        }
        return nullptr;
    }

    enum class Failure { nodeThrows, streamThrows, streamThrowsOther, noStream, failedStream, tooLarge };
    Failure failure = Failure::noStream;
    CountingBuffer large{hundredMegabytes, true};
};

// Whatever goes wrong, the instance must stay as its reset left it: a gain of 1, no reference, no
// undo entry, one log line and no exception to the caller.
TEST(ControllerTest, AnUnreadableUserDefaultPresetLeavesTheFactoryDefaultAndOneLogLine)
{
    using Failure = FailingDefaultBrowser::Failure;
    struct Case
    {
        Failure failure;
        const wchar_t* logged;
    };
    // The first five rows share one wording with the reason in brackets. A preset that is too
    // large is reported by the size check in its own words, with no second line about the default.
    const Case cases[] = {
        {Failure::nodeThrows, L"Default preset '' cannot be read (settings gone); starting from the factory default"},
        {Failure::streamThrows, L"Default preset 'Broken.bank/Start.preset' cannot be read (Invalid archive format); "
                                L"starting from the factory default"},
        {Failure::streamThrowsOther,
         L"Default preset 'Broken.bank/Start.preset' cannot be read (unknown error); starting from the factory default"},
        {Failure::noStream, L"Default preset 'Broken.bank/Start.preset' cannot be read (it cannot be opened); "
                            L"starting from the factory default"},
        {Failure::failedStream, L"Default preset 'Broken.bank/Start.preset' cannot be read (it cannot be opened); "
                                L"starting from the factory default"},
        {Failure::tooLarge, L"Preset 'Broken.bank/Start.preset' is larger than 16777216 bytes; it was not loaded"},
    };
    // One browser serves the whole table; each round changes only the way it fails, and uses a new
    // instance.
    const auto browser = std::make_shared<FailingDefaultBrowser>();
    setPresetBrowserProvider([browser](const auto&, const ProductInfo&, int32_t) { return browser; });
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failure));
        browser->failure = c.failure;
        RecordedInstance t;
        t.hooks->names.clear();
        testsupport::WarningCapture warnings;
        EXPECT_NO_THROW(t.controller->loadUserDefaultPreset());
        EXPECT_EQ(t.model->gain.value, 1.0f);
        EXPECT_TRUE(t.controller->getCurrentPresetFile().empty());
        EXPECT_EQ(warnings.take(), std::vector<std::wstring>{c.logged});
        EXPECT_TRUE(t.hooks->names.empty());
    }
    // The oversized default was refused by its size alone, so nothing was read from it.
    EXPECT_EQ(browser->large.served, 0u);
    setPresetBrowserProvider(nullptr);
}

// The host kind picks the source: kind 0 takes the bank file and kind 1 the program file. Without
// a usable program file, the parameters' own defaults apply. Each instance is built for its check,
// because the reset in the constructor is what reads the file.
TEST(ControllerTest, FactoryDefaultComesFromBankOrProgramResourceOrParameterDefaults)
{
    TempFolder folder;
    TestInstance bankSource;
    bankSource.model->gain.setRawValue(8.0f, ParameterSource::user);
    TestInstance programSource;
    programSource.model->gain.setRawValue(0.5f, ParameterSource::user);
    // The bank file has 160 bytes before a host state and the program file 60 before a preset. The
    // filler letters show that those leading bytes are skipped, whatever they hold.
    writeFile(folder.path / "wtgn" / "defaultpresets.fxb", std::string(160, 'B') + bankSource.saveState());
    writeFile(folder.path / "wtgn" / "defaultpreset.fxp", std::string(60, 'P') + programSource.savePreset());

    ::setenv("CORVID_RESOURCES_DIR", folder.path.c_str(), 1);
    // The variable comes first, then the root, then the cache: an instance built before these
    // calls could still get resources from the earlier folder. The same three steps end the test.
    initResourceRoot();
    clearResourceCache();
    EXPECT_EQ(TestInstance(false, 0).model->gain.value, 8.0f);
    EXPECT_EQ(TestInstance(false, 1).model->gain.value, 0.5f);

    fs::remove(folder.path / "wtgn" / "defaultpreset.fxp");
    // Without this, the deleted file could still be served from the cache. The result is then 1,
    // not the 8 of the bank, which is still there: kind 1 does not turn to the bank file.
    clearResourceCache();
    TestInstance plain(false, 1);
    EXPECT_EQ(plain.model->gain.value, 1.0f);
    EXPECT_FALSE(plain.controller->isPresetEdited());

    // A damaged program resource falls back to the parameter defaults.
    writeFile(folder.path / "wtgn" / "defaultpreset.fxp", std::string(60, 'P') + "xx");
    clearResourceCache();
    EXPECT_EQ(TestInstance(false, 1).model->gain.value, 1.0f);

    ::unsetenv("CORVID_RESOURCES_DIR");
    initResourceRoot();
    clearResourceCache();
}

// The reset covers more than parameters: the reference, the description and the edited mark return
// to empty too, even though the gain was changed as a user edit.
TEST(ControllerTest, ResetToDefaultEmptiesTheReferenceAndDescription)
{
    TestInstance t;
    t.controller->getMetaData().setDescription(L"Something");
    t.controller->setCurrentPresetFile({{L"X"}, L"Y"});
    t.model->gain.setRawValue(3.0f, ParameterSource::user);
    t.controller->resetToDefault();
    EXPECT_TRUE(t.controller->getCurrentPresetFile().empty());
    EXPECT_EQ(t.controller->getMetaData().getDescription(), L"");
    EXPECT_EQ(t.model->gain.value, 1.0f);
    EXPECT_FALSE(t.controller->isPresetEdited());
}

// The default pass leaves alone only what nobody would see change: these resets still store
// or still reach their listeners.
TEST(ControllerTest, DefaultPassStillStoresAndReportsWhatAResetWould)
{
    {
        // A default the range does not hold is clamped by the reset.
        TestInstance t;
        // Value and default are written directly and are equal, so a reset that skipped equal
        // values would leave 1000 in place. It must clamp to the top of the range and report the
        // change once.
        t.model->gain.defaultValue = 1000.0f;
        t.model->gain.value = 1000.0f;
        int heard = 0;
        t.model->parameterEvents.valueChanged.connect([&](ParameterBase& p, ParameterRawData, ParameterRawData) {
            heard += &p == &t.model->gain ? 1 : 0;
        });
        t.controller->resetToDefault();
        EXPECT_EQ(t.model->gain.value, 31.622776f);
        EXPECT_EQ(heard, 1);
        EXPECT_FALSE(t.controller->isPresetEdited());
    }
    {
        // A negative default of an amount that modulates another amount is filtered to zero.
        TestInstance t;
        ModulationEditorModel& slot = t.model->globalsModel.slots[3];
        // The target's default is set as well, so the reset keeps the target. Otherwise the amount
        // would no longer modulate another amount, and the filter would have no reason to act.
        slot.target.defaultValue = {ModulationOwner::slot, 1};
        slot.target.setRawValue({ModulationOwner::slot, 1}, ParameterSource::user);
        slot.amount.defaultValue = -0.5f;
        // A direct write passes by the filter, which would already have turned the value into
        // zero.
        slot.amount.value = -0.5f;
        t.controller->resetToDefault();
        EXPECT_EQ(slot.amount.value, 0.0f);
    }
    {
        // A parameter's own pre-change handler still sees its reset and may rewrite it.
        TestInstance t;
        int calls = 0;
        // The handler gets a pointer to the value about to be stored and may replace it. The gain
        // is already at its default of 1, yet the reset must still call it, and the gain ends at
        // 2.
        t.model->gain.onValueChanging.connect([&](ParameterBase&, ParameterRawData* candidate) {
            ++calls;
            *candidate = toRawData(2.0f);
        });
        t.controller->resetToDefault();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(t.model->gain.value, 2.0f);
    }
    {
        // Another handler on the model's pre-change event hears every parameter once.
        TestInstance t;
        // Keyed by address, the map shows both halves of the rule: its size proves that no
        // parameter was left out, and the counts that none was reported twice.
        std::map<const ParameterBase*, int> heard;
        t.model->parameterEvents.valueChanging.connect(
            [&](ParameterBase& p, ParameterRawData*) { ++heard[&p]; });
        t.controller->resetToDefault();
        EXPECT_EQ(static_cast<int>(heard.size()), t.model->getAnyParameterCount());
        for (const auto& [p, count] : heard)
            EXPECT_EQ(count, 1);
    }
}

// The default pass may take short cuts on a new instance, but the link from a parameter to the
// edited mark has to work afterwards.
TEST(ControllerTest, AUserEditAfterAFreshInstancesDefaultPassMarksThePresetEdited)
{
    TestInstance t;
    EXPECT_FALSE(t.controller->isPresetEdited());
    t.model->globalsModel.slots[7].amount.setRawValue(0.25f, ParameterSource::user);
    EXPECT_TRUE(t.controller->isPresetEdited());
}

struct EditCase
{
    // The label becomes the end of the test's name, so it may hold letters and digits only and
    // must differ between rows.
    const char* label;
    int32_t hostKind;
    bool exempt;
    int which; // 0 Gain (scope 2), 1 "Minimized" (scope 1), 2 a slot amount (global)
    bool marks;
};

class EditRelayTest : public ::testing::TestWithParam<EditCase>
{
};

// A user edit marks the preset if the parameter belongs to the preset and is not exempt. Under
// host kind 3 an edit of a global parameter does not mark it, while one of the product's own
// parameters still does.
TEST_P(EditRelayTest, MarksThePresetEditedOnlyForStoredUserEdits)
{
    const EditCase& c = GetParam();
    TestInstance t(false, c.hostKind);
    ASSERT_FALSE(t.controller->isPresetEdited());
    // This is set on the gain in every row, but it can matter only in the rows that edit the gain.
    t.model->gain.editExempt = c.exempt;
    if (c.which == 0)
        t.model->gain.setRawValue(2.0f, ParameterSource::user);
    else if (c.which == 1)
        t.model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    else
        t.model->globalsModel.slots[0].amount.setRawValue(0.5f, ParameterSource::user);
    EXPECT_EQ(t.controller->isPresetEdited(), c.marks);
}

INSTANTIATE_TEST_SUITE_P(Changes, EditRelayTest,
                         ::testing::Values(EditCase{"storedEdit", 1, false, 0, true},
                                           EditCase{"exemptEdit", 1, true, 0, false},
                                           EditCase{"hostStateOnly", 1, false, 1, false},
                                           EditCase{"globalEdit", 1, false, 2, true},
                                           EditCase{"hostedGlobalEdit", 3, false, 2, false},
                                           EditCase{"hostedOwnEdit", 3, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The source of a change decides, not the change: the same gain of 2 marks nothing when the host
// sets it or when a preset brings it.
TEST(ControllerTest, HostAutomationAndStateReadingDoNotMarkEdited)
{
    TestInstance t;
    t.model->gain.setRawValue(2.0f, ParameterSource::host);
    EXPECT_FALSE(t.controller->isPresetEdited());
    TestInstance source;
    source.model->gain.setRawValue(2.0f, ParameterSource::user);
    ASSERT_EQ(t.loadPreset(source.savePreset()), LoadResult::accepted);
    EXPECT_FALSE(t.controller->isPresetEdited());
}

// What the model reports of each parameter while a blob loads: the format adapters pass it on
// to the host and the editor, so however the load is done it must stay as it is.
// A read that would store the value a parameter already has is left out only when nobody
// but the controller's own filter would hear it: these reads still reach their handlers.
TEST(ControllerTest, AReadOfTheSameValueStillReachesItsPreChangeHandlers)
{
    {
        // The parameter's own pre-change handler hears the read of an unchanged value.
        TestInstance t;
        // The state is saved from the instance that then loads it, so the stored gain equals the
        // present one, which is the case a short cut would skip.
        t.model->gain.setRawValue(2.0f, ParameterSource::user);
        const std::string state = t.saveState();
        int reads = 0;
        // The connection is limited to changes with the source "state", so it counts the read of
        // the stored value.
        t.model->gain.onValueChanging.connect([&](ParameterBase&, ParameterRawData*) { ++reads; },
                                              ParameterSource::state);
        EXPECT_EQ(t.loadState(state), LoadResult::accepted);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(t.model->gain.value, 2.0f);
    }
    {
        // Another handler on the model's pre-change event hears every value the state holds.
        TestInstance t;
        // The instance reloads its own state, so no stored value differs from the present one, and
        // still each is announced once.
        const std::string state = t.saveState();
        std::map<const ParameterBase*, int> heard;
        t.model->parameterEvents.valueChanging.connect(
            [&](ParameterBase& p, ParameterRawData*) { ++heard[&p]; }, ParameterSource::state);
        EXPECT_EQ(t.loadState(state), LoadResult::accepted);
        EXPECT_EQ(heard[&t.model->gain], 1);
        EXPECT_EQ(heard[&t.model->mode], 1);
        EXPECT_EQ(heard[&t.model->globalsModel.slots[0].amount], 1);
        for (const auto& [p, count] : heard)
            EXPECT_EQ(count, 1);
    }
    {
        // A handler may rewrite an unchanged stored value.
        TestInstance t;
        // Stored and present gain are both 1. The handler turns the candidate into 2, so a read
        // that was skipped as unchanged would show up here as a gain of 1.
        const std::string state = t.saveState();
        t.model->gain.onValueChanging.connect(
            [&](ParameterBase&, ParameterRawData* candidate) { *candidate = toRawData(2.0f); },
            ParameterSource::state);
        EXPECT_EQ(t.loadState(state), LoadResult::accepted);
        EXPECT_EQ(t.model->gain.value, 2.0f);
    }
}

struct LoadReportCase
{
    const char* label;
    bool damaged; // cut short: refused before anything changes
};

class LoadReportTest : public ::testing::TestWithParam<LoadReportCase>
{
};

// For an accepted state, each parameter saved with presets gets one begin and one end, and the
// others get none. A damaged state produces no bracket and no change at all.
TEST_P(LoadReportTest, BracketsEveryStoredParameterAndReportsEveryChangeInOrder)
{
    TestInstance source;
    source.model->gain.setRawValue(2.0f, ParameterSource::user);
    source.model->mode.setRawValue(1, ParameterSource::user);
    std::string state = source.saveState();
    // Three bytes are missing at the end, so the fault shows only near the end of the data; the
    // load must still not have touched anything by then.
    if (GetParam().damaged)
        state.resize(state.size() - 3);

    TestInstance t;
    // The gain of 3 differs from both the default 1 and the stored 2, so both steps of the load
    // can be seen.
    t.model->gain.setRawValue(3.0f, ParameterSource::user);
    EditorModel& model = *t.model;
    const int count = model.getAnyParameterCount();
    // The values are kept by index and compared by the same index after the load, so nothing may
    // add or remove parameters in between.
    std::vector<ParameterRawData> before;
    for (int i = 0; i < count; ++i)
        before.push_back(model.getAnyParameter(i)->getRaw());

    struct Report
    {
        int begins = 0;
        int ends = 0;
        std::vector<std::pair<ParameterRawData, ParameterRawData>> changes; // old, new
    };
    std::map<const ParameterBase*, Report> reports;
    // The connections are tied to this token and last as long as it does, so it is held to the end
    // of the test.
    const auto token = std::make_shared<int>(0);
    model.parameterEvents.gestureBegin.connect(token, [&](ParameterBase& p) { ++reports[&p].begins; });
    model.parameterEvents.gestureEnd.connect(token, [&](ParameterBase& p) { ++reports[&p].ends; });
    model.parameterEvents.valueChanged.connect(
        token,
        [&](ParameterBase& p, ParameterRawData old, ParameterRawData now) { reports[&p].changes.emplace_back(old, now); },
        ~ParameterSource::modulation);

    // The handlers above are connected only now that the starting values are in place, so the
    // reports hold nothing but this load.
    const LoadResult result = t.loadState(state);
    EXPECT_EQ(result, GetParam().damaged ? LoadResult::error : LoadResult::accepted);
    for (int i = 0; i < count; ++i) {
        const auto p = model.getAnyParameter(i);
        // A parameter that reported nothing gets an empty report here, so the checks below apply
        // to it as well.
        const Report& report = reports[p.get()];
        SCOPED_TRACE(i);
        const int bracket = p->saveScope == SaveScope::preset && !GetParam().damaged ? 1 : 0;
        EXPECT_EQ(report.begins, bracket);
        EXPECT_EQ(report.ends, bracket);
        // Each change starts where the one before ended, from the value before the load to
        // the value after it.
        ParameterRawData at = before[static_cast<size_t>(i)];
        // The links must be unbroken: for the gain, 3 to 1 and then 1 to 2. A missing or doubled
        // report would leave a gap between one new value and the next old one.
        for (const auto& [old, now] : report.changes) {
            EXPECT_EQ(old, at);
            at = now;
        }
        EXPECT_EQ(at, p->getRaw());
    }
    // The edited gain goes to its default and then to the stored value; a damaged state moves
    // nothing, not even for a while.
    const auto raw = [](float v) { return toRawData(v); };
    const std::vector<std::pair<ParameterRawData, ParameterRawData>> gainChanges =
        GetParam().damaged ? std::vector<std::pair<ParameterRawData, ParameterRawData>>{}
                           : std::vector<std::pair<ParameterRawData, ParameterRawData>>{{raw(3.0f), raw(1.0f)},
                                                                                        {raw(1.0f), raw(2.0f)}};
    EXPECT_EQ(reports[&t.model->gain].changes, gainChanges);
    EXPECT_EQ(t.model->gain.value, GetParam().damaged ? 3.0f : 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Blobs, LoadReportTest,
                         ::testing::Values(LoadReportCase{"accepted", false}, LoadReportCase{"damaged", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A handler that joins the model's bracket events while a load brackets the parameters hears
// them from the next parameter on; one that leaves hears none after. The others hear every
// bracket as before.
TEST(ControllerTest, AHandlerJoiningOrLeavingTheBracketsDuringALoadHearsFromTheNextEvent)
{
    // The expected counts rest on two orders: the load sends all begins before the first end, and
    // handlers of one event run in the order in which they were connected.
    enum class Change { joinAtFirstBegin, joinAtFirstEnd, leaveAtFirstBegin, leaveAtFirstEnd };
    struct Case
    {
        Change change;
        int lateBegins; // what the joining or leaving handler hears, by the stored count
        int lateEnds;
    };
    // Both markers are negative, so they cannot be mistaken for a real count such as 0; the lambda
    // below turns them into numbers.
    constexpr int all = -1;      // every stored parameter
    constexpr int allButOne = -2; // every stored parameter but the first
    // Joining at the first begin misses that begin but hears all ends. Joining at the first end is
    // too late for any begin and misses that end. Leaving at the first begin hears nothing, and
    // leaving at the first end has heard all begins but no end.
    const std::vector<Case> cases = {
        {Change::joinAtFirstBegin, allButOne, all},
        {Change::joinAtFirstEnd, 0, allButOne},
        {Change::leaveAtFirstBegin, 0, 0},
        {Change::leaveAtFirstEnd, all, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.change));
        TestInstance source;
        source.model->gain.setRawValue(2.0f, ParameterSource::user);
        const std::string state = source.saveState();

        TestInstance t;
        EditorModel& model = *t.model;
        // The expected number is counted from the model, not written down, so it follows any
        // change to the parameter list.
        int stored = 0;
        for (int i = 0; i < model.getAnyParameterCount(); ++i)
            stored += model.getAnyParameter(i)->saveScope == SaveScope::preset ? 1 : 0;

        int begins = 0, ends = 0, lateBegins = 0, lateEnds = 0;
        // The late handlers live as long as this token: resetting it is how they leave.
        auto lateToken = makeLifeToken();
        const auto connectLate = [&] {
            model.parameterEvents.gestureBegin.connect(lateToken, [&](ParameterBase&) { ++lateBegins; });
            model.parameterEvents.gestureEnd.connect(lateToken, [&](ParameterBase&) { ++lateEnds; });
        };
        const bool joins = c.change == Change::joinAtFirstBegin || c.change == Change::joinAtFirstEnd;
        const bool atBegin = c.change == Change::joinAtFirstBegin || c.change == Change::leaveAtFirstBegin;
        bool changed = false;
        const auto change = [&] {
            // Only the first event of the chosen kind may cause the change; without this, the late
            // handlers would be connected again at each later event.
            if (changed)
                return;
            changed = true;
            if (joins)
                connectLate();
            else
                lateToken.reset();
        };
        const auto token = makeLifeToken();
        // These handlers are connected before the late ones, so when they drop the late token, the
        // late handler has not yet had its turn for that same event.
        model.parameterEvents.gestureBegin.connect(token, [&](ParameterBase&) {
            ++begins;
            if (atBegin)
                change();
        });
        model.parameterEvents.gestureEnd.connect(token, [&](ParameterBase&) {
            ++ends;
            if (!atBegin)
                change();
        });
        if (!joins)
            connectLate();

        ASSERT_EQ(t.loadState(state), LoadResult::accepted);
        // With 10 stored parameters, for example, "all" gives 10, "all but one" gives 9, and 0
        // stays 0.
        const auto expected = [&](int n) { return n == all ? stored : n == allButOne ? stored - 1 : n; };
        EXPECT_EQ(begins, stored);
        EXPECT_EQ(ends, stored);
        EXPECT_EQ(lateBegins, expected(c.lateBegins));
        EXPECT_EQ(lateEnds, expected(c.lateEnds));
        EXPECT_EQ(t.model->gain.value, 2.0f);
    }
}

// The flag says whether the selected source already feeds as many targets as it may. Only slots
// below the active count are counted.
TEST(ControllerTest, MaxedOutFollowsTheSelectedOwnSource)
{
    TestInstance t;
    auto source = std::make_shared<ModulationSourceInfo>();
    source->index = 0;
    source->maxTargets = 2;
    t.model->sources.push_back(source);
    GlobalsEditorModel& g = t.model->globalsModel;
    const ModulationSourceId id{ModulationOwner::self, 0};
    g.slots[0].source.setRawValue(id, ParameterSource::user);
    g.slots[1].source.setRawValue(id, ParameterSource::user);
    // Slots 0 and 1 are now both active with this source, which reaches its limit of 2, so
    // selecting it sets the flag.
    g.activeModulations.setRawValue(2, ParameterSource::user);

    g.selectedSource.setRawValue(id, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 1);

    // With one active slot only slot 0 counts, which is 1 of 2. The selection is not touched
    // again; the flag is read after the configuration version was raised.
    g.activeModulations.setRawValue(1, ParameterSource::user);
    g.modulationConfigurationVersion.setRawValue(g.modulationConfigurationVersion.value + 1, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 0);

    // A hosted module's source leaves the flag alone; no source clears it.
    g.sourceMaxedOut.setRawValue(1, ParameterSource::user);
    // The owner 7 is neither this product nor "none". The flag was set to 1 by hand, so that
    // leaving it alone can be told from clearing it.
    g.selectedSource.setRawValue({7, 0}, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 1);
    g.selectedSource.setRawValue({ModulationOwner::none, 0}, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 0);

    // Sources from 0x8000 on take at most nine targets.
    const ModulationSourceId high{ModulationOwner::self, 0x8000};
    for (int i = 0; i < 9; ++i)
        g.slots[static_cast<size_t>(i)].source.setRawValue(high, ParameterSource::user);
    // Nine slots hold the source but only eight are active, so the count is 8 and the flag stays
    // 0. The ninth active slot then brings it to the limit. This source has no entry in the
    // model's list.
    g.activeModulations.setRawValue(8, ParameterSource::user);
    g.selectedSource.setRawValue(high, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 0);
    g.activeModulations.setRawValue(9, ParameterSource::user);
    g.modulationConfigurationVersion.setRawValue(g.modulationConfigurationVersion.value + 1, ParameterSource::user);
    EXPECT_EQ(g.sourceMaxedOut.value, 1);
}

// The rule works from both sides: pointing the slot at another amount lifts a negative amount to
// zero, and after that a negative value is turned into zero as it is set.
TEST(ControllerTest, AnAmountThatModulatesAnotherAmountStaysAtZeroOrAbove)
{
    TestInstance t;
    ModulationEditorModel& slot = t.model->globalsModel.slots[4];
    slot.amount.setRawValue(-0.5f, ParameterSource::user);
    slot.target.setRawValue({ModulationOwner::slot, 2}, ParameterSource::user);
    EXPECT_EQ(slot.amount.value, 0.0f);
    slot.amount.setRawValue(-0.2f, ParameterSource::user);
    EXPECT_EQ(slot.amount.value, 0.0f);
    // NaN compares false with everything, so a plain test for "below zero" would let it through;
    // it has to end at zero too.
    slot.amount.setRawValue(std::numeric_limits<float>::quiet_NaN(), ParameterSource::user);
    EXPECT_EQ(slot.amount.value, 0.0f);
    slot.amount.setRawValue(0.3f, ParameterSource::user);
    EXPECT_EQ(slot.amount.value, 0.3f);

    ModulationEditorModel& other = t.model->globalsModel.slots[5];
    // This target is a parameter of the product itself and not a slot's amount, so the negative
    // amount is kept.
    other.target.setRawValue({ModulationOwner::self, 1}, ParameterSource::user);
    other.amount.setRawValue(-0.4f, ParameterSource::user);
    EXPECT_EQ(other.amount.value, -0.4f);
}

// Randomizing must not switch the product on or off. Twenty rounds make it unlikely that an
// enabled value kept only by luck would pass.
TEST(ControllerTest, RandomizeLeavesEnabledAlone)
{
    TestInstance t;
    t.model->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    for (int round = 0; round < 20; ++round) {
        t.controller->randomizeParameters();
        EXPECT_EQ(t.model->defaultsModel.enabled.value, 0);
        EXPECT_GE(t.model->gain.normalised, 0.0f);
        EXPECT_LT(t.model->gain.normalised, 1.0f);
    }
    EXPECT_NE(t.model->gain.value, 1.0f);
}

// Names of enclosing components go in front, outermost first. A component with an empty name adds
// neither text nor separator, so the gain stands alone.
TEST(ControllerTest, DisplayNamePrefixesNamedComponents)
{
    TestInstance t;
    t.model->globalsModel.setName(L"Mods");
    t.model->globalsModel.slots[2].setName(L"Slot 3");
    EXPECT_EQ(t.controller->getParameterDisplayName(t.model->globalsModel.slots[2].amount), L"Mods > Slot 3 > Amount");
    t.model->setName(L"");
    EXPECT_EQ(t.controller->getParameterDisplayName(t.model->gain), L"Gain");
}

TEST(ControllerTest, AnalyticsRecordCarriesTheModuleTextAndGoesFirst)
{
    struct Record : AnalyticsRecord
    {
        // The count of living records goes up here and down in the destructor, so the test can see
        // when a controller creates its record and lets it go.
        explicit Record(int& alive) : alive(alive) { ++alive; }
        ~Record() override { --alive; }
        int& alive;
    };
    int alive = 0;
    std::vector<std::wstring> texts;
    setAnalyticsRecordFactory([&](const std::wstring& text) {
        texts.push_back(text);
        return std::make_unique<Record>(alive);
    });
    {
        TestInstance t(false, 1);
        EXPECT_EQ(alive, 1);
        // Under host kind 3 no record is made: the count stays at 1, and the list of texts checked
        // below has a single entry.
        TestInstance hosted(false, 3);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
    // The factory refers to local variables of this test, so it must be removed before they go.
    setAnalyticsRecordFactory(nullptr);
    // The id is printed as an unsigned number, so an id with its top bit set would not appear with
    // a minus sign.
    EXPECT_EQ(texts, std::vector<std::wstring>{L"Error: could not determine module! Plugin id: "
                                               + std::to_wstring(static_cast<uint32_t>(GainShapedModel::id))});
}

// The base offers a single program: choosing program 3 is ignored and the current one stays 0. The
// settings name comes from the product id in the descriptor.
TEST(ControllerTest, ProgramInterfaceAndNamesOfTheBase)
{
    TestInstance t;
    EXPECT_EQ(t.controller->getProgramCount(), 1);
    t.controller->setProgram(3);
    EXPECT_EQ(t.controller->getProgram(), 0);
    EXPECT_EQ(t.controller->getSettingsName(), L"wtgn");
    EXPECT_EQ(t.controller->getPresetBrowserMode(), 0);
    EXPECT_TRUE(t.controller->getDefaultPresetLocation().empty());
}

// A product whose blobs start with the preset description.
class DescribedController : public Controller
{
public:
    using Controller::Controller;
    // The base returns 0, and this one difference makes the controller write its description into
    // states and presets alike.
    int32_t getPresetBrowserMode() override { return 1; }
};

TEST(ControllerTest, BrowserModeProductsCarryTheirDescriptionInEveryBlob)
{
    // TestInstance always builds a plain Controller, so the same steps are repeated here with the
    // derived class.
    auto makeDescribed = [] {
        auto model = std::make_shared<GainShapedModel>();
        model->initialize();
        auto controller = std::make_shared<DescribedController>(model, HostContext{1, 1, 0});
        controller->resetToDefault();
        return std::make_pair(model, controller);
    };
    auto [sourceModel, source] = makeDescribed();
    source->getMetaData().setDescription(L"Bright");
    source->getMetaData().setAuthor(L"Ann");
    std::ostringstream preset, state;
    source->savePreset(preset);
    source->saveState(state);

    for (const bool host : {true, false}) {
        auto [model, target] = makeDescribed();
        std::istringstream in(host ? state.str() : preset.str());
        EXPECT_EQ(host ? target->loadState(in, 0) : target->loadPreset(in, 0), LoadResult::accepted);
        EXPECT_EQ(target->getMetaData().getDescription(), L"Bright");
        EXPECT_EQ(target->getMetaData().getAuthor(), L"Ann");
    }

    // A damaged description is an error and changes nothing.
    auto [model, target] = makeDescribed();
    target->getMetaData().setDescription(L"Kept");
    // The text starts with a zero byte, so its length of 5 is given explicitly; taken as a plain C
    // string it would be empty. The bytes are copied into the stream before the temporary builder
    // goes away.
    std::istringstream bad(BlobBuilder().i32(6).i32(1039).i32(2).text(std::string("\0{bad", 5)).str());
    EXPECT_EQ(target->loadPreset(bad, 0), LoadResult::error);
    EXPECT_EQ(target->getMetaData().getDescription(), L"Kept");
}


// Everything of a described instance that a load could change, for "put back exactly" checks.
struct DescribedObserved
{
    std::string preset; // the values and the description
    PresetFile file;
    bool edited;
    std::string kept;
    int32_t held;
    PresetMetaData::Document metaData;

    // The comparison covers every member, so a field added here is checked in the tests below
    // without further work.
    bool operator==(const DescribedObserved&) const = default;
};

struct DescribedInstance
{
    DescribedInstance()
    {
        model = std::make_shared<GainShapedModel>();
        model->initialize();
        controller = std::make_shared<DescribedController>(model, HostContext{1, 1, 0});
        controller->resetToDefault();
    }

    std::string saveState() const
    {
        std::ostringstream out;
        controller->saveState(out);
        return out.str();
    }
    LoadResult loadState(const std::string& bytes) const
    {
        std::istringstream in(bytes);
        return controller->loadState(in, 0);
    }
    DescribedObserved observe() const
    {
        const bool edited = controller->isPresetEdited(); // a preset save clears it
        std::ostringstream preset;
        controller->savePreset(preset);
        // Observing must not change what is observed: the mark is put back, because the tests
        // compare a saved state after this call and that state contains it.
        controller->setPresetEdited(edited);
        return {preset.str(),
                controller->getCurrentPresetFile(),
                edited,
                controller->getKeptState(),
                model->defaultsModel.heldState.value,
                controller->getMetaData().getDocument()};
    }

    std::shared_ptr<GainShapedModel> model;
    std::shared_ptr<DescribedController> controller;
};

// Host states of a described instance: values, reference, mark and description each differ.
std::vector<std::string> describedStates()
{
    // One row describes what a source instance is given before its state is saved. The rows become
    // the states 0 to 3, and the tests below refer to them by these numbers.
    struct Content
    {
        float gain;
        PresetFile file;
        bool edited;
        const wchar_t* description;
        const wchar_t* author;
    };
    const Content contents[] = {
        {1.0f, {}, false, L"", L""},
        {2.0f, {{L"Factory", L"Bass"}, L"Deep"}, true, L"Bright", L"Ann"},
        {3.0f, {{L"Factory", L"Bass", L"Longer component names than a short string holds"}, L"Deep"}, false,
         L"A description long enough to need the heap", L""},
        {2.0f, {{}, L"Solo"}, true, L"Bright", L"Ann"},
    };
    std::vector<std::string> states;
    for (const Content& c : contents) {
        DescribedInstance source;
        source.model->gain.setRawValue(c.gain, ParameterSource::user);
        source.controller->setCurrentPresetFile(c.file);
        source.controller->getMetaData().setDescription(c.description);
        source.controller->getMetaData().setAuthor(c.author);
        // The mark is set last, because setting the gain as a user edit marks the preset. The row
        // with a gain of 3 and no mark would otherwise be saved as edited.
        source.controller->setPresetEdited(c.edited);
        states.push_back(source.saveState());
    }
    // Newer versions' states, kept whole: a short and a longer one.
    states.push_back(BlobBuilder().i32(7).i32(GainShapedModel::version).i32(1).text("x").str());
    // This is state 5, with a version of 1040 and 300 bytes of content; state 4 just above has the
    // present version but a higher first number.
    states.push_back(BlobBuilder().i32(6).i32(GainShapedModel::version + 1).i32(1).raw(std::string(300, '\x7f')).str());
    return states;
}

TEST(ControllerTest, AFailedLoadAfterAcceptedOnesPutsBackExactlyWhatTheyLeft)
{
    // One instance for every pair of accepted states and every failing one, so what one load
    // left behind meets the next: a failing load after any two accepted ones must put back the
    // second one's values, reference, mark, description and kept bytes.
    const std::vector<std::string> states = describedStates();
    std::vector<std::string> failing;
    // Only the first four states hold values that can be cut. Two cuts of each give 8 failing
    // blobs, and with 6 times 6 pairs that is 288 rounds.
    for (size_t i = 0; i < 4; ++i) {
        failing.push_back(states[i].substr(0, states[i].size() - 3)); // cut inside the values
        failing.push_back(states[i].substr(0, 40));                    // cut inside the reference or text
    }
    DescribedInstance t;
    for (size_t first = 0; first < states.size(); ++first) {
        for (size_t second = 0; second < states.size(); ++second) {
            for (size_t bad = 0; bad < failing.size(); ++bad) {
                ASSERT_EQ(t.loadState(states[first]), LoadResult::accepted);
                ASSERT_EQ(t.loadState(states[second]), LoadResult::accepted);
                const DescribedObserved before = t.observe();
                // Saving right after a load gives back the very bytes that were loaded, also for
                // the states of newer versions.
                ASSERT_EQ(t.saveState(), states[second]);
                // The bad blob is cut from any of the first four states, so it often holds a
                // different reference and description from the ones that must survive.
                EXPECT_EQ(t.loadState(failing[bad]), LoadResult::error) << first << " " << second << " " << bad;
                ASSERT_EQ(t.observe(), before) << first << " " << second << " " << bad;
                ASSERT_EQ(t.saveState(), states[second]) << first << " " << second << " " << bad;
            }
        }
    }
}

TEST(ControllerTest, ALoadThatThrowsMidwayPutsEverythingBack)
{
    // A handler of the values the load stores throws, after the load changed the reference and
    // the description; in some rows it first loads another state itself, which is accepted and
    // then undone with the rest. The next load that fails puts the instance back as well.
    const std::vector<std::string> states = describedStates();
    // The numbers are positions in the list from describedStates. Loads that throw use states 1 to
    // 3, since the handler waits for the gain to change; 4 and 5 serve as a start or as the nested
    // load.
    struct Case
    {
        size_t start;  // the state the instance holds
        size_t load;   // the state whose load throws
        int nested;    // the state the handler loads first, or -1
    };
    const Case cases[] = {
        {0, 1, -1}, {1, 2, -1}, {2, 3, -1}, {3, 1, -1}, {4, 1, -1}, {5, 2, -1},
        {0, 1, 2},  {1, 2, 3},  {2, 1, 4},  {4, 3, 5},  {5, 1, 0},  {1, 3, 1},
    };
    for (const Case& c : cases) {
        DescribedInstance t;
        ASSERT_EQ(t.loadState(states[c.start]), LoadResult::accepted);
        const DescribedObserved before = t.observe();
        bool armed = true;
        t.model->parameterEvents.valueChanged.connect([&](ParameterBase& p, ParameterRawData, ParameterRawData) {
            if (!armed || &p != &t.model->gain)
                return;
            // This is cleared before the nested load, which moves the gain too and would otherwise
            // enter the handler again and throw there. It also keeps the handler quiet while the
            // values are put back and in the later loads.
            armed = false;
            if (c.nested >= 0)
                EXPECT_EQ(t.loadState(states[static_cast<size_t>(c.nested)]), LoadResult::accepted);
            throw std::runtime_error("handler failed");
        });
        // The exception does not leave the load; the caller sees only the error result.
        EXPECT_EQ(t.loadState(states[c.load]), LoadResult::error) << c.start << " " << c.load;
        EXPECT_FALSE(armed) << "the handler never ran: " << c.start << " " << c.load;
        EXPECT_EQ(t.observe(), before) << c.start << " " << c.load << " " << c.nested;
        EXPECT_EQ(t.saveState(), states[c.start]);

        // A second failure of another kind follows, a blob that is cut short, to show that the
        // undone load left nothing behind for a later one to restore by mistake.
        EXPECT_EQ(t.loadState(states[c.load].substr(0, states[c.load].size() - 3)), LoadResult::error);
        EXPECT_EQ(t.observe(), before) << c.start << " " << c.load << " " << c.nested;
        // The state itself was good: with the handler quiet the same bytes are accepted and are
        // saved again unchanged.
        EXPECT_EQ(t.loadState(states[c.load]), LoadResult::accepted);
        EXPECT_EQ(t.saveState(), states[c.load]);
    }
}

} // namespace
} // namespace corvid::test
