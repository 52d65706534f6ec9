#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <atomic>
#include <vector>

namespace corvid::vst3 {

// Creates a new instance for a registered class; `context` is the word given at registration.
using CreateFunction = Steinberg::FUnknown* (*)(void* context);

// A reference-counted class factory: announces the factory information and the classes
// registered with it, and builds their instances. Starts with one reference, which the
// creator hands on (for example to the host). Not thread-safe while classes are added.
class PluginFactory final : public Steinberg::IPluginFactory3
{
public:
    explicit PluginFactory(const Steinberg::PFactoryInfo& info);
    PluginFactory(const PluginFactory&) = delete;
    PluginFactory& operator=(const PluginFactory&) = delete;

    void registerClass(const Steinberg::PClassInfo2& info, CreateFunction create, void* context);

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    struct ClassEntry
    {
        Steinberg::PClassInfo2 info;
        CreateFunction create = nullptr;
        void* context = nullptr;
    };

    ~PluginFactory() = default; // through release only

    const ClassEntry* entry(Steinberg::int32 index) const;

    std::atomic<Steinberg::uint32> references{1};
    Steinberg::PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
};

} // namespace corvid::vst3
