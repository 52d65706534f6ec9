// The multiband host's split strip on an instance made by its VST3 factory: a drag is one
// bracket of host edits, a modulation source dropped on a split's handle modulates it, and
// the strip's pixels at backing scales 1 and 2.
#include "formats/Vst3TestHost.h"
#include "ui/editor/GondraEditorRigs.h"
#include "platform/ScratchFolder.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3Factory.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnob.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/gondra/ui/GondraSpectrum.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace corvid::gondra {
namespace {

const auto* const stripScratch = ::testing::AddGlobalTestEnvironment(new test::ScratchSupportFolder);

constexpr float kStripWidth = 828;
constexpr float kStripHeight = 105;

// One instance from the VST3 factory, its edits recorded as a host would, and the strip over
// its editor model in a window of the strip's size.
struct HostedStrip : corvid::test::GondraHostedEditor
{
    HostedStrip() : corvid::test::GondraHostedEditor(kStripWidth, kStripHeight + 40)
    {
        strip = std::make_shared<Spectrum>(model, true);
        strip->setFixedSize(kStripWidth, kStripHeight);
        ui->root()->addChild(strip);
        frame();
    }
    ~HostedStrip()
    {
        ui->root()->removeAllChildren();
        strip.reset();
    }
    void bands(std::array<bool, 5> on)
    {
        for (int j = 0; j < 5; ++j)
            model->lanes[size_t(j)].enabled.setRawValue(on[size_t(j)] ? 1 : 0, ParameterSource::user);
        frame();
    }
    float x(int split) const { return strip->splitX(model->splits[size_t(split)].getNormalised()); }
    ParamID hostId(int32_t index) const { return static_cast<ParamID>(model->getAnyParameter(index)->hostIndex); }

    std::shared_ptr<Spectrum> strip;
};

TEST(GondraSplitStrip, ADragIsOneBracketOfHostEditsForItsSplit)
{
    HostedStrip h;
    h.bands({true, true, true, true, true});
    h.handler.calls.clear();
    const float from = h.x(1) + 4;
    h.ui->mouseMoveTo(from, 30);
    h.frame();
    h.ui->mouseDown(0);
    for (float dx : {6.0f, 12.0f, 20.0f}) {
        h.ui->mouseMoveTo(from + dx, 30);
        h.frame();
    }
    h.ui->mouseUp(0);
    h.frame();
    const std::string kinds = h.handler.kinds();
    ASSERT_GE(kinds.size(), 3u) << kinds;
    EXPECT_EQ(kinds.front(), 'b') << kinds;
    EXPECT_EQ(kinds.back(), 'e') << kinds;
    EXPECT_EQ(kinds.substr(1, kinds.size() - 2), std::string(kinds.size() - 2, 'p')) << kinds;
    const ParamID id = h.hostId(h.model->splits[1].index);
    for (const auto& call : h.handler.calls)
        EXPECT_EQ(call.id, id) << call.kind;
    EXPECT_NEAR(h.handler.calls[kinds.size() - 2].value, h.model->splits[1].getNormalised(), 1e-6);
}

TEST(GondraSplitStrip, ASourceDroppedOnAHandleModulatesItsSplit)
{
    HostedStrip h;
    h.bands({true, true, true, true, true});
    GlobalsEditorModel& globals = *h.model->getGlobals();
    const ModulationSourceId source{ModulationOwner::self, 0};
    // What the editor does on picking a source up: select it and start the window's meta mode.
    globals.selectedSource.setRawValue(source, ParameterSource::user);
    h.ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
    h.frame();
    const auto& handle = h.strip->splitHandle(1);
    ASSERT_TRUE(handle->handler.isDragActive());
    ASSERT_NE(handle->handler.getPopup(), nullptr);
    auto pending = handle->handler.getPopup()->getPendingKnob();
    ASSERT_NE(pending, nullptr);
    const Rect k = pending->boundsInWindow();
    const float px = (k.left + k.right) / 2, py = (k.top + k.bottom) / 2;
    h.ui->mouseMoveTo(px, py);
    h.ui->mouseDown(0);
    h.ui->mouseMove(px, py - 40, 0, -40);
    h.ui->mouseUp(0);
    h.ui->endMetaMode();
    globals.selectedSource.setRawValue({}, ParameterSource::user);
    h.frame();

    const ModulationTargetId target{ModulationOwner::self, uint16_t(h.model->splits[1].index)};
    ASSERT_NE(h.model->findModulation(source, target), nullptr);
    EXPECT_EQ(h.model->splits[1].name.str(), L"Split 2 Frequency");
    EXPECT_TRUE(handle->handler.isTargetModulated());

    // Once the modulation moves the split, the strip draws the second line there.
    auto plain = test::renderAll(*h.ui);
    h.model->splits[1].setModulation(0.1f);
    h.frame();
    auto moved = test::renderAll(*h.ui);
    const float xm = h.strip->splitX(h.model->splits[1].getModulatedNormalised()) + 0.5f;
    const uint32_t shown = moved->pixel(int32_t(xm), 30);
    EXPECT_NE(shown, plain->pixel(int32_t(xm), 30));
    const uint32_t m = themePalette().modulation;
    EXPECT_GT((shown >> 16) & 0xFF, (shown & 0xFF) + 40) << std::hex << shown << " leans to the modulation colour " << m;
}

// ---- pixels ----

class StripPixels : public ::testing::TestWithParam<float>
{
protected:
    std::shared_ptr<Surface> render(HostedStrip& h, const char* name)
    {
        h.ui->setBackingScale(GetParam());
        h.frame();
        auto surface = test::renderAll(*h.ui);
        test::writeSnapshot(*surface, name, GetParam());
        return surface;
    }
    static void feed(HostedStrip& h)
    {
        // Levels come only from analysis: a block whose spectrum the strip settles on.
        h.strip->sampleRate = 48000;
        std::vector<float> block(Spectrum::fftSize);
        for (int i = 0; i < Spectrum::fftSize; ++i)
            block[size_t(i)] = 0.3f * float(std::sin(0.05 * i) + 0.5 * std::sin(0.4 * i + 1.0) + 0.2 * std::sin(1.3 * i));
        for (int n = 0; n < 40; ++n)
            h.strip->analyze(block.data());
    }
    uint32_t pixelAt(const Surface& s, float x, float y) const
    {
        return s.pixel(int32_t(x * GetParam()), int32_t(y * GetParam()));
    }
};

INSTANTIATE_TEST_SUITE_P(Scales, StripPixels, ::testing::Values(1.0f, 2.0f));

TEST_P(StripPixels, AllFiveBandsAsReviewed)
{
    HostedStrip h;
    h.bands({true, true, true, true, true});
    feed(h);
    auto surface = render(h, "gondra-strip-five");
    const uint32_t line = themePalette().foreground;
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(pixelAt(*surface, h.x(s) + 0.5f, 40), line) << "split " << s;
    // Below the curves the lines run straight down the lane column edges.
    for (int j = 1; j < 5; ++j)
        EXPECT_NE(pixelAt(*surface, j * 164 + 0.5f, 84), 0xFF000000u) << j;
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = GetParam() == 1 ? 18435581059678762673ull : 1549305726935855209ull;
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << corvid::test::pixelChecksum(*surface);
}

TEST_P(StripPixels, LanesZeroAndThreeOnlyCurveToBothEdges)
{
    HostedStrip h;
    h.bands({true, false, false, true, false});
    feed(h);
    auto surface = render(h, "gondra-strip-two");
    // The one split line reaches both the left edge of lane 3 and the right edge of lane 0.
    EXPECT_NE(pixelAt(*surface, 3 * 164 + 0.5f, 90), 0xFF000000u);
    EXPECT_NE(pixelAt(*surface, 164.5f, 90), 0xFF000000u);
    EXPECT_EQ(pixelAt(*surface, 2 * 164 + 0.5f, 90), 0xFF000000u) << "no line at a disabled lane's edge";
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = GetParam() == 1 ? 3482921391921826130ull : 4009108864457861413ull;
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << corvid::test::pixelChecksum(*surface);
}

TEST_P(StripPixels, HoveredAndModulatedSplits)
{
    HostedStrip h;
    h.bands({true, true, true, true, true});
    feed(h);
    h.ui->setBackingScale(GetParam());
    h.frame();
    const float s = GetParam();
    h.ui->mouseMoveTo((h.x(2) + 1) * s, 30 * s);
    h.frame();
    ASSERT_EQ(h.strip->hoveredSplit(), 2);
    const ModulationTargetId target{ModulationOwner::self, uint16_t(h.model->splits[0].index)};
    ASSERT_NE(h.model->addModulation({ModulationOwner::self, 0}, target), nullptr);
    auto before = test::renderAll(*h.ui);
    h.model->splits[0].setModulation(0.08f);
    h.frame();
    auto surface = render(h, "gondra-strip-hover-modulated");
    EXPECT_EQ(pixelAt(*surface, h.x(2) + 0.5f, 40), themePalette().handle) << "the hovered line";
    EXPECT_EQ(pixelAt(*surface, h.x(1) + 0.5f, 40), themePalette().foreground) << "the others";
    // The modulation colour at alpha 0x80 over what was there, on the line's fully covered pixel.
    const float xm = h.strip->splitX(h.model->splits[0].getModulatedNormalised());
    ASSERT_GT(xm, h.x(0) + 40);
    const uint32_t m = themePalette().modulation;
    uint32_t shown = 0, under = 0;
    for (float dx = -1; dx <= 1.5f; dx += 0.5f) {
        const uint32_t p = pixelAt(*surface, xm + dx, 40);
        if (((p >> 16) & 0xFF) > ((shown >> 16) & 0xFF)) {
            shown = p;
            under = pixelAt(*before, xm + dx, 40);
        }
    }
    for (int shift : {0, 8, 16}) {
        const int expected = int((((m >> shift) & 0xFF) * 0x80 + ((under >> shift) & 0xFF) * 0x7F) / 0xFF);
        EXPECT_NEAR(int((shown >> shift) & 0xFF), expected, 3) << std::hex << shown << " over " << under;
    }
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed = GetParam() == 1 ? 9165850808431258379ull : 17607849726062630258ull;
    EXPECT_EQ(corvid::test::pixelChecksum(*surface), reviewed) << corvid::test::pixelChecksum(*surface);
}

// What a tick repaints, laid over the window as it was, gives a full render's pixels at every
// tick of blocks that rise from silence, swing between tones, peak at full scale, go bad and
// fall back to silence, over two band layouts and with a split hovered.
TEST_P(StripPixels, ATicksRepaintGivesAFullRendersPixels)
{
    struct Tone
    {
        double step, amplitude;
    };
    struct Block
    {
        const char* name;
        std::array<Tone, 3> tones;
        int ticks;
        bool bad = false; // a NaN and an infinity among the samples
    };
    const Block blocks[] = {
        {"silence", {}, 2},
        {"two tones", {Tone{0.05, 0.3}, Tone{0.4, 0.1}, Tone{}}, 6},
        {"three tones", {Tone{0.05, 0.3}, Tone{0.4, 0.15}, Tone{1.3, 0.06}}, 5},
        {"a high tone alone", {Tone{2.6, 0.5}, Tone{}, Tone{}}, 4},
        {"full scale", {Tone{0.2, 1.0}, Tone{0.9, 1.0}, Tone{2.0, 1.0}}, 3},
        {"bad samples", {Tone{0.05, 0.3}, Tone{}, Tone{}}, 2, true},
        {"silence again", {}, 4},
    };
    const float s = GetParam();
    for (const std::array<bool, 5>& on : {std::array<bool, 5>{true, true, true, true, true},
                                          std::array<bool, 5>{true, false, false, true, false}}) {
        for (const bool hover : {false, true}) {
            SCOPED_TRACE(testing::Message() << "band 2 " << on[1] << " hover " << hover);
            HostedStrip h;
            h.bands(on);
            h.strip->sampleRate = 48000;
            h.ui->setBackingScale(s);
            h.frame();
            if (hover) {
                h.ui->mouseMoveTo((h.x(0) + 1) * s, 30 * s);
                h.frame();
                ASSERT_EQ(h.strip->hoveredSplit(), 0);
            }
            Region dirty;
            auto life = std::make_shared<int>(0);
            h.ui->onDirtyRegion.connect(life, [&dirty](const Region& r) { dirty.op(r, Region::Op::Union); });
            auto screen = test::renderAll(*h.ui);
            int offset = 0;
            for (const Block& block : blocks) {
                for (int tick = 0; tick < block.ticks; ++tick, offset += 301) {
                    SCOPED_TRACE(testing::Message() << block.name << " tick " << tick);
                    std::vector<float> samples(Spectrum::fftSize);
                    for (int i = 0; i < Spectrum::fftSize; ++i) {
                        double v = 0;
                        for (const Tone& t : block.tones)
                            v += t.amplitude * std::sin(t.step * (i + offset));
                        samples[size_t(i)] = float(v);
                    }
                    if (block.bad) {
                        samples[100] = std::numeric_limits<float>::quiet_NaN();
                        samples[900] = std::numeric_limits<float>::infinity();
                    }
                    dirty = Region();
                    h.strip->analyze(samples.data());
                    h.frame();
                    h.ui->render(screen->canvas(), dirty);
                    const auto fresh = test::renderAll(*h.ui);
                    ASSERT_EQ(test::differingPixels(*screen, *fresh), 0);
                }
            }
        }
    }
}

} // namespace
} // namespace corvid::gondra
