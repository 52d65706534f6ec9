// The multiband host through the VST3 adapter in-process: what a DAW sees of it (parameters,
// buses) and a saved state with modules in three lanes that a new instance gives back unchanged.
#include "formats/Vst3OpenedInstance.h"
#include "formats/Vst3TestHost.h"
#include "tests/products/HostedModules.h"

#include "engine/core/model/TipletFactory.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace corvid::vst3_gondra_test {

using namespace corvid::test;
using namespace Steinberg;
using namespace Steinberg::Vst;

// Opens the multiband product as a VST3 instance, on which each test checks one side of what a
// host sees. The parameter test compares the host's list with the editor model's, the bus test
// reads the layout, and the state test fills lanes on one instance and loads its saved bytes into
// another. Gain modules for the lanes are made by a helper and appended straight to the model.
struct OpenedGondra : corvid::test::OpenedVst3Instance<gondra::GondraEditorModel>
{
    OpenedGondra() : corvid::test::OpenedVst3Instance<gondra::GondraEditorModel>(gondra::kProductId) {}
};

// Copies the title one 16-bit unit at a time, because wchar_t is wider on some platforms. It stops
// at the terminator or after 128 units, the size of the field, so a title that fills it needs no
// terminator.
std::wstring title(const ParameterInfo& info)
{
    std::wstring text;
    for (size_t i = 0; i < 128 && info.title[i]; ++i)
        text.push_back(static_cast<wchar_t>(info.title[i]));
    return text;
}

// Hosting is started before the factory is asked for a module. The id is the one the state test
// later reads back through instanceId(), and the normalised gain is set before the module joins a
// lane.
std::shared_ptr<TipletInstance> gainModule(uint16_t id, float normalised)
{
    hosting::startHosting();
    auto module = TipletFactory::instance()->createInstance(gain::kProductId, id, 1);
    const uint32_t front[] = {0};
    module->setParameterByPath(gain::GainIndex::gain, front, normalised);
    return module;
}

TEST(Vst3Gondra, ParametersInHostOrderWithTheBypassInverted)
{
    OpenedGondra g;
    ASSERT_TRUE(g.model);
    // The instance's own 111 come first; the MIDI controller stand-ins follow them.
    ASSERT_EQ(g.model->getHostParameterCount(), 111);
    ASSERT_GE(g.controller->getParameterCount(), 111);
    for (int32 i = 0; i < g.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(g.controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ((info.flags & ParameterInfo::kIsBypass) != 0, i == 101) << i;
        if (i >= 111)
            continue;
        const auto parameter = g.model->getHostParameter(i);
        ASSERT_TRUE(parameter) << i;
        // The bypass has its title left out of the comparison with the model's display name.
        if (i != 101) {
            EXPECT_EQ(title(info), g.vst3->getInstance().controller->getParameterDisplayName(*parameter)) << i;
        }
    }
    ParameterInfo bypass{};
    g.controller->getParameterInfo(101, bypass);
    // Enabled is on: not bypassed.
    EXPECT_EQ(g.controller->getParamNormalized(bypass.id), 0.0);
    // The model holds the enabled value and the host sees its inverse: 0.0 set here reads as 1.0
    // through the controller.
    g.model->getHostParameter(101)->setNormalised(0.0f, ParameterSource::user);
    EXPECT_EQ(g.controller->getParamNormalized(bypass.id), 1.0);
}

TEST(Vst3Gondra, BusesAreMainSideChainAuxiliariesAndEvents)
{
    OpenedGondra g;
    ASSERT_TRUE(g.model);
    ASSERT_EQ(g.component->getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(g.component->getBusCount(kAudio, kOutput), 6);
    EXPECT_EQ(g.component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(g.component->getBusCount(kEvent, kOutput), 0);
    BusInfo info{};
    ASSERT_EQ(g.component->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.channelCount, 2);
    ASSERT_EQ(g.component->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.channelCount, 2);
    for (int32 i = 0; i < 6; ++i) {
        ASSERT_EQ(g.component->getBusInfo(kAudio, kOutput, i, info), kResultOk);
        // Output 0 is the main bus and 1 to 5 are auxiliaries, each of them stereo.
        EXPECT_EQ(info.busType, i == 0 ? kMain : kAux) << i;
        EXPECT_EQ(info.channelCount, 2) << i;
    }
}

TEST(Vst3Gondra, StateWithModulesInThreeLanesComesBackByteForByte)
{
    std::string saved;
    {
        OpenedGondra first;
        ASSERT_TRUE(first.model);
        // The ids run 3, 1, 4, 2 in lane order, so modules renumbered on loading would fail the id
        // checks below. Lane 1 gets two modules to show that order within a lane is kept as well.
        first.model->lanes[gondra::kPreLane].modules.append(gainModule(3, 0.55f));
        first.model->lanes[1].modules.append(gainModule(1, 0.6f));
        first.model->lanes[1].modules.append(gainModule(4, 0.4f));
        first.model->lanes[gondra::kPostLane].modules.append(gainModule(2, 0.7f));
        // Saved while the first instance is still open; it is closed at the end of this scope,
        // before the second one is created.
        saved = first.state();
    }
    OpenedGondra second;
    ASSERT_TRUE(second.model);
    MemoryStream in(saved);
    ASSERT_EQ(second.component->setState(&in), kResultOk);
    const auto& lanes = second.model->lanes;
    ASSERT_EQ(lanes[gondra::kPreLane].modules.size(), 1);
    ASSERT_EQ(lanes[1].modules.size(), 2);
    ASSERT_EQ(lanes[gondra::kPostLane].modules.size(), 1);
    EXPECT_EQ(lanes[1].modules.at(0)->instanceId(), 1);
    EXPECT_EQ(lanes[1].modules.at(1)->instanceId(), 4);
    EXPECT_EQ(lanes[gondra::kPostLane].modules.at(0)->instanceId(), 2);
    // Saving again and comparing bytes also covers what has no check of its own above, such as the
    // id in the pre lane.
    EXPECT_EQ(second.state(), saved);
}

} // namespace corvid::vst3_gondra_test
