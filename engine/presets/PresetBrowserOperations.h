#pragma once

#include "engine/presets/BankBrowserOperations.h"

namespace corvid {

// The operations every product's browser uses: folders and banks, plus each preset's
// description, author and tags read from the start of its file (browser mode 1) without
// loading it.
class PresetBrowserOperations : public BankBrowserOperations
{
public:
    // Metadata texts longer than this are not read.
    static constexpr int32_t maxMetadataBytes = int32_t(1) << 20;

    PresetBrowserOperations(int browserMode, const std::wstring& presetExtension);
    PresetBrowserOperations(int browserMode, const std::wstring& presetExtension, std::string banksFolder);

    bool hasPresetMetadata() override;
    void readPresetMetadata(PresetInfo& info, std::unique_ptr<std::istream>& stream) override;

    int getBrowserMode() const { return browserMode; }

private:
    int browserMode;
};

// Description, author and tags from a preset blob's header and metadata text; empty for
// anything that is not one. Never throws.
void readPresetMetadataText(std::istream& in, PresetInfo& info);

} // namespace corvid
