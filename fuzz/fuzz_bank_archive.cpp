// Arbitrary bytes as an installed bank: opening, the index, every listing, every entry
// read and seek, and the pictures must never crash, hang or ask for large allocations.
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"
#include "presets/BankWriter.h"
#include "engine/gfx/Image.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BankBrowserOperations.h"

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

// A directory of its own for this process. The random part of the name keeps fuzzers running side
// by side from overwriting each other's bank file.
struct Scratch
{
    Scratch() : banks(corvid::fuzz::scratchParent() / fs::unique_path("corvid-fuzz-banks-%%%%-%%%%"))
    {
        fs::create_directories(banks);
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the process.
    ~Scratch()
    {
        boost::system::error_code ec;
        fs::remove_all(banks, ec);
    }
    fs::path banks;
};

// `location` is one path shared by the whole recursion: each entry is pushed before use and popped
// after, so the caller gets it back unchanged. An exception skips the pops, but then the walk is
// over and the path is dropped. Folders deeper than 8 levels below the start aren't listed.
void walk(corvid::Bank& bank, corvid::Location& location, int depth)
{
    if (depth > 8)
        return;
    for (const auto& file : bank.listFiles(location)) {
        location.push_back(file);
        if (auto in = bank.openFile(location)) {
            char buffer[512];
            in->read(buffer, sizeof buffer);
            in->seekg(0, std::ios::end);
            const auto size = in->tellg();
            in->seekg(size / 2);
            in->read(buffer, sizeof buffer);
            in->seekg(-1, std::ios::cur);
            // Pictures are decoded straight from the entry, as the image cache does.
            if (file.size() > 4 && file.compare(file.size() - 4, 4, L".png") == 0 && size > 0 && size < (1 << 20)) {
                // The size test above keeps this buffer below 1 MiB, whatever length the entry
                // claims.
                std::string bytes(static_cast<size_t>(std::streamoff(size)), '\0');
                // The reads above may have hit the end, and seekg does nothing on a failed stream.
                // With 600 bytes, the read from 300 gets only 300 of 512 and sets the fail bit.
                in->clear();
                in->seekg(0);
                in->read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                // Passes the count really read, which can be less than the size the stream
                // reported.
                corvid::Image::decodePng(bytes.data(), static_cast<size_t>(in->gcount()));
            }
        }
        location.pop_back();
    }
    for (const auto& folder : bank.listFolders(location)) {
        location.push_back(folder);
        walk(bank, location, depth + 1);
        location.pop_back();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first input and reused by all later ones; static destruction removes it at a
    // normal exit.
    static Scratch scratch;
    const std::string path = (scratch.banks / "fuzz.bank").string();
    {
        // The inner block closes the stream, so the bytes are on disk before the bank is opened.
        // Truncating drops the tail of a longer earlier input.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Only exceptions derived from std::exception count as a refusal; another type would escape
    // and stop the run. The bank is destroyed at the end of this block, before the next input
    // rewrites its file.
    try {
        corvid::Bank bank = corvid::Bank::open(L"fuzz.bank", scratch.banks.string());
        bank.getId();
        bank.getName();
        bank.getAuthor();
        corvid::Location start;
        walk(bank, start, 0);
        // Reached only if opening and walking didn't throw. It reads the same directory through
        // the browser's interface, down to folders within folders.
        corvid::BankBrowserOperations ops(L"wtgn", scratch.banks.string());
        const auto top = ops.listFolder({});
        for (const auto& name : top->folders) {
            const auto inside = ops.listFolder({name});
            for (const auto& folder : inside->folders)
                ops.listFolder({name, folder});
        }
    } catch (const std::exception&) {
        // An invalid archive is refused with an error; that is the expected outcome.
    }
    return 0;
}

// Banks as our writer makes them: empty, with presets in folders, with pictures.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using corvid::test::BankWriter;
    using corvid::test::jsonMetadata;
    using corvid::test::presetBytes;
    const auto image = corvid::Image::makeFromPixels(2, 2, {0xff204080u, 0x80404040u, 0x00000000u, 0x40081018u});
    std::string png;
    // If no image could be made, `png` stays empty and the picture seed carries empty entries
    // under the same names.
    if (image) {
        const std::vector<uint8_t> encoded = image->encodePng();
        png.assign(encoded.begin(), encoded.end());
    }
    // The `wtgn` folder has the name that the target passes to BankBrowserOperations.
    return {
        {"empty.bank", BankWriter().bytes()},
        {"presets.bank", BankWriter()
                             .file("index.json", R"({"id":"kit","name":"Kit","author":"Ann"})")
                             .folder("wtgn")
                             .folder("wtgn/Bass")
                             .file("wtgn/Bass/Sub.wtgn", presetBytes(jsonMetadata("deep #sub", "Ann")))
                             .file("wtgn/Kick.wtgn", presetBytes("plain"))
                             .bytes()},
        {"pictures.bank", BankWriter()
                              .file("index.json", R"({"id":"pics","name":"Pictures"})")
                              .file("icon.png", png)
                              .file("background.png", png)
                              .folder("wtgn")
                              .file("wtgn/Pad.wtgn", presetBytes(jsonMetadata("warm #pad", "Bo")))
                              .bytes()},
    };
}
