#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// Finds, opens and checks the engine for one product's loader, and reports a failed
// load. Nothing here is per instance: a loader keeps one EngineGuard for its process.

namespace corvid::shim {

// What one product's loader build is configured with.
struct ShimSettings {
    const char* productId;            // four characters, NUL-terminated
    const char* supportFolderName;    // below $XDG_DATA_HOME when $CORVID_SUPPORT_DIR is unset
    const char* engineBundleName;     // base name of the engine bundle folder
    const char* engineExecutableName; // engine file inside the bundle, without ".so"
    const char* loadErrorText;        // the alert's message
};

// Seconds since the epoch; replaceable so the alert's rate limit can be tested.
using Clock = int64_t (*)();
int64_t systemClock() noexcept;

enum class EngineState { Loaded, Rejected, Failed };

struct EngineLoad {
    void* handle = nullptr; // non-null only when Loaded
    EngineState state = EngineState::Failed;
    std::string path;       // the candidate that was opened
    bool registered = false; // the engine's answer to the registration (not acted on)
};

// Chooses the newest engine candidate, opens it (never closed again), checks its identity
// and registers the loader with it. Throws only when memory runs out.
EngineLoad loadEngine(const ShimSettings& settings, Clock clock = systemClock);

// Logs the alert unless another one was logged (by any loader of this user) within the
// five seconds before now; stamps the time either way. True when the alert was logged.
bool reportLoadError(const std::string& stampPath, const char* text, Clock clock = systemClock) noexcept;

// "wujshim.errorstamp" in the runtime folder; empty when there is no safe runtime folder.
std::string errorStampPath();

// Handed to the engine, which uses only its address (to find the loader's file).
// Last modification of the file in seconds since the epoch, 0 when it cannot be examined.
int64_t fileModificationTime(const std::string& path) noexcept;

// A fixed entry-point name template whose last four characters are replaced by the
// product identifier: SuffixedName("GetPluginFactory_xxxx", "VnDl") is "GetPluginFactory_VnDl".
template <std::size_t N>
struct SuffixedName {
    static_assert(N > 4, "the template must end in four placeholder characters");

    constexpr SuffixedName(const char (&nameTemplate)[N], const char* id)
    {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = nameTemplate[i];
        for (std::size_t i = 0; i < 4; ++i)
            text[N - 5 + i] = id[i];
    }

    const char* c_str() const noexcept { return text.data(); }

    std::array<char, N> text{};
};

// Runs loadEngine once per process. Concurrent first callers wait for it; later callers
// pass without locking. A load that throws leaves the guard unset, so the next call retries.
class EngineGuard {
public:
    constexpr EngineGuard() = default;
    EngineGuard(const EngineGuard&) = delete;
    EngineGuard& operator=(const EngineGuard&) = delete;

    // The engine handle, or null when the engine was not loaded or refused.
    void* engine(const ShimSettings& settings, Clock clock = systemClock);

private:
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    void* handle_ = nullptr;
};

} // namespace corvid::shim
