// Arbitrary bytes as a settings document and as a MIDI-bindings document: parsing,
// every typed read, the bindings table, the multiband host's high-score table and writing
// the document back must never crash.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "engine/platform/MidiBindings.h"
#include "engine/platform/SettingsFile.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"
#include "products/gondra/ui/Snake.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;

struct Scratch {
    Scratch()
        : folder(corvid::fuzz::scratchParent() / boost::filesystem::unique_path("corvid-fuzz-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(folder);
    }
    ~Scratch()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(folder, ec);
    }
    boost::filesystem::path folder;
};

// The high-score table of any subtree; what a save of it writes reads back as the same table.
void readHighScores(const ptree& subtree)
{
    const auto table = corvid::gondra::highScoresFromTree(subtree);
    if (corvid::gondra::highScoresFromTree(corvid::gondra::highScoresToTree(table)) != table)
        __builtin_trap();
}

void readEveryWay(const corvid::SettingsFile& settings, const wchar_t* key)
{
    (void)settings.get(key, L"default");
    (void)settings.get(key, 7);
    (void)settings.get(key, 0.5f);
    (void)settings.get(key, true);
    (void)settings.getChild(key, ptree());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    static corvid::SettingsFile settings(L"fuzz", scratch.folder.string() + "/");

    const std::string bytes(reinterpret_cast<const char*>(data), size);

    ptree tree;
    const bool isDocument = corvid::parseSettingsDocument(bytes, tree);
    if (isDocument) {
        (void)corvid::MidiBindings::tableFromTree(tree);
        readHighScores(tree);
        if (const auto scores = tree.get_child_optional("snake.highScore"))
            readHighScores(*scores);
        if (const auto bindings = tree.get_child_optional("bindings"))
            (void)corvid::MidiBindings::tableFromTree(*bindings);
        try {
            std::ostringstream out;
            boost::property_tree::write_json(out, tree, true);
            ptree again;
            if (!corvid::parseSettingsDocument(out.str(), again) || again != tree)
                __builtin_trap();  // what we write must read back as the same document
        } catch (const boost::property_tree::json_parser_error&) {
            // Trees the writer refuses (a root value, a value beside children).
        }
    }

    // The same bytes as the file on disk, through the reader every accessor uses.
    std::ofstream(settings.getPath(), std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                                 static_cast<std::streamsize>(size));
    // Every read parses the file again, so one key per input: the size picks which, and
    // the fuzzer's inputs of every length reach them all. Bytes that are not a document
    // fail every read the same way before the key is looked at, so one read does.
    static const wchar_t* const keys[] = {L"bindings", L"layout", L"snake.highScore", L"a.b.c", L""};
    if (isDocument)
        readEveryWay(settings, keys[size % std::size(keys)]);
    else
        (void)settings.get(keys[0], 7);

    // The same bytes as a bindings file that MIDI learn reads and writes back: every slot
    // the audio side may see is unbound or names a parameter index, and what a save
    // writes reads back as the same table.
    static corvid::MidiBindings bindings(L"fuzz-midi", scratch.folder.string() + "/");
    static const std::string bindingsPath = scratch.folder.string() + "/fuzz-midi.conf";
    std::ofstream(bindingsPath, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                          static_cast<std::streamsize>(size));
    bindings.load();
    corvid::MidiBindings::Table loaded{};
    for (int slot = 0; slot < corvid::MidiBindings::slotCount; ++slot) {
        loaded[static_cast<size_t>(slot)] = bindings.getBinding(slot);
        if (loaded[static_cast<size_t>(slot)] < -1)
            __builtin_trap();
    }
    bindings.save();
    bindings.load();
    for (int slot = 0; slot < corvid::MidiBindings::slotCount; ++slot)
        if (bindings.getBinding(slot) != loaded[static_cast<size_t>(slot)])
            __builtin_trap();
    return 0;
}

// Documents as our own settings and MIDI-bindings writers leave them.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using namespace corvid;
    Scratch scratch;
    const std::string folder = scratch.folder.string() + "/";
    auto fileBytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<Seed> out;
    {
        SettingsFile settings(L"seed", folder);
        settings.put(L"layout", L"wide");
        settings.put(L"snake.highScore", 1250);
        settings.put(L"a.b.c", 0.75f);
        settings.put(L"showTips", false);
        settings.put(L"author", L"Cl\u00e9o \u65e5\u672c \"q\" \\");
        out.push_back({"settings", fileBytes(settings.getPath())});
    }
    {
        // The multiband host's high scores as its game saves them, beside another key.
        SettingsFile settings(L"snake-seed", folder);
        settings.put(L"layout", L"wide");
        settings.putChild(L"snake.highScore",
                          gondra::highScoresToTree({{{L"ABC", false, 60000}, {L"\u00C9.\u65E5", false, 35000},
                                                     {L"", false, -5}}}));
        out.push_back({"snake-scores", fileBytes(settings.getPath())});
    }
    {
        MidiBindings bindings(L"bindings-seed", folder);
        bindings.setBinding(7, 1);
        bindings.setBinding(64, 3);
        bindings.setBinding(132, 0);
        bindings.save();
        out.push_back({"midi-bindings", fileBytes(folder + "bindings-seed.conf")});
    }
    return out;
}
