#pragma once

#include "engine/control/StateBlob.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class SettingsFile;
struct ProductInfo;

// What the controller asks of the product's preset browser model. The base answers as a
// browser with no folders would; the browser model implements it.
class PresetBrowserHooks
{
public:
    virtual ~PresetBrowserHooks() = default;

    // The location of the browser folder that holds the file (UTF-8 path) followed by the
    // remaining path components; empty when no browser folder holds it.
    virtual std::vector<std::wstring> findLocation(const std::string& path);
    // The user's default preset; an empty location when none is set.
    virtual PresetFile getDefaultPresetNode();
    // The preset's bytes, or null when it cannot be opened.
    virtual std::unique_ptr<std::istream> openInputStream(const PresetFile& node);
    // A stream that creates or replaces the preset, or null when it cannot be opened.
    virtual std::unique_ptr<std::ostream> openOutputStream(const PresetFile& node);
};

// Hands out the shared browser model of a product (one per product, shared by its
// instances). Set once by the browser when the engine starts; null disconnects it.
using PresetBrowserProvider = std::function<std::shared_ptr<PresetBrowserHooks>(
    const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product, int32_t browserMode)>;

// Whether the product's settings name a user default preset, read without building its
// browser model; false only when the browser would answer "none".
using DefaultPresetProbe =
    std::function<bool(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product)>;

// A provider without a probe is asked for the browser whenever the default is wanted.
void setPresetBrowserProvider(PresetBrowserProvider provider, DefaultPresetProbe probe = nullptr);
bool hasPresetBrowserProvider();
// The probe's answer; true without a probe, since then only the browser knows.
bool mayHaveDefaultPreset(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product);
// The provider's answer, or a shared browser without folders when none is connected
// (or it answered null).
std::shared_ptr<PresetBrowserHooks> getPresetBrowser(const std::shared_ptr<SettingsFile>& settings,
                                                     const ProductInfo& product, int32_t browserMode);

} // namespace corvid
