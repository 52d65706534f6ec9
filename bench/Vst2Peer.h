#pragma once

// An open-source VST2 plug-in opened as a plain VST 2.4 host opens it, through the engine's
// own VST2 declarations and the test hosts' plain host callback: for the benchmarks that
// measure ours beside such a peer (LADSPA peers: bench/LadspaPeer.h).
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "bench/PluginFolders.h"
#include "tests/host/Vst2PlainHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

namespace bench {

// Where hosts look for VST2 plug-ins: the folders of VST_PATH, then the system's.
inline std::vector<std::string> vst2Folders()
{
    return pluginFolders("VST_PATH", {"/usr/lib/vst", "/usr/lib/x86_64-linux-gnu/vst"});
}

// The first VST2 folder holding `relative` (a file name, or "<sub-folder>/<file>"), as a
// full path; empty when none does.
inline std::string findVst2File(const std::string& relative)
{
    for (const std::string& folder : vst2Folders()) {
        const std::string path = folder + "/" + relative;
        struct stat info{};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return path;
    }
    return {};
}

// One plug-in instance: loaded, opened at a sample rate and block size, then resumed; closed
// and unloaded when it goes.
class Vst2Peer
{
public:
    Vst2Peer() = default;
    ~Vst2Peer()
    {
        if (effect) {
            if (resumed)
                dispatch(corvid::vst2::effMainsChanged, 0, 0);
            dispatch(corvid::vst2::effClose);
        }
        if (library)
            ::dlclose(library);
    }
    Vst2Peer(const Vst2Peer&) = delete;
    Vst2Peer& operator=(const Vst2Peer&) = delete;

    // dlopen of `path` and its instance from the entry point ("VSTPluginMain", or the older
    // "main" that some plug-ins still export alone); false with `error` set when either fails.
    bool load(const std::string& path, int dlopenMode = RTLD_NOW | RTLD_LOCAL)
    {
        library = ::dlopen(path.c_str(), dlopenMode);
        if (!library) {
            const char* why = ::dlerror();
            error = why ? why : "dlopen failed";
            return false;
        }
        using Entry = corvid::vst2::AEffect* (*)(corvid::vst2::HostCallback);
        auto entry = reinterpret_cast<Entry>(::dlsym(library, "VSTPluginMain"));
        if (!entry)
            entry = reinterpret_cast<Entry>(::dlsym(library, "main"));
        effect = entry ? entry(&corvid::test::plainHostCallback) : nullptr;
        if (!effect || effect->magic != corvid::vst2::kEffectMagic) {
            effect = nullptr;
            error = "no VST2 instance from " + path;
            return false;
        }
        return true;
    }

    // `load` of `relative` found in the VST2 folders; a missing file sets `error` to
    // "<relative> is not installed (<package>)".
    bool loadInstalled(const std::string& relative, const char* package)
    {
        const std::string path = findVst2File(relative);
        if (path.empty()) {
            error = relative + " is not installed (" + package + ")";
            return false;
        }
        return load(path);
    }

    // effOpen, then the sample rate and the largest block.
    void open(float sampleRate, int maxFrames)
    {
        dispatch(corvid::vst2::effOpen);
        dispatch(corvid::vst2::effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(corvid::vst2::effSetBlockSize, 0, maxFrames);
    }

    void resume()
    {
        dispatch(corvid::vst2::effMainsChanged, 0, 1);
        resumed = true;
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // The parameter named `wanted`; -1 when there is none.
    int32_t parameterIndex(const char* wanted)
    {
        for (int32_t i = 0; i < effect->numParams; ++i) {
            char name[256] = {}; // plug-ins write more than the interface's 8 characters
            dispatch(corvid::vst2::effGetParamName, i, 0, name);
            if (std::strcmp(name, wanted) == 0)
                return i;
        }
        return -1;
    }

    // What parameter `index` shows.
    std::string shownText(int32_t index)
    {
        char text[256] = {};
        dispatch(corvid::vst2::effGetParamDisplay, index, 0, text);
        return text;
    }

    // What parameter `index` shows, as a number ("on" 1, "off" 0).
    float shownNumber(int32_t index)
    {
        const std::string text = shownText(index);
        if (text == "on")
            return 1.0f;
        if (text == "off")
            return 0.0f;
        return std::strtof(text.c_str(), nullptr);
    }

    bool setNormalised(const char* name, float value)
    {
        const int32_t index = parameterIndex(name);
        if (index < 0)
            return false;
        effect->setParameter(effect, index, value);
        return true;
    }

    // Sets the parameter to the first of 401 evenly spaced host values whose display begins
    // with `shown` (for choices, whose displays some plug-ins cut short); false when none does.
    bool choose(const char* name, const char* shown)
    {
        const int32_t index = parameterIndex(name);
        if (index < 0)
            return false;
        for (int step = 0; step <= 400; ++step) {
            effect->setParameter(effect, index, static_cast<float>(step) / 400.0f);
            if (shownText(index).rfind(shown, 0) == 0)
                return true;
        }
        return false;
    }

    // Sets the host value whose display is `plain`, found by halving (displays rise with the
    // value), and returns what the parameter then shows; NaN when there is no such parameter.
    float setPlain(const char* name, float plain)
    {
        const int32_t index = parameterIndex(name);
        if (index < 0)
            return std::nanf("");
        float low = 0.0f, high = 1.0f;
        for (int step = 0; step < 30; ++step) {
            const float middle = 0.5f * (low + high);
            effect->setParameter(effect, index, middle);
            (shownNumber(index) < plain ? low : high) = middle;
        }
        effect->setParameter(effect, index, high);
        return shownNumber(index);
    }

    void* library = nullptr;
    corvid::vst2::AEffect* effect = nullptr;
    std::string error;

private:
    bool resumed = false;
};

// A stereo peer's fixed input pair and an output pair of its own, so the input never decays:
// each `run` processes one block of the inputs' length.
struct StereoPeerBuffers
{
    StereoPeerBuffers(std::vector<float> left, std::vector<float> right)
        : in{std::move(left), std::move(right)}, out(2, std::vector<float>(in[0].size()))
    {
    }

    void run(Vst2Peer& peer)
    {
        float* inputs[] = {in[0].data(), in[1].data()};
        float* outputs[] = {out[0].data(), out[1].data()};
        peer.effect->processReplacing(peer.effect, inputs, outputs, static_cast<int32_t>(in[0].size()));
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }

    std::vector<float> in[2];
    std::vector<std::vector<float>> out;
};

} // namespace bench
