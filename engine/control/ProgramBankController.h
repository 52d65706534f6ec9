#pragma once

#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/HostContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The controller of a product that, in a VST2 instance, keeps a bank of programs the host
// switches between and that is the whole host state; in every other host it is the standard
// one. A program is the preset name and a preset of the values. The product reads its own
// earliest layouts (`readLegacyValues`), which hold only a few values, alone or as a bank.
class ProgramBankController : public Controller
{
public:
    // Whether storing a program leaves the preset's edited mark as it is (and loading the
    // program back brings it back) or clears it, as a host's preset save does.
    enum class StoredMark
    {
        kept,
        cleared,
    };

    ~ProgramBankController() override;

    int getProgramCount() override;
    // Stores the program being left, then loads the chosen one (clamped to the bank).
    // Nothing happens outside a VST2 host.
    void setProgram(int program) override;
    int getProgram() override;
    void readStateBody(StateStream& s, int context) override;
    void writeStateBody(StateStream& s) override;

    // Slot `index` gets the current preset name and a preset of the current values.
    void storeProgram(int index);
    // Makes slot `index` current: its name and its values. A never-stored slot changes no
    // value and empties the name. False (logged, nothing changed) when it cannot be read.
    bool loadProgram(int index);
    const std::string& programSlot(int index) const;
    int bankSize() const { return static_cast<int>(slots.size()); }

protected:
    // The rest of a body, read from memory so every length is checked against what is there.
    struct BodyReader
    {
        std::string_view bytes;
        std::size_t at = 0;

        std::size_t left() const { return bytes.size() - at; }
        // Throw StateBlobError when the data ends first.
        int32_t int32();
        float float32();
        std::string_view take(std::size_t count);
    };

    // Formats `firstLegacy`..`lastLegacy` are the product's earliest layouts, read by
    // `readLegacyValues`; the word the header took for a version is their body's first.
    ProgramBankController(std::shared_ptr<EditorModel> model, HostContext context, int programCount,
                          StoredMark storedMark, int32_t firstLegacy, int32_t lastLegacy);

    bool isLegacyFormat(int32_t formatVersion) const
    {
        return formatVersion >= legacyFrom && formatVersion <= legacyTo;
    }

    // One value record of the earliest layouts, from its value count on. Throws StateBlobError
    // for a record that runs past the data; the rest of the record is skipped.
    virtual void readLegacyValues(BodyReader& in, int32_t formatVersion) = 0;
    // A program's name in an earliest bank, its 24-byte field up to the first zero byte.
    virtual std::wstring legacyProgramName(std::string_view field) const = 0;

private:
    void writeProgramPreset(std::ostream& out);
    void readBankBody(BodyReader& in, int32_t formatVersion);
    void readLegacyBody(BodyReader& in, const StateStream& s);
    void releaseKeptState();

    const StoredMark storedMark;
    const int32_t legacyFrom;
    const int32_t legacyTo;
    int32_t currentProgram = 0;
    std::vector<std::string> slots;
    // Whether each slot was stored while its preset was marked edited (StoredMark::kept).
    // Slots read from a state hold no mark.
    std::vector<char> slotEdited;
    std::string bodyRoom; // the rest of a body being read, reused
    std::string loadRoom; // the copy of a slot being loaded, reused
};

} // namespace corvid
