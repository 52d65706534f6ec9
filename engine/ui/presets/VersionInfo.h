#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <string>

namespace corvid {

// The product's version under the top bar's logo: "v" and the version text, on the
// inherited main background. Hovering it shows no help text. Main thread only.
class VersionInfo : public UIComponent
{
public:
    // The version without its "v", as formatVersion writes it.
    explicit VersionInfo(const std::wstring& version);
    ~VersionInfo() override;

    void updateContent();
    void commitProperties(const DirtyFlags& flags) override;

    const std::wstring& version() const { return version_; }

private:
    std::wstring version_;
};

} // namespace corvid
