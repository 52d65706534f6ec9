#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/SettingsFile.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace corvid {

// Which parameter each MIDI source drives. Slots 0-127 are the controllers, then pitch
// wheel (128), channel pressure (129), note number (130), velocity (131) and polyphonic
// pressure (132). A target is a parameter index; -1 means unbound.
//
// The table is stored in "<name>.conf" under the member "bindings", shared by every
// instance of a product and reloaded whenever any of them saves.
//
// Threads: getBinding and setLastSource are for the audio thread: they never lock,
// allocate or throw, and each slot is one atomic word, so the audio thread sees either
// a slot's old or its new target. Everything else runs on the main thread. A reload
// stores each slot once with its final value, so slots that keep their binding never
// look unbound to the audio thread. Targets from the file are checked on the way in
// (slot 0-132, target a non-negative 32-bit index, or unbound); the audio side must
// still check that a target is below its own parameter count.
class MidiBindings {
public:
    static constexpr int slotCount = 133;
    using Table = std::array<int32_t, slotCount>;

    explicit MidiBindings(const wchar_t* settingsName);
    // The bindings document in the given folder instead of the support folder.
    MidiBindings(const wchar_t* settingsName, const std::string& folder);

    MidiBindings(const MidiBindings&) = delete;
    MidiBindings& operator=(const MidiBindings&) = delete;

    // Replaces the table from the document, then emits onChanged.
    void load();
    // Writes the table to the document (other members of the document are kept). Never
    // throws: a failed write keeps the table in memory and is logged once until a save
    // succeeds again.
    void save();

    // Binds the slot to the target (a target is bound to at most one slot). Slot -1
    // unbinds the target wherever it is; target -1 unbinds the slot. Emits onChanged
    // when the table changed. Slots other than -1 and 0-132 are ignored.
    void setBinding(int slot, int target);
    // -1 for an unbound slot and for a slot outside 0-132.
    int getBinding(int slot) const noexcept;
    // Lowest slot bound to the target; -1 when none or when the target is negative.
    int findBinding(int target) const;

    void setLastSource(int slot) noexcept;
    int getLastSource() const noexcept;

    // The table a "bindings" subtree describes. Entries that are not a slot 0-132 with a
    // decimal 32-bit target are skipped; negative targets leave the slot unbound. The
    // count of skipped entries goes to `skipped` when given.
    static Table tableFromTree(const boost::property_tree::ptree& bindings, int* skipped = nullptr);

private:
    void start();

    std::array<std::atomic<int32_t>, slotCount> bindings;
    std::atomic<int32_t> lastSource{-1};
    bool saveFailureLogged = false;

public:
    // Emitted with mask -1 after every load and after every change by setBinding.
    EventSlot<> onChanged;

private:
    SettingsFile settings;
};

} // namespace corvid
