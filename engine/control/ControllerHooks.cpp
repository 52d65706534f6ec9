/*
 * Holds the process-wide callables through which a preset browser and an analytics recorder are
 * plugged in, and answers neutrally while none is set. One mutex guards all three slots. Readers
 * copy a slot under the lock and call the copy after releasing it, so a callable may itself use
 * these functions without deadlocking. A setter therefore does not wait for calls already under
 * way, which finish on the callable they copied.
 */
#include "engine/control/AnalyticsHooks.h"
#include "engine/control/PresetBrowserHooks.h"

#include <mutex>
#include <utility>

namespace corvid {

namespace {

// Function-local statics are built on first use, so a setter that runs during another file's
// static initialisation still finds the mutex and slots ready.
std::mutex& hooksMutex()
{
    static std::mutex mutex;
    return mutex;
}

PresetBrowserProvider& browserProvider()
{
    static PresetBrowserProvider provider;
    return provider;
}

DefaultPresetProbe& defaultPresetProbe()
{
    static DefaultPresetProbe probe;
    return probe;
}

AnalyticsRecordFactory& analyticsFactory()
{
    static AnalyticsRecordFactory factory;
    return factory;
}

} // namespace

std::vector<std::wstring> PresetBrowserHooks::findLocation(const std::string&)
{
    return {};
}

PresetFile PresetBrowserHooks::getDefaultPresetNode()
{
    return {};
}

std::unique_ptr<std::istream> PresetBrowserHooks::openInputStream(const PresetFile&)
{
    return nullptr;
}

std::unique_ptr<std::ostream> PresetBrowserHooks::openOutputStream(const PresetFile&)
{
    return nullptr;
}

void setPresetBrowserProvider(PresetBrowserProvider provider, DefaultPresetProbe probe)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    browserProvider() = std::move(provider);
    defaultPresetProbe() = std::move(probe);
}

bool hasPresetBrowserProvider()
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    return static_cast<bool>(browserProvider());
}

bool mayHaveDefaultPreset(const std::shared_ptr<SettingsFile>& settings, const ProductInfo& product)
{
    DefaultPresetProbe probe;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        probe = defaultPresetProbe();
    }
    return !probe || probe(settings, product);
}

std::shared_ptr<PresetBrowserHooks> getPresetBrowser(const std::shared_ptr<SettingsFile>& settings,
                                                     const ProductInfo& product, int32_t browserMode)
{
    PresetBrowserProvider provider;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        provider = browserProvider();
    }
    std::shared_ptr<PresetBrowserHooks> browser;
    if (provider)
        browser = provider(settings, product, browserMode);
    // Reached without a provider and also when the provider returned null, so callers can use the
    // result unchecked. The stateless fallback is built once and shared.
    if (!browser) {
        static const auto empty = std::make_shared<PresetBrowserHooks>();
        browser = empty;
    }
    return browser;
}

void setAnalyticsRecordFactory(AnalyticsRecordFactory factory)
{
    std::lock_guard<std::mutex> lock(hooksMutex());
    analyticsFactory() = std::move(factory);
}

std::unique_ptr<AnalyticsRecord> createAnalyticsRecord(const std::wstring& moduleText)
{
    AnalyticsRecordFactory factory;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        factory = analyticsFactory();
    }
    // Null without a factory or when the factory returns null, so callers must check, unlike with
    // getPresetBrowser.
    return factory ? factory(moduleText) : nullptr;
}

} // namespace corvid
