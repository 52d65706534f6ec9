// Installing dropped banks: one large bank installed (temporary file, flush, rename) against
// a plain copy of the same file, in alternating rounds; the install dialog's main-thread
// frames while that copy runs on the background queue; and scanning 20 dropped banks.
//
// Everything is written below a scratch folder in the temporary folder, removed at exit;
// CORVID_SUPPORT_DIR points there unless it is set. CORVID_BENCH_BANK_MB sets the large
// bank's size (1024 by default). Run pinned to one core:
//   taskset -c 3 build/rel/bench/corvid_bench --benchmark_filter=BM_Bank
#include "engine/gfx/Image.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/Resources.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BankInstall.h"
#include "engine/ui/presets/BankInstallDialog.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/UI.h"
#include "tests/presets/BankWriter.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace corvid;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void reportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values)
{
    state.counters[name] = percentile(values, 0.5);
    state.counters[name + "_p10"] = percentile(values, 0.1);
    state.counters[name + "_p90"] = percentile(values, 0.9);
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

uint64_t largeBankBytes()
{
    const char* text = std::getenv("CORVID_BENCH_BANK_MB");
    const long mb = text ? std::atol(text) : 0;
    return uint64_t(mb > 0 ? mb : 1024) << 20;
}

// Filler that does not compress or repeat, as samples in a bank would not.
std::string noise(size_t size, uint64_t& seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(&bytes[i], &seed, 8);
    }
    return bytes;
}

std::string iconPng(int32_t side)
{
    std::vector<uint32_t> pixels(size_t(side) * size_t(side), 0xFF336699u);
    const auto bytes = Image::makeFromPixels(side, side, std::move(pixels))->encodePng();
    return std::string(bytes.begin(), bytes.end());
}

// The scratch folder (with the support folder inside it), the large bank and 20 small ones,
// made on first use and removed at exit.
struct Scratch
{
    static Scratch& get()
    {
        static Scratch scratch;
        return scratch;
    }

    Scratch()
    {
        root = fs::temp_directory_path() / fs::unique_path("corvid-bank-bench-%%%%-%%%%");
        fs::create_directories(root / "drops");
        support = (root / "support").string();
        ::setenv("CORVID_SUPPORT_DIR", support.c_str(), 0);
#ifdef CORVID_BENCH_RESOURCES
        ::setenv("CORVID_RESOURCES_DIR", CORVID_BENCH_RESOURCES, 0);
#endif
        initResourceRoot();

        // A real archive: index, icon, and 1 MiB sample entries up to the size.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        {
            test::BankWriter writer;
            writer.file("index.json", R"({"id":"large","name":"Large","author":"Bench"})");
            writer.file("icon.png", iconPng(64));
            const uint64_t total = largeBankBytes();
            for (uint64_t at = 0, i = 0; at < total; at += 1 << 20, ++i)
                writer.file("samples/" + std::to_string(i) + ".bin", noise(1 << 20, seed));
            large = (root / "drops/Large.bank").string();
            writer.write(large);
        }
        for (int i = 0; i < 20; ++i) {
            test::BankWriter writer;
            writer.file("index.json", R"({"id":"bank)" + std::to_string(i) + R"(","name":"Bank )" + std::to_string(i)
                                          + R"(","author":"Bench"})");
            writer.file("icon.png", iconPng(128));
            for (int p = 0; p < 50; ++p)
                writer.file("Presets/Preset " + std::to_string(p) + ".wtgn",
                            test::presetBytes(test::jsonMetadata("texture #warm", "Bench")));
            const fs::path path = root / "drops" / ("Bank " + std::to_string(i) + ".bank");
            writer.write(path.string());
            small.push_back(path);
        }
    }
    ~Scratch()
    {
        boost::system::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Written data of earlier parts reaches the disk before the next part is timed.
    void settle() const
    {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }

    fs::path root;
    std::string support;
    std::string large;
    std::vector<fs::path> small;
};

// (a) One round: the large bank installed into a banks folder (replacing the previous
// round's) and copied plainly (fs::copy_file, replacing too: Boost 1.74 copies with
// sendfile and ends with fdatasync), in turning order. Beside them, to tell where the
// install's time goes: the plain copy followed by fsync, and the install's own block loop
// into a replaced file without and with fsync (no temporary, no rename). Ratios of each
// round over the plain copy.
void BM_BankInstallAgainstCopy(benchmark::State& state)
{
    Scratch& scratch = Scratch::get();
    const std::string banks = (scratch.root / "banks").string();
    const fs::path copy = scratch.root / "copy.bank";
    const fs::path synced = scratch.root / "synced.bank";
    const fs::path looped = scratch.root / "looped.bank";
    const fs::path loopedSynced = scratch.root / "looped-synced.bank";
    std::vector<double> installRatios, syncedRatios, loopRatios, loopSyncedRatios, installLoopRatios, copyMs;

    // The probe's last call ends the block loop: what follows is the flush, the
    // permissions and the rename over the previous round's bank.
    double installLoop = 0;
    auto timeInstall = [&] {
        const auto start = Clock::now();
        Clock::time_point loopEnd = start;
        if (!installBanks({{scratch.large, L"Large.bank"}}, banks, [&](uint64_t) { loopEnd = Clock::now(); }))
            state.SkipWithError("installation failed");
        installLoop = std::chrono::duration<double, std::milli>(loopEnd - start).count();
        return millisecondsSince(start);
    };
    auto timeCopy = [&] {
        const auto start = Clock::now();
        fs::copy_file(scratch.large, copy, fs::copy_options::overwrite_existing);
        return millisecondsSince(start);
    };
    // The install's own loop (1 MiB blocks through user space) into a file it replaces,
    // with or without the flush.
    auto timeLoopCopy = [&](bool flush) {
        const auto start = Clock::now();
        const int in = ::open(scratch.large.c_str(), O_RDONLY);
        const int out = ::open((flush ? loopedSynced : looped).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(size_t(1) << 20);
        for (ssize_t n; (n = ::read(in, block.data(), block.size())) > 0;)
            if (::write(out, block.data(), size_t(n)) != n)
                state.SkipWithError("write failed");
        if (flush)
            ::fsync(out);
        ::close(in);
        ::close(out);
        return millisecondsSince(start);
    };
    auto timeSyncedCopy = [&] {
        const auto start = Clock::now();
        fs::copy_file(scratch.large, synced, fs::copy_options::overwrite_existing);
        const int fd = ::open(synced.c_str(), O_WRONLY);
        ::fsync(fd);
        ::close(fd);
        return millisecondsSince(start);
    };

    // Warm-up: the source in the page cache, every destination existing.
    timeInstall();
    timeCopy();
    timeSyncedCopy();
    timeLoopCopy(false);
    timeLoopCopy(true);
    scratch.settle();
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double install = 0, plain = 0, withSync = 0, loop = 0, loopSynced = 0;
        if (turn) {
            plain = timeCopy();
            scratch.settle();
            install = timeInstall();
            scratch.settle();
            withSync = timeSyncedCopy();
            scratch.settle();
            loop = timeLoopCopy(false);
            scratch.settle();
            loopSynced = timeLoopCopy(true);
        } else {
            loopSynced = timeLoopCopy(true);
            scratch.settle();
            loop = timeLoopCopy(false);
            scratch.settle();
            withSync = timeSyncedCopy();
            scratch.settle();
            install = timeInstall();
            scratch.settle();
            plain = timeCopy();
        }
        scratch.settle();
        installRatios.push_back(install / plain);
        installLoopRatios.push_back(installLoop / plain);
        syncedRatios.push_back(withSync / plain);
        loopRatios.push_back(loop / plain);
        loopSyncedRatios.push_back(loopSynced / plain);
        copyMs.push_back(plain);
    }
    reportSpread(state, "install_ratio", installRatios);
    reportSpread(state, "copy_fsync_ratio", syncedRatios);
    reportSpread(state, "loop_ratio", loopRatios);
    reportSpread(state, "loop_fsync_ratio", loopSyncedRatios);
    reportSpread(state, "install_loop_ratio", installLoopRatios);
    state.counters["copy_ms"] = percentile(copyMs, 0.5);
    state.counters["MiB"] = double(largeBankBytes() >> 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(scratch.large)));
}
BENCHMARK(BM_BankInstallAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();

// (b) The install dialog listing the large bank, "Ok" pressed: frames (main loop pumped,
// validation, render of what changed) every 16 ms while the copy runs on the background
// queue, until the dialog has closed. Longest and 99th-percentile frame in ms.
void BM_BankInstallDialogFrames(benchmark::State& state)
{
    Scratch& scratch = Scratch::get();
    initTaskQueues();
    auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current());
    std::vector<double> frames, installs;
    for (auto _ : state) {
        auto ui = std::make_shared<UI>();
        ui->root()->setFixedSize(600, 400);
        Region dirty;
        ui->onDirtyRegion.connect([&](const Region& r) { dirty.op(r, Region::Op::Union); });
        auto entries = scanDroppedBanks({fs::path(scratch.large)});
        auto dialog = std::make_shared<BankInstallDialog>(std::move(entries));
        ui->root()->addChild(dialog);
        ui->validate();
        const ISize size = ui->pixelSizeRounded();
        auto surface = Surface::make(size.width, size.height);
        ui->render(surface->canvas(), dirty);
        dirty.setEmpty();

        const auto start = Clock::now();
        dialog->install();
        while (dialog->parent()) {
            const auto frameStart = Clock::now();
            if (loop)
                loop->runOnce(std::chrono::milliseconds(0));
            ui->validate();
            if (!dirty.isEmpty()) {
                ui->render(surface->canvas(), dirty);
                dirty.setEmpty();
            }
            benchmark::DoNotOptimize(surface->pixels());
            frames.push_back(millisecondsSince(frameStart));
            std::this_thread::sleep_until(frameStart + std::chrono::milliseconds(16));
        }
        installs.push_back(millisecondsSince(start));
        scratch.settle();
    }
    deinitTaskQueues();
    releaseGraphicsCaches();
    state.counters["frame_max_ms"] = frames.empty() ? 0.0 : *std::max_element(frames.begin(), frames.end());
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frames"] = double(frames.size());
    state.counters["install_ms"] = percentile(installs, 0.5);
}
BENCHMARK(BM_BankInstallDialogFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// (c) 20 dropped banks (index, 128 x 128 icon, 50 presets each) scanned into sorted
// entries, as a drop does before its window opens; files in the page cache.
void BM_BankScanTwentyDrops(benchmark::State& state)
{
    Scratch& scratch = Scratch::get();
    for (auto _ : state) {
        auto entries = scanDroppedBanks(scratch.small);
        if (entries.size() != scratch.small.size())
            state.SkipWithError("a bank was not scanned");
        benchmark::DoNotOptimize(entries.data());
    }
    releaseGraphicsCaches();
}
BENCHMARK(BM_BankScanTwentyDrops)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
