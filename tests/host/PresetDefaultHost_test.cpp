// A new instance of an installed product starts from the user's default preset, named in
// "<id>.conf" as the browser stores it, and never from a file outside the preset folders. A
// default that cannot be read (its bank gone or damaged) is logged and the instance starts
// from its factory default.
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "formats/Vst3TestHost.h"
#include "host/InstalledProducts.h"
#include "presets/BankWriter.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;

// A product's identifier and the name of its preset folder.
struct DefaultsProduct
{
    // Used in several names: the engine's entry points, the settings file and the extension of a
    // preset, as in "Kick.wtgn".
    const char* id;
    const char* folder;

    // GoogleTest finds this by its name and prints the identifier for a parameter instead of the
    // raw bytes of the struct.
    friend void PrintTo(const DefaultsProduct& p, std::ostream* out) { *out << p.id; }
};

// The process's support folder, holding a link to the built engine (the engine reads its
// location once, when it is loaded), and the engine itself.
struct DefaultsSupport
{
    // The order matters: `path` is initialised first, which sets up the support folder, and the
    // engine is loaded in the body. Loaded earlier, it would have read its location before the
    // folder was there.
    DefaultsSupport() : path(hostSupportFolder().path.string())
    {
        const std::string engine = std::string(CORVID_ENGINE_BUNDLE) + "/Contents/x86_64-linux/CorvidCore.so";
        // A failure leaves `library` null. It is not reported here but by the SetUpTestSuite of
        // the fixtures, which print dlerror.
        library = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
    }

    // Takes away the settings, presets and banks a test wrote, so that no other test in the
    // process starts from them (the log stays: the engine keeps it open).
    void clearWritten() const
    {
        boost::system::error_code ignored;
        // The entries are collected first and removed afterwards, so the folder is not changed
        // while it is being iterated. Errors are ignored, as the folder may already hold nothing
        // to remove.
        std::vector<fs::path> written;
        for (fs::directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored))
            if (it->path().filename() != "CorvidCore.bundle" && it->path().extension() != ".log")
                written.push_back(it->path());
        for (const fs::path& entry : written)
            fs::remove_all(entry, ignored);
    }

    fs::path path;
    void* library = nullptr;
};

// Built on the first call and then shared by both fixtures, so the engine is loaded once for the
// whole process.
DefaultsSupport& defaultsSupport()
{
    static DefaultsSupport folder;
    return folder;
}

// Creates missing parent folders and replaces an existing file, so callers can name any path below
// the support folder.
void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << bytes;
}

class PresetDefaultHost : public ::testing::TestWithParam<DefaultsProduct>
{
protected:
    static void SetUpTestSuite()
    {
        support = &defaultsSupport().path;
        library = defaultsSupport().library;
        ASSERT_NE(library, nullptr) << ::dlerror();
    }

    // Owns what `create` stored in it and gives it back in order: the controller reference first,
    // then the component is terminated and released. Either pointer may still be null when
    // `create` stopped early.
    struct Instance
    {
        IComponent* component = nullptr;
        IEditController* controller = nullptr;
        ~Instance()
        {
            if (controller)
                controller->release();
            if (component) {
                component->terminate();
                component->release();
            }
        }
    };

    // Folders are cleared before the test as well as after it, since another test in the process
    // may have left a default behind. The engine holds one factory entry for each product,
    // "GetPluginFactory_wtgn" for example.
    void SetUp() override
    {
        defaultsSupport().clearWritten();
        auto entry = reinterpret_cast<IPluginFactory* (*)()>(
            ::dlsym(library, (std::string("GetPluginFactory_") + GetParam().id).c_str()));
        ASSERT_NE(entry, nullptr);
        factory = entry();
    }
    // GoogleTest runs this even after a fatal failure in SetUp, so `factory` may be null here.
    void TearDown() override
    {
        if (factory)
            factory->release();
        factory = nullptr;
        defaultsSupport().clearWritten();
    }

    // Fills the caller's object instead of returning one, because the ASSERT macros need a void
    // function. What was stored before a failure is released by the destructor of `i`. The
    // controller is asked of the component itself, which implements both interfaces.
    void create(Instance& i)
    {
        ASSERT_NE(factory, nullptr);
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&i.component)), kResultOk);
        ASSERT_EQ(i.component->initialize(nullptr), kResultOk);
        ASSERT_EQ(i.component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&i.controller)), kResultOk);
    }

    // The name goes into the JSON as it is, without escaping, so it must not contain quotes or
    // backslashes.
    void setDefault(const std::string& file)
    {
        write(*support / (std::string(GetParam().id) + ".conf"),
              "{\"preset_defaults\": {\"file\": \"" + file + "\"}}");
    }

    // "User Presets" occurs twice, above and below the product's folder: for Gain it is "User
    // Presets/Gain/User Presets". The paths that try to leave the folder count on this depth.
    fs::path userPresets() { return *support / "User Presets" / GetParam().folder / "User Presets"; }

    // A preset file as the product writes it (through the VST2 interface's preset chunk),
    // with every parameter moved away from its factory value.
    std::string makePreset()
    {
        using namespace corvid::vst2;
        auto main = reinterpret_cast<AEffect* (*)(HostCallback)>(
            ::dlsym(library, (std::string("VSTPluginMain_") + GetParam().id).c_str()));
        if (!main)
            return {};
        // A lambda without captures converts to the plain function pointer the entry point
        // expects. It answers only the version question, with 2400 for VST 2.4, and returns 0 to
        // the rest.
        AEffect* effect = main([](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
            return opcode == audioMasterVersion ? 2400 : 0;
        });
        if (!effect)
            return {};
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        // Values below 0.5 go to 0.8 and the others to 0.2, so each one asked for lies at least
        // 0.3 from where it was: 0.5 becomes 0.2, and 0.49 becomes 0.8.
        for (int32_t i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, effect->getParameter(effect, i) < 0.5f ? 0.8f : 0.2f);
        void* chunk = nullptr;
        // Index 1 asks for the single preset, where 0 would give the whole bank. The memory
        // belongs to the effect, so the bytes are copied before effClose.
        const intptr_t size = effect->dispatcher(effect, effGetChunk, 1, 0, &chunk, 0.0f);
        std::string bytes = size > 0 && chunk ? std::string(static_cast<const char*>(chunk), size_t(size)) : std::string();
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        return bytes;
    }

    // Values are read by the id found at each position, as ids need not equal positions. Two
    // instances of one product give lists in the same order, which can be compared directly.
    static std::vector<double> values(IEditController& c)
    {
        std::vector<double> v;
        for (int32 i = 0; i < c.getParameterCount(); ++i) {
            ParameterInfo info;
            if (c.getParameterInfo(i, info) == kResultOk)
                v.push_back(c.getParamNormalized(info.id));
        }
        return v;
    }

    // Static because SetUpTestSuite, which sets them, runs once without a fixture object.
    static inline void* library = nullptr;
    static inline fs::path* support = nullptr;
    IPluginFactory* factory = nullptr;
};

TEST_P(PresetDefaultHost, NewInstanceStartsFromTheDefaultPresetInsideTheUserFolder)
{
    // Taken while no settings file exists, so these are the factory values the later instances are
    // held against.
    std::vector<double> factoryValues;
    {
        Instance a;
        create(a);
        factoryValues = values(*a.controller);
    }
    const std::string kick = makePreset();
    ASSERT_GT(kick.size(), 12u);
    const std::string file = std::string("Kick.") + GetParam().id;
    write(userPresets() / file, kick);
    // Valid presets are put where the bad paths lead, so those are refused for their place and not
    // because nothing is there. From "User Presets/Gain/User Presets", "../../x" ends at "User
    // Presets/x" and "../../../x" at "x" in the support folder.
    write(*support / "x", kick);
    write(*support / "User Presets" / "x", kick);

    // The same preset bytes are accepted through the user folder. Without this step, factory
    // values in the loop below would prove nothing, as defaults might not be read at all.
    setDefault("user/" + file);
    {
        Instance b;
        create(b);
        EXPECT_NE(values(*b.controller), factoryValues);
    }
    for (const char* outside : {"user/../../x", "user/../../../x", "../x", "/x"}) {
        setDefault(outside);
        Instance c;
        create(c);
        EXPECT_EQ(values(*c.controller), factoryValues) << outside;
    }
}

INSTANTIATE_TEST_SUITE_P(Products, PresetDefaultHost,
                         ::testing::Values(DefaultsProduct{"wtgn", "Gain"}, DefaultsProduct{"wtcp", "Compressor"},
                                           DefaultsProduct{"wtlt", "Limiter"},
                                           DefaultsProduct{"wtot", "Dynamics"}),
                         [](const ::testing::TestParamInfo<DefaultsProduct>& info) { return std::string(info.param.id); });

// A bank file named by the default preset, made one way or another; only the first holds
// the preset where the default says.
struct BankKind
{
    // Names the case in failure messages and marks the one readable case, which the test
    // recognises by this text.
    const char* name;
    // Receives the path of the bank, the name of the entry inside it and the preset's bytes; cases
    // that need none of the content ignore the last two.
    void (*make)(const fs::path& bank, const std::string& entry, const std::string& preset);
};

std::string bankWith(const std::string& entry, const std::string& preset)
{
    return BankWriter().file("index.json", "{}").file(entry, preset).bytes();
}

// The seed is fixed and the sequence of mt19937 is laid down by the standard, so each run gets the
// same bytes and a failure can be repeated.
std::string randomBytes(size_t count)
{
    std::mt19937 random(7);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Builds a file whose header announces sizes it does not have: after the two numbers come only 64
// zero bytes. A reader that reserved memory for 2^62 entries, or for names of that length, before
// comparing with the file's size would fail here.
std::string headerClaiming(uint64_t entries, uint64_t namesLength)
{
    std::string bytes = BankWriter::header();
    BankWriter::put64(bytes, entries);
    BankWriter::put64(bytes, namesLength);
    return bytes + std::string(64, '\0');
}

// Beyond damaged contents, some cases are not regular files. Opening a FIFO for reading normally
// waits for a writer, /dev/zero never ends, and a link to itself cannot be resolved. A reader that
// does not look at the kind of file first could hang on the first two, and the test with it.
const BankKind bankKinds[] = {
    {"Readable", [](const fs::path& b, const std::string& e, const std::string& p) { write(b, bankWith(e, p)); }},
    {"Missing", [](const fs::path&, const std::string&, const std::string&) {}},
    {"Empty", [](const fs::path& b, const std::string&, const std::string&) { write(b, ""); }},
    {"SignatureOnly", [](const fs::path& b, const std::string&, const std::string&) { write(b, BankWriter::header()); }},
    {"CutInItsTable",
     [](const fs::path& b, const std::string& e, const std::string& p) { write(b, bankWith(e, p).substr(0, 40)); }},
    {"CutInThePreset",
     [](const fs::path& b, const std::string& e, const std::string& p) {
         const std::string bytes = bankWith(e, p);
         // Cuts half the preset's length off the end: with a preset of 1000 bytes the file loses
         // its last 500, while its beginning stays as in the readable bank.
         write(b, bytes.substr(0, bytes.size() - p.size() / 2));
     }},
    {"RandomBytes", [](const fs::path& b, const std::string&, const std::string&) { write(b, randomBytes(4096)); }},
    {"HugeEntryCount",
     [](const fs::path& b, const std::string&, const std::string&) { write(b, headerClaiming(uint64_t(1) << 62, 0)); }},
    {"HugeNameLength",
     [](const fs::path& b, const std::string&, const std::string&) { write(b, headerClaiming(0, uint64_t(1) << 62)); }},
    {"WithoutThePreset",
     [](const fs::path& b, const std::string& e, const std::string& p) { write(b, bankWith(e + ".old", p)); }},
    {"Fifo", [](const fs::path& b, const std::string&, const std::string&) { ASSERT_EQ(::mkfifo(b.c_str(), 0644), 0); }},
    {"LinkToItself",
     [](const fs::path& b, const std::string&, const std::string&) { fs::create_symlink(b.filename(), b); }},
    {"Folder", [](const fs::path& b, const std::string&, const std::string&) { fs::create_directories(b / "sub"); }},
    {"LinkToDevZero", [](const fs::path& b, const std::string&, const std::string&) { fs::create_symlink("/dev/zero", b); }},
};

// Every installed product, opened through its loaders as a host opens it.
class BadDefaultBankHost : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite() { ASSERT_NE(defaultsSupport().library, nullptr) << ::dlerror(); }

    void TearDown() override { defaultsSupport().clearWritten(); }

    void SetUp() override
    {
        // The loaders are opened after the folder is cleared. The engine itself is already loaded
        // by then, because SetUpTestSuite asks for it before the first test.
        defaultsSupport().clearWritten();
        vst3 = ::dlopen(vst3Loader(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
        vst2 = ::dlopen(vst2Loader(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(vst3, nullptr) << ::dlerror();
        ASSERT_NE(vst2, nullptr) << ::dlerror();
    }

    static intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
    {
        return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }

    // The parameters of a new VST3 instance; empty when it could not be made.
    std::vector<double> vst3Values()
    {
        // Makes an instance, reads its values and takes it down again in one call, so each call
        // shows what a new instance starts from. Each step runs only if the one before succeeded,
        // and what was obtained is released on the way out.
        auto entry = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(vst3, "GetPluginFactory"));
        IPluginFactory* factory = entry ? entry() : nullptr;
        std::vector<double> v;
        PClassInfo info;
        IComponent* component = nullptr;
        if (factory && factory->getClassInfo(0, &info) == kResultOk
            && factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component)) == kResultOk) {
            // Declared before `initialize` and in scope until after the component's release, so
            // the host object outlives the instance that was given it.
            HostApplication host;
            IEditController* controller = nullptr;
            if (component->initialize(&host) == kResultOk
                && component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller)) == kResultOk) {
                for (int32 i = 0; i < controller->getParameterCount(); ++i) {
                    ParameterInfo p;
                    if (controller->getParameterInfo(i, p) == kResultOk)
                        v.push_back(controller->getParamNormalized(p.id));
                }
                controller->release();
            }
            component->terminate();
            component->release();
        }
        if (factory)
            factory->release();
        return v;
    }

    // The same through VST2; `preset` receives the instance's preset chunk with every value
    // moved away from its factory value, when asked for.
    std::vector<double> vst2Values(std::string* preset = nullptr)
    {
        // Also sets `id`, which the test needs for the file names, so one call must come before
        // `filesOf(id)`. The returned values are read before any is moved, so asking for a preset
        // does not alter them.
        auto main = reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(::dlsym(vst2, "VSTPluginMain"));
        vst2::AEffect* effect = main ? main(&hostCallback) : nullptr;
        std::vector<double> v;
        if (!effect)
            return v;
        effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0.0f);
        // The four characters are packed with the first in the highest byte: 0x77676E64 gives
        // "wgnd".
        id = std::string{char(effect->uniqueID >> 24), char(effect->uniqueID >> 16), char(effect->uniqueID >> 8),
                         char(effect->uniqueID)};
        for (int32_t i = 0; i < effect->numParams; ++i)
            v.push_back(effect->getParameter(effect, i));
        if (preset) {
            for (int32_t i = 0; i < effect->numParams; ++i)
                effect->setParameter(effect, i, effect->getParameter(effect, i) < 0.5f ? 0.8f : 0.2f);
            void* chunk = nullptr;
            // The chunk belongs to the effect and is copied before effClose. If none is offered,
            // `preset` stays as it was, and the size check in the test catches that.
            const intptr_t size = effect->dispatcher(effect, vst2::effGetChunk, 1, 0, &chunk, 0.0f);
            if (size > 0 && chunk)
                preset->assign(static_cast<const char*>(chunk), size_t(size));
        }
        effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
        return v;
    }

    static fs::path logFile() { return defaultsSupport().path / "brunnel.log"; }

    // The log's lines written since it was `before` bytes long.
    static std::vector<std::string> loggedSince(uintmax_t before)
    {
        // Reading starts at the byte where the log ended before, so older lines are left out. If
        // the file does not exist the stream fails, no line is read and the result is empty.
        std::ifstream in(logFile().string(), std::ios::binary);
        in.seekg(static_cast<std::streamoff>(before));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // A log not yet written counts as 0 bytes, so everything written later is seen as new.
    static uintmax_t logSize()
    {
        boost::system::error_code missing;
        const uintmax_t size = fs::file_size(logFile(), missing);
        return missing ? 0 : size;
    }

    void* vst3 = nullptr;
    void* vst2 = nullptr;
    std::string id; // the product's, as the VST2 instance tells it
};

// The settings file's name and the preset extension of a product: its identifier, except
// for the modular hosts, which name both otherwise, and the flagship, whose presets are ".epf".
struct ProductFiles
{
    std::string settings;
    std::string extension;
};
// Three identifiers have names of their own; the rest use the identifier for both the settings
// file and the extension. "VnDl" keeps it for the settings and differs only in the extension.
ProductFiles filesOf(const std::string& id)
{
    if (id == "wgnd")
        return {"Gondra", "gondra"};
    if (id == "wqnt")
        return {"Varnick", "varnick"};
    if (id == "VnDl")
        return {"VnDl", "epf"};
    return {id, id};
}

TEST_P(BadDefaultBankHost, ABankThatCannotBeReadLeavesTheFactoryDefaultAndOneLogLine)
{
    std::string preset;
    // This call comes first because it fills both `preset` and `id`. Both lists of factory values
    // are taken before the settings file below is written, so they show instances without a
    // default.
    const std::vector<double> factory2 = vst2Values(&preset);
    const std::vector<double> factory3 = vst3Values();
    ASSERT_FALSE(factory2.empty());
    ASSERT_FALSE(factory3.empty());
    ASSERT_GT(preset.size(), 12u);

    const fs::path banks = defaultsSupport().path / "banks";
    const fs::path bank = banks / "Broken.bank";
    fs::create_directories(banks);
    const ProductFiles files = filesOf(id);
    // The setting names bank and preset only, while the entry inside the bank also has a folder
    // named after the extension. For "VnDl" the setting is "Broken.bank/Start.epf" and the entry
    // is "epf/Start.epf".
    write(defaultsSupport().path / (files.settings + ".conf"),
          "{\"preset_defaults\": {\"file\": \"Broken.bank/Start." + files.extension + "\"}}");
    for (const BankKind& kind : bankKinds) {
        SCOPED_TRACE(kind.name);
        // The previous case may have left a file, a folder, a FIFO or a link. A link is removed
        // itself, not what it points to, so /dev/zero is not touched.
        fs::remove_all(bank);
        kind.make(bank, files.extension + "/Start." + files.extension, preset);
        const bool readable = std::string(kind.name) == "Readable";

        // The size is taken right before each instance is made, so a line can be assigned to the
        // VST3 or the VST2 one.
        uintmax_t before = logSize();
        const std::vector<double> v3 = vst3Values();
        const std::vector<std::string> logged3 = loggedSince(before);
        before = logSize();
        const std::vector<double> v2 = vst2Values();
        const std::vector<std::string> logged2 = loggedSince(before);

        // The readable bank shows that the default is found and applied by this route; only then
        // do factory values in the other cases mean that the bank was refused. It must leave no
        // line in the log.
        if (readable) {
            EXPECT_NE(v3, factory3);
            EXPECT_NE(v2, factory2);
            EXPECT_TRUE(logged3.empty());
            EXPECT_TRUE(logged2.empty());
            continue;
        }
        EXPECT_EQ(v3, factory3);
        EXPECT_EQ(v2, factory2);
        for (const auto& logged : {logged3, logged2}) {
            std::string lines;
            for (const std::string& line : logged)
                lines += line + "\n";
            // Exactly one line is allowed, so neither silence nor repeated messages pass. It also
            // has to hold before `logged[0]` is read, and a failure prints all the lines found.
            ASSERT_EQ(logged.size(), 1u) << lines;
            EXPECT_NE(logged[0].find("Default preset 'Broken.bank/Start." + files.extension + "' cannot be read"), std::string::npos)
                << logged[0];
        }
    }
    fs::remove_all(bank);
}

INSTANTIATE_TEST_SUITE_P(Installed, BadDefaultBankHost, ::testing::ValuesIn(installedProducts()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return testName(info.param); });

} // namespace
} // namespace corvid::test
