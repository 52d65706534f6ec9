#pragma once

#include "engine/control/ProgramBankController.h"
#include "engine/registry/HostContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvid::ravelon {

class RavelonEditorModel;

// The dispersion product's controller: a bank of eight programs in a VST2 instance, whose
// stored programs clear the edited mark as a host's preset save does. It also reads the
// product's first three layouts (formats 1000 to 1002), which hold only Amount, Frequency
// and Pinch.
class RavelonController : public ProgramBankController
{
public:
    static constexpr int programCount = 8;
    static constexpr int32_t firstLegacyFormat = 1000;
    static constexpr int32_t lastLegacyFormat = 1002;

    RavelonController(std::shared_ptr<RavelonEditorModel> model, HostContext context);
    ~RavelonController() override;

    bool readsFormatOfItsOwn(int32_t formatVersion) const override;

    const std::shared_ptr<RavelonEditorModel>& getRavelonEditorModel() const { return ravelonModel; }

protected:
    void readLegacyValues(BodyReader& in, int32_t formatVersion) override;
    // One character a byte.
    std::wstring legacyProgramName(std::string_view field) const override;

private:
    std::shared_ptr<RavelonEditorModel> ravelonModel;
};

} // namespace corvid::ravelon
