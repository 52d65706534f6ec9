/*
 * Keeps ordered lists of hosted modules, reports each insertion and removal, and saves and loads
 * the lists. Loading runs in stages: StoredTipletList::parse() checks the whole byte string,
 * assignInstanceIds() makes the ids unique, build() creates and fills the instances, and only then
 * does the list replace its contents. A hosted module may load lists of its own during build(), so
 * a counter per thread limits how deep this goes.
 */
#include "engine/core/model/TipletList.h"

#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"
#include "engine/registry/ModuleRegistry.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

namespace corvid {

namespace {

// How many module lists are being read on this thread, one inside another: a hosted module
// that hosts modules reads its own lists while its host builds it.
thread_local int moduleListNesting = 0;

// Counts one level for as long as it lives, also when an exception ends the build. A copy would
// decrement twice, hence no copying.
class ModuleListNestingScope
{
public:
    ModuleListNestingScope() { ++moduleListNesting; }
    ~ModuleListNestingScope() { --moduleListNesting; }
    ModuleListNestingScope(const ModuleListNestingScope&) = delete;
    ModuleListNestingScope& operator=(const ModuleListNestingScope&) = delete;
};

// Reads little-endian fields from a byte string without running past its end.
class ModuleStreamReader
{
public:
    // Keeps a reference, so the string must outlive the reader. The position must not exceed the
    // string's size, or the unsigned subtraction in left() wraps to a huge value.
    ModuleStreamReader(const std::string& bytes, size_t position) : bytes(bytes), position(position) {}

    size_t left() const { return bytes.size() - position; }
    size_t at() const { return position; }

    // Leaves value and position alone when fewer than four bytes remain. Bytes 01 02 00 00 give
    // 0x0201, which is 513; the cast to unsigned char keeps bytes above 0x7F from being
    // sign-extended.
    bool int32(int32_t& value)
    {
        if (left() < 4)
            return false;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[position + static_cast<size_t>(i)])) << (8 * i);
        position += 4;
        value = static_cast<int32_t>(bits);
        return true;
    }

    bool uint16(uint16_t& value)
    {
        if (left() < 2)
            return false;
        value = static_cast<uint16_t>(static_cast<unsigned char>(bytes[position])
                                      | (static_cast<unsigned>(static_cast<unsigned char>(bytes[position + 1])) << 8));
        position += 2;
        return true;
    }

    // An int32 length and that many bytes.
    bool sized(std::string* out)
    {
        int32_t length = 0;
        // The sign is tested before the cast, since a negative length would become a huge size_t.
        // After a failure here the length field may already be consumed, so callers give up on the
        // whole input.
        if (!int32(length) || length < 0 || static_cast<size_t>(length) > left())
            return false;
        // A null target skips the bytes, which is enough to check a framing.
        if (out)
            out->assign(bytes, position, static_cast<size_t>(length));
        position += static_cast<size_t>(length);
        return true;
    }

private:
    const std::string& bytes;
    size_t position;
};

// Behind the host proxy a blob is int32 1, then the module's and the proxy's blobs, each
// with its length, within the blob's own length.
bool isProxiedFraming(const std::string& blob)
{
    // The shortest blob that passes has 12 bytes: the marker 1 and two zero lengths. Bytes after
    // the second blob are accepted.
    ModuleStreamReader reader(blob, 0);
    int32_t marker = 0;
    return reader.int32(marker) && marker == 1 && reader.sized(nullptr) && reader.sized(nullptr);
}

bool isFrontedByProxy(int32_t moduleId)
{
    return ModuleRegistry::describe(moduleId, HostContext{TipletFactory::hostedKind, 0, nullptr}).hostsModules;
}

} // namespace

TipletList::TipletList() = default;

TipletList::~TipletList() = default;

// An index equal to size() appends. Listeners run after the insertion, so they find the instance
// already at the reported index.
void TipletList::insertChecked(std::shared_ptr<TipletInstance> instance, int index)
{
    if (index < 0 || index > size())
        throw std::out_of_range("module list position");
    if (size() >= maxInstances)
        throw std::length_error("module list is full");
    instances.insert(instances.begin() + index, instance);
    added.emit(*this, std::move(instance), index);
}

void TipletList::append(std::shared_ptr<TipletInstance> instance)
{
    insertChecked(std::move(instance), size());
}

void TipletList::insert(std::shared_ptr<TipletInstance> instance, int index)
{
    insertChecked(std::move(instance), index);
}

void TipletList::removeAt(int index)
{
    if (index < 0 || index >= size())
        throw std::out_of_range("module list position");
    // The local reference keeps the instance alive while listeners are told of an index it no
    // longer occupies.
    std::shared_ptr<TipletInstance> instance = std::move(instances[static_cast<size_t>(index)]);
    instances.erase(instances.begin() + index);
    removed.emit(*this, instance, index);
}

void TipletList::remove(const std::shared_ptr<TipletInstance>& instance)
{
    const auto it = std::find(instances.begin(), instances.end(), instance);
    if (it != instances.end())
        removeAt(static_cast<int>(it - instances.begin()));
}

void TipletList::clear()
{
    // Goes from back to front so that no remaining module shifts: three modules are reported as
    // removed at 2, 1 and 0.
    for (int i = size() - 1; i >= 0; --i)
        removeAt(i);
}

std::shared_ptr<TipletInstance> TipletList::at(int index) const
{
    if (index < 0 || index >= size())
        throw std::out_of_range("module list position");
    return instances[static_cast<size_t>(index)];
}

void TipletList::save(StateStream& s) const
{
    if (!s.out)
        return;
    // The field order here must match what StoredTipletList::parse() reads: count, then per module
    // the entry record, the instance id and the sized blob.
    s.writeInt32(size());
    for (const auto& instance : instances) {
        TipletFactory::writeEntryRecord(s, instance->factoryEntry());
        const uint16_t id = instance->instanceId();
        // Low byte first, whatever the machine's byte order: id 10000 is written as 0x10, 0x27.
        const char idBytes[2] = {static_cast<char>(id & 0xFF), static_cast<char>(id >> 8)};
        s.out->write(idBytes, 2);
        instance->writeState(s);
    }
}

void TipletList::load(StateStream& s, int loadArgument)
{
    if (!s.in || !*s.in)
        throw std::runtime_error("no module list to read");
    std::istream& in = *s.in;
    // A stream that cannot tell its position gives -1; the seeks below are then skipped and it
    // stays at its end.
    const std::streampos start = in.tellg();
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A stream with its fail bit set would refuse the seeks that follow.
    in.clear();

    StoredTipletList stored;
    size_t position = 0;
    int budget = maxLoadedInstances;
    if (!stored.parse(bytes, position, budget)) {
        if (start != std::streampos(-1))
            in.seekg(start);
        // Set after the seek for the same reason. The list still holds its old modules at this
        // point.
        in.setstate(std::ios::failbit);
        throw std::runtime_error("module list is truncated or corrupt");
    }
    if (start != std::streampos(-1))
        in.seekg(start + static_cast<std::streamoff>(position));

    // Starts empty, so ids become unique within this list only.
    std::set<uint16_t> taken;
    stored.assignInstanceIds(taken);
    // Built before clear(), so an exception from creating or loading a module leaves the current
    // modules in place.
    std::vector<std::shared_ptr<TipletInstance>> built = stored.build(contextValue, loadArgument);
    clear();
    for (auto& instance : built)
        append(std::move(instance));
}

MasterTipletList::MasterTipletList() = default;

MasterTipletList::~MasterTipletList() = default;

void MasterTipletList::prepareInstance(TipletInstance& instance)
{
    instance.setSampleRate(static_cast<float>(sampleRate));
}

void MasterTipletList::append(std::shared_ptr<TipletInstance> instance)
{
    insert(std::move(instance), size());
}

void MasterTipletList::insert(std::shared_ptr<TipletInstance> instance, int index)
{
    if (!instance)
        throw std::invalid_argument("no module to insert");
    // Refused before the instance is touched.
    if (index < 0 || index > size())
        throw std::out_of_range("module list position");
    if (size() >= maxInstances)
        throw std::length_error("module list is full");
    // Done before the insertion, so listeners to the added event receive a module that already has
    // the list's sample rate.
    prepareInstance(*instance);
    insertChecked(std::move(instance), index);
}

void MasterTipletList::setSampleRate(double rate)
{
    // Remembered for modules inserted later; the loop covers those already present.
    sampleRate = rate;
    for (const auto& instance : instances)
        instance->setSampleRate(static_cast<float>(rate));
}

SlaveTipletList::SlaveTipletList()
{
    // insertChecked() refuses more than maxInstances, so inserting through it never reallocates
    // the vector.
    instances.reserve(maxInstances);
}

SlaveTipletList::~SlaveTipletList() = default;

// All or nothing: modules, position and budget change only once the whole list has been read. The
// budget is the caller's, so several lists parsed with the same one share a common limit.
bool StoredTipletList::parse(const std::string& bytes, size_t& position, int& budget)
{
    // build() raises the counter while modules load their blobs, so a list parsed from inside such
    // a load sees how many builds enclose it; an outermost list sees 0.
    if (moduleListNesting >= TipletList::maxNesting) {
        logWarning(L"Modules are nested more than " + std::to_wstring(TipletList::maxNesting) + L" deep; the state was not loaded");
        return false;
    }
    ModuleStreamReader reader(bytes, position);
    int32_t count = 0;
    if (!reader.int32(count))
        return false;
    // Checked before reserve(), so a corrupt count cannot claim much memory. A negative count
    // passes and reads as an empty list that costs no budget.
    if (count > TipletList::maxInstances || count > budget)
        return false;
    std::vector<Module> parsed;
    if (count > 0)
        parsed.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        Module m;
        int32_t version = 0;
        std::string name;
        // The order of the calls is the order in the stream. A module with a 4-byte name and a
        // 10-byte blob takes 4 + 4 + 8 + 2 + 14 = 32 bytes.
        if (!reader.int32(m.id) || !reader.int32(version) || !reader.sized(&name) || !reader.uint16(m.instanceId)
            || !reader.sized(&m.blob))
            return false;
        m.name = fromUtf8(name);
        // Checking the framing here refuses a damaged list before any instance has been created.
        if (isFrontedByProxy(m.id) && !isProxiedFraming(m.blob))
            return false;
        parsed.push_back(std::move(m));
    }
    if (count > 0)
        budget -= count;
    modules = std::move(parsed);
    position = reader.at();
    return true;
}

// The first module with a given valid id keeps it. Stored ids 7, 7, 0 become 7, 1, 2: the second 7
// is taken and gets 1, and 0 is out of range and gets 2.
void StoredTipletList::assignInstanceIds(std::set<uint16_t>& taken)
{
    for (Module& m : modules) {
        if (TipletInstance::isValidInstanceId(m.instanceId) && !taken.contains(m.instanceId)) {
            taken.insert(m.instanceId);
            continue;
        }
        // Smallest free id; a load holds far fewer modules than there are ids.
        uint16_t fresh = TipletInstance::firstInstanceId;
        while (taken.contains(fresh))
            ++fresh;
        logWarning(L"Stored module id " + std::to_wstring(m.instanceId) + L" is out of range or taken; the module gets id "
                   + std::to_wstring(fresh));
        m.instanceId = fresh;
        taken.insert(fresh);
    }
}

std::vector<std::shared_ptr<TipletInstance>> StoredTipletList::build(int32_t hostContextValue, int loadArgument) const
{
    // Held for the whole loop, so releaseInstance() on another thread cannot destroy the factory
    // in between.
    const std::shared_ptr<TipletFactory> factory = TipletFactory::instance();
    ModuleListNestingScope scope;
    std::vector<std::shared_ptr<TipletInstance>> result;
    result.reserve(modules.size());
    for (const Module& m : modules) {
        // An unknown id is remembered under its stored name, and the inert instance below takes
        // over that entry.
        const TipletFactoryEntry entry = factory->resolveEntry(m.id, m.name);
        std::shared_ptr<TipletInstance> instance = factory->createInstance(entry.id, m.instanceId, hostContextValue);
        if (!instance) {
            logWarning(L"Module \"" + m.name + L"\" cannot be created in this build; it is kept as stored and passes audio through");
            instance = std::make_shared<InertTipletInstance>(entry, m.instanceId, hostContextValue);
        }
        // Hosted modules may parse their own lists in here, so the nesting scope must already be
        // open. An exception drops everything built so far.
        instance->loadState(m.blob.data(), static_cast<int>(m.blob.size()), loadArgument);
        result.push_back(std::move(instance));
    }
    return result;
}

} // namespace corvid
