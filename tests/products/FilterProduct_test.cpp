// The filter as a product: its descriptor, the instances the registry builds with their one
// shared analysis stream, and its entry points.
#include "engine/control/Controller.h"
#include "engine/core/model/DspModel.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/EntryPoints.h"
#include "products/filter/FilterDsp.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace corvid::filter {
namespace {

// Checks the filter as the registry and the plugin entry points hand it out. The descriptor is
// read without creating an instance; the other registry tests create one and follow what its parts
// share. Editor model and processor model hold the same stream and the same panelAttached flag,
// and that flag decides whether process writes to the stream. A processor has to be prepared
// before its first block.
TEST(FilterProduct, Descriptor)
{
    const PluginDescriptor d = ModuleRegistry::describe(productId("wtfi"), HostContext{});
    EXPECT_EQ(std::wstring(d.name), L"Filter");
    EXPECT_EQ(std::wstring(d.displayName), L"wUj Filter");
    EXPECT_EQ(d.stateVersion, 1040);
    EXPECT_EQ(d.version, 0x10009u);
    EXPECT_EQ(d.aaxCategory, 1);
    EXPECT_FALSE(d.isInstrument || d.hostsModules || d.hasMidiInput);
    EXPECT_EQ(d.sidechainChannels, 0);
    EXPECT_EQ(d.product.getColour(), 0xFFC6B428u);
    EXPECT_EQ(d.classId, describeProduct(kProductId).classId) << "the table's identifier";
}

TEST(FilterProduct, ProcessorsShareOneModelAndOneStream)
{
    // The second value of HostContext sets the number of processors. With 0 the models, controller
    // and editor must still exist, and the loop over the processors does not run.
    for (int count : {0, 1, 2}) {
        SCOPED_TRACE(count);
        PluginInstance instance = ModuleRegistry::create(productId("wtfi"), HostContext{1, count, 0});
        auto editorModel = std::dynamic_pointer_cast<FilterEditorModel>(instance.editorModel);
        auto dspModel = std::dynamic_pointer_cast<FilterDspModel>(instance.dspModel);
        ASSERT_TRUE(editorModel);
        ASSERT_TRUE(dspModel);
        ASSERT_TRUE(instance.controller);
        EXPECT_TRUE(instance.editor);
        EXPECT_EQ(instance.controller->getEditorModel(), instance.editorModel);
        EXPECT_EQ(editorModel->midiBindings, dspModel->midiBindings);
        ASSERT_TRUE(dspModel->analysisStream);
        EXPECT_EQ(dspModel->analysisStream, editorModel->analysisStream);
        EXPECT_EQ(dspModel->panelAttached, editorModel->panelAttached);
        EXPECT_FALSE(*editorModel->panelAttached) << "no panel yet: nothing is written";
        const FilterAnalysisStream& s = *dspModel->analysisStream;
        EXPECT_EQ(s.available(), 0);
        // This scan reads the whole ring, which may itself bring pages into memory, so the test
        // that counts pages must not do it first.
        EXPECT_TRUE(std::all_of(s.data.begin(), s.data.end(), [](float v) { return v == 0.0f; }));
        ASSERT_EQ(instance.dsps.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto* dsp = dynamic_cast<FilterDsp*>(instance.dsps[static_cast<size_t>(i)].get());
            ASSERT_TRUE(dsp);
            EXPECT_EQ(dsp->index, i);
            EXPECT_EQ(dsp->productModel, dspModel.get());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(dsp) % 16, 0u);
        }
    }
}

// How many whole pages of the ring's values are in memory.
int residentRingPages(const FilterAnalysisStream& stream)
{
    // mincore accepts only a start address on a page boundary, and the ring need not begin on one.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so pages shared with neighbouring data are not
    // counted. With 4096-byte pages, values from 0x1010 to 0x5010 give 0x2000 to 0x5000, three
    // pages. The ring must be at least a page long, or the end could fall below the start.
    const auto begin = (reinterpret_cast<uintptr_t>(stream.data.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<uintptr_t>(stream.data.data() + stream.data.size()) & ~(page - 1);
    std::vector<unsigned char> resident((end - begin) / page);
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
    // Only the lowest bit of each byte tells whether the page is resident; the others are
    // reserved.
    return static_cast<int>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// An instance whose panel never opens keeps the ring as address space only: making it wrote
// nothing, and the processor writes nothing for nobody. A panel listening fills it.
TEST(FilterProduct, AStreamNobodyReadsStaysOutOfMemory)
{
    PluginInstance instance = ModuleRegistry::create(productId("wtfi"), HostContext{1, 1, 0});
    auto dspModel = std::dynamic_pointer_cast<FilterDspModel>(instance.dspModel);
    ASSERT_TRUE(dspModel && dspModel->analysisStream);
    auto* dsp = dynamic_cast<FilterDsp*>(instance.dsps.at(0).get());
    ASSERT_TRUE(dsp);
    dsp->prepare(48000.0f);
    std::vector<float> left(64), right(64);
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // The buffers are filled again for each block because process receives them as its
            // working buffers and may overwrite them.
            std::fill(left.begin(), left.end(), 0.5f);
            std::fill(right.begin(), right.end(), -0.5f);
            ProcessContext ctx;
            ctx.main = StereoBuffer(left.data(), right.data());
            ctx.frames = 64;
            // Set in both runs, so that the attached panel is the only difference between them.
            ctx.publishOutputs = true;
            dsp->process(ctx);
        }
    };
    run(200);
    EXPECT_EQ(residentRingPages(*dspModel->analysisStream), 0);
    // The flag is shared with the editor model, so this has the effect of a panel opening there.
    dspModel->panelAttached->store(true);
    run(200);
    // 200 blocks of 64 frames, at one 4-byte float each, are 51,200 bytes, or 12.5 pages of 4096.
    // The bound of 10 leaves room for partly filled pages and those cut off at the ends.
    EXPECT_GE(residentRingPages(*dspModel->analysisStream), 10) << "12,800 samples written";
}

// Answers 0 to every request, including the one for the host's VST version, so the VST2 entry
// point must return null instead of an effect.
intptr_t refusingHost(vst2::AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

TEST(FilterProduct, EntryPoints)
{
    EXPECT_EQ(VSTPluginMain_wtfi(refusingHost), nullptr);
    Steinberg::IPluginFactory* factory = GetPluginFactory_wtfi();
    ASSERT_NE(factory, nullptr);
    Steinberg::PFactoryInfo info;
    // The fields of info may be read only after this call succeeds, hence the assertion that ends
    // the test.
    ASSERT_EQ(factory->getFactoryInfo(&info), Steinberg::kResultOk);
    EXPECT_STREQ(info.vendor, "Corvid Digital");
    Steinberg::PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), Steinberg::kResultOk);
    EXPECT_STREQ(ci.name, "wUj Filter");
    EXPECT_STREQ(ci.category, "Audio Module Class");
    // The SDK's value for a class that may be instantiated any number of times.
    EXPECT_EQ(ci.cardinality, 0x7fffffff);
    // Gives back the reference that came with the factory pointer, which must not be used
    // afterwards.
    factory->release();
}

} // namespace
} // namespace corvid::filter
