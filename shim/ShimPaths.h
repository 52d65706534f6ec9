#pragma once

#include <array>
#include <cstddef>
#include <string>

// The loader's own small path lookup. It links nothing of the engine, so it repeats the
// engine's rules for the support and runtime folders; the two must always agree.

namespace corvid::shim {

// $CORVID_SUPPORT_DIR, else $XDG_DATA_HOME/<folderName>, else ~/.local/share/<folderName>;
// ends in "/". Relative environment values are ignored.
std::string supportFolder(const char* folderName);

// $XDG_RUNTIME_DIR, else /tmp/corvid-<uid>/ created 0700. Ends in "/". Empty when the
// fallback folder is not a real directory owned by this user or cannot be made private.
std::string runtimeFolder();

// Home of the real user from the user database, else $HOME, else "/".
std::string userHomeFolder();

// a / b with one "/" between, unless a is empty, a ends in "/" or b starts with "/".
std::string joinPath(const std::string& a, const std::string& b);

inline constexpr std::size_t kEngineCandidateCount = 4;
using EngineCandidates = std::array<std::string, kEngineCandidateCount>;

// The engine files that may be installed below the support folder, in order of
// preference on equal times: <bundle><variant>.bundle/Contents/x86_64-linux/<executable>.so
// with the variants "", "_d", "64" and "64_d".
EngineCandidates engineCandidates(const std::string& support, const char* bundleName,
                                  const char* executableName);

// Index of the candidate with the strictly newest modification time (seconds, compared
// unsigned); ties keep the earlier one, and none existing chooses the first.
std::size_t newestCandidate(const EngineCandidates& candidates) noexcept;

} // namespace corvid::shim
