#pragma once

#include "engine/control/Controller.h"
#include "engine/core/model/StateStream.h"
#include "engine/registry/HostContext.h"

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace corvid::torvax {

class TorvaxEditorModel;

// The saturator's controller. In a VST2 instance it keeps a bank of programs the host
// switches between and carries in its state; in every other host it is the standard one.
// It also reads the product's earliest layouts, which hold only the five sound values.
class TorvaxController : public Controller
{
public:
    static constexpr int programCount = 11;

    TorvaxController(std::shared_ptr<TorvaxEditorModel> model, HostContext context);
    ~TorvaxController() override;

    int getProgramCount() override;
    // Stores the program being left, then loads the chosen one (clamped to the bank).
    // Nothing happens outside a VST2 host.
    void setProgram(int program) override;
    int getProgram() override;
    void readStateBody(StateStream& s, int context) override;
    void writeStateBody(StateStream& s) override;

    // Place `index` gets the current preset name and a preset of the current values; the
    // edited mark stays as it is.
    void storeProgram(int index);
    // Makes place `index` current: its name and its values. An empty place changes no value
    // and empties the name. False (logged, nothing changed) when the place cannot be read.
    bool loadProgram(int index);
    // One record of the earliest layouts from its value count on: the first five values go
    // to Drive, Fuzz, Width, Color and Mix, the rest are skipped. Throws StateBlobError for a
    // count that runs past the data.
    void readLegacyParameters(std::istream& in);

    const std::shared_ptr<TorvaxEditorModel>& getTorvaxEditorModel() const { return torvaxModel; }
    const std::string& programPlace(int index) const;

private:
    using Places = std::array<std::string, programCount>;

    void writeProgramPreset(std::ostream& out);
    void releaseKeptState();
    void readBankBody(StateStream& s);
    void readLegacyBody(StateStream& s);

    int32_t currentProgram = 0;
    Places places;
    // Whether each place was stored while its preset was marked edited: loading it back
    // brings the mark back. Places read from a state hold no mark.
    std::array<bool, programCount> placeEdited{};
    std::shared_ptr<TorvaxEditorModel> torvaxModel;
    std::string loadRoom; // the copy of a place being loaded, reused
};

} // namespace corvid::torvax
