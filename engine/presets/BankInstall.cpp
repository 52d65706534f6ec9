/*
 * Copies dropped bank archives into the banks folder without exposing half-written files there.
 * installBanks prepares the folder, then for each bank lets bankInstallName choose a file name and
 * copyBank write the data through an InstallTemporary, which is renamed into place at the end. The
 * helpers report failure by throwing; installBanks catches, logs and returns false, so banks
 * copied before the failure stay installed. BankInstallTask runs the same function as a task and
 * turns the result into a task state.
 */
#include "engine/presets/BankInstall.h"

#include "engine/platform/FilePermissions.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/UserFolders.h"
#include "engine/presets/ArchiveReader.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BrowserOperations.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace fs = boost::filesystem;

namespace {

constexpr size_t installBlockBytes = size_t(1) << 20;

// The rule of names typed for new files, taken as it stands (nothing trimmed away).
bool isPlainBankName(const std::wstring& name)
{
    return Bank::isBankFileName(name) && plainEntryName(name) == name;
}

std::wstring sanitisedStem(const std::string& source)
{
    // stem() removes just the last extension, so "/tmp/a.b.zip" gives "a.b". The result can still
    // be unfit as a name, which is why bankInstallName tests it again.
    std::wstring stem = fromUtf8(fs::path(source).stem().string());
    for (wchar_t& c : stem)
        if (c < 0x20 || c == 0x7F || c == L'\\' || c == L'/')
            c = L'_';
    return stem;
}

// Reads errno, so it has to be called directly after the failing system call, before another call
// can overwrite the value.
[[noreturn]] void throwInstallError(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + " '" + path + "': " + std::strerror(errno));
}

// Closes the descriptor and removes the temporary file unless it was renamed.
class InstallTemporary
{
public:
    // The temporary file sits in the destination folder itself because rename() works only within
    // one file system.
    explicit InstallTemporary(const std::string& folder) : path(joinPaths(folder, ".install-XXXXXX"))
    {
        // mkostemp replaces the six X characters in place, so path holds the real file name
        // afterwards. If it fails, the constructor throws and the destructor does not run, which
        // is right as there is nothing to close or remove.
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            throwInstallError("Could not create", path);
    }
    ~InstallTemporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!kept)
            ::unlink(path.c_str());
    }
    // A copy would close the same descriptor and remove the same file a second time.
    InstallTemporary(const InstallTemporary&) = delete;
    InstallTemporary& operator=(const InstallTemporary&) = delete;

    void closeFile()
    {
        // fd is cleared before the close, so the destructor does not close the same number again
        // when this throws. The result is checked because a write error may surface only at close.
        const int f = fd;
        fd = -1;
        if (::close(f) != 0)
            throwInstallError("Could not write", path);
    }

    std::string path;
    int fd = -1;
    // Set once the rename has succeeded; until then every way out of copyBank, exceptions
    // included, removes the file.
    bool kept = false;
};

void writeToTemporary(int fd, const char* data, size_t size, const std::string& path)
{
    // write() may take less than it was offered. Of 1000 bytes with 400 taken, data moves on by
    // 400 and the remaining 600 go into the next call. An interrupted call is repeated with
    // nothing advanced.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwInstallError("Could not write", path);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void copyBank(const BankCopy& bank, const std::wstring& name, const std::string& banksFolder,
              const BankCopyProbe& probe)
{
    const std::string destination = joinPaths(banksFolder, toUtf8(name));
    // Both sides are resolved through links before they are compared, so the test is about the
    // real folder and not its spelling. canonical() throws for a missing path, hence installBanks
    // creates the folder first.
    if (fs::canonical(fs::path(destination).parent_path()) != fs::canonical(banksFolder))
        throw std::runtime_error("Not inside the banks folder: " + destination);

    FileDescriptor source(openRegularFile(bank.source));
    if (source.fd < 0)
        throwInstallError("Could not open", bank.source);
    // Device and inode number together identify a file, so source and destination are recognised
    // as one even when their paths differ through a link. If the destination does not exist, stat
    // fails and the copy goes ahead.
    struct stat from{}, to{};
    if (::fstat(source.fd, &from) != 0)
        throwInstallError("Could not read", bank.source);
    // Copying a file onto itself would truncate it: the bank is installed already.
    if (::stat(destination.c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino)
        return;

    InstallTemporary temporary(banksFolder);
    std::vector<char> block(installBlockBytes);
    uint64_t written = 0;
    for (;;) {
        const ssize_t n = ::read(source.fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwInstallError("Could not read", bank.source);
        }
        if (n == 0)
            break;
        writeToTemporary(temporary.fd, block.data(), static_cast<size_t>(n), temporary.path);
        written += static_cast<uint64_t>(n);
        // An exception from the probe takes the same path as a failed write: the temporary file is
        // removed and the installation stops.
        if (probe)
            probe(written);
    }
    // The order matters: the data is flushed before the rename, so the final name does not point
    // at contents still waiting to be written. mkostemp creates the file for its owner alone, so
    // the permissions are widened before the file appears under its final name.
    if (::fsync(temporary.fd) != 0)
        throwInstallError("Could not write", temporary.path);
    temporary.closeFile();
    ensureAllPermissions(temporary.path);
    if (::rename(temporary.path.c_str(), destination.c_str()) != 0)
        throwInstallError("Could not replace", destination);
    temporary.kept = true;
}

} // namespace

std::optional<std::wstring> bankInstallName(const std::wstring& fileName, const std::string& source)
{
    if (isPlainBankName(fileName))
        return fileName;
    // With the listed name "../x.bank" and the source "/tmp/Soft.bank", the first test fails and
    // the bank is installed as "Soft.bank".
    const std::wstring fallback = sanitisedStem(source) + L".bank";
    if (isPlainBankName(fallback))
        return fallback;
    return std::nullopt;
}

bool installBanks(const std::vector<BankCopy>& banks, const std::string& banksFolder, const BankCopyProbe& probe)
{
    try {
        boost::system::error_code error;
        const fs::file_status status = fs::status(banksFolder, error);
        // The type is tested before the error code, because a missing path may set a code as well
        // and is no failure here.
        if (status.type() == fs::file_not_found) {
            if (!createFolders(banksFolder))
                throw std::runtime_error("Could not create '" + banksFolder + "'");
        } else if (error) {
            throw fs::filesystem_error("Could not read the status", banksFolder, error);
        }
        // is_directory follows links, so a link to a folder is accepted.
        if (!fs::is_directory(banksFolder))
            throw std::runtime_error("Expected folder: " + banksFolder);
        ensureAllPermissions(banksFolder);

        for (const BankCopy& bank : banks) {
            const auto name = bankInstallName(bank.fileName, bank.source);
            // A skipped bank does not count as a failure: the loop goes on and the result can
            // still be true.
            if (!name) {
                logWarning(L"Unable to install bank " + quoteBankPath(bank.source) + L": it has no plain file name");
                continue;
            }
            copyBank(bank, *name, banksFolder, probe);
        }
        return true;
    } catch (...) {
        logWarning(L"Unable to install banks: "
                   + widenBytes(boost::current_exception_diagnostic_information(true)));
        return false;
    }
}

BankInstallTask::BankInstallTask(std::vector<BankCopy> banks) : banks(std::move(banks)) {}

TaskState BankInstallTask::run()
{
    // The folder is looked up when the task runs, not when it is created.
    if (installBanks(banks, getInstalledBanksFolder()))
        return TaskState::Done;
    setErrorText(L"Unable to install banks");
    return TaskState::Failed;
}

} // namespace corvid
