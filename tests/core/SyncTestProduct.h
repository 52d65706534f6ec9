/*
 * Supplies both halves of a tiny plug-in and wires them to a ModelSynchronizer. The editor half
 * owns typed parameters, the processing half owns raw states with mappers, and the two meet
 * through the parameter index alone, so their tables have to keep the same order. SyncInstance
 * builds both halves, gives them equal numbers of module lists, initialises the editor and only
 * then connects the synchroniser. Tests then change one side and read the processing values back
 * through its accessors.
 */
#pragma once

// A small instance for the synchroniser tests: an editor model and a processing model with
// matching parameter indices, and the synchroniser between them.
//   0 "Gain"    float 0..10, ramped and modulated
//   1 "Level"   float 0..1, ramped
//   2 "Enabled" bool
//   3 "Mode"    int 0..10, on queue 1 when the model has two queues
//   4 (none on either side)
//   5 "Meter"   float 0..1, an output

#include "engine/core/AudioBuffers.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/sync/ModelSynchronizer.h"

#include <array>
#include <memory>
#include <vector>

namespace corvid::test {

// These values index the editor's list, the processing states and the raw data array alike.
// syncParameterCount is the size of those tables, so it has to stay one above the highest index.
enum SyncParameter
{
    gainIndex = 0,
    levelIndex = 1,
    enabledIndex = 2,
    modeIndex = 3,
    missingIndex = 4,
    meterIndex = 5,
    syncParameterCount = 6,
};

class SyncTestEditor : public EditorModel
{
public:
    // `moduleLists` editor-side module lists, watched by the model's registry.
    explicit SyncTestEditor(int moduleLists = 0) : EditorModel(nullptr, nullptr, PluginDescriptor{}, HostContext{})
    {
        // The lists are created before attach runs at the end of the constructor, so they already
        // exist when the model is attached.
        for (int i = 0; i < moduleLists; ++i)
            lists.push_back(std::make_shared<MasterTipletList>());
        gain.setup(L"Gain", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 10.0f), nullptr, true, L"", false, 1, 2,
                   true);
        level.setup(L"Level", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f), nullptr, false, L"", false, 1,
                    2, true);
        enabled.setup(L"Enabled", 1, std::make_shared<BoolMapper>(), nullptr, false, L"", false, 1, 2, true);
        mode.setup(L"Mode", 0, std::make_shared<LinearMapper<int32_t>>(0, 10), nullptr, false, L"", false, 1, 2, true);
        meter.setup(L"Meter", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f), nullptr, false, L"", true, 2,
                    0, false);
        // Positions have to match SyncParameter. The null entry keeps the gap at index 4, so that
        // the meter lands on 5.
        all = {&gain, &level, &enabled, &mode, nullptr, &meter};
        // Each parameter learns its own position here; the gap has no object to number and is
        // skipped.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i])
                all[i]->index = static_cast<int32_t>(i);
        attach(this, nullptr);
    }

    std::shared_ptr<ParameterBase> getHostParameter(int i) override { return getAnyParameter(i); }
    int getHostParameterCount() override { return syncParameterCount; }
    std::shared_ptr<ParameterBase> getAnyParameter(int i) override
    {
        // An index outside the table gives null before the array is touched. Index 4 is inside the
        // range and hands its null entry to share.
        return i >= 0 && i < syncParameterCount ? share(all[static_cast<size_t>(i)]) : nullptr;
    }
    int getAnyParameterCount() override { return syncParameterCount; }
    std::shared_ptr<ParameterBase> getGlobalParameter(int) override { return {}; }
    int getGlobalParameterCount() override { return 0; }
    void readState(StateStream&, int) override {}
    void writeState(StateStream&) override {}
    int32_t getPluginId() override { return 0x53796e63; }
    int32_t getVersion() override { return 1; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        // The negative test comes first, because a negative index cast to size_t would turn into a
        // huge number.
        return i >= 0 && static_cast<size_t>(i) < lists.size() ? lists[static_cast<size_t>(i)] : nullptr;
    }
    int getTipletListCount() override { return static_cast<int>(lists.size()); }

    Parameter<float, false> gain;
    Parameter<float, false> level;
    Parameter<bool, false> enabled;
    Parameter<int32_t, false> mode;
    Parameter<float, false> meter;
    std::vector<ParameterBase*> all;
    std::vector<std::shared_ptr<MasterTipletList>> lists;
};

// The states point at mappers and at the lag counter inside this same object, so an instance has
// to stay where it was built; a copy would still point into the original.
class SyncTestDsp : public DspModel
{
public:
    explicit SyncTestDsp(int32_t queues = 1)
    {
        queueCount = queues;
        // One mapper per index, in SyncParameter order. The level and the meter share unitMapper
        // because both run from 0 to 1, and the ranges have to agree with those set up in
        // SyncTestEditor.
        const RawParameterMapper* mappers[] = {&gainMapper, &unitMapper, &boolMapper, &modeMapper, nullptr, &unitMapper};
        for (int i = 0; i < syncParameterCount; ++i) {
            states[static_cast<size_t>(i)].index = i;
            states[static_cast<size_t>(i)].mapper = mappers[i];
            states[static_cast<size_t>(i)].delay = &lag;
            // The gap still has a numbered entry in states, but parameters holds null for it, and
            // that is what marks the index as absent.
            parameters.push_back(i == missingIndex ? nullptr : &states[static_cast<size_t>(i)]);
        }
        states[gainIndex].ramped = true;
        states[gainIndex].modulated = true;
        states[levelIndex].ramped = true;
        // With a single queue the mode keeps its default queue; sending it to queue 1 needs a
        // second one.
        if (queues > 1)
            states[modeIndex].queue = 1;
        // Room for one entry per parameter is set aside up front, so recording up to six output
        // changes needs no allocation.
        outputChanges.reserve(syncParameterCount);
    }

    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }
    SampleData& getSampleSlot(int i) override
    {
        // The return type is a reference, so there is no null to give back for a bad index; the
        // accessor throws instead, as getTipletList does.
        if (i != 0)
            throw std::out_of_range("sample slot");
        return sample;
    }
    int getSampleSlotCount() override { return 1; }
    SlaveTipletList& getTipletList(int i) override
    {
        if (i < 0 || static_cast<size_t>(i) >= lists.size())
            throw std::out_of_range("module list");
        return *lists[static_cast<size_t>(i)];
    }
    int getTipletListCount() override { return static_cast<int>(lists.size()); }

    DspParameterState& state(int i) { return states[static_cast<size_t>(i)]; }
    // Appends to the lists already there, so a second call adds to the count. The total has to
    // match the number given to the editor.
    void addLists(int count)
    {
        for (int i = 0; i < count; ++i)
            lists.push_back(std::make_shared<SlaveTipletList>());
    }

    LinearMapper<float> gainMapper{0.0f, 10.0f};
    LinearMapper<float> unitMapper{0.0f, 1.0f};
    BoolMapper boolMapper;
    LinearMapper<int32_t> modeMapper{0, 10};
    // One counter serves as the delay of every state, so changing it changes the delay all of them
    // see.
    int32_t lag = 0;
    std::array<DspParameterState, syncParameterCount> states{};
    SampleData sample;
    std::vector<std::shared_ptr<SlaveTipletList>> lists; // processing-side module lists
    GlobalsDspModel globals;
    DefaultsDspModel defaults;
};

// Editor, processing model and synchroniser, initialised on the constructing thread.
struct SyncInstance
{
    explicit SyncInstance(int32_t queues = 1, bool withRawData = false, int moduleLists = 0)
        : editor(std::make_shared<SyncTestEditor>(moduleLists)), dsp(std::make_shared<SyncTestDsp>(queues)),
          sync(std::make_unique<ModelSynchronizer>())
    {
        // The lists are added before init, so the synchroniser meets the same number on both sides
        // from the start.
        dsp->addLists(moduleLists);
        editor->initialize();
        sync->init(editor, dsp, withRawData ? rawData.data() : nullptr);
    }

    // These accessors read the processing side's raw value, so they show what has arrived there
    // and not what the editor holds. The type has to be the one the parameter is stored with.
    float gainValue() const { return fromRawData<float>(dsp->states[gainIndex].raw); }
    float levelValue() const { return fromRawData<float>(dsp->states[levelIndex].raw); }
    int32_t modeValue() const { return fromRawData<int32_t>(dsp->states[modeIndex].raw); }

    // Declared before sync and therefore destroyed after it, because init may have been given a
    // pointer into this array. For the same reason an instance has to stay in place once built.
    std::array<ParameterRawData, syncParameterCount> rawData{};
    std::shared_ptr<SyncTestEditor> editor;
    std::shared_ptr<SyncTestDsp> dsp;
    std::unique_ptr<ModelSynchronizer> sync;
};

} // namespace corvid::test
