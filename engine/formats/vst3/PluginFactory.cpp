/*
 * Answers a host's questions about the registered classes and builds their instances on request.
 * registerClass fills a list whose order gives the host its class indexes; the three info calls
 * look a class up by index through entry, while createInstance searches by class id. Lifetime runs
 * on the reference count, and the last release deletes the factory.
 */
#include "engine/formats/vst3/PluginFactory.h"

#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/TextConversions.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace corvid::vst3 {

using namespace Steinberg;

namespace {

// The class texts are UTF-8; the Unicode record wants UTF-16, cut to the field.
template <size_t N>
void copyUtf16(char16 (&field)[N], const char8* utf8)
{
    // Clearing the whole field first supplies the closing zero and leaves no stale units behind a
    // short text.
    std::memset(field, 0, sizeof(field));
    const std::u16string units = utf16FromUtf8(utf8 ? std::string_view(utf8, strnlen(utf8, 1024)) : std::string_view());
    // One unit is kept for the closing zero: a field of 64 takes at most 63.
    const size_t n = std::min(units.size(), N - 1);
    std::copy_n(units.data(), n, field);
}

} // namespace

PluginFactory::PluginFactory(const PFactoryInfo& info) : factoryInfo(info) {}

void PluginFactory::registerClass(const PClassInfo2& info, CreateFunction create, void* context)
{
    // Growing the list may move its entries, so a pointer from entry does not survive another
    // registration.
    classes.push_back(ClassEntry{info, create, context});
}

tresult PLUGIN_API PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid)
        || FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        // The caller receives a reference of its own and must release it. The interfaces form a
        // single inheritance chain, so one pointer serves for each id tested above.
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API PluginFactory::addRef()
{
    // Relaxed order is enough here, since whoever adds a reference already holds one that keeps
    // the object alive.
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PLUGIN_API PluginFactory::release()
{
    // Acquire-release makes the other threads' earlier work on the object visible before the
    // delete. The count is kept in a local because the member is gone afterwards.
    const uint32 left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

const PluginFactory::ClassEntry* PluginFactory::entry(int32 index) const
{
    // The sign is tested before the cast, as -1 would turn into a huge unsigned index.
    return index >= 0 && index < static_cast<int32>(classes.size()) ? &classes[static_cast<size_t>(index)] : nullptr;
}

tresult PLUGIN_API PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API PluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* e = entry(index);
    if (!info || !e)
        return kInvalidArgument;
    *info = {};
    std::memcpy(info->cid, e->info.cid, sizeof(TUID));
    info->cardinality = e->info.cardinality;
    std::memcpy(info->category, e->info.category, sizeof(info->category));
    std::memcpy(info->name, e->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* e = entry(index);
    if (!info || !e)
        return kInvalidArgument;
    *info = e->info;
    return kResultOk;
}

tresult PLUGIN_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* e = entry(index);
    if (!info || !e)
        return kInvalidArgument;
    // The text conversion allocates and can throw; the host then gets kInternalError instead of an
    // exception.
    return runGuarded(tresult(kInternalError), [&] {
        *info = {};
        std::memcpy(info->cid, e->info.cid, sizeof(TUID));
        info->cardinality = e->info.cardinality;
        std::memcpy(info->category, e->info.category, sizeof(info->category));
        copyUtf16(info->name, e->info.name);
        info->classFlags = e->info.classFlags;
        std::memcpy(info->subCategories, e->info.subCategories, sizeof(info->subCategories));
        copyUtf16(info->vendor, e->info.vendor);
        copyUtf16(info->version, e->info.version);
        copyUtf16(info->sdkVersion, e->info.sdkVersion);
        return tresult(kResultOk);
    });
}

tresult PLUGIN_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid)
        return kInvalidArgument;
    return runGuarded(tresult(kInternalError), [&]() -> tresult {
        for (const ClassEntry& e : classes) {
            // The first match wins, so a second class registered under the same id is never built.
            if (!FUnknownPrivate::iidEqual(e.info.cid, cid))
                continue;
            FUnknown* instance = e.create ? e.create(e.context) : nullptr;
            // A known class that could not be built answers kResultFalse, which tells it apart
            // from the kNoInterface of an unknown id.
            if (!instance)
                return kResultFalse;
            const tresult result = instance->queryInterface(iid, obj);
            // Drops the reference held since creation. With a count starting at 1, a successful
            // query makes it 2 and this leaves the caller's 1; after a failed query it reaches 0
            // and the instance goes.
            instance->release();
            if (result != kResultOk) {
                *obj = nullptr;
                return kNoInterface;
            }
            return kResultOk;
        }
        return kNoInterface;
    });
}

tresult PLUGIN_API PluginFactory::setHostContext(FUnknown*)
{
    return kNotImplemented;
}

} // namespace corvid::vst3
