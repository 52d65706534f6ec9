/*
 * Layers installed bank archives over the ordinary folder browsing of the base class. The
 * overrides look at a location's first component: when it ends in ".bank" the answer comes from
 * the bank, otherwise the call goes to FolderBrowserOperations. The top-level listing joins both
 * worlds, adding the banks that scanBanks finds to the folder roots. Banks are opened anew for a
 * call and not kept as members, so the shared state is just the folder path, the extension and a
 * file watcher, which reports changes in the banks folder as a change of the whole browser.
 */
#include "engine/presets/BankBrowserOperations.h"

#include "engine/core/FileWatcher.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/UserFolders.h"
#include "engine/presets/Bank.h"
#include "engine/presets/ImageCache.h"

#include <boost/filesystem/path.hpp>

namespace corvid {

namespace {

const wchar_t* const bankIcon = L"icons/bank.vec";
const wchar_t* const bankOpenIcon = L"icons/bank_open.vec";

} // namespace

BankBrowserOperations::BankBrowserOperations(std::wstring presetExtension)
    : BankBrowserOperations(std::move(presetExtension), getInstalledBanksFolder())
{
}

BankBrowserOperations::BankBrowserOperations(std::wstring extension, std::string folder)
    : presetExtension(std::move(extension)), banksFolder(std::move(folder)), banksWatcher(std::make_unique<FileWatcher>())
{
    // The connection is untracked, so the destructor has to undo it by hand. It is made before
    // watch() so that the handler is in place when watching starts.
    banksWatcher->changed.connectUntracked(this, &BankBrowserOperations::onBanksFolderChanged);
    banksWatcher->watch(banksFolder);
}

BankBrowserOperations::~BankBrowserOperations()
{
    // The signal is a member of the watcher, so the disconnect has to come before reset() destroys
    // it.
    banksWatcher->changed.disconnect(this, &BankBrowserOperations::onBanksFolderChanged);
    banksWatcher.reset();
}

void BankBrowserOperations::onBanksFolderChanged(const std::string&)
{
    changed.emit(*this, -1);
}

bool BankBrowserOperations::isBankLocation(const Location& location)
{
    // A test of the ending alone: "a/b.bank" passes here, and the stricter Bank::isBankFileName
    // decides whether the name may become a path. The empty location is the top level and no bank.
    return !location.empty() && endsWith(location.front(), L".bank");
}

Bank BankBrowserOperations::openBank(const Location& location) const
{
    return Bank::open(location.front(), banksFolder);
}

Location BankBrowserOperations::archivePath(const Location& location) const
{
    // Swaps the bank's file name for the folder that holds this product's presets. With the
    // extension "ext", {"Soft.bank", "Pads", "One"} becomes {"ext", "Pads", "One"}. The location
    // must not be empty, because front() is written.
    Location path = location;
    path.front() = presetExtension;
    return path;
}

int64_t BankBrowserOperations::getStamp(const Location& location)
{
    if (!isBankLocation(location))
        return FolderBrowserOperations::getStamp(location);
    // Everything inside a bank changes with the bank file (a reinstall replaces it).
    if (!Bank::isBankFileName(location.front()))
        return 0;
    // The name has passed isBankFileName by now, so joining it cannot lead out of the banks
    // folder; a name that fails has the stamp 0 instead.
    return fileStampOf(joinPaths(banksFolder, toUtf8(location.front())));
}

void BankBrowserOperations::getStamps(const Location& folder, std::span<const std::wstring> names,
                                      std::vector<int64_t>& stamps)
{
    // The top level holds banks; a bank's entries all take the bank file's stamp.
    if (folder.empty() || isBankLocation(folder))
        BrowserOperations::getStamps(folder, names, stamps);
    else
        FolderBrowserOperations::getStamps(folder, names, stamps);
}

std::optional<FolderInfo> BankBrowserOperations::readFolderInfo(const Location& location)
{
    if (!isBankLocation(location))
        return FolderBrowserOperations::readFolderInfo(location);
    Bank bank = openBank(location);
    FolderInfo info;
    info.readOnly = true;
    // A single component is the bank itself, which takes its name from the index and carries the
    // bank icons. Deeper folders are named by their last component.
    if (location.size() == 1) {
        info.name = bank.getName();
        // The common first character keeps banks together when folders are ordered by sort key;
        // within the group the natural order of the names decides.
        info.sortKey = std::wstring(1, bankKeyPrefix) + naturalSortKey(info.name);
        info.iconName = bankIcon;
        info.openIconName = bankOpenIcon;
    } else {
        info.name = location.back();
        info.sortKey = naturalSortKey(info.name);
    }
    const Location folder = archivePath(location);
    info.background = findBankImage(bank, folder, L"background.png");
    info.icon = findBankImage(bank, folder, L"icon.png");
    return info;
}

std::optional<FolderListing> BankBrowserOperations::listFolder(const Location& location)
{
    if (location.empty()) {
        auto listing = FolderBrowserOperations::listFolder(location);
        for (Bank& bank : scanBanks(banksFolder)) {
            // A bank without a folder for this product's extension has nothing to show here and is
            // left out.
            if (!bank.hasFolder(presetExtension))
                continue;
            // The file name, not the bank's id, is the location component, since openBank looks
            // the bank up by it.
            const std::wstring fileName = fromUtf8(boost::filesystem::path(bank.getPath()).filename().string());
            if (Bank::isBankFileName(fileName))
                listing->folders.push_back(fileName);
        }
        return listing;
    }
    if (!isBankLocation(location))
        return FolderBrowserOperations::listFolder(location);
    Bank bank = openBank(location);
    const Location path = archivePath(location);
    FolderListing listing;
    listing.folders = bank.listFolders(path);
    for (auto& name : bank.listFiles(path)) {
        const auto dot = name.rfind(L'.');
        // The lookup uses the lower-cased text from the last dot on, dot included: "Pad.EXT" is
        // looked up as ".ext". A name without a dot is dropped, unless the extension set is empty,
        // which lets all names through.
        if (extensions.empty() || (dot != std::wstring::npos && extensions.count(toLower(name.substr(dot))) != 0))
            listing.files.push_back(std::move(name));
    }
    return listing;
}

std::unique_ptr<std::istream> BankBrowserOperations::openInputStream(const Location& location)
{
    if (!isBankLocation(location))
        return FolderBrowserOperations::openInputStream(location);
    return openBank(location).openFile(archivePath(location));
}

std::optional<FolderIdentity> BankBrowserOperations::getFolderIdentity(const Location& location)
{
    if (isBankLocation(location))
        return std::nullopt; // archives hold no links
    return FolderBrowserOperations::getFolderIdentity(location);
}

ImageRef BankBrowserOperations::findBankImage(Bank& bank, Location folder, const std::wstring& fileName)
{
    Location path = folder;
    path.push_back(fileName);
    // From the folder {"ext", "Pads"} this tries ext/Pads, then ext, then the archive's top. The
    // check for an empty folder comes after the probe, so the top is tried before null is
    // returned.
    while (!bank.hasEntry(path)) {
        if (folder.empty())
            return nullptr;
        folder.pop_back();
        path = folder;
        path.push_back(fileName);
    }
    // The bank file's stamp in the name: a reinstalled bank shows its new pictures.
    const std::wstring name = std::to_wstring(fileStampOf(bank.getPath())) + L":" + bank.getId() + L"/"
                              + locationToString(path);
    // The name holds the path where the picture was found, not the folder asked for, so folders
    // that inherit one picture ask the cache for the same entry.
    return ImageCache::getInstance().get(name, [&] { return bank.openFile(path); });
}

} // namespace corvid
