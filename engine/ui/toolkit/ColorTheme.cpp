#include "engine/ui/toolkit/ColorTheme.h"

#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/Styles.h"

#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace corvid {

namespace pt = boost::property_tree;

namespace {

// Names listed in the log line, so that a huge file cannot make a huge line.
constexpr size_t maxNamesReported = 8;

std::wstring nameList(const std::vector<std::string>& names)
{
    std::wstring list;
    for (size_t i = 0; i < names.size() && i < maxNamesReported; ++i) {
        if (i > 0)
            list += L", ";
        std::wstring name = fromUtf8(names[i].substr(0, 40));
        list += name.empty() ? L"?" : name;
    }
    if (names.size() > maxNamesReported)
        list += L" and " + std::to_wstring(names.size() - maxNamesReported) + L" more";
    return list;
}

// Set in place rather than merged from a sheet made first: the start-up runs whenever a
// host's first instance is created, and a second sheet would cost its entries each time.
void buildDefaultSheet()
{
    const ThemePalette& p = themePalette();
    StyleCollection& sheet = defaultStyleSheet();
    sheet.set<styles::TextTypeFace>(L"Sans");
    sheet.set<styles::TextWeight>(1);
    sheet.set<styles::TextSize>(12);
    sheet.set<styles::TextBaseLine>(12);
    sheet.set<styles::TextCapLine>(4);
    sheet.set<styles::TextLineHeight>(15);
    sheet.set<styles::ForegroundColor>(p.foreground);
    sheet.set<styles::TextColor>(p.text);
    sheet.set<styles::WindowBackgroundColor>(p.window_background);
    sheet.set<styles::MainBackgroundColor>(p.main_background);
    sheet.set<styles::PanelBackgroundColor>(p.panel_background);
    sheet.set<styles::ControlBackgroundColor>(p.control_background);
    sheet.set<styles::ActiveColor>(p.active);
    sheet.set<styles::PassiveColor>(p.passive);
    sheet.set<styles::EncoderColor>(p.encoder);
    sheet.set<styles::HandleColor>(p.handle);
    sheet.set<styles::AlertColor>(p.alert);
    sheet.set<styles::DisabledColorMatrix>(disabledColorMatrix());
}

// The last theme file read, for the texts that are no palette entry.
pt::ptree& themeDocument()
{
    static pt::ptree document;
    return document;
}

// Lanes' backdrop pictures are named in the theme too ("<prefix>_backdrop", "..._alpha").
bool isThemeBackdropKey(const std::string& name)
{
    return name.ends_with("_backdrop") || name.ends_with("_backdrop_alpha");
}

// The theme file's entries into the palette.
void readThemeFile(const std::string& path)
{
    std::string bytes;
    int error = 0;
    const SettingsRead read = readSettingsBytes(path, bytes, error);
    if (read == SettingsRead::Missing)
        return;
    const std::wstring where = L"Colour theme '" + fromUtf8(path) + L"'";
    if (read == SettingsRead::Unreadable) {
        logWarning(where + L" cannot be read (" + fromUtf8(std::generic_category().message(error))
                   + L"); using the built-in colours");
        return;
    }
    if (read == SettingsRead::TooLarge) {
        logWarning(where + L" is larger than " + std::to_wstring(maxSettingsFileBytes)
                   + L" bytes; using the built-in colours");
        return;
    }
    pt::ptree document;
    if (!parseSettingsDocument(bytes, document)) {
        logWarning(where + L" is not a valid JSON document; using the built-in colours");
        return;
    }

    std::vector<std::string> rejected;
    std::set<std::string_view> known;
    for (const ThemeColorKey& key : themeColorKeys()) {
        known.insert(key.name);
        if (readThemeColor(document, key.name, themePalette().*key.entry) == ThemeColorRead::Rejected)
            rejected.emplace_back(key.name);
    }
    std::vector<std::string> unknown;
    for (const auto& member : document)
        if (!known.contains(member.first) && !isThemeBackdropKey(member.first))
            unknown.push_back(member.first);

    if (!rejected.empty() || !unknown.empty()) {
        std::wstring message = where + L":";
        if (!rejected.empty())
            message += L" not a colour, built-in value kept: " + nameList(rejected) + L".";
        if (!unknown.empty())
            message += L" unknown entries ignored: " + nameList(unknown) + L".";
        logWarning(message);
    }
    themeDocument() = std::move(document);
}

} // namespace

ThemeColorRead readThemeColor(const pt::ptree& document, const std::string& key, uint32_t& entry)
{
    const auto found = document.find(key);
    if (found == document.not_found())
        return ThemeColorRead::Absent;
    // Objects and arrays have no text of their own.
    const std::wstring text = fromUtf8(found->second.data());
    if (text.empty())
        return ThemeColorRead::Rejected;
    errno = 0;
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 16);
    if (end == text.c_str() || errno == ERANGE || value < long(INT32_MIN) || value > long(INT32_MAX))
        return ThemeColorRead::Rejected;
    entry = uint32_t(int32_t(value)) | 0xFF000000u;
    return ThemeColorRead::Stored;
}

void loadColorTheme()
{
    // Entries the file lacks or gets wrong are the built-in ones, also when an earlier
    // load had read them.
    themePalette() = ThemePalette();
    themeDocument().clear();
    readThemeFile(joinPaths(getPaths().supportFolder, "colors.conf"));
    disabledColorMatrix() = makeDisabledColorMatrix(themePalette());
    buildDefaultSheet();
}

std::string themeText(const std::string& key)
{
    try {
        return themeDocument().get<std::string>(pt::ptree::path_type(key, '.'), std::string());
    } catch (const pt::ptree_error&) {
        return {};
    }
}

StyleCollection& defaultStyleSheet()
{
    static StyleCollection sheet;
    return sheet;
}

float pulseLevel(int32_t milliseconds)
{
    return float(std::fabs(std::cos(double(milliseconds) * 0.004)));
}

} // namespace corvid
