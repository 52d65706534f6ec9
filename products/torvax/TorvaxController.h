#pragma once

#include "engine/control/ProgramBankController.h"
#include "engine/registry/HostContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvid::torvax {

class TorvaxEditorModel;

// The saturator's controller: a bank of eleven programs in a VST2 instance, whose stored
// programs keep the edited mark. It also reads the product's earliest layouts, which hold
// only the five sound values.
class TorvaxController : public ProgramBankController
{
public:
    static constexpr int programCount = 11;

    TorvaxController(std::shared_ptr<TorvaxEditorModel> model, HostContext context);
    ~TorvaxController() override;

    const std::shared_ptr<TorvaxEditorModel>& getTorvaxEditorModel() const { return torvaxModel; }

protected:
    // The first five values go to Drive, Fuzz, Width, Color and Mix, the rest are skipped.
    void readLegacyValues(BodyReader& in, int32_t formatVersion) override;
    // UTF-8.
    std::wstring legacyProgramName(std::string_view field) const override;

private:
    std::shared_ptr<TorvaxEditorModel> torvaxModel;
};

} // namespace corvid::torvax
