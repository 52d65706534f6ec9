// The preset browser's background work over realistic folders: listing 2,000 presets
// with their metadata, searching 10,000 cached records, opening a 5,000-entry bank.
#include "engine/presets/Bank.h"
#include "engine/presets/BrowserTasks.h"
#include "engine/presets/PresetSearch.h"
#include "bench/CachedSearch.h"
#include "bench/PresetFolders.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = boost::filesystem;
using namespace corvid;
using bench::PresetTree;

void BM_FolderFilesWarm(benchmark::State& state)
{
    PresetTree tree(2000, 2000);
    auto cache = std::make_shared<BrowserCache>(tree.ops);
    const Location folder{L"user", L"Folder 0"};
    // An untimed listing goes through the shared cache first, so the timed tasks, each new, start
    // from what it left there.
    std::make_shared<FolderFilesTask>(cache, folder)->step();
    for (auto _ : state) {
        auto task = std::make_shared<FolderFilesTask>(cache, folder);
        task->step();
        benchmark::DoNotOptimize(task);
    }
}
BENCHMARK(BM_FolderFilesWarm)->Unit(benchmark::kMillisecond);

void BM_FolderFilesCold(benchmark::State& state)
{
    PresetTree tree(2000, 2000);
    const Location folder{L"user", L"Folder 0"};
    for (auto _ : state) {
        // A new cache each time keeps earlier listings from helping. Its construction is timed
        // too, and the operating system's own file cache is not dropped.
        auto task = std::make_shared<FolderFilesTask>(std::make_shared<BrowserCache>(tree.ops), folder);
        task->step();
        benchmark::DoNotOptimize(task);
    }
}
BENCHMARK(BM_FolderFilesCold)->Unit(benchmark::kMillisecond);

void BM_SearchCachedRecords(benchmark::State& state)
{
    const bench::CachedSearch search;
    for (auto _ : state)
        benchmark::DoNotOptimize(search.run());
}
BENCHMARK(BM_SearchCachedRecords)->Unit(benchmark::kMillisecond);

void BM_OpenBankAndListFiles(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("corvid-bench-bank-%%%%-%%%%");
    fs::create_directories(folder);
    const int count = 5000;
    std::string names;
    std::vector<uint64_t> offsets;
    for (int i = 0; i < count; ++i) {
        // The offset is taken before the name is appended. "wtgn" and its NUL take 5 bytes, so
        // entry 1 starts at 5 and, being 19 bytes long with its NUL, puts entry 2 at 24.
        offsets.push_back(names.size());
        names += (i == 0 ? std::string("wtgn") : "wtgn/Preset " + std::to_string(i) + ".wtgn");
        names.push_back('\0');
    }
    std::string bytes("\x89wUj\r\n\x1a\nBank0001", 16);
    auto put64 = [&](uint64_t v) {
        // Writes the low byte first, whatever the byte order of the host.
        for (int i = 0; i < 8; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put64(count);
    // The 32 bytes are the 16-byte signature, the count and the names' size; each entry adds three
    // 64-bit values. The data thus starts right after the names.
    const uint64_t data = 32 + 24 * uint64_t(count) + names.size();
    for (int i = 0; i < count; ++i) {
        put64(offsets[size_t(i)]);
        // Entry 0 is the folder, with no data. The others all share the single byte appended last,
        // which keeps the file small.
        put64(i == 0 ? 0 : data);
        put64(i == 0 ? 0 : 1);
    }
    put64(names.size());
    bytes += names;
    bytes += "x";
    const std::string path = (folder / "Big.bank").string();
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the bank is opened.
    std::ofstream(path, std::ios::binary) << bytes;
    for (auto _ : state) {
        Bank bank(path);
        benchmark::DoNotOptimize(bank.listFiles({L"wtgn"}));
    }
    boost::system::error_code ec;
    // Passing an error code keeps a failed clean-up from throwing.
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_OpenBankAndListFiles)->Unit(benchmark::kMillisecond);

} // namespace
