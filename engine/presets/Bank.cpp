/*
 * Presents a bank archive as a tree of folders and files, with an id, name and author taken from
 * its index.json. Banks come from Bank::open, which joins a checked file name to the banks folder,
 * or from scanBanks, which tries each matching file there and skips those that fail. Lookups
 * convert names to UTF-8 and go to the ArchiveReader. The index is parsed at the first call that
 * needs a key, and trouble in it is logged rather than thrown.
 */
#include "engine/presets/Bank.h"

#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <sstream>
#include <stdexcept>

namespace corvid {

namespace fs = boost::filesystem;

namespace {

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Byte components of an entry name, split at "/" and "\" (a trailing empty piece dropped).
std::vector<std::string_view> splitName(std::string_view name)
{
    // "a/b/" gives "a" and "b", while "a//b" keeps its empty middle piece so that isPlainComponent
    // can refuse it later. The pieces are views into name, whose characters must outlive them.
    std::vector<std::string_view> parts;
    size_t begin = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isSeparator(name[i])) {
            if (i < name.size() || i > begin)
                parts.push_back(name.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    return parts;
}

bool isPlainComponent(std::string_view part)
{
    return !part.empty() && part != "." && part != "..";
}

// Runs the action and turns whatever it throws into a warning, so the caller just carries on.
// boost::exception comes first because Boost's errors often derive from std::exception too and
// would otherwise be caught there. The text in what must end with a space, as the path follows
// directly.
template <typename Action>
void guardedRead(const std::string& path, const wchar_t* what, Action&& action)
{
    try {
        action();
    } catch (const boost::exception& e) {
        logWarning(L"boost::exception when " + std::wstring(what) + quoteBankPath(path) + L"\n"
                   + widenBytes(boost::diagnostic_information(e)));
    } catch (const std::exception& e) {
        logWarning(L"std::exception when " + std::wstring(what) + quoteBankPath(path) + L"\n"
                   + widenBytes(boost::diagnostic_information(e)));
    } catch (...) {
        logWarning(L"Unknown exception when " + std::wstring(what) + quoteBankPath(path));
    }
}

} // namespace

// "&" is the escape character: a&b"c becomes "a&&b&"c", so a quote inside the path cannot be
// mistaken for the closing one.
std::wstring quoteBankPath(const std::string& path)
{
    std::wstring quoted = L"\"";
    for (wchar_t c : fromUtf8(path)) {
        if (c == L'"' || c == L'&')
            quoted.push_back(L'&');
        quoted.push_back(c);
    }
    quoted.push_back(L'"');
    return quoted;
}

std::string getInstalledBanksFolder()
{
    return getBanksFolder(getPaths().supportFolder);
}

Bank::Bank(const std::string& path) : archive(path) {}

bool Bank::isBankFileName(const std::wstring& fileName)
{
    // The extension alone has five characters, so at least one more must come before it.
    if (fileName.size() <= 5 || !endsWith(fileName, L".bank"))
        return false;
    for (wchar_t c : fileName)
        if (c == L'/' || c == L'\0')
            return false;
    // A name that converts to nothing would leave only the folder as the path.
    return !toUtf8(fileName).empty();
}

Bank Bank::open(const std::wstring& fileName)
{
    return open(fileName, getInstalledBanksFolder());
}

Bank Bank::open(const std::wstring& fileName, const std::string& banksFolder)
{
    // Locations come from settings and hosts' saved state: never let one reach outside.
    if (!isBankFileName(fileName))
        throw std::runtime_error("Invalid archive format");
    // The archive is read right here, so a missing or malformed file throws from this call.
    return Bank(joinPaths(banksFolder, toUtf8(fileName)));
}

std::wstring Bank::getStem() const
{
    // Only the last extension goes: "Soft.Keys.bank" gives "Soft.Keys".
    return fromUtf8(fs::path(archive.getPath()).stem().string());
}

void Bank::loadIndex()
{
    if (indexLoaded)
        return;
    // Set before reading, so a broken index is reported once and not again at each getter call.
    // The index then stays empty and the getters use their fallbacks.
    indexLoaded = true;
    guardedRead(archive.getPath(), L"reading index.json in bank ", [&] {
        const int64_t at = archive.findEntry("index.json");
        if (at < 0)
            return;
        // Tested before the stream is opened, since the whole entry is copied into memory below.
        if (archive.getEntrySize(static_cast<size_t>(at)) > maxIndexBytes)
            throw std::runtime_error("index.json is larger than 1 MiB");
        const auto stream = archive.openEntry(static_cast<size_t>(at));
        if (!stream)
            return;
        std::ostringstream bytes;
        bytes << stream->rdbuf();
        const std::string text = bytes.str();
        // read_json recurses for each level of nesting, so deep input could exhaust the stack; the
        // depth has to be checked before parsing.
        if (!jsonNestingWithinLimit(text))
            throw std::runtime_error("index.json is nested too deeply");
        std::istringstream json(text);
        boost::property_tree::ptree parsed;
        boost::property_tree::read_json(json, parsed);
        // Parsing goes into a local tree, so a failure halfway leaves no partial index behind.
        index.swap(parsed);
    });
}

std::wstring Bank::readKey(const char* key)
{
    loadIndex();
    // With NUL as the separator, a dot in a key is an ordinary character: "a.b" would name one
    // child, not a child "b" inside "a".
    const auto child = index.get_child_optional(boost::property_tree::ptree::path_type(key, '\0'));
    // A missing key and an empty value both give an empty string.
    return child ? fromUtf8(child->data()) : std::wstring();
}

// An id of "soft" gives "soft.bank"; without one, a file called Keys.bank gives "Keys.bank".
std::wstring Bank::getId()
{
    std::wstring id = readKey("id");
    if (id.empty())
        id = getStem();
    return id + L".bank";
}

std::wstring Bank::getName()
{
    const std::wstring name = readKey("name");
    return name.empty() ? getStem() : name;
}

std::wstring Bank::getAuthor()
{
    return readKey("author");
}

std::unique_ptr<std::istream> Bank::openFile(const Location& location) const
{
    return archive.openEntry(toUtf8(locationToString(location)));
}

bool Bank::hasEntry(const Location& location) const
{
    // True for folder entries as well as files.
    return archive.findEntry(toUtf8(locationToString(location))) >= 0;
}

bool Bank::hasFolder(const std::wstring& path) const
{
    const int64_t at = archive.findEntry(toUtf8(path));
    return at >= 0 && archive.isFolder(static_cast<size_t>(at));
}

// Returns direct children only. For the location "a", entry "a/b" gives "b", while "a/b/c" has a
// part too many and "x/b" differs in its first part. Names come in archive order, duplicates
// included, and a folder without an entry of its own is not listed.
std::vector<std::wstring> Bank::list(const Location& location, bool folders) const
{
    std::vector<std::string> wanted;
    wanted.reserve(location.size());
    for (const auto& component : location)
        wanted.push_back(toUtf8(component));

    std::vector<std::wstring> result;
    const size_t count = archive.getEntryCount();
    for (size_t i = 0; i < count; ++i) {
        if (archive.isFolder(i) != folders)
            continue;
        const auto parts = splitName(archive.getEntryName(i));
        // This also guarantees that parts[c] and parts.back() exist in the code below.
        if (parts.size() != wanted.size() + 1)
            continue;
        bool below = true;
        for (size_t c = 0; c < wanted.size() && below; ++c)
            below = parts[c] == wanted[c];
        if (!below)
            continue;
        // Every part is checked, not just the last, so "a/../b" stays hidden even when the
        // location itself contains "..".
        bool plain = true;
        for (const auto& part : parts)
            plain = plain && isPlainComponent(part);
        if (!plain)
            continue;
        // Names that convert to an empty string are left out.
        std::wstring name = fromUtf8(std::string(parts.back()));
        if (!name.empty())
            result.push_back(std::move(name));
    }
    return result;
}

std::vector<std::wstring> Bank::listFolders(const Location& location) const
{
    return list(location, true);
}

std::vector<std::wstring> Bank::listFiles(const Location& location) const
{
    return list(location, false);
}

std::vector<Bank> scanBanks()
{
    return scanBanks(getInstalledBanksFolder());
}

std::vector<Bank> scanBanks(const std::string& banksFolder)
{
    std::vector<Bank> banks;
    // The error-code overloads keep directory trouble from throwing: a missing folder gives an
    // empty list, and a failure midway ends the scan with the banks found so far.
    boost::system::error_code error;
    if (!fs::is_directory(banksFolder, error))
        return banks;
    fs::directory_iterator it(banksFolder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        guardedRead(path, L"scanning bank ", [&] {
            boost::system::error_code statusError;
            // The extension comparison is case-sensitive, so "X.BANK" is passed over. Links to
            // regular files count.
            if (!fs::is_regular_file(it->path(), statusError) || it->path().extension() != ".bank")
                return;
            // The constructor reads the archive and throws if it is malformed; guardedRead then
            // logs a warning and the scan moves on to the next file.
            banks.emplace_back(path);
        });
    }
    return banks;
}

} // namespace corvid
