/*
 * Turns a list of support folders into one engine path. Each folder is expanded to four candidate
 * paths, the newest of them is picked by modification time, and the first folder whose pick can be
 * examined wins. A path is answered even when no file was found, so a missing engine only shows
 * when the caller opens it.
 */
#include "shim/ShimPaths.h"

#include "engine/platform/UserFolders.h"

#include <cstdint>
#include <sys/stat.h>

namespace corvid::shim {

EngineCandidates engineCandidates(const std::string& support, const char* bundleName,
                                  const char* executableName)
{
    static const char* const variants[kEngineCandidateCount] = {"", "_d", "64", "64_d"};
    const std::string binary = std::string(".bundle/Contents/x86_64-linux/") + executableName + ".so";
    EngineCandidates candidates;
    for (std::size_t i = 0; i < kEngineCandidateCount; ++i)
        candidates[i] = joinPaths(support, std::string(bundleName) + variants[i] + binary);
    return candidates;
}

std::string chooseEngine(const std::vector<std::string>& supportFolders, const char* bundleName,
                         const char* executableName)
{
    for (const std::string& folder : supportFolders) {
        const EngineCandidates candidates = engineCandidates(folder, bundleName, executableName);
        const std::size_t newest = newestCandidate(candidates);
        struct stat st {};
        // newestCandidate answers 0 for a real first choice and also when no file exists, so the
        // pick is examined again before it counts.
        if (::stat(candidates[newest].c_str(), &st) == 0)
            return candidates[newest];
    }
    return engineCandidates(supportFolders.empty() ? std::string() : supportFolders.front(), bundleName,
                            executableName)[0];
}

std::size_t newestCandidate(const EngineCandidates& candidates) noexcept
{
    std::size_t chosen = 0;
    uint64_t newest = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        struct stat st {};
        if (::stat(candidates[i].c_str(), &st) != 0)
            continue;
        const auto time = static_cast<uint64_t>(st.st_mtime);
        // Times 100, 200, 200, 50 choose index 1.
        if (time > newest) {
            newest = time;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace corvid::shim
