// A fuzz target without the fuzzer: runs its seeds and every file of the folders or files
// named on the command line through LLVMFuzzerTestOneInput once, so the ordinary test run
// replays the committed corpus. With --write-seeds <folder>, writes the seeds instead.
// Built with CORVID_FUZZ_DRIVER, it is the fuzz executable's main(): libFuzzer's driver,
// or the replay when the first argument is --replay.

#include "fuzz/FuzzSeeds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
#ifdef CORVID_FUZZ_DRIVER
extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv, int (*callback)(const uint8_t* data, size_t size));
#endif

namespace fs = std::filesystem;

namespace {

void run(const std::string& bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

bool writeSeeds(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const auto& seed : corvid::fuzz::seeds()) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
            return false;
        }
    }
    return true;
}

int replay(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    if (argc == 3 && std::string(argv[1]) == "--write-seeds")
        return writeSeeds(argv[2]) ? 0 : 1;

    const auto seeds = corvid::fuzz::seeds();
    if (seeds.empty()) {
        std::fprintf(stderr, "the target names no seeds\n");
        return 1;
    }
    for (const auto& seed : seeds)
        run(seed.bytes);
    std::size_t files = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    paths.push_back(entry.path());
            std::sort(paths.begin(), paths.end());
            if (paths.empty()) {
                std::fprintf(stderr, "%s holds no inputs\n", argv[i]);
                return 1;
            }
        } else if (fs::is_regular_file(argv[i])) {
            paths.push_back(argv[i]);
        } else {
            std::fprintf(stderr, "%s: no such corpus\n", argv[i]);
            return 1;
        }
        for (const auto& path : paths) {
            std::ifstream in(path, std::ios::binary);
            run(std::string(std::istreambuf_iterator<char>(in), {}));
            ++files;
        }
    }
    std::printf("%zu seeds and %zu files ran\n", seeds.size(), files);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef CORVID_FUZZ_DRIVER
    if (argc < 2 || std::string(argv[1]) != "--replay")
        return LLVMFuzzerRunDriver(&argc, &argv, LLVMFuzzerTestOneInput);
    // The rest as if the replay were the program.
    argv[1] = argv[0];
    return replay(argc - 1, argv + 1);
#else
    return replay(argc, argv);
#endif
}
