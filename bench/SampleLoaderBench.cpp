// Whole-file sample loads into float audio: our SampleLoader against libsndfile's
// sf_readf_float on the same four 10-minute 44.1 kHz stereo files (16-bit WAV, 24-bit AIFF,
// float WAV, 16-bit FLAC), generated here and read from a warm page cache. Rounds alternate
// the loaders (the order turns every round) and report the median ratio with its spread;
// for FLAC also libFLAC's own floor, a decode whose write callback stores nothing. Pin the
// run to one core: taskset -c 3 corvid_bench --benchmark_filter=SampleLoad
#include "engine/reference/SampleLoader.h"

#include "tests/reference/SampleFiles.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace corvid::samplefiles;

// Shared by the file headers, the signal and the frame checks after each load, so every format
// carries the same rate and channel layout.
constexpr uint32_t kRate = 44100;
// 26,460,000 frames. The float file's 211,680,000 data bytes are the largest here and still fit
// the 32-bit size fields of WAV and AIFF.
constexpr uint32_t kFrames = 600 * kRate; // 10 minutes
constexpr uint32_t kChannels = 2;

// Two tones and a little noise, so the FLAC file does not shrink to nothing.
double signal(uint32_t frame, uint32_t channel, uint32_t& noise)
{
    // The caller owns the noise state and every sample advances it, so the two channels get
    // different noise. Unsigned overflow wraps by definition, and the same seed repeats the same
    // sequence.
    noise = noise * 1664525u + 1013904223u;
    const double t = double(frame) / kRate;
    // The noise term spans ±0.01, so the peak stays below 0.5 + 0.3 + 0.01 = 0.81 and the clamps
    // in the encoders never bend the signal. The channel number shifts the second tone by one
    // radian, so left and right differ.
    return 0.5 * std::sin(2 * M_PI * 440.0 * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t + channel) +
           0.02 * (double(noise >> 8) / double(1u << 24) - 0.5);
}

// Writes a file as header + the frames encoded by `sample`, a few MB at a time.
void writeFile(const std::string& path, const std::string& header, uint32_t bytesPerSample,
               const std::function<void(double, char*)>& sample)
{
    std::ofstream out(path, std::ios::binary);
    out << header;
    std::vector<char> block(size_t(65536) * kChannels * bytesPerSample);
    uint32_t noise = 1;
    for (uint32_t frame = 0; frame < kFrames;) {
        // The last block is short: 403 full blocks cover 26,411,008 frames, which leaves 48,992.
        const uint32_t n = std::min<uint32_t>(65536, kFrames - frame);
        char* p = block.data();
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < kChannels; ++c, p += bytesPerSample)
                sample(signal(frame + i, c, noise), p);
        // The length comes from how far p moved, not from the block size, so a short last block
        // writes no stale bytes.
        out.write(block.data(), p - block.data());
        frame += n;
    }
}

// Owns the temporary directory: the constructor fills it with the four files and the destructor
// removes it with everything inside.
struct BenchFiles
{
    std::filesystem::path dir;
    std::string wav16, aiff24, wavFloat, flac16;

    BenchFiles()
    {
        // The process id keeps two runs at the same time out of each other's directory.
        dir = std::filesystem::temp_directory_path() / ("corvid-sample-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        wav16 = (dir / "a.wav").string();
        aiff24 = (dir / "b.aiff").string();
        wavFloat = (dir / "c.wav").string();
        flac16 = (dir / "d.flac").string();
        // Shared by the 16-bit WAV and the FLAC file, so both hold the same integers. The scale is
        // symmetric: 1.0 gives 32767 and -1.0 gives -32767.
        const auto s16 = [](double v) { return int32_t(std::lrint(std::clamp(v, -1.0, 1.0) * 32767.0)); };
        const uint32_t data16 = kFrames * kChannels * 2;
        // The RIFF size counts all that follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8
        // of the data header make the 36 on top of the samples.
        writeFile(wav16, "RIFF" + le32(data16 + 36) + "WAVE" + chunk("fmt ", fmtBody(1, kChannels, kRate, 16)) + "data" +
                             le32(data16),
                  2, [&](double v, char* p) {
                      // WAV stores the low byte first: -2 becomes FE FF.
                      const int32_t x = s16(v);
                      p[0] = char(x & 0xFF);
                      p[1] = char((x >> 8) & 0xFF);
                  });
        const uint32_t data24 = kFrames * kChannels * 3;
        // The FORM size adds "AIFF" (4), the COMM chunk (26) and the SSND header with its two zero
        // words (16). SSND's own size counts only those two words, hence data24 + 8.
        writeFile(aiff24,
                  "FORM" + be32(4 + 26 + 16 + data24) + "AIFF" + comm(kChannels, kFrames, 24, extended(kRate)) + "SSND" +
                      be32(data24 + 8) + be32(0) + be32(0),
                  3, [](double v, char* p) {
                      // AIFF is big-endian, so the high byte goes first. The scale is 2^23 - 1,
                      // the largest 24-bit value.
                      const int32_t x = int32_t(std::lrint(std::clamp(v, -1.0, 1.0) * 8388607.0));
                      p[0] = char((x >> 16) & 0xFF);
                      p[1] = char((x >> 8) & 0xFF);
                      p[2] = char(x & 0xFF);
                  });
        const uint32_t dataFloat = kFrames * kChannels * 4;
        // Format tag 3 marks IEEE float. The samples are copied in the machine's byte order, which
        // matches WAV only on a little-endian machine.
        writeFile(wavFloat, "RIFF" + le32(dataFloat + 36) + "WAVE" + chunk("fmt ", fmtBody(3, kChannels, kRate, 32)) +
                                "data" + le32(dataFloat),
                  4, [](double v, char* p) {
                      const float f = float(v);
                      std::memcpy(p, &f, 4);
                  });
        // libFLAC takes these settings only before the encoder is initialised, so they must stay
        // above the init call.
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, kChannels);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, kRate);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        FLAC__stream_encoder_set_total_samples_estimate(encoder, kFrames);
        if (FLAC__stream_encoder_init_file(encoder, flac16.c_str(), nullptr, nullptr) != FLAC__STREAM_ENCODER_INIT_STATUS_OK)
            throw std::runtime_error("cannot write the FLAC file");
        std::vector<int32_t> block(size_t(65536) * kChannels);
        // The same seed and the same frame-then-channel order as writeFile, so the FLAC file
        // decodes to the samples of the 16-bit WAV.
        uint32_t noise = 1;
        for (uint32_t frame = 0; frame < kFrames;) {
            const uint32_t n = std::min<uint32_t>(65536, kFrames - frame);
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t c = 0; c < kChannels; ++c)
                    block[size_t(i) * kChannels + c] = s16(signal(frame + i, c, noise));
            // n counts frames, not single values: the encoder reads n * kChannels integers.
            FLAC__stream_encoder_process_interleaved(encoder, block.data(), n);
            frame += n;
        }
        // Finishing flushes the last partial block and completes the stream header, so it must
        // come before the file is read.
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
        for (const std::string& path : {wav16, aiff24, wavFloat, flac16})
            warm(path);
    }

    ~BenchFiles() { std::filesystem::remove_all(dir); }

    // Reads a file once so that every load finds it in the page cache.
    static void warm(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        // A short last read sets the fail state but still has a count, so the loop goes round once
        // more and ends when nothing is read.
        while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
        }
    }
};

BenchFiles& files()
{
    // Built on the first call, so a run whose filter picks neither benchmark writes no files. Both
    // benchmarks share the set, which is removed at program exit.
    static BenchFiles built;
    return built;
}

void loadOurs(const std::string& path)
{
    auto loader = std::make_shared<corvid::SampleLoader>(path);
    // A single step has to carry the whole load, since the state is checked straight after it. The
    // frame count check keeps a short load from passing as a fast one.
    loader->step();
    if (loader->getState() != corvid::TaskState::Done || loader->sample.frameCount != int32_t(kFrames))
        throw std::runtime_error("our load failed");
    benchmark::DoNotOptimize(loader->sample.samples);
}

void loadSndfile(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot open the file");
    // malloc leaves the memory unset, so the timing holds no zero fill such as a vector would add.
    float* samples = static_cast<float*>(std::malloc(size_t(info.frames) * size_t(info.channels) * sizeof(float)));
    // Counts frames, not single floats, so the result compares directly with kFrames.
    const sf_count_t read = sf_readf_float(file, samples, info.frames);
    sf_close(file);
    if (read != sf_count_t(kFrames))
        throw std::runtime_error("libsndfile read too little");
    benchmark::DoNotOptimize(samples);
    std::free(samples);
}

// libFLAC alone: every frame decoded, nothing stored.
void decodeFlacFloor(const std::string& path)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const buffer[],
                          void*) {
        benchmark::DoNotOptimize(buffer[0]);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC refuses to initialise without an error callback, so an empty one is passed; the
    // metadata callback may be null.
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__stream_decoder_init_file(decoder, path.c_str(), write, nullptr, error, nullptr);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
}

double millis(const std::function<void()>& run)
{
    const auto begin = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Takes a copy, so the caller's times stay in round order for the pairwise ratios. Needs at least
// one value; an even count gives the upper of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void reportRatio(benchmark::State& state, const std::string& name, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    state.counters[name] = median(ratios);
    // With nine rounds 9 / 10 is 0, so p10 and p90 are the smallest and largest ratio; with 20
    // they would be entries 2 and 17.
    state.counters[name + "_p10"] = ratios[ratios.size() / 10];
    state.counters[name + "_p90"] = ratios[ratios.size() - 1 - ratios.size() / 10];
}

// Arg: 0 16-bit WAV, 1 24-bit AIFF, 2 float WAV, 3 16-bit FLAC.
void BM_SampleLoad(benchmark::State& state)
{
    BenchFiles& f = files();
    const int which = int(state.range(0));
    const std::string& path = which == 0 ? f.wav16 : which == 1 ? f.aiff24 : which == 2 ? f.wavFloat : f.flac16;
    const bool flac = which == 3;
    // The positions matter: the ratios below read 0 as ours, 1 as libsndfile and 2 as the floor.
    std::vector<std::pair<const char*, std::function<void()>>> loaders{
        {"ours", [&] { loadOurs(path); }}, {"sndfile", [&] { loadSndfile(path); }}};
    if (flac)
        loaders.emplace_back("floor", [&] { decodeFlacFloor(path); });
    std::vector<std::vector<double>> times(loaders.size());
    size_t round = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < loaders.size(); ++k) {
            // With three loaders round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0. Times are filed
            // under the loader, so entry r is still round r.
            const size_t at = (k + round) % loaders.size(); // the order turns every round
            times[at].push_back(millis(loaders[at].second));
        }
        ++round;
    }
    std::vector<double> speedup, overFloor;
    for (size_t r = 0; r < times[0].size(); ++r) {
        // Dividing within a round lets slow drift of the machine cancel out. 300 ms against our
        // 200 ms gives 1.5, so above 1 we are faster.
        speedup.push_back(times[1][r] / times[0][r]);
        if (flac)
            overFloor.push_back(times[0][r] / times[2][r]);
    }
    for (size_t k = 0; k < loaders.size(); ++k)
        state.counters[std::string(loaders[k].first) + "_ms"] = median(times[k]);
    reportRatio(state, "speedup_vs_sndfile", speedup);
    if (flac)
        reportRatio(state, "ours_over_floor", overFloor);
}
BENCHMARK(BM_SampleLoad)->DenseRange(0, 3)->Iterations(9)->Unit(benchmark::kMillisecond);

// From cancel to the end of a running load of the float WAV (largest of the rounds).
void BM_SampleLoadCancel(benchmark::State& state)
{
    BenchFiles& f = files();
    std::vector<double> latencies;
    for (auto _ : state) {
        auto loader = std::make_shared<corvid::SampleLoader>(f.wavFloat);
        // Written by the worker and read only after join, which orders the two accesses without a
        // lock.
        std::chrono::steady_clock::time_point ended;
        std::thread worker([&] {
            loader->step();
            ended = std::chrono::steady_clock::now();
        });
        // Gives the worker time to get into the load before it is cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const auto cancelled = std::chrono::steady_clock::now();
        loader->cancel();
        worker.join();
        // A load that ended before the cancel would give a negative time, which counts as 0.
        latencies.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(ended - cancelled).count()));
    }
    state.counters["cancel_to_end_ms_max"] = *std::max_element(latencies.begin(), latencies.end());
}
BENCHMARK(BM_SampleLoadCancel)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
