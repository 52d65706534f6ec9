#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The loader's engine lookup. The folder rules themselves are the engine's own
// (engine/platform/UserFolders.h), compiled into the loader as one standalone unit.

namespace corvid::shim {

inline constexpr std::size_t kEngineCandidateCount = 4;
using EngineCandidates = std::array<std::string, kEngineCandidateCount>;

// The engine files that may be installed below the support folder, in order of
// preference on equal times: <bundle><variant>.bundle/Contents/x86_64-linux/<executable>.so
// with the variants "", "_d", "64" and "64_d".
EngineCandidates engineCandidates(const std::string& support, const char* bundleName,
                                  const char* executableName);

// The engine file to load: the newest candidate of the first support folder that holds
// any (see getSupportFolderCandidates); with none anywhere, the first folder's plain one.
std::string chooseEngine(const std::vector<std::string>& supportFolders, const char* bundleName,
                         const char* executableName);

// Index of the candidate with the strictly newest modification time (seconds, compared
// unsigned); ties keep the earlier one, and none existing chooses the first.
std::size_t newestCandidate(const EngineCandidates& candidates) noexcept;

} // namespace corvid::shim
