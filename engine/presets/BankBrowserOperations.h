#pragma once

#include "engine/presets/FolderBrowserOperations.h"

#include <memory>
#include <string>

namespace corvid {

class Bank;
class FileWatcher;

// Shows the installed banks beside the folder roots, each as a read-only folder holding
// the part of the archive below the folder named after the product's preset extension.
// A bank location's first component is the bank's file name in the banks folder.
class BankBrowserOperations : public FolderBrowserOperations
{
public:
    explicit BankBrowserOperations(std::wstring presetExtension);
    BankBrowserOperations(std::wstring presetExtension, std::string banksFolder);
    ~BankBrowserOperations() override;

    static bool isBankLocation(const Location& location);

    int64_t getStamp(const Location& location) override;
    void getStamps(const Location& folder, std::span<const std::wstring> names, std::vector<int64_t>& stamps) override;
    std::optional<FolderInfo> readFolderInfo(const Location& location) override;
    std::optional<FolderListing> listFolder(const Location& location) override;
    std::unique_ptr<std::istream> openInputStream(const Location& location) override;
    std::optional<FolderIdentity> getFolderIdentity(const Location& location) override;

    // The picture of that file name nearest to the folder on the way up to the archive's top.
    ImageRef findBankImage(Bank& bank, Location folder, const std::wstring& fileName);

    const std::string& getBanksFolder() const { return banksFolder; }

protected:
    std::wstring presetExtension;

private:
    void onBanksFolderChanged(const std::string& path);
    Bank openBank(const Location& location) const;
    Location archivePath(const Location& location) const;

    std::string banksFolder;
    std::unique_ptr<FileWatcher> banksWatcher;
};

} // namespace corvid
