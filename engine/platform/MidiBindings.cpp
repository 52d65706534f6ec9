#include "engine/platform/MidiBindings.h"

#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"

#include <boost/filesystem/exception.hpp>
#include <boost/property_tree/json_parser/error.hpp>

#include <charconv>
#include <optional>
#include <string_view>

namespace corvid {

namespace pt = boost::property_tree;

namespace {

constexpr const wchar_t* bindingsKey = L"bindings";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A whole decimal 32-bit integer, white space around it allowed. Anything else (empty,
// trailing text, out of range) is not a binding we will hand to the audio thread.
std::optional<int32_t> parseDecimal(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

MidiBindings::MidiBindings(const wchar_t* settingsName)
    : settings(settingsName ? std::wstring(settingsName) : std::wstring())
{
    start();
}

MidiBindings::MidiBindings(const wchar_t* settingsName, const std::string& folder)
    : settings(settingsName ? std::wstring(settingsName) : std::wstring(), folder)
{
    start();
}

void MidiBindings::start()
{
    for (auto& slot : bindings)
        slot.store(-1, std::memory_order_relaxed);
    load();
    // Every change of the file, our own saves included, reloads the table.
    settings.onChanged.connect([this](SettingsFile&) { load(); }, -1);
}

MidiBindings::Table MidiBindings::tableFromTree(const pt::ptree& tree, int* skipped)
{
    Table table;
    table.fill(-1);
    int ignored = 0;
    for (const auto& [key, node] : tree) {
        const auto slot = parseDecimal(key);
        const auto target = node.empty() ? parseDecimal(node.data()) : std::nullopt;
        if (!slot || !target || *slot < 0 || *slot >= slotCount) {
            ++ignored;
            continue;
        }
        // A later entry for the same slot wins.
        table[static_cast<std::size_t>(*slot)] = *target < 0 ? -1 : *target;
    }
    if (skipped)
        *skipped = ignored;
    return table;
}

void MidiBindings::load()
{
    int skipped = 0;
    const Table table = tableFromTree(settings.getChild(bindingsKey, pt::ptree()), &skipped);
    if (skipped > 0)
        logWarning(L"Ignored " + std::to_wstring(skipped) + L" invalid MIDI binding(s) in '"
                   + fromUtf8(settings.getPath()) + L"'");
    for (int slot = 0; slot < slotCount; ++slot)
        bindings[static_cast<std::size_t>(slot)].store(table[static_cast<std::size_t>(slot)],
                                                       std::memory_order_relaxed);
    onChanged.emit(-1);
}

void MidiBindings::save()
{
    pt::ptree tree;
    for (int slot = 0; slot < slotCount; ++slot) {
        const int32_t target = bindings[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
        if (target >= 0)
            tree.push_back(pt::ptree::value_type(std::to_string(slot), pt::ptree(std::to_string(target))));
    }
    // Saving runs on a UI tick (a learned or removed binding): nothing may escape it. A table
    // that cannot be written stays in effect for the session; the first failure is logged,
    // repeats are not until a save succeeds again.
    std::wstring failure;
    try {
        settings.putChild(bindingsKey, tree);
    } catch (const pt::json_parser::json_parser_error& e) {
        // The file holds something the table cannot be written into (a bare value at the
        // top), or the write failed: the file is left as it was.
        failure = fromUtf8(e.what());
    } catch (const boost::filesystem::filesystem_error& e) {
        // The file's status could not be read (a link loop, a name too long).
        failure = fromUtf8(e.what());
    }
    if (failure.empty()) {
        saveFailureLogged = false;
        return;
    }
    if (!saveFailureLogged)
        logWarning(L"MIDI bindings not saved to '" + fromUtf8(settings.getPath()) + L"': " + failure);
    saveFailureLogged = true;
}

void MidiBindings::setBinding(int slot, int target)
{
    if (slot < -1 || slot >= slotCount)
        return;
    bool cleared = false;
    if (target >= 0) {
        for (auto& entry : bindings) {
            if (entry.load(std::memory_order_relaxed) == target) {
                entry.store(-1, std::memory_order_relaxed);
                cleared = true;
            }
        }
    }
    if (slot != -1) {
        auto& entry = bindings[static_cast<std::size_t>(slot)];
        const int32_t stored = target < 0 ? -1 : target;
        if (entry.load(std::memory_order_relaxed) != stored) {
            entry.store(stored, std::memory_order_relaxed);
            onChanged.emit(-1);
            return;
        }
    }
    if (cleared)
        onChanged.emit(-1);
}

int MidiBindings::getBinding(int slot) const noexcept
{
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(slotCount))
        return -1;
    return bindings[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed);
}

int MidiBindings::findBinding(int target) const
{
    if (target < 0)
        return -1;
    for (int slot = 0; slot < slotCount; ++slot) {
        if (bindings[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed) == target)
            return slot;
    }
    return -1;
}

void MidiBindings::setLastSource(int slot) noexcept
{
    lastSource.store(slot, std::memory_order_relaxed);
}

int MidiBindings::getLastSource() const noexcept
{
    return lastSource.load(std::memory_order_relaxed);
}

} // namespace corvid
