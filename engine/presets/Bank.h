#pragma once

#include "engine/presets/ArchiveReader.h"
#include "engine/presets/BrowserTypes.h"

#include <boost/property_tree/ptree.hpp>

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

// One installed bank archive seen as a small read-only file system with a description
// from its "index.json" ("id", "name", "author"). One thread at a time: the index is
// read on first use.
class Bank
{
public:
    // "index.json" larger than this is not read.
    static constexpr uint64_t maxIndexBytes = uint64_t(1) << 20;

    // Throws "Invalid archive format" for anything that is not a valid archive.
    explicit Bank(const std::string& path);

    // The bank file of that name in the banks folder. Only a plain "<name>.bank" file name
    // is accepted: anything else throws "Invalid archive format" too.
    static Bank open(const std::wstring& fileName);
    static Bank open(const std::wstring& fileName, const std::string& banksFolder);
    // A single path component ending in ".bank" (not "." or "..", no "/" or NUL).
    static bool isBankFileName(const std::wstring& fileName);

    // "id" or the file stem, followed by ".bank".
    std::wstring getId();
    std::wstring getName();
    std::wstring getAuthor();

    std::unique_ptr<std::istream> openFile(const Location& location) const;
    bool hasEntry(const Location& location) const;
    bool hasFolder(const std::wstring& path) const;
    // Names directly below `location`, in table order. Entries whose names are not made of
    // plain components (empty, ".", "..") are never listed.
    std::vector<std::wstring> listFolders(const Location& location) const;
    std::vector<std::wstring> listFiles(const Location& location) const;

    const ArchiveReader& getArchive() const { return archive; }
    const std::string& getPath() const { return archive.getPath(); }

private:
    void loadIndex();
    std::wstring readKey(const char* key);
    std::wstring getStem() const;
    std::vector<std::wstring> list(const Location& location, bool folders) const;

    ArchiveReader archive;
    bool indexLoaded = false;
    boost::property_tree::ptree index;
};

// Every valid bank in the banks folder, in directory order; invalid ones are logged and
// skipped. A missing folder gives an empty list.
std::vector<Bank> scanBanks();
std::vector<Bank> scanBanks(const std::string& banksFolder);

// The banks folder of the support folder.
std::string getInstalledBanksFolder();

// The path written in double quotes, with '"' and '&' escaped by '&', as bank warnings show it.
std::wstring quoteBankPath(const std::string& path);

} // namespace corvid
