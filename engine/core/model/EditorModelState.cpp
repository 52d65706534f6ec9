#include "engine/core/model/EditorModelState.h"

#include "engine/core/DataBlock.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/VersionTables.h"
#include "engine/platform/ByteViewBuffer.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/StreamRest.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace corvid {

namespace {

constexpr int32_t hostedHostKind = 3; // inside the maker's modular host
constexpr int32_t firstFormatWithGlobalsFlag = 4;

bool isHosted(const EditorModel& model, const EditorModelStateLayout& layout)
{
    return model.getHostKind() == hostedHostKind && !layout.globalsAlwaysIncluded;
}

enum class Action : uint8_t
{
    none,  // the blob lacks it and it keeps its value
    read,  // the blob holds it: read into the model
    skip,  // the blob holds it but it is not used now: pass over its bytes
    reset, // the blob lacks it: back to its default (parameters) or cleared/emptied (items)
};

// One module list: what the blob holds of it, read ahead, and the instances built from it
// before anything changes.
struct ListPlan
{
    std::shared_ptr<MasterTipletList> list;
    Action action = Action::none; // read: clear and load; reset: clear only
    StoredTipletList stored;
    size_t storedBytes = 0;
    std::vector<std::shared_ptr<TipletInstance>> built;
};

// What the reader does with each thing, decided from the model alone (and the globals flag)
// so that the bytes can be checked before anything changes.
struct ReadPlan
{
    // One action per position of the model's complete list (its parameters live as long as
    // the model): a byte each rather than a pointer and an action, as every load plans the
    // whole list again.
    EditorModel* model = nullptr;
    std::vector<Action> parameters;
    // The bytes the read and skipped parameters take, summed while planning so that the check
    // need not walk the list again; a negative size can never fit.
    uint64_t parameterBytes = 0;
    int negativeSizes = 0;

    // Adds (sign 1) or takes back (sign -1) a parameter's bytes.
    void countBytes(const ParameterBase& p, int sign)
    {
        const int size = p.getRawSize();
        if (size < 0)
            negativeSizes += sign;
        else if (sign > 0)
            parameterBytes += static_cast<uint64_t>(size);
        else
            parameterBytes -= static_cast<uint64_t>(size);
    }

    // Calls `visit(parameter, action)` for each planned parameter, in list order.
    template <typename Visit>
    void eachParameter(Visit&& visit) const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (ParameterBase* p = model->listedAt(static_cast<int>(i)))
                visit(*p, parameters[i]);
    }
    std::vector<ListPlan> lists;
    std::vector<std::pair<std::shared_ptr<SidechainSelector>, Action>> selectors;
    std::vector<std::pair<std::shared_ptr<DataBlockBase>, Action>> dataBlocks;
    std::vector<std::pair<std::shared_ptr<PersistentName>, Action>> names;
};

// Room for what every read needs about as much of each time (the body's bytes, the plan's
// actions), kept between reads on this thread: a read takes it and gives it back, so a read
// within a read makes its own. Room past a limit is let go.
struct ReadRoom
{
    static constexpr size_t limit = 256 * 1024;
    std::string bytes;
    std::vector<Action> actions;
};

ReadRoom& readRoom()
{
    thread_local ReadRoom room;
    return room;
}

template <typename Container>
void giveBack(Container& room, Container&& used)
{
    if (used.capacity() > room.capacity() && used.capacity() * sizeof(typename Container::value_type) <= ReadRoom::limit) {
        used.clear();
        room = std::move(used);
    }
}

ReadPlan makePlan(EditorModel& model, const StateStream& s, int32_t flag, bool hosted, std::vector<Action> room)
{
    ReadPlan plan;
    plan.model = &model;
    plan.parameters = std::move(room);
    const int count = model.listedCount();
    plan.parameters.assign(static_cast<size_t>(std::max(count, 0)), Action::none);
    for (int i = 0; i < count; ++i) {
        ParameterBase* p = model.listedAt(i);
        if (!p)
            continue;
        const bool isGlobal = p->globalIndex != -1;
        const bool skipGlobal = hosted && isGlobal;
        Action action = Action::none;
        if (!(flag == 0 && isGlobal) && isStoredIn(p->versionRanges, s)) {
            // Inside the modular host the host supplies the globals.
            if (skipGlobal || p->saveScope < s.mode)
                action = Action::skip;
            else
                action = Action::read;
        } else if (!skipGlobal && p->saveScope >= s.mode) {
            action = Action::reset;
        }
        plan.parameters[static_cast<size_t>(i)] = action;
        if (action == Action::read || action == Action::skip)
            plan.countBytes(*p, 1);
    }

    // A list is cleared whenever its revision covers the mode, and read when the blob holds it.
    for (int i = 0; i < model.getTipletListCount(); ++i) {
        auto list = model.getTipletList(i);
        if (!list)
            continue;
        const bool covered = list->getRevision() >= s.mode;
        ListPlan entry;
        if (isStoredIn(list->getVersionRanges(), s))
            entry.action = covered ? Action::read : Action::skip;
        else if (covered)
            entry.action = Action::reset;
        entry.list = std::move(list);
        plan.lists.push_back(std::move(entry));
    }

    // A selector or block that the blob holds while its current scope is below the mode is
    // passed over, as parameters are, so the items after it stay in step.
    for (int i = 0; i < model.getSidechainSelectorCount(); ++i) {
        auto selector = model.getSidechainSelector(i);
        if (!selector)
            continue;
        Action action = Action::none;
        if (isStoredIn(selector->getVersionRanges(), s))
            action = selector->getSaveScope() >= s.mode ? Action::read : Action::skip;
        plan.selectors.emplace_back(std::move(selector), action);
    }
    for (int i = 0; i < model.getDataBlockCount(); ++i) {
        auto block = model.getDataBlock(i);
        if (!block)
            continue;
        Action action = Action::none;
        if (isStoredIn(block->stateVersions, s))
            action = block->stateMode >= s.mode ? Action::read : Action::skip;
        else if (block->stateMode >= s.mode)
            action = Action::reset;
        plan.dataBlocks.emplace_back(std::move(block), action);
    }
    for (int i = 0; i < model.getPersistentNameCount(); ++i) {
        auto name = model.getPersistentName(i);
        if (!name)
            continue;
        Action action = Action::none;
        if (isStoredIn(name->getVersionRanges(), s))
            action = name->getRevision() >= s.mode ? Action::read : Action::skip;
        else if (name->getRevision() >= s.mode)
            action = Action::reset;
        plan.names.emplace_back(std::move(name), action);
    }
    return plan;
}

// Walks the body's bytes without touching the model.
class ByteChecker
{
public:
    explicit ByteChecker(const std::string& bytes) : bytes(bytes) {}

    bool take(uint64_t n)
    {
        if (n > bytes.size() - position)
            return false;
        position += static_cast<size_t>(n);
        return true;
    }

    bool readInt32(int32_t& value)
    {
        if (bytes.size() - position < 4)
            return false;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[position + static_cast<size_t>(i)]))
                << (8 * i);
        position += 4;
        value = static_cast<int32_t>(bits);
        return true;
    }

    size_t at() const { return position; }
    void moveTo(size_t to) { position = to; }

    // An int32 byte count and that many bytes.
    bool takeSized()
    {
        int32_t length = 0;
        return readInt32(length) && length >= 0 && take(static_cast<uint64_t>(length));
    }

    bool atEnd() const { return position == bytes.size(); }

private:
    const std::string& bytes;
    size_t position = 0;
};

bool checkBody(const std::string& bytes, const StateStream& s, ReadPlan& plan, bool wholeBody = false)
{
    ByteChecker checker(bytes);
    if (s.formatVersion >= firstFormatWithGlobalsFlag) {
        int32_t flag = 0;
        if (!checker.readInt32(flag))
            return false;
    }
    // Taken one after the other, the sizes fit exactly when their sum does.
    if (plan.negativeSizes != 0 || !checker.take(plan.parameterBytes))
        return false;
    int budget = TipletList::maxLoadedInstances;
    for (ListPlan& entry : plan.lists) {
        if (entry.action != Action::read && entry.action != Action::skip)
            continue;
        size_t position = checker.at();
        if (!entry.stored.parse(bytes, position, budget))
            return false;
        entry.storedBytes = position - checker.at();
        checker.moveTo(position);
    }
    for (const auto& [selector, action] : plan.selectors) {
        int32_t id = 0;
        if ((action == Action::read || action == Action::skip) && !(checker.readInt32(id) && checker.takeSized()))
            return false;
    }
    for (const auto& [block, action] : plan.dataBlocks)
        if ((action == Action::read || action == Action::skip) && !checker.takeSized())
            return false;
    for (const auto& [name, action] : plan.names)
        if ((action == Action::read || action == Action::skip) && !checker.takeSized())
            return false;
    return !wholeBody || checker.atEnd();
}

// Releases and the version tables disagree on the version that added some trailing entries,
// so bodies of those versions exist with and without them. A body that does not fit is tried
// again without them, as the product's version table marks them, from the last one backwards:
// the first layout that fits to the last byte is taken, the entries it lacks then going back
// to their defaults.
bool fitsWithoutOptionalTrailing(EditorModel& model, const std::string& bytes, const StateStream& s, ReadPlan& plan)
{
    const ParameterVersionTable* table = findParameterVersionTable(model.getPluginId());
    if (!table || table->getPositionCount() != model.listedCount())
        return false;
    const std::vector<OptionalTrailingEntry>& optional = table->getOptionalTrailing();
    for (auto it = optional.rbegin(); it != optional.rend(); ++it) {
        if (s.stateVersion < it->fromVersion || s.stateVersion > it->toVersion)
            continue;
        const auto i = static_cast<size_t>(it->position);
        ParameterBase* p = model.listedAt(it->position);
        if (!p || i >= plan.parameters.size())
            continue;
        Action& action = plan.parameters[i];
        if (action != Action::read && action != Action::skip)
            continue;
        plan.countBytes(*p, -1);
        // What the plan does with an entry the body lacks: one it would have skipped stays.
        action = action == Action::read ? Action::reset : Action::none;
        if (checkBody(bytes, s, plan, true))
            return true;
    }
    return false;
}

void skipBytes(std::istream& in, int64_t n)
{
    if (n > 0)
        in.ignore(static_cast<std::streamsize>(n));
}

void skipSized(StateStream& s)
{
    int32_t length = 0;
    if (s.readInt32(length))
        skipBytes(*s.in, length);
}

// Fires the closing event of a state read on every exit; a failure of its handlers
// propagates unless an exception is already on its way.
class StateReadBracket
{
public:
    StateReadBracket(EditorModel& model, unsigned mode)
        : model(model), mode(mode), uncaught(std::uncaught_exceptions())
    {
        model.stateReadBegins.emit(model, mode, -1);
    }
    ~StateReadBracket() noexcept(false)
    {
        if (std::uncaught_exceptions() > uncaught)
            runGuarded([&] { model.stateReadEnds.emit(model, mode, -1); });
        else
            model.stateReadEnds.emit(model, mode, -1);
    }
    StateReadBracket(const StateReadBracket&) = delete;
    StateReadBracket& operator=(const StateReadBracket&) = delete;

private:
    EditorModel& model;
    unsigned mode;
    int uncaught;
};

// Creates and loads the modules of every list that is read, before anything of the model
// changes. Ids that are out of range or already used by another module of this host (in a
// list that stays, or earlier in this load) are replaced.
void buildLists(ReadPlan& plan, int context)
{
    std::set<uint16_t> taken;
    for (const ListPlan& entry : plan.lists) {
        if (entry.action == Action::read || entry.action == Action::reset)
            continue;
        for (int k = 0; k < entry.list->size(); ++k)
            taken.insert(entry.list->at(k)->instanceId());
    }
    for (ListPlan& entry : plan.lists) {
        if (entry.action != Action::read)
            continue;
        entry.stored.assignInstanceIds(taken);
        entry.built = entry.stored.build(entry.list->hostContextValue(), context);
    }
}

void applyParameter(StateStream& s, ParameterBase& p, Action action)
{
    switch (action) {
    case Action::read: p.readState(*s.in); break;
    case Action::skip: skipBytes(*s.in, p.getRawSize()); break;
    case Action::reset: p.resetToDefault(ParameterSource::user); break;
    case Action::none: break;
    }
}

// The parameters' values are taken where the checked body lies in memory, four bytes each,
// instead of one stream read per parameter; the stream then moves past them. Where the bytes
// run short (they do not once the body was checked) the stream reads the rest as before.
// A value the caller's quiet check names is left unstored: its store would do nothing.
void applyParameters(StateStream& s, const std::string& bytes, const ReadPlan& plan)
{
    const std::streampos start = s.in->tellg();
    if (start == std::streampos(-1)) {
        plan.eachParameter([&](ParameterBase& p, Action action) { applyParameter(s, p, action); });
        return;
    }
    // The stream moves past what was taken also when a handler throws, as its reads would have.
    struct Cursor
    {
        std::istream& in;
        size_t at;
        bool streamed = false;
        ~Cursor()
        {
            if (!streamed)
                in.seekg(static_cast<std::streamoff>(at));
        }
    } cursor{*s.in, static_cast<size_t>(std::streamoff(start))};
    size_t& at = cursor.at;
    bool& streamed = cursor.streamed;
    plan.eachParameter([&](ParameterBase& p, Action action) {
        if (!streamed) {
            const size_t left = at <= bytes.size() ? bytes.size() - at : 0;
            switch (action) {
            case Action::read:
                if (left >= 4) {
                    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
                    const ParameterRawData raw = static_cast<ParameterRawData>(b[0])
                        | (static_cast<ParameterRawData>(b[1]) << 8) | (static_cast<ParameterRawData>(b[2]) << 16)
                        | (static_cast<ParameterRawData>(b[3]) << 24);
                    at += 4;
                    if (!s.quietStores || !s.quietStores->leavesAlone(p, raw))
                        p.setRaw(raw, ParameterSource::state);
                    return;
                }
                break;
            case Action::skip: {
                const int size = p.getRawSize();
                if (size <= 0)
                    return;
                if (left >= static_cast<size_t>(size)) {
                    at += static_cast<size_t>(size);
                    return;
                }
                break;
            }
            case Action::reset:
            case Action::none:
                applyParameter(s, p, action);
                return;
            }
            s.in->seekg(static_cast<std::streamoff>(at));
            streamed = true;
        }
        applyParameter(s, p, action);
    });
}

void applyBody(EditorModel& model, StateStream& s, const std::string& bytes, const ReadPlan& plan, bool hosted)
{
    StateReadBracket bracket(model, static_cast<unsigned>(s.mode));
    AtomicBlock block(model);

    if (s.formatVersion >= firstFormatWithGlobalsFlag) {
        int32_t flag = 0;
        s.readInt32(flag);
    }
    applyParameters(s, bytes, plan);
    for (const ListPlan& entry : plan.lists)
        if (entry.action == Action::read || entry.action == Action::reset)
            entry.list->clear();
    for (const ListPlan& entry : plan.lists) {
        if (entry.action != Action::read && entry.action != Action::skip)
            continue;
        skipBytes(*s.in, static_cast<int64_t>(entry.storedBytes));
        for (const auto& instance : entry.built)
            entry.list->append(instance);
    }
    for (const auto& [selector, action] : plan.selectors) {
        if (action == Action::read) {
            selector->read(s);
        } else if (action == Action::skip) {
            int32_t id = 0;
            s.readInt32(id);
            skipSized(s);
        }
    }
    for (const auto& [dataBlock, action] : plan.dataBlocks) {
        if (action == Action::read)
            dataBlock->readState(s);
        else if (action == Action::skip)
            skipSized(s);
        else if (action == Action::reset)
            dataBlock->clear();
    }
    for (const auto& [name, action] : plan.names) {
        if (action == Action::read) {
            name->read(s);
        } else if (action == Action::skip) {
            PersistentName scratch;
            scratch.read(s);
        } else if (action == Action::reset) {
            name->setName(L"", ParameterSource::user);
        }
    }
    if (!hosted)
        model.bumpModulationConfigurationVersion();
}

} // namespace

EditorModelStateLayout EditorModelStateLayout::forModel(const EditorModel& model)
{
    return EditorModelStateLayout{model.getDescriptor().hostsModules};
}

void writeEditorModelState(EditorModel& model, StateStream& s, const EditorModelStateLayout& layout)
{
    if (!s.out)
        return;
    const bool hosted = isHosted(model, layout);
    const int32_t flag = hosted ? 0 : 1;
    s.writeInt32(flag);

    // Everything goes in exactly when a reader of this product's own version reads it: its ranges
    // hold it at that version and its current scope covers the mode.
    const int32_t version = model.getVersion();
    auto stored = [&](const std::vector<ParameterVersionRange>& ranges, int32_t scope) {
        return scope >= s.mode && isStoredIn(ranges, version, s.mode);
    };
    const int count = model.listedCount();
    for (int i = 0; i < count; ++i) {
        const ParameterBase* p = model.listedAt(i);
        if (!p || !stored(p->versionRanges, p->saveScope))
            continue;
        if (flag == 0 && p->globalIndex != -1)
            continue;
        p->writeState(*s.out);
    }
    for (int i = 0; i < model.getTipletListCount(); ++i)
        if (const auto list = model.getTipletList(i); list && stored(list->getVersionRanges(), list->getRevision()))
            list->save(s);
    for (int i = 0; i < model.getSidechainSelectorCount(); ++i)
        if (const auto selector = model.getSidechainSelector(i);
            selector && stored(selector->getVersionRanges(), selector->getSaveScope()))
            selector->write(s);
    for (int i = 0; i < model.getDataBlockCount(); ++i)
        if (const auto block = model.getDataBlock(i); block && stored(block->stateVersions, block->stateMode))
            block->writeState(s);
    for (int i = 0; i < model.getPersistentNameCount(); ++i)
        if (const auto name = model.getPersistentName(i); name && stored(name->getVersionRanges(), name->getRevision()))
            name->write(s);
}

bool readEditorModelState(EditorModel& model, StateStream& s, int context, const EditorModelStateLayout& layout)
{
    if (!s.in || !*s.in)
        return false;
    std::istream& original = *s.in;
    const std::streampos start = original.tellg();
    // The body runs to the end of the blob; it is checked whole before anything changes.
    ReadRoom& room = readRoom();
    struct BytesLease
    {
        ReadRoom& room;
        std::string bytes;
        ~BytesLease() { giveBack(room.bytes, std::move(bytes)); }
    } lease{room, std::move(room.bytes)};
    lease.bytes.clear();
    appendStreamRest(*original.rdbuf(), lease.bytes);
    const std::string& bytes = lease.bytes;

    int32_t flag = 1;
    if (s.formatVersion >= firstFormatWithGlobalsFlag) {
        ByteChecker checker(bytes);
        checker.readInt32(flag);
    }
    const bool hosted = isHosted(model, layout);
    ReadPlan plan = makePlan(model, s, flag, hosted, std::move(room.actions));
    struct ActionsLease
    {
        ReadRoom& room;
        std::vector<Action>& actions;
        ~ActionsLease() { giveBack(room.actions, std::move(actions)); }
    } actionsLease{room, plan.parameters};
    // Where the input ends with the body, a body of this version or an older one must fill it:
    // the tables know all such a body holds, so bytes left over mean it does not fit them (the
    // longer body of another product). What a newer version wrote after the items known here
    // is passed over.
    const bool wholeBody =
        s.bodyEndsInput && !isFromNewerVersion(s.formatVersion, s.stateVersion, model.getVersion());
    bool valid = (flag == 0 || flag == 1) && checkBody(bytes, s, plan, wholeBody);
    // Only a whole body, to the last byte, is taken without its optional trailing entries.
    if (!valid && (flag == 0 || flag == 1) && !isFromNewerVersion(s.formatVersion, s.stateVersion, model.getVersion()))
        valid = fitsWithoutOptionalTrailing(model, bytes, s, plan);

    auto reposition = [&](std::streamoff consumed) {
        if (start == std::streampos(-1))
            return;
        original.clear();
        original.seekg(start + consumed);
    };
    if (!valid) {
        reposition(0);
        original.setstate(std::ios::failbit);
        logWarning(L"Instance state is truncated, corrupt or another product's; it was not loaded");
        return false;
    }

    ByteViewBuffer bodyBytes(bytes.data(), bytes.size());
    std::istream body(&bodyBytes);
    StateStream inner(s.formatVersion, s.stateVersion, body, s.mode);
    inner.quietStores = s.quietStores;
    struct Restore
    {
        std::istream& body;
        std::function<void(std::streamoff)> moveTo;
        ~Restore()
        {
            body.clear();
            const std::streampos end = body.tellg();
            moveTo(end == std::streampos(-1) ? std::streamoff(0) : std::streamoff(end));
        }
    } restore{body, reposition};
    buildLists(plan, context);
    if (s.bodyAccepted)
        s.bodyAccepted->beforeApply();
    applyBody(model, inner, bytes, plan, hosted);
    return true;
}

} // namespace corvid
