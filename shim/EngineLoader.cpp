#include "shim/EngineLoader.h"

#include "engine/registry/LoaderContract.h"
#include "shim/ShimPaths.h"
#include "engine/platform/UserFolders.h"

#include <cerrno>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace corvid::shim {

namespace {

const char* const kStampName = "wujshim.errorstamp";
const char* const kAlertHeader = "Load Error";
constexpr int64_t kAlertQuietSeconds = 5;

// Opens the stamp without following a link and without truncating it, sets its time to
// now and answers its previous time (0 when it did not exist or cannot be examined).
int64_t restamp(const std::string& path, int64_t now) noexcept
{
    if (path.empty())
        return 0;
    int64_t previous = 0;
    // Non-blocking, so a FIFO put in the stamp's place cannot hold the host.
    int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return 0;
        }
        previous = static_cast<int64_t>(st.st_mtime);
    } else if (errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    }
    if (fd >= 0) {
        const struct timespec times[2] = {{static_cast<time_t>(now), 0}, {static_cast<time_t>(now), 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    return previous;
}

// Quiet when the last alert was at most five seconds ago; a stamp in the future does not count.
bool alertDue(int64_t previous, int64_t now) noexcept
{
    return previous == 0 || now < previous || now > previous + kAlertQuietSeconds;
}

void showAlert(const char* text) noexcept
{
    // No desktop dialog from inside a host: the alert goes to the host's error output and the system log.
    ::dprintf(STDERR_FILENO, "%s: %s\n", kAlertHeader, text);
    ::syslog(LOG_USER | LOG_ERR, "%s: %s", kAlertHeader, text);
}

} // namespace

int64_t systemClock() noexcept
{
    return static_cast<int64_t>(::time(nullptr));
}

int64_t fileModificationTime(const std::string& path) noexcept
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

std::string errorStampPath()
{
    const std::string folder = getRuntimeFolder();
    return folder.empty() ? std::string() : folder + kStampName;
}

bool reportLoadError(const std::string& stampPath, const char* text, Clock clock) noexcept
{
    const int64_t now = clock();
    const int64_t previous = restamp(stampPath, now);
    if (!alertDue(previous, now))
        return false;
    showAlert(text);
    return true;
}

EngineLoad loadEngine(const ShimSettings& settings, Clock clock)
{
    EngineLoad load;
    load.path = chooseEngine(getSupportFolderCandidates(settings.supportFolderName), settings.engineBundleName,
                             settings.engineExecutableName);

    // Local, so the engine's symbols never satisfy another library's references.
    void* handle = ::dlopen(load.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        load.state = EngineState::Failed;
        reportLoadError(errorStampPath(), settings.loadErrorText, clock);
        return load;
    }

    // A file that is not the engine stays open but is never used; no alert either.
    auto probe = reinterpret_cast<IdentityProbeFunction>(::dlsym(handle, kIdentityProbeSymbol));
    if (probe == nullptr || probe(nullptr) != kEngineIdentity) {
        load.state = EngineState::Rejected;
        return load;
    }

    load.handle = handle;
    load.state = EngineState::Loaded;
    if (auto registerShim =
            reinterpret_cast<RegisterShimModuleFunction>(::dlsym(handle, kRegisterShimModuleSymbol)))
        load.registered = registerShim(settings.productId, &fileModificationTime);
    return load;
}

void* EngineGuard::engine(const ShimSettings& settings, Clock clock)
{
    if (done_.load(std::memory_order_acquire))
        return handle_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_.load(std::memory_order_relaxed)) {
        handle_ = loadEngine(settings, clock).handle;
        done_.store(true, std::memory_order_release);
    }
    return handle_;
}

} // namespace corvid::shim
