#pragma once

#include "engine/platform/Task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvid {

// One dropped archive to install: where it is, and the file name it was listed under
// (the archive's "id" or its stem, followed by ".bank").
struct BankCopy
{
    std::string source;
    std::wstring fileName;
};

// The name a dropped bank is installed under: `fileName` when it is a plain "<name>.bank"
// component of at most 255 bytes, else the source file's stem (control characters and
// "\" replaced by "_") followed by ".bank" under the same rule; nothing when neither is
// plain. Archive indexes are untrusted: "../x" or "/abs" must never leave the folder.
std::optional<std::wstring> bankInstallName(const std::wstring& fileName, const std::string& source);

// Called with the bytes written so far after every block of a copy (tests inject faults).
using BankCopyProbe = std::function<void(uint64_t written)>;

// Copies the banks, in order, into `banksFolder` (created 0755 when missing), each to a
// temporary file in that folder that is flushed and then renamed over the destination
// (0644), so the folder never holds a half-written bank. A bank without a plain install
// name is skipped with one warning, and so is one whose source is the destination itself.
// Any other failure removes its temporary file, stops the installation and is logged as
// "Unable to install banks: " and the error; a banks path that is not a folder fails with
// "Expected folder: " and the path. True when nothing failed.
bool installBanks(const std::vector<BankCopy>& banks, const std::string& banksFolder,
                  const BankCopyProbe& probe = {});

// installBanks into the support folder's banks folder, as one background task.
class BankInstallTask : public Task
{
public:
    explicit BankInstallTask(std::vector<BankCopy> banks);

protected:
    TaskState run() override;

private:
    std::vector<BankCopy> banks;
};

} // namespace corvid
