#pragma once

#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/HostContext.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvid::ravelon {

class RavelonEditorModel;

// The dispersion product's controller. In a VST2 instance it keeps a bank of eight programs
// that the host switches between and that is the whole host state; everywhere else it is
// the standard one. It also reads the product's first three layouts (formats 1000 to 1002),
// which hold only Amount, Frequency and Pinch.
class RavelonController : public Controller
{
public:
    static constexpr int programCount = 8;
    static constexpr int32_t firstLegacyFormat = 1000;
    static constexpr int32_t lastLegacyFormat = 1002;

    RavelonController(std::shared_ptr<RavelonEditorModel> model, HostContext context);
    ~RavelonController() override;

    int getProgramCount() override;
    // Stores the program being left, then loads the chosen one (clamped to the bank).
    // Nothing happens outside a VST2 host.
    void setProgram(int program) override;
    int getProgram() override;
    void readStateBody(StateStream& s, int context) override;
    void writeStateBody(StateStream& s) override;
    bool readsFormatOfItsOwn(int32_t formatVersion) const override;

    // Slot `index` gets the current preset name and a preset of the current values.
    void storeProgram(int index);
    // Makes slot `index` current: its name and its values. A never-stored slot changes no
    // value and empties the name. False (logged, nothing changed) when it cannot be read.
    bool loadProgram(int index);

    const std::shared_ptr<RavelonEditorModel>& getRavelonEditorModel() const { return ravelonModel; }
    const std::string& programSlot(int index) const;

private:
    using Slots = std::array<std::string, programCount>;

    // The bytes of a body, read from memory so every length is checked against what is there.
    struct Reader
    {
        std::string_view bytes;
        std::size_t at = 0;

        std::size_t left() const { return bytes.size() - at; }
        // Throws StateBlobError when the data ends first.
        int32_t int32();
        float float32();
        std::string_view take(std::size_t count);
    };

    void readBankBody(Reader& in, int32_t formatVersion);
    void readLegacyBody(Reader& in, const StateStream& s);
    // One value record of the first layouts; throws for one that runs past the data.
    void readLegacyValues(Reader& in, int32_t formatVersion);
    void releaseKeptState();

    int32_t currentProgram = 0;
    Slots slots;
    std::shared_ptr<RavelonEditorModel> ravelonModel;
    std::string bodyRoom;  // the rest of a body being read, reused
    std::string loadRoom;  // the copy of a slot being loaded, reused
};

} // namespace corvid::ravelon
