// Hosts that create an instance on one thread and use it from another, through the
// installed gain loaders: a worker thread creates the instance, the main thread or a
// second thread sets its parameters, with or without an editor open, and every value the
// host set is what it reads back, what the instance saves and what it processes.
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"
#include "host/PrivateXServer.h"
#include "host/Vst2PlainHost.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test::hostthreads {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const char* const kProduct = "wUj Gain";

// The gain product spans -30 dB to +30 dB exponentially over its normalised range.
float gainAt(float normalised)
{
    return 0.031622775f * std::pow(1000.0f, normalised);
}

// A host thread that lives for the whole test, as a host's worker or automation thread
// does, so no later thread can take over its identity. `run` waits for the call to end.
class HostThread
{
public:
    HostThread() : thread([this] { serve(); }) {}
    ~HostThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    void run(const std::function<void()>& call)
    {
        std::unique_lock<std::mutex> lock(mutex);
        task = &call;
        wake.notify_all();
        wake.wait(lock, [&] { return task == nullptr; });
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || task != nullptr; });
            if (!task)
                return;
            lock.unlock();
            (*task)();
            lock.lock();
            task = nullptr;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* task = nullptr;
    bool quit = false;
    std::thread thread;
};

enum class On { main, worker, second };

// One row of a table: where the instance is created, where the host sets its parameters,
// and whether an editor is open (on the main thread) meanwhile.
struct Row
{
    const char* name;
    On create;
    On call;
    bool editor;

    friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

const Row kRows[] = {
    {"CreatedOnMainSetOnMain", On::main, On::main, false},
    {"CreatedOnWorkerSetOnMain", On::worker, On::main, false},
    {"CreatedOnMainSetOnSecond", On::main, On::second, false},
    {"CreatedOnWorkerSetOnSecond", On::worker, On::second, false},
    {"CreatedOnWorkerSetOnWorker", On::worker, On::worker, false},
    {"CreatedOnMainSetOnMainEditorOpen", On::main, On::main, true},
    {"CreatedOnWorkerSetOnMainEditorOpen", On::worker, On::main, true},
    {"CreatedOnMainSetOnSecondEditorOpen", On::main, On::second, true},
    {"CreatedOnWorkerSetOnSecondEditorOpen", On::worker, On::second, true},
};

// The rows whose host sets values from a thread of its own, for the cases where that
// thread keeps at it while the main thread works.
std::vector<Row> rowsSetOnSecond()
{
    std::vector<Row> rows;
    for (const Row& row : kRows)
        if (row.call == On::second)
            rows.push_back(row);
    return rows;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// The support folder, and an X server for the rows with an editor, for the whole process.
class HostThreads : public ::testing::TestWithParam<Row>
{
protected:
    static void SetUpTestSuite()
    {
        hostSupportFolder();
        display = &processXServer();
    }

    void SetUp() override
    {
        if (GetParam().editor) {
            ASSERT_TRUE(display->available()) << "Xvfb could not be started";
        }
    }

    // Runs the call on the row's thread and waits for it.
    void on(On where, const std::function<void()>& call)
    {
        switch (where) {
        case On::main: call(); break;
        case On::worker: worker.run(call); break;
        case On::second: second.run(call); break;
        }
    }

    static inline PrivateXServer* display = nullptr;
    HostThread worker;
    HostThread second;
    HostThread audio;
};

// ---- VST3 ------------------------------------------------------------------------------

using FactoryEntry = IPluginFactory* (*)();

IPluginFactory* vst3Factory()
{
    void* loader = ::dlopen(vst3Loader(kProduct).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loader)
        return nullptr;
    auto entry = reinterpret_cast<FactoryEntry>(::dlsym(loader, "GetPluginFactory"));
    return entry ? entry() : nullptr;
}

struct Vst3Instance
{
    HostApplication host;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    ParamID gain = 0xFFFFFFFF;
    ParamID bypass = 0xFFFFFFFF;

    // Created, initialised and set up for processing on the calling thread.
    void create()
    {
        IPluginFactory* factory = vst3Factory();
        ASSERT_NE(factory, nullptr);
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)),
                  kResultOk);
        factory->release();
        ASSERT_EQ(component->initialize(&host), kResultOk);
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
        ASSERT_EQ(component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)), kResultOk);
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo p;
            ASSERT_EQ(controller->getParameterInfo(i, p), kResultOk);
            std::string title;
            for (size_t k = 0; p.title[k]; ++k)
                title.push_back(static_cast<char>(p.title[k]));
            if (p.flags & ParameterInfo::kIsBypass)
                bypass = p.id;
            else if (title.find("Gain") != std::string::npos)
                gain = p.id;
        }
        ASSERT_NE(gain, 0xFFFFFFFFu);
        ASSERT_NE(bypass, 0xFFFFFFFFu);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    ~Vst3Instance()
    {
        if (processor)
            processor->release();
        if (controller)
            controller->release();
        if (component) {
            component->setActive(false);
            component->terminate();
            component->release();
        }
    }

    // The largest error of the last of a few blocks against `gain`; `changes` go with the first.
    float processedGainError(float gain, ParamChanges* changes = nullptr)
    {
        StereoBlock block(512);
        block.fillInput(0.5f, -0.25f);
        for (int i = 0; i < 4; ++i) {
            ProcessData d = block.data(512, i == 0 ? changes : nullptr);
            processor->process(d);
        }
        return block.gainError(512, gain);
    }

    std::string text(ParamID id, double value)
    {
        String128 s{};
        controller->getParamStringByValue(id, value, s);
        std::string narrow;
        for (size_t i = 0; s[i]; ++i)
            narrow.push_back(static_cast<char>(s[i]));
        return narrow;
    }
};

// The editor view, embedded in a window of the host, for as long as it lives.
class Vst3View
{
public:
    explicit Vst3View(IEditController& controller) : view(controller.createView(ViewType::kEditor))
    {
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(parent.available());
        if (view && parent.available())
            attached = view->attached(parent.handle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
        EXPECT_TRUE(attached);
    }
    ~Vst3View()
    {
        if (attached)
            view->removed();
        if (view)
            view->release();
    }

private:
    ParentWindow parent;
    IPlugView* view = nullptr;
    bool attached = false;
};

class Vst3HostThreads : public HostThreads
{
protected:
    // Creates the instance on the row's thread and, for the rows with an editor, attaches
    // one on the main thread.
    std::unique_ptr<Vst3View> open(Vst3Instance& a)
    {
        on(GetParam().create, [&] { a.create(); });
        if (!a.controller || !GetParam().editor)
            return nullptr;
        return std::make_unique<Vst3View>(*a.controller);
    }
};

TEST_P(Vst3HostThreads, ValuesTheHostSetAreReadBackSavedAndProcessed)
{
    const Row row = GetParam();
    Vst3Instance a;
    const std::unique_ptr<Vst3View> view = open(a);
    ASSERT_NE(a.controller, nullptr);
    const std::string defaultText = a.text(a.bypass, 0.0);

    const double target = 0.2;
    on(row.call, [&] {
        EXPECT_EQ(a.controller->setParamNormalized(a.gain, target), kResultOk);
        EXPECT_NEAR(a.controller->getParamNormalized(a.gain), target, 1e-6) << "read back where it was set";
    });

    // The main thread reads and saves what the host set, with no editor tick in between.
    EXPECT_NEAR(a.controller->getParamNormalized(a.gain), target, 1e-6);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);

    // The audio thread gets the change with a block, as hosts send it.
    ParamChanges changes;
    changes.add(a.gain, 0, target);
    float error = 1.0f;
    audio.run([&] { error = a.processedGainError(gainAt(0.2f), &changes); });
    EXPECT_LT(error, 1e-5f);

    // A session restored from the saved state holds and processes the value.
    Vst3Instance b;
    b.create();
    MemoryStream in(saved.data);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(b.gain), target, 1e-6);
    audio.run([&] { error = b.processedGainError(gainAt(0.2f)); });
    EXPECT_LT(error, 1e-5f);

    // Texts that describe the current state follow the host's values too.
    on(row.call, [&] { EXPECT_EQ(a.controller->setParamNormalized(a.bypass, 1.0), kResultOk); });
    EXPECT_EQ(a.controller->getParamNormalized(a.bypass), 1.0);
    EXPECT_EQ(a.text(a.bypass, 0.0), "On");
    EXPECT_NE(a.text(a.bypass, 0.0), defaultText);
    on(row.call, [&] { EXPECT_EQ(a.text(a.bypass, 0.0), "On"); });
}

// The host sets one value on the row's thread and another on the main thread, in either
// order: the later one is what it reads back and what the instance saves.
TEST_P(Vst3HostThreads, TheLastValueSetWinsWhicheverThreadSetIt)
{
    const Row row = GetParam();
    for (const bool mainLast : {true, false}) {
        SCOPED_TRACE(mainLast ? "main thread last" : "row's thread last");
        Vst3Instance a;
        const std::unique_ptr<Vst3View> view = open(a);
        ASSERT_NE(a.controller, nullptr);
        const double last = mainLast ? 0.2 : 0.6;
        const auto setOn = [&](On where, double value) {
            on(where, [&] { EXPECT_EQ(a.controller->setParamNormalized(a.gain, value), kResultOk); });
        };
        setOn(mainLast ? row.call : On::main, mainLast ? 0.7 : 0.3);
        setOn(mainLast ? On::main : row.call, last);

        EXPECT_NEAR(a.controller->getParamNormalized(a.gain), last, 1e-6);
        MemoryStream saved;
        ASSERT_EQ(a.component->getState(&saved), kResultOk);
        EXPECT_NEAR(a.controller->getParamNormalized(a.gain), last, 1e-6) << "after the save";
        Vst3Instance b;
        b.create();
        MemoryStream in(saved.data);
        ASSERT_EQ(b.component->setState(&in), kResultOk);
        EXPECT_NEAR(b.controller->getParamNormalized(b.gain), last, 1e-6) << "restored";
    }
}

// A host thread sets values while the main thread reads and saves and the audio thread
// processes; when it stops, the main thread holds its last value.
class Vst3HostThreadsAtOnce : public Vst3HostThreads
{
};

TEST_P(Vst3HostThreadsAtOnce, ValuesSetWhileTheMainThreadWorksAreNeverLost)
{
    Vst3Instance a;
    const std::unique_ptr<Vst3View> view = open(a);
    ASSERT_NE(a.controller, nullptr);

    constexpr int rounds = 400;
    std::atomic<bool> done{false};
    const auto valueOf = [](int i) { return static_cast<double>(i % 100) / 100.0; };
    std::thread automation([&] {
        for (int i = 1; i <= rounds; ++i)
            a.controller->setParamNormalized(a.gain, valueOf(i));
        a.controller->setParamNormalized(a.gain, 0.2);
        done = true;
    });
    std::thread processing([&] {
        StereoBlock block(64);
        block.fillInput(0.5f, -0.25f);
        while (!done) {
            ProcessData d = block.data(64);
            a.processor->process(d);
        }
    });
    while (!done) {
        a.controller->getParamNormalized(a.gain);
        MemoryStream saved;
        a.component->getState(&saved);
    }
    automation.join();
    processing.join();

    EXPECT_NEAR(a.controller->getParamNormalized(a.gain), 0.2, 1e-6);
    MemoryStream saved;
    ASSERT_EQ(a.component->getState(&saved), kResultOk);
    Vst3Instance b;
    b.create();
    MemoryStream in(saved.data);
    ASSERT_EQ(b.component->setState(&in), kResultOk);
    EXPECT_NEAR(b.controller->getParamNormalized(b.gain), 0.2, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Rows, Vst3HostThreads, ::testing::ValuesIn(kRows), rowName);
INSTANTIATE_TEST_SUITE_P(Rows, Vst3HostThreadsAtOnce, ::testing::ValuesIn(rowsSetOnSecond()), rowName);

// ---- VST2 ------------------------------------------------------------------------------

using Vst2Entry = vst2::AEffect* (*)(vst2::HostCallback);

struct Vst2Instance
{
    vst2::AEffect* effect = nullptr;
    int32_t gain = -1;
    int32_t bypass = -1;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    std::string text(int32_t opcode, int32_t index)
    {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    // Created, opened, set up and resumed on the calling thread.
    void create()
    {
        void* loader = ::dlopen(vst2Loader(kProduct).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(loader, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<Vst2Entry>(::dlsym(loader, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        effect = entry(&plainHostCallback);
        ASSERT_NE(effect, nullptr);
        dispatch(vst2::effOpen);
        dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(vst2::effSetBlockSize, 0, 512);
        dispatch(vst2::effMainsChanged, 0, 1);
        for (int32_t i = 0; i < effect->numParams; ++i) {
            const std::string name = text(vst2::effGetParamName, i);
            if (name == "Gain")
                gain = i;
            else if (name == "Bypass")
                bypass = i;
        }
        ASSERT_GE(gain, 0);
        ASSERT_GE(bypass, 0);
    }

    ~Vst2Instance()
    {
        if (effect) {
            dispatch(vst2::effMainsChanged, 0, 0);
            dispatch(vst2::effClose);
        }
    }

    std::string chunk()
    {
        void* data = nullptr;
        const intptr_t size = dispatch(vst2::effGetChunk, 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }

    // The largest error of the last of a few blocks against `gain`.
    float processedGainError(float gainValue)
    {
        std::vector<float> inL(512, 0.5f), inR(512, -0.25f), outL(512), outR(512);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        for (int i = 0; i < 4; ++i)
            effect->processReplacing(effect, in, out, 512);
        float worst = 0.0f;
        for (size_t i = 0; i < 512; ++i)
            worst = std::max({worst, std::abs(outL[i] - 0.5f * gainValue), std::abs(outR[i] + 0.25f * gainValue)});
        return worst;
    }
};

// An editor open in a window of the host for as long as it lives.
class Vst2EditorWindow
{
public:
    explicit Vst2EditorWindow(Vst2Instance& instance) : instance(instance)
    {
        EXPECT_TRUE(parent.available());
        opened = parent.available() && instance.dispatch(vst2::effEditOpen, 0, 0, parent.handle()) == 1;
        EXPECT_TRUE(opened);
    }
    ~Vst2EditorWindow()
    {
        if (opened)
            instance.dispatch(vst2::effEditClose);
    }
    Vst2EditorWindow(const Vst2EditorWindow&) = delete;
    Vst2EditorWindow& operator=(const Vst2EditorWindow&) = delete;

private:
    Vst2Instance& instance;
    ParentWindow parent;
    bool opened = false;
};

class Vst2HostThreads : public HostThreads
{
protected:
    // Creates the instance on the row's thread and, for the rows with an editor, opens one
    // on the main thread.
    std::unique_ptr<Vst2EditorWindow> open(Vst2Instance& a)
    {
        on(GetParam().create, [&] { a.create(); });
        if (!a.effect || !GetParam().editor)
            return nullptr;
        return std::make_unique<Vst2EditorWindow>(a);
    }
};

// The host's audio thread is the row's call thread: it sets the value, then processes.
TEST_P(Vst2HostThreads, ValuesTheHostSetAreReadBackSavedAndProcessed)
{
    const Row row = GetParam();
    Vst2Instance a;
    const std::unique_ptr<Vst2EditorWindow> editor = open(a);
    ASSERT_NE(a.effect, nullptr);
    const std::string defaultText = a.text(vst2::effGetParamDisplay, a.gain);

    std::string textWhereSet;
    float error = 1.0f;
    on(row.call, [&] {
        a.effect->setParameter(a.effect, a.gain, 0.2f);
        EXPECT_NEAR(a.effect->getParameter(a.effect, a.gain), 0.2f, 1e-6f) << "read back where it was set";
        textWhereSet = a.text(vst2::effGetParamDisplay, a.gain);
        error = a.processedGainError(gainAt(0.2f));
    });
    EXPECT_LT(error, 1e-5f);
    EXPECT_NE(textWhereSet, defaultText);

    // The main thread reads and saves what the host set, with no editor idle in between.
    EXPECT_NEAR(a.effect->getParameter(a.effect, a.gain), 0.2f, 1e-6f);
    EXPECT_EQ(a.text(vst2::effGetParamDisplay, a.gain), textWhereSet);
    std::string saved = a.chunk();
    ASSERT_FALSE(saved.empty());

    // A session restored from the saved chunk holds and processes the value.
    Vst2Instance b;
    b.create();
    ASSERT_EQ(b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_NEAR(b.effect->getParameter(b.effect, b.gain), 0.2f, 1e-6f);
    EXPECT_EQ(b.text(vst2::effGetParamDisplay, b.gain), textWhereSet);
    audio.run([&] { error = b.processedGainError(gainAt(0.2f)); });
    EXPECT_LT(error, 1e-5f);

    // The bypass as the host set it, on both threads.
    on(row.call, [&] { a.effect->setParameter(a.effect, a.bypass, 1.0f); });
    EXPECT_EQ(a.effect->getParameter(a.effect, a.bypass), 1.0f);
    EXPECT_EQ(a.text(vst2::effGetParamDisplay, a.bypass), "On");
    on(row.call, [&] { EXPECT_EQ(a.text(vst2::effGetParamDisplay, a.bypass), "On"); });
}

// As for VST3: of two values set on the row's thread and the main thread, the later one
// is read back and saved in the chunk.
TEST_P(Vst2HostThreads, TheLastValueSetWinsWhicheverThreadSetIt)
{
    const Row row = GetParam();
    for (const bool mainLast : {true, false}) {
        SCOPED_TRACE(mainLast ? "main thread last" : "row's thread last");
        Vst2Instance a;
        const std::unique_ptr<Vst2EditorWindow> editor = open(a);
        ASSERT_NE(a.effect, nullptr);
        const float last = mainLast ? 0.2f : 0.6f;
        const auto setOn = [&](On where, float value) {
            on(where, [&] { a.effect->setParameter(a.effect, a.gain, value); });
        };
        setOn(mainLast ? row.call : On::main, mainLast ? 0.7f : 0.3f);
        setOn(mainLast ? On::main : row.call, last);

        EXPECT_NEAR(a.effect->getParameter(a.effect, a.gain), last, 1e-6f);
        std::string saved = a.chunk();
        ASSERT_FALSE(saved.empty());
        EXPECT_NEAR(a.effect->getParameter(a.effect, a.gain), last, 1e-6f) << "after the save";
        Vst2Instance b;
        b.create();
        ASSERT_EQ(b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
        EXPECT_NEAR(b.effect->getParameter(b.effect, b.gain), last, 1e-6f) << "restored";
    }
}

// The audio thread sets and processes while the main thread reads and saves chunks; when
// it stops, the main thread holds its last value.
class Vst2HostThreadsAtOnce : public Vst2HostThreads
{
};

TEST_P(Vst2HostThreadsAtOnce, ValuesSetWhileTheMainThreadWorksAreNeverLost)
{
    Vst2Instance a;
    const std::unique_ptr<Vst2EditorWindow> editor = open(a);
    ASSERT_NE(a.effect, nullptr);

    constexpr int rounds = 400;
    std::atomic<bool> done{false};
    std::thread processing([&] {
        std::vector<float> inL(64, 0.5f), inR(64, -0.25f), outL(64), outR(64);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        for (int i = 1; i <= rounds; ++i) {
            a.effect->setParameter(a.effect, a.gain, static_cast<float>(i % 100) / 100.0f);
            a.effect->processReplacing(a.effect, in, out, 64);
        }
        a.effect->setParameter(a.effect, a.gain, 0.2f);
        done = true;
    });
    while (!done) {
        a.effect->getParameter(a.effect, a.gain);
        a.chunk();
    }
    processing.join();

    EXPECT_NEAR(a.effect->getParameter(a.effect, a.gain), 0.2f, 1e-6f);
    std::string saved = a.chunk();
    Vst2Instance b;
    b.create();
    ASSERT_EQ(b.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_NEAR(b.effect->getParameter(b.effect, b.gain), 0.2f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Rows, Vst2HostThreads, ::testing::ValuesIn(kRows), rowName);
INSTANTIATE_TEST_SUITE_P(Rows, Vst2HostThreadsAtOnce, ::testing::ValuesIn(rowsSetOnSecond()), rowName);

} // namespace
} // namespace corvid::test::hostthreads
