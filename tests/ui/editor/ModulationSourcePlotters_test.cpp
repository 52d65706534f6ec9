// The live plots of the LFO, envelope and pitch sources on a real multiband host instance:
// how they drain their streams, what they show before data, the pitch trace and its lit key,
// non-finite values and a plotter without width, and their pixels at backing scales 1 and 2.
#include "ui/editor/GondraEditorRigs.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"
#include "products/modular/ui/SourcePlotters.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace corvid::modular {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void write(SourcePlot& stream, std::vector<float> values)
{
    ASSERT_EQ(stream.write(values.data(), int(values.size())), int(values.size()));
}

// N pairs (first, second) from the functions of the pair's number.
template <typename First, typename Second>
std::vector<float> pairs(int n, First first, Second second)
{
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(first(i));
        v.push_back(second(i));
    }
    return v;
}

TEST(PlotStreamDrain, MovesTheWritePositionByTheWholeSlotsRead)
{
    const struct
    {
        const char* name;
        int32_t perSlot, slots, start;
        int written;
        bool again;
        int32_t read, position, left;
    } cases[] = {
        {"three pairs", 2, 750, 0, 6, false, 6, 3, 0},
        {"pairs up to the end wrap to 0, the rest waits", 2, 750, 748, 10, false, 4, 0, 6},
        {"pairs past the end read on after the wrap", 2, 750, 748, 10, true, 10, 3, 0},
        {"exactly to the end reads nothing more", 2, 750, 749, 2, true, 2, 0, 0},
        {"an odd count leaves its last float", 2, 750, 5, 7, false, 7, 8, 0},
        {"single values past the end", 1, 350, 349, 5, true, 5, 4, 0},
        {"nothing waiting", 2, 750, 17, 0, true, 0, 17, 0},
    };
    for (const auto& c : cases) {
        auto stream = std::make_shared<SourcePlot>();
        std::vector<float> in(size_t(c.written));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(i + 1);
        stream->write(in.data(), c.written);
        std::vector<float> history(size_t(c.perSlot * c.slots), -1.0f);
        int32_t position = c.start;
        EXPECT_EQ(drainPlotStream(*stream, history, c.perSlot, position, c.again), c.read) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(stream->available(), c.left) << c.name;
    }
    // The lone float of an odd read sits at the new write position; the next read starts there.
    auto stream = std::make_shared<SourcePlot>();
    std::vector<float> history(1500, -1.0f);
    int32_t position = 5;
    write(*stream, {1, 2, 3, 4, 5, 6, 7});
    drainPlotStream(*stream, history, 2, position, false);
    EXPECT_EQ(history[16], 7.0f);
    write(*stream, {8, 9});
    drainPlotStream(*stream, history, 2, position, false);
    EXPECT_EQ(history[16], 8.0f);
    EXPECT_EQ(history[17], 9.0f);
    EXPECT_EQ(position, 9);
}

class PlotterFixture : public ::testing::Test, protected corvid::test::GondraEditorWindow
{
protected:
    PlotterFixture() : corvid::test::GondraEditorWindow(460, 120)
    {
        ui->root()->setBackgroundColor(themePalette().main_background);
        ui->onDirtyRegion.connect(life, [this](const Region& r) { dirty.op(r, Region::Op::Union); });
    }
    std::shared_ptr<LfoModulationSourceEditorModel> lfo() { return model->share(&model->lfos[0]); }
    std::shared_ptr<EnvelopeModulationSourceEditorModel> envelope() { return model->share(&model->envelopes[0]); }
    std::shared_ptr<PitchModulationSourceEditorModel> pitchSource() { return model->share(&model->pitch); }

    template <typename T>
    std::shared_ptr<T> place(std::shared_ptr<T> plotter, float width = 317, float height = 82,
                             const std::shared_ptr<UIComponent>& parent = nullptr)
    {
        plotter->setFixedSize(width, height);
        plotter->setMarginsLeftTop(133, 9);
        (parent ? parent : ui->root())->addChild(plotter);
        frame();
        return plotter;
    }
    // The pitch page's plotter over its keyboard.
    std::shared_ptr<PitchPlotter> placePitch()
    {
        keyboard = std::make_shared<NoteKeyboard>();
        keyboard->setFixedSize(405, 20);
        keyboard->setMarginsLeftTop(20, 90);
        keyboard->setInteractive(false);
        ui->root()->addChild(keyboard);
        auto plotter = std::make_shared<PitchPlotter>(pitchSource(), keyboard);
        plotter->setFixedSize(405, 82);
        plotter->setMarginsLeftTop(20, 9);
        ui->root()->addChild(plotter);
        frame();
        return plotter;
    }
    // The plotter alone, as the window shows it.
    std::shared_ptr<Surface> shot(const UIComponent& c)
    {
        auto all = test::renderAll(*ui);
        const float s = ui->backingScale();
        const Rect b = c.boundsInWindow();
        auto out = Surface::make(int32_t(std::lround(b.width() * s)), int32_t(std::lround(b.height() * s)));
        out->canvas().drawSurface(*all, -b.left * s, -b.top * s);
        return out;
    }
    std::vector<int32_t> litKeys() const
    {
        std::vector<int32_t> lit;
        for (int32_t n = 0; n < 128; ++n)
            if (keyboard->noteHighlights[size_t(n)])
                lit.push_back(n);
        return lit;
    }

    std::shared_ptr<NoteKeyboard> keyboard;
    std::shared_ptr<int> life = std::make_shared<int>(0);
    Region dirty;
};

// After 748 pairs, five more: the envelope plotter stops at the end and takes the rest on the
// next tick; the LFO and pitch plotters read on in the same tick.
TEST_F(PlotterFixture, AReadThatReachesTheEndWrapsAsEachPlotterDoes)
{
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()));
    auto osc = place(std::make_shared<LfoPlotter>(lfo()));
    auto pitch = placePitch();
    for (int step = 0; step < 2; ++step) {
        write(*model->envelopes[0].plot, pairs(374, [](int) { return 0.1f; }, [](int) { return 0.2f; }));
        write(*model->lfos[0].plot, pairs(374, [](int) { return 0.1f; }, [](int) { return 0.2f; }));
        frame();
    }
    write(*model->pitch.plot, std::vector<float>(349, 0.0f));
    frame();
    ASSERT_EQ(env->writePosition(), 748);
    ASSERT_EQ(osc->writePosition(), 748);
    ASSERT_EQ(pitch->writePosition(), 349);
    write(*model->envelopes[0].plot, pairs(5, [](int) { return 0.3f; }, [](int) { return 0.4f; }));
    write(*model->lfos[0].plot, pairs(5, [](int) { return 0.3f; }, [](int) { return 0.4f; }));
    write(*model->pitch.plot, std::vector<float>(5, 0.01f));
    frame();
    EXPECT_EQ(env->writePosition(), 0);
    EXPECT_EQ(osc->writePosition(), 3);
    EXPECT_EQ(pitch->writePosition(), 4);
    frame();
    EXPECT_EQ(env->writePosition(), 3);
    EXPECT_FLOAT_EQ(env->history()[2 * 2 + 1], 0.4f);
}

TEST_F(PlotterFixture, AnEmptyStreamChangesNothingAndRepaintsNothing)
{
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()));
    auto osc = place(std::make_shared<LfoPlotter>(lfo()));
    auto pitch = placePitch();
    write(*model->envelopes[0].plot, {0.5f, 0.5f});
    write(*model->lfos[0].plot, {0.5f, 0.5f});
    write(*model->pitch.plot, {0.05f});
    frame();
    test::renderAll(*ui);
    const auto envBefore = env->history();
    const auto oscBefore = osc->history();
    const auto pitchBefore = pitch->history();
    dirty.setEmpty();
    frame();
    frame();
    EXPECT_TRUE(dirty.isEmpty());
    EXPECT_EQ(env->history(), envBefore);
    EXPECT_EQ(osc->history(), oscBefore);
    EXPECT_EQ(pitch->history(), pitchBefore);
    EXPECT_EQ(env->writePosition(), 1);
    // Still polling: the next data repaints the plotter that got it, and only it.
    EXPECT_TRUE(env->isUpdatePending() && osc->isUpdatePending() && pitch->isUpdatePending());
    write(*model->lfos[0].plot, {0.25f, 0.25f});
    frame();
    EXPECT_FALSE(dirty.isEmpty());
    EXPECT_TRUE(Region(osc->boundsInWindow().roundOut()).contains(dirty.bounds())) << "the LFO plot alone repaints";
}

TEST_F(PlotterFixture, APlotterOnAHiddenPageKeepsDraining)
{
    auto page = std::make_shared<UIComponent>();
    ui->root()->addChild(page);
    page->setVisible(false);
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()), 317, 82, page);
    write(*model->envelopes[0].plot, pairs(4, [](int i) { return float(i); }, [](int) { return 0.5f; }));
    frame();
    EXPECT_EQ(env->writePosition(), 4);
    EXPECT_EQ(model->envelopes[0].plot->available(), 0);
    EXPECT_FLOAT_EQ(env->history()[6], 3.0f);
}

// Before any data: the guide line with the trace on it, no key lit, the pitch trace straight
// up the centre of note 69's key.
TEST_F(PlotterFixture, BeforeAnyDataTheTracesLieOnTheirGuideLines)
{
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()));
    env->setMarginTop(0);
    auto osc = place(std::make_shared<LfoPlotter>(lfo()));
    osc->setMarginTop(0);
    osc->setMarginLeft(0);
    env->setVisible(false);
    frame();
    const uint32_t background = osc->backgroundColor();
    EXPECT_EQ(background, themePalette().panel_background);
    ASSERT_NE(osc->lineGradient(), nullptr);
    {
        auto s = shot(*osc);
        int onLine = 0;
        for (int32_t x = 0; x < s->width(); ++x) {
            EXPECT_EQ(s->pixel(x, 30), background) << x;
            EXPECT_EQ(s->pixel(x, 52), background) << x;
            onLine += s->pixel(x, 40) != background || s->pixel(x, 41) != background ? 1 : 0;
        }
        EXPECT_EQ(onLine, s->width()) << "centre line at 0.5 H";
    }
    osc->setVisible(false);
    env->setVisible(true);
    frame();
    {
        auto s = shot(*env);
        int onLine = 0;
        for (int32_t x = 0; x < s->width(); ++x) {
            EXPECT_EQ(s->pixel(x, 60), background) << x;
            EXPECT_EQ(s->pixel(x, 78), background) << x;
            onLine += s->pixel(x, 69) != background || s->pixel(x, 70) != background ? 1 : 0;
        }
        EXPECT_EQ(onLine, s->width()) << "baseline at 0.85 H";
    }
    env->setVisible(false);
    auto pitch = placePitch();
    EXPECT_TRUE(litKeys().empty());
    const Rect key = keyboard->keyRect(69);
    const float centre = 0.5f * (key.left + key.right);
    EXPECT_FLOAT_EQ(pitch->xOf(0.0f), centre);
    auto s = shot(*pitch);
    for (int32_t y = 2; y < s->height() - 2; ++y) {
        EXPECT_NE(s->pixel(int32_t(centre), y), background) << y;
        EXPECT_EQ(s->pixel(int32_t(centre) + 3, y), background) << y;
        EXPECT_EQ(s->pixel(int32_t(centre) - 3, y), background) << y;
    }
}

TEST_F(PlotterFixture, TheNewestPitchLightsItsKeyAndThePreviousGoesDark)
{
    auto pitch = placePitch();
    const struct
    {
        float v;
        std::vector<int32_t> lit;
    } cases[] = {
        {0.0f, {69}},
        {1.0f / 120, {70}},           // 70.5
        {-0.6f / 120, {68}},          // 68.9
        {-69.6f / 120, {0}},          // -0.1 toward zero
        {-70.6f / 120, {}},           // -1.1: no key
        {nan, {69}},                  // drawn as 0
        {inf, {69}},
        {12.0f / 120, {81}},
    };
    for (const auto& c : cases) {
        write(*model->pitch.plot, {0.3f, c.v});
        frame();
        EXPECT_EQ(litKeys(), c.lit) << c.v;
        EXPECT_EQ(pitch->litNote(), PitchPlotter::noteOf(c.v)) << c.v;
    }
}

TEST_F(PlotterFixture, PitchTraceBreaksAtJumpsAndPlacesNotesOffTheKeyboard)
{
    auto pitch = placePitch();
    const auto centre = [&](int32_t note) {
        const Rect r = keyboard->keyRect(note);
        return 0.5f * (r.left + r.right);
    };
    // Off the keyboard (notes 24..96 here): at 0, or toward the neighbour that is on it.
    EXPECT_FLOAT_EQ(pitch->xOf((10.0f - 69) / 120), 0.0f);
    EXPECT_NEAR(pitch->xOf((23.5f - 69) / 120), 0.5f * centre(24), 1e-3f);
    EXPECT_NEAR(pitch->xOf((60.25f - 69) / 120), centre(60) + 0.25f * (centre(61) - centre(60)), 1e-3f);
    EXPECT_FLOAT_EQ(pitch->xOf(1e30f), 0.0f);

    // A jump of an octave leaves the columns between the two notes empty; a step of one
    // semitone is joined.
    const uint32_t background = pitch->backgroundColor();
    const struct
    {
        float to;
        bool joined;
    } cases[] = {{72, false}, {61, true}};
    for (const auto& c : cases) {
        write(*model->pitch.plot, std::vector<float>(175, (60.0f - 69) / 120));
        write(*model->pitch.plot, std::vector<float>(175, (c.to - 69) / 120));
        frame();
        auto s = shot(*pitch);
        const auto mid = int32_t(0.5f * (centre(60) + centre(int32_t(c.to))));
        int drawn = 0;
        for (int32_t y = 0; y < s->height(); ++y)
            drawn += s->pixel(mid, y) != background ? 1 : 0;
        EXPECT_EQ(drawn > 0, c.joined) << c.to;
    }
}

// A non-finite value is drawn where 0 is drawn: the same picture as a 0 in its place.
TEST_F(PlotterFixture, NonFiniteValuesAreDrawnAtTheGuideLine)
{
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()));
    auto osc = place(std::make_shared<LfoPlotter>(lfo()));
    auto pitch = placePitch();
    env->setVisible(false);
    osc->setVisible(false);
    model->lfos[0].retrigger.setRawValue(2, ParameterSource::user);
    for (const float bad : {nan, inf, -inf}) {
        std::vector<std::shared_ptr<Surface>> shots;
        for (const float value : {bad, 0.0f}) {
            // Each plotter back at write position 0 with the odd value in the middle.
            const auto at = [value](int i) { return i == 100 || i == 101 ? value : 0.4f; };
            write(*model->envelopes[0].plot, pairs(375, at, at));
            write(*model->lfos[0].plot, pairs(375, at, at));
            write(*model->pitch.plot, std::vector<float>(175, 0.1f));
            frame();
            write(*model->envelopes[0].plot, pairs(375, at, at));
            write(*model->lfos[0].plot, pairs(375, at, at));
            std::vector<float> p(175, 0.1f);
            p[100] = value;
            write(*model->pitch.plot, p);
            frame();
            frame();
            ASSERT_EQ(env->writePosition(), 0);
            ASSERT_EQ(osc->writePosition(), 0);
            ASSERT_EQ(pitch->writePosition(), 0);
            for (UIComponent* c : {static_cast<UIComponent*>(env.get()), static_cast<UIComponent*>(osc.get())}) {
                c->setVisible(true);
                frame();
                shots.push_back(shot(*c));
                c->setVisible(false);
                frame();
            }
            shots.push_back(shot(*pitch));
        }
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(test::differingPixels(*shots[i], *shots[i + 3]), 0) << "plotter " << i << " value " << bad;
    }
}

TEST_F(PlotterFixture, APlotterWithoutWidthDrawsNothing)
{
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()), 0, 82);
    auto osc = place(std::make_shared<LfoPlotter>(lfo()), 0, 82);
    write(*model->envelopes[0].plot, {0.5f, 0.5f});
    write(*model->lfos[0].plot, {0.5f, 0.5f});
    frame();
    EXPECT_EQ(env->writePosition(), 1) << "still drains";
    EXPECT_EQ(env->lineGradient(), nullptr);
    EXPECT_EQ(osc->secondGradient(), nullptr);
    auto surface = Surface::make(20, 20);
    env->paint(surface->canvas());
    osc->paint(surface->canvas());
    auto keys = std::make_shared<NoteKeyboard>();
    PitchPlotter pitch(pitchSource(), keys);
    pitch.paint(surface->canvas());
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(surface->pixel(x, y), 0u);
    test::renderAll(*ui);
}

class PlotterPixels : public PlotterFixture, public ::testing::WithParamInterface<float>
{
};

INSTANTIATE_TEST_SUITE_P(Scales, PlotterPixels, ::testing::Values(1.0f, 2.0f));

// Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
TEST_P(PlotterPixels, PlotsAsReviewed)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    frame();
    std::vector<std::pair<std::string, uint64_t>> results;
    const auto take = [&](const std::string& name, const UIComponent& c) {
        auto s = shot(c);
        test::writeSnapshot(*s, "plotter-" + name, scale);
        results.emplace_back(name, corvid::test::pixelChecksum(*s));
    };
    const auto ramp = [](int i) { return float(i % 375) / 375.0f; };
    const auto half = [](int) { return 0.5f; };

    // Envelope fed a ramp: write position 0 and 749; input level above 1 and the ADSR marker.
    auto env = place(std::make_shared<EnvelopePlotter>(envelope()));
    write(*model->envelopes[0].plot, pairs(375, half, ramp));
    frame();
    write(*model->envelopes[0].plot, pairs(375, half, ramp));
    frame();
    take("envelope-ramp-at-0", *env);
    write(*model->envelopes[0].plot, pairs(374, [](int i) { return i % 100 < 50 ? 1.15f : -0.25f; }, ramp));
    frame();
    write(*model->envelopes[0].plot, pairs(375, [](int i) { return i % 100 < 50 ? 1.15f : -0.25f; }, ramp));
    frame();
    ASSERT_EQ(env->writePosition(), 749);
    take("envelope-over-and-marker-at-749", *env);
    env->setVisible(false);

    // LFO in sample and hold, half-way through its history.
    model->lfos[0].retrigger.setRawValue(2, ParameterSource::user);
    auto osc = place(std::make_shared<LfoPlotter>(lfo()));
    write(*model->lfos[0].plot,
          pairs(375, [](int i) { return std::sin(float(i) * 0.05f); }, [](int i) { return float(i / 60 % 3) * 0.5f - 0.5f; }));
    frame();
    take("lfo-sample-and-hold", *osc);
    osc->setVisible(false);

    // Wider than 750 pixels: a gap of one slot.
    auto wide = place(std::make_shared<EnvelopePlotter>(model->share(&model->envelopes[1])), 800, 60);
    wide->setMarginLeft(0);
    ui->root()->setFixedSize(820, 120);
    write(*model->envelopes[1].plot, pairs(300, half, ramp));
    frame();
    take("envelope-wide", *wide);
    wide->setVisible(false);
    ui->root()->setFixedSize(460, 120);

    // Pitch trace with a jump.
    auto pitch = placePitch();
    write(*model->pitch.plot, std::vector<float>(120, 0.0f));
    std::vector<float> glide;
    for (int i = 0; i < 110; ++i)
        glide.push_back((float(i) * 0.05f) / 120);
    write(*model->pitch.plot, glide);
    write(*model->pitch.plot, std::vector<float>(120, -7.0f / 120));
    frame();
    take("pitch-jump", *pitch);

    const uint64_t reviewed1[] = {17016908130476475081ull, 18168789899240562001ull, 4611685363564589395ull,
                                  11148095608373533339ull, 16885242339749705039ull};
    const uint64_t reviewed2[] = {10722642792926745166ull, 1510757942688160662ull, 12267132714271911888ull,
                                  8891396259980931553ull, 17682228718493575183ull};
    ASSERT_EQ(results.size(), 5u);
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].second, scale == 1 ? reviewed1[i] : reviewed2[i]) << results[i].first << " " << results[i].second;
}

// A tick repaints only where the traces move: the rows a sweep's values span before and after
// it; the columns the pitch trace covers before and after it, and the rows of the keys whose
// light changed. Laying just those pixels
// over the window as it was gives a full render's pixels, tick after tick: a small wave, a
// jump, a wrap of the history, the LFO's held line coming and going.
TEST_P(PlotterPixels, ATickRepaintsOnlyWhereTheTraceMovesAsAFullRenderWould)
{
    const float scale = GetParam();
    ui->setBackingScale(scale);
    frame();
    struct Tick
    {
        int count;        // pairs, or pitch values
        float centre;     // of the values, in each one's own units
        float swing;      // how far they wander
        int32_t retrigger; // the LFO's, -1 unchanged
    };
    // A small wave after a settled stretch, a jump, a wrap of the whole history, back again.
    const Tick ticks[] = {{750, 0.3f, 0.05f, -1}, {4, 0.3f, 0.05f, -1}, {4, 0.32f, 0.05f, -1}, {4, 0.9f, 0.1f, -1},
                          {4, 0.3f, 0.05f, 2},    {700, -0.4f, 0.2f, -1}, {4, 0.3f, 0.05f, 0}, {4, 0.3f, 0.05f, -1}};
    const auto narrow = [&](const UIComponent& plotter) {
        return float(dirty.bounds().height()) < 0.5f * plotter.boundsInWindow().height() * scale;
    };
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind == 0 ? "envelope" : kind == 1 ? "LFO" : "pitch");
        ui->root()->removeAllChildren();
        std::shared_ptr<UIComponent> plotter;
        if (kind == 0)
            plotter = place(std::make_shared<EnvelopePlotter>(envelope()));
        else if (kind == 1)
            plotter = place(std::make_shared<LfoPlotter>(lfo()));
        else
            plotter = placePitch();
        model->lfos[0].retrigger.setRawValue(0, ParameterSource::user);
        auto screen = test::renderAll(*ui);
        int written = 0;
        for (size_t t = 0; t < std::size(ticks); ++t) {
            SCOPED_TRACE(t);
            const Tick& tick = ticks[t];
            if (tick.retrigger >= 0)
                model->lfos[0].retrigger.setRawValue(tick.retrigger, ParameterSource::user);
            std::vector<float> values;
            for (int i = 0; i < tick.count; ++i, ++written) {
                const float v = tick.centre + tick.swing * std::sin(0.1f * float(written));
                if (kind == 2) {
                    values.push_back((57.0f + 20.0f * (v - 0.3f) - 69.5f) / 120.0f);
                } else {
                    values.push_back(v);
                    values.push_back(kind == 0 ? 0.8f * v : 0.5f * v);
                }
            }
            // The stream takes at most its capacity at a time.
            for (size_t at = 0; at < values.size(); at += 500) {
                write(kind == 0 ? *model->envelopes[0].plot : kind == 1 ? *model->lfos[0].plot : *model->pitch.plot,
                      std::vector<float>(values.begin() + long(at), values.begin() + long(std::min(values.size(), at + 500))));
                dirty.setEmpty();
                frame();
                ASSERT_FALSE(dirty.isEmpty());
                ui->render(screen->canvas(), dirty);
                EXPECT_EQ(test::differingPixels(*screen, *test::renderAll(*ui)), 0);
            }
            // A small wave that went on moving small: a narrow band of the sweep's rows.
            if (t == 2 && kind != 2)
                EXPECT_TRUE(narrow(*plotter)) << dirty.bounds().height();
        }
    }
}

} // namespace
} // namespace corvid::modular
