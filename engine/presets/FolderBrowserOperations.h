#pragma once

#include "engine/presets/BrowserOperations.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace corvid {

class SettingsFile;

// The user, factory and user-added roots. Added folders live in the product's settings
// file under one key, as an array of {"path", "id", "alias"}; every change rebuilds the
// roots and fires `changed`. Main thread, apart from what the base allows.
class FolderBrowserOperations : public DefaultBrowserOperations
{
public:
    FolderBrowserOperations();
    ~FolderBrowserOperations() override;

    void setFactoryFolder(const std::string& path);
    void setUserFolder(const std::string& path);
    void setSettings(std::shared_ptr<SettingsFile> settingsFile, const std::wstring& key);
    void reloadRoots();

    bool canEditFolders() override;
    // Absolute paths only; a folder already in the list writes nothing.
    void addFolder(const std::string& path) override;
    void removeFolder(const std::string& path) override;
    void setFolderAlias(const std::string& path, const std::wstring& alias) override;

    // The identifier of an added folder: its stored "id" when that is a plain component
    // that cannot be taken for a bank, else the SHA-1 hex of the path's UTF-8 bytes.
    static std::wstring addedFolderId(const std::wstring& storedId, const std::string& path);

private:
    boost::property_tree::ptree readList() const;
    void writeList(const boost::property_tree::ptree& list);
    void detachSettings();

    std::string factoryFolder;
    std::string userFolder;
    std::shared_ptr<SettingsFile> settings;
    std::wstring settingsKey;
    boost::property_tree::ptree folderList;
    std::string builtUserFolder;
    bool built = false;
};

} // namespace corvid
