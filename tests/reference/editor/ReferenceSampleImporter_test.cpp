// The sample importer panel over real sample files written by the tests: selection gestures
// and marker placement, channel handling, the flow of loads, previews and Ok, time labels,
// failed and blocked loads that never hold up the main thread, and its pixels at scales 1 and 2.
#include "reference/editor/ReferenceTestProduct.h"
#include "reference/SampleFiles.h"

#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/reference/SampleLoader.h"
#include "engine/reference/editor/ReferenceSampleImporter.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "engine/ui/plot/Graph.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvid {
namespace {

namespace sf = samplefiles;
using Section = ReferenceSampleImporter::Section;

// The stride between the four spectra of a ReferenceSpectrum, which follow one another as left,
// right, mid and side.
constexpr int kImportBins = SpectrumAccumulator::kBins;

// Runs the main loop until `done` holds (20 s at most). Looks again at least every 5 ms:
// some conditions change on a worker thread without waking the loop.
bool pumpUntil(const std::function<bool()>& done)
{
    // The cast is to a reference, so a main loop of another type throws std::bad_cast here at
    // once.
    auto& loop = dynamic_cast<PollMainLoop&>(*MainLoop::current());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // The deadline is looked at only after done() has failed, so a condition that comes true
        // in the last pass still counts as met.
        if (std::chrono::steady_clock::now() > end)
            return false;
        loop.runOnce(std::chrono::milliseconds(5));
    }
    return true;
}

// Interleaved 16-bit frames: channel c of frame i is signal(c, i), in [-1, 1].
std::string pcm16(int channels, int frames, const std::function<double(int, int)>& signal)
{
    // Full scale is 32000, which leaves room below the 16-bit limit of 32767. A negative value
    // passes through uint16_t to keep its two's complement bits: -0.5 becomes -16000 and is
    // written as 49536.
    std::string data;
    data.reserve(size_t(channels) * size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            data += sf::le16(uint32_t(uint16_t(int16_t(std::lround(signal(c, i) * 32000.0)))));
    return data;
}

std::string toBigEndian16(std::string data)
{
    // AIFF stores samples with the high byte first, while pcm16 writes the low byte first. The
    // bound i + 1 leaves a single trailing byte where it is.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        std::swap(data[i], data[i + 1]);
    return data;
}

// The peak is 0.5, which leaves headroom for the tests that add a second tone and noise on top.
double tone(double hz, int rate, int i) { return 0.5 * std::sin(2.0 * M_PI * hz * double(i) / double(rate)); }

// The four spectra of a section of a two-channel signal, computed directly.
ReferenceSpectrum sectionSpectrum(int frames, const std::function<double(int, int)>& signal, int64_t first, int64_t last)
{
    float* samples = SampleData::allocateSamples(frames, 2);
    // Takes the same rounding as pcm16 and then divides by 32768, as a 16-bit sample is read: 0.5
    // becomes 16000 and then 0.48828125. With identical samples on both sides the tests can
    // compare spectra for exact equality instead of within a tolerance.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            samples[size_t(i) * 2 + size_t(c)] = float(std::lround(signal(c, i) * 32000.0)) / 32768.0f;
    auto sample = std::make_shared<const SampleData>(frames, samples, 2, 8000.0f);
    CalcReferenceTask task(sample, first, last);
    task.runToCompletion();
    return toReferenceSpectrum(task);
}

// Puts an importer panel into a 1000 x 520 window and records what leaves it: file dialog
// requests, and the spectra and names handed over by Ok. Tests that look at the states in between
// call loadFile on the panel themselves; the others use load(), which waits for the work to end.
class Importer : public test::UIFixture<>
{
protected:
    Importer() : UIFixture(1000, 520)
    {
        // The handler is replaced for the whole process, so the old one is kept and put back by
        // the destructor.
        previousDesktop = setDesktopHandler([this](const DesktopRequest& r) {
            requests.push_back(r);
            return boost::filesystem::path(answer);
        });
        importer = std::make_shared<ReferenceSampleImporter>();
        importer->onReferenceCreated().connect(token, [this](const ReferenceSpectrum& r, const std::wstring& name) {
            created.push_back(r);
            names.push_back(name);
        });
        ui->root()->addChild(importer);
        settle();
    }
    ~Importer() override
    {
        // A test may have dropped the panel itself, as the one with the blocked load does.
        if (importer)
            importer->removeFromParent();
        // The fixture's own reference has to go before the wait below, since the panel would
        // otherwise still be holding its queue.
        importer.reset();
        // The panel's queue is let go once its work has ended, without anyone waiting for it.
        EXPECT_TRUE(pumpUntil([] { return ReferenceSampleImporter::liveQueueCount() == 0; }));
        setDesktopHandler(previousDesktop);
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = scratch / name;
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a loader gets its path.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A 16-bit WAV at 8 kHz.
    std::string wav(const std::string& name, int channels, int frames, const std::function<double(int, int)>& signal)
    {
        return write(name, sf::wav(1, uint32_t(channels), 8000, 16, pcm16(channels, frames, signal)));
    }
    std::string stereoTones(const std::string& name, int frames)
    {
        // The channels differ so that swapped or mixed ones show up. At 8 kHz, 440 Hz lies at 440
        // * 8192 / 8000 = 450.56, next to bin 451, and 1250 Hz at bin 1280.
        return wav(name, 2, frames, [](int c, int i) { return tone(c == 0 ? 440.0 : 1250.0, 8000, i); });
    }
    void load(const std::string& path)
    {
        importer->loadFile(path);
        settle();
    }
    // Until nothing runs, with the fades over.
    void settle()
    {
        // Loading and computing are asked together in one look, because a finished load is
        // followed by the computation of its preview. The frames come afterwards, so that they
        // carry the result into the buttons and labels.
        EXPECT_TRUE(pumpUntil([&] { return !importer->isLoading() && !importer->isComputing(); }));
        for (int i = 0; i < 3; ++i)
            frame(150);
    }
    Rect graphRect() { return importer->graph()->boundsInWindow(); }
    // A drag on the graph between two fractions of its width (beyond 0 and 1 leaves it).
    void drag(double from, double to)
    {
        const Rect g = graphRect();
        const float y = g.centerY();
        ui->mouseMoveTo(g.left + float(from) * g.width(), y);
        ui->mouseDown(0);
        // Goes there in four moves, from 0.25 to 0.75 by way of 0.375, 0.5 and 0.625. With equal
        // ends the pointer stays where it was pressed, which makes the gesture a click.
        for (int step = 1; step <= 4; ++step)
            ui->mouseMoveTo(g.left + float(from + (to - from) * step / 4) * g.width(), y);
        ui->mouseUp(0);
        frame();
    }
    void dragMarker(const std::shared_ptr<DashedMarker>& marker, float dx)
    {
        // Measured once, before the press: the marker follows the pointer, and reading its place
        // again would add the distance already moved to the next target.
        const Rect m = marker->boundsInWindow();
        ui->mouseMoveTo(m.centerX(), m.centerY());
        ui->mouseDown(0);
        ui->mouseMoveTo(m.centerX() + dx / 2, m.centerY());
        ui->mouseMoveTo(m.centerX() + dx, m.centerY());
        ui->mouseUp(0);
        frame();
    }
    void click(const std::shared_ptr<UIComponent>& c)
    {
        const Rect r = c->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    // Needs a loaded sample, so it is for use after a load that succeeded.
    int64_t frames() { return importer->sample()->frameCount; }
    // Read from the time axis in seconds, which need not be exactly the frame count divided by the
    // rate.
    double duration() { return importer->timeAxis()->getLimitMax(); }
    bool markersShown() { return importer->startMarker()->isVisible(); }

    test::BundleResources resources;
    test::ScratchFolder scratch;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    DesktopHandler previousDesktop;
    std::vector<DesktopRequest> requests;
    std::string answer;
    std::shared_ptr<ReferenceSampleImporter> importer;
    // Filled together with `names` in one callback, so equal indices belong to the same press on
    // Ok.
    std::vector<ReferenceSpectrum> created;
    std::vector<std::wstring> names;
};

TEST_F(Importer, SelectionGestures)
{
    load(stereoTones("tones.wav", 80000)); // 10 s
    ASSERT_EQ(frames(), 80000);
    ASSERT_DOUBLE_EQ(duration(), 10.0);
    const Section whole{0, 80000};
    struct Case
    {
        const char* what;
        double from, to;
        bool selected;
        Section section; // in tenths of the duration when selected
    };
    // Sections are frame numbers, first and last: 0.25 and 0.75 of 80000 frames are 20000 and
    // 60000. Dragging leftwards gives the same ordered pair, and a drag that leaves the graph
    // stops at frame 0 or 80000.
    const Case cases[] = {
        {"click without drag", 0.5, 0.5, false, whole},
        {"left to right", 0.25, 0.75, true, {20000, 60000}},
        {"right to left", 0.75, 0.25, true, {20000, 60000}},
        {"past the right end", 0.5, 1.05, true, {40000, 80000}},
        {"past the left end", 0.5, -0.05, true, {0, 40000}},
    };
    for (const Case& c : cases) {
        // Position 0.1 is clear of the markers the earlier cases leave, which stand at 0.25, 0.5,
        // 0.75 or 1. A press on a marker would move it instead.
        drag(0.1, 0.1); // a click where no marker is clears the selection
        drag(c.from, c.to);
        settle();
        EXPECT_EQ(markersShown(), c.selected) << c.what;
        EXPECT_EQ(importer->leftShade()->isVisible(), c.selected) << c.what;
        EXPECT_EQ(importer->rightShade()->isVisible(), c.selected) << c.what;
        // Without a selection the current section is the whole file, so there is a section to
        // compute either way.
        EXPECT_EQ(importer->currentSection(), c.section) << c.what;
        if (!c.selected)
            EXPECT_EQ(importer->selectionStart(), 0.0) << c.what;
        // The preview is the section's: Ok hands over exactly what it computed.
        EXPECT_TRUE(importer->okButton()->isEnabled()) << c.what;
    }
}

TEST_F(Importer, MarkersAndShadesSitWhereTheSelectionIs)
{
    load(stereoTones("tones.wav", 80000));
    drag(0.3, 0.6);
    settle();
    const double w = importer->graph()->size().width;
    const double a = importer->selectionStart() / duration(), b = importer->selectionEnd() / duration();
    // The start is scaled by the width and the end by the width less one, which keeps an end at
    // the duration on the last pixel column. In a graph 800 wide, 0.3 and 0.6 give 240 and 479.4,
    // so the left shade is 240 wide, the right one 321, and the markers stand at 235 and 474.
    const double xs = w * a, xe = (w - 1) * b;
    EXPECT_EQ(importer->leftShade()->size().width, float(std::round(xs)));
    EXPECT_EQ(importer->rightShade()->size().width, float(std::round(w - xe)));
    // The right shade has to reach the graph's edge whichever way its width was rounded.
    EXPECT_EQ(importer->rightShade()->position().x + importer->rightShade()->size().width, float(w));
    // Half the marker's width of 10 is taken off, so its middle lies on the bound.
    EXPECT_EQ(importer->startMarker()->position().x, float(std::round(xs - 5)));
    EXPECT_EQ(importer->endMarker()->position().x, float(std::round(xe - 5)));
    EXPECT_EQ(importer->startMarker()->size().width, 10.0f);

    // The start marker dragged past the end: both bounds at the duration, no selection.
    drag(0.5, 1.05);
    // The selection starts at 0.5 here, so moving the marker by 0.55 of the width aims at 1.05,
    // beyond the selection's end.
    dragMarker(importer->startMarker(), float(w) * 0.55f);
    settle();
    EXPECT_EQ(importer->selectionStart(), duration());
    EXPECT_FALSE(markersShown());
    EXPECT_FALSE(importer->leftShade()->isVisible());
    // Start and end coincide, and an empty selection counts as none: the section is the whole file
    // again.
    EXPECT_EQ(importer->currentSection(), (Section{0, frames()}));
}

TEST_F(Importer, ChannelsOfTheFile)
{
    const auto mono = [](int, int i) { return tone(440.0, 8000, i); };
    // The third channel flips between -0.9 and 0.9 on every frame and is louder than the other
    // two. If any of it were mixed into left or right, the exact comparison below would fail.
    const auto three = [](int c, int i) { return c == 2 ? (i % 2 ? 0.9 : -0.9) : tone(c == 0 ? 300.0 : 900.0, 8000, i); };
    struct Case
    {
        const char* what;
        std::string bytes;
        std::function<double(int, int)> left, right;
    };
    const int n = 40000;
    const Case cases[] = {
        {"mono WAV", sf::wav(1, 1, 8000, 16, pcm16(1, n, mono)), mono, mono},
        {"three-channel AIFF", sf::aiff(3, 16, 8000.0, toBigEndian16(pcm16(3, n, three))), three, three},
    };
    for (const Case& c : cases) {
        load(write("input", c.bytes));
        ASSERT_EQ(importer->sample()->channelCount, 2) << c.what;
        click(importer->okButton());
        ASSERT_EQ(created.size(), 1u) << c.what;
        // Left is taken from channel 0 and right from channel 1. The mono signal ignores the
        // channel number, so both sides come out the same.
        const ReferenceSpectrum want = sectionSpectrum(
            n, [&](int ch, int i) { return ch == 0 ? c.left(0, i) : c.right(1, i); }, 0, n);
        EXPECT_EQ(created[0], want) << c.what;
        if (std::string(c.what) == "mono WAV") {
            // Equal sides have no difference: the left and right quarters match, and the last
            // quarter, the side spectrum, is exactly zero.
            EXPECT_TRUE(std::equal(created[0].begin(), created[0].begin() + kImportBins, created[0].begin() + kImportBins));
            EXPECT_TRUE(std::all_of(created[0].begin() + 3 * kImportBins, created[0].end(), [](float v) { return v == 0; }));
        }
        // Guards against a load that yields silence, for which the equalities above could hold as
        // well.
        EXPECT_GT(*std::max_element(created[0].begin(), created[0].begin() + kImportBins), 0.01f) << c.what;
        // Ok closed the panel: a fresh one for the next case.
        EXPECT_EQ(importer->parent(), nullptr) << c.what;
        created.clear();
        // The signal belongs to the panel, so the new one has to be connected again before it can
        // report anything.
        importer = std::make_shared<ReferenceSampleImporter>();
        importer->onReferenceCreated().connect(token, [this](const ReferenceSpectrum& r, const std::wstring& name) {
            created.push_back(r);
            names.push_back(name);
        });
        ui->root()->addChild(importer);
        settle();
    }
}

TEST_F(Importer, ASampleShorterThanOneFrameGivesTheFloorAndAnEmptyRecord)
{
    sf::FlacSettings flac;
    flac.channels = 2;
    flac.rate = 8000;
    // 8000 frames are fewer than the 8192 one analysis frame needs, so the computation ends
    // without having taken any.
    for (int i = 0; i < 8000; ++i)
        for (int c = 0; c < 2; ++c)
            flac.samples.push_back(int32_t(std::lround(tone(500.0, 8000, i) * 30000.0)));
    load(write("short.flac", sf::encodeFlac(flac).bytes));
    ASSERT_EQ(frames(), 8000);
    const auto spectrum = importer->preview()->spectrum();
    EXPECT_TRUE(std::all_of(spectrum.begin(), spectrum.end(),
                            [](float v) { return v == SpectrumView2<13>::kFloor; }));
    EXPECT_TRUE(importer->okButton()->isEnabled());
    click(importer->okButton());
    ASSERT_EQ(created.size(), 1u);
    // The floor belongs to the display alone. The record handed over holds plain zeros, not the
    // floor value.
    EXPECT_EQ(created[0], ReferenceSpectrum{});
}

TEST_F(Importer, TheNameBoxShowsTheStem)
{
    // The names are what is tested; 100 silent frames are enough for a file that loads.
    const std::string bytes = sf::wav(1, 1, 8000, 16, pcm16(1, 100, [](int, int) { return 0.0; }));
    for (const auto& [file, stem] : {std::pair<std::string, std::wstring>{"drums.wav", L"drums"}, {"a.b.wav", L"a.b"},
                                     {"plain", L"plain"}}) {
        importer->loadFile(write(file, bytes));
        // Read before settle(), so the name has to be there as soon as loadFile returns, without
        // waiting for the load. Only the last extension goes: "a.b.wav" becomes "a.b".
        EXPECT_EQ(importer->nameBox()->text(), stem) << file;
        settle();
    }
}

TEST_F(Importer, OkIsDisabledWhileAComputationRunsAndEmitsOnceWithTheName)
{
    const int n = 80000;
    const auto signal = [](int c, int i) { return tone(c == 0 ? 440.0 : 1250.0, 8000, i); };
    // Not load(), which would wait until the disabled state is over.
    importer->loadFile(stereoTones("tones.wav", n));
    EXPECT_FALSE(importer->okButton()->isEnabled()); // loading
    settle();
    EXPECT_TRUE(importer->okButton()->isEnabled());
    // drag() ends with a frame, in which the button takes up its new state before the next line
    // reads it.
    drag(0.1, 0.9);
    EXPECT_FALSE(importer->okButton()->isEnabled()); // the section's computation runs
    settle();
    ASSERT_TRUE(importer->okButton()->isEnabled());

    // The preview shows the mean of the left and right spectra of the section.
    const Section section = importer->currentSection();
    const ReferenceSpectrum want = sectionSpectrum(n, signal, section.first, section.second);
    // The first and the last bin, and one beside each tone: 440 Hz lies near bin 451 and 1250 Hz
    // near 1282. The expected value is the mean of the two powers, raised to the floor where it is
    // lower.
    for (int k : {0, 451, 1282, 4096})
        EXPECT_EQ(importer->preview()->spectrum()[size_t(k)],
                  std::max((want[size_t(k)] + want[size_t(kImportBins + k)]) * 0.5f, SpectrumView2<13>::kFloor));

    importer->nameBox()->setText(L"Bright Take");
    click(importer->okButton());
    // The panel has closed by now, and a second press must not hand over the spectrum again.
    click(importer->okButton());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], want);
    EXPECT_EQ(names[0], L"Bright Take");
    EXPECT_EQ(importer->parent(), nullptr);
}

TEST_F(Importer, OkBeforeTheSectionsSpectraAreAtHandComputesThemFirst)
{
    const int n = 80000;
    const auto signal = [](int c, int i) { return tone(c == 0 ? 440.0 : 1250.0, 8000, i); };
    load(stereoTones("tones.wav", n));
    // A drag and a press on Ok within one frame: the button has not yet taken its disabled
    // state, and the new section's computation runs.
    const Rect g = graphRect();
    // The mouse is driven by hand because drag() and click() each run a frame at their end, and
    // the case only exists as long as no frame comes between the drag and the press.
    ui->mouseMoveTo(g.left + 0.2f * g.width(), g.centerY());
    ui->mouseDown(0);
    ui->mouseMoveTo(g.left + 0.6f * g.width(), g.centerY());
    ui->mouseUp(0);
    const Rect ok = importer->okButton()->boundsInWindow();
    ui->mouseMoveTo(ok.centerX(), ok.centerY());
    ui->mouseDown(0);
    ui->mouseUp(0);
    // The press is remembered, not answered with the old spectra of the whole file. The emission
    // comes from the loop once the section's computation has ended.
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(pumpUntil([&] { return !created.empty(); }));
    ASSERT_EQ(created.size(), 1u);
    const Section section = importer->currentSection();
    // If the drag had selected nothing, the result would be that of the whole file, and the test
    // would miss its point.
    EXPECT_NE(section, (Section{0, n}));
    EXPECT_EQ(created[0], sectionSpectrum(n, signal, section.first, section.second));
    EXPECT_EQ(importer->parent(), nullptr);
}

TEST_F(Importer, CancelEmitsNothing)
{
    load(stereoTones("tones.wav", 40000));
    // The panel is idle with a finished preview at this moment, so Ok could have handed it over;
    // Cancel has to drop it.
    click(importer->cancelButton());
    EXPECT_EQ(importer->parent(), nullptr);
    EXPECT_TRUE(created.empty());
}

TEST_F(Importer, AnotherFileWhileAPreviewRunsNeverShowsTheOldResult)
{
    const int n = 80000;
    load(stereoTones("first.wav", n));
    drag(0.2, 0.8);
    // Without a computation under way there would be no old result that could arrive late.
    ASSERT_TRUE(importer->isComputing());
    // These tones lie at bins 2048 and 3072, so bin 451, where the first file has its 440 Hz peak,
    // tells the two files apart.
    const auto quiet = [](int c, int i) { return tone(c == 0 ? 2000.0 : 3000.0, 8000, i) * 0.1; };
    importer->loadFile(wav("second.wav", 2, n, quiet));
    // Every look on the way sees either the floor or the new file's spectrum.
    const ReferenceSpectrum want = sectionSpectrum(n, quiet, 0, n);
    const float newLevel = std::max((want[451] + want[kImportBins + 451]) * 0.5f, SpectrumView2<13>::kFloor);
    bool onlyNew = true;
    // The condition also serves as a probe: it runs on every pass of the loop and notes what the
    // preview shows. A stale value seen even once leaves onlyNew false, although the right one may
    // follow. Whether the work ended in time is checked by settle() below.
    pumpUntil([&] {
        const float shown = importer->preview()->spectrum()[451];
        onlyNew = onlyNew && (shown == SpectrumView2<13>::kFloor || shown == newLevel);
        return !importer->isLoading() && !importer->isComputing();
    });
    settle();
    EXPECT_TRUE(onlyNew);
    EXPECT_EQ(importer->preview()->spectrum()[451], newLevel);
    click(importer->okButton());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], want);
    EXPECT_EQ(names[0], L"second");
}

TEST(TimeAxisFormatter, MinutesAndSeconds)
{
    TimeAxisFormatter f;
    // Seconds are cut off, not rounded, so 59.9 is still 0:59 and does not turn into 0:60. Seconds
    // take two digits and minutes as many as they need. Values that are not finite, such as those
    // of an axis without a usable range, read as 0:00.
    const std::pair<double, std::wstring> cases[] = {
        {0.0, L"0:00"}, {59.9, L"0:59"}, {65.0, L"1:05"}, {600.0, L"10:00"}, {NAN, L"0:00"}, {INFINITY, L"0:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(f.format(seconds, 1.0), text) << seconds;
}

// The curve over its samples, read as the graph reads it: values and extremes.
TEST(SampleCurve, ValuesAreFifthPowersAndExtremesThoseOfTheRawSamples)
{
    const int32_t n = 5000;
    float* samples = SampleData::allocateSamples(n, 1);
    // A fixed seed gives the same samples in every run, so a failing range can be reproduced.
    uint32_t seed = 3;
    for (int32_t i = 0; i < n; ++i) {
        // The arithmetic is unsigned, so it wraps modulo 2^32 as the generator needs. The upper 24
        // bits fit a float exactly and are spread over -1 up to, but not including, 1.
        seed = seed * 1664525u + 1013904223u;
        samples[i] = float(seed >> 8) / float(1u << 23) - 1.0f;
    }
    for (int32_t i = 600; i < 1200; ++i)
        samples[i] = NAN; // a float file may hold them; whole blocks of them included
    // Supplies only the count and the data and inherits getMinMax from RawDataCurve, which makes
    // the base class the yardstick for SampleCurve's own answer.
    struct Plain : RawDataCurve
    {
        explicit Plain(const SampleData& s) : s(s) {}
        int32_t getCount() const override { return s.frameCount; }
        const float* data() const override { return s.samples; }
        const SampleData& s;
    };
    SampleCurve curve(SampleData(n, samples, 1, 8000.0f));
    // Declared before `plain`, which keeps only a reference to it and so must not outlive it.
    const SampleData copy(n, SampleData::allocateSamples(n, 1), 1, 8000.0f);
    std::copy_n(curve.data(), n, copy.samples);
    const Plain plain(copy);

    // Ranges that start and end within a block, cross from one block to the next, or match whole
    // ones. Others stick out at either end, are empty, or lie wholly outside the samples. {600,
    // 1200} and {700, 1100} hold nothing but NaN, while {590, 1300} has numbers on both sides of
    // them.
    const std::pair<int32_t, int32_t> ranges[] = {{0, n},     {1, 4999},   {255, 257},  {256, 768}, {100, 612},
                                                  {4990, 6000}, {-10, 300}, {10, 10},   {600, 1200}, {700, 1100},
                                                  {590, 1300}, {-5, -1},   {n + 3, n + 9}};
    for (const auto& [first, last] : ranges) {
        // All four start at the same value, so the two curves also agree if both leave their
        // results untouched for a range without samples.
        float a = 7, b = 7, c = 7, d = 7;
        curve.getMinMax(a, b, first, last);
        plain.getMinMax(c, d, first, last);
        EXPECT_EQ(a, c) << first << ".." << last;
        EXPECT_EQ(b, d) << first << ".." << last;
    }
    // An odd power keeps the sign: -0.5 becomes -0.03125. An index outside the samples takes the
    // nearest one, the first for -4 and the last for n + 4.
    EXPECT_FLOAT_EQ(curve.getValue(3), std::pow(curve.data()[3], 5.0f));
    EXPECT_FLOAT_EQ(curve.getValue(-4), std::pow(curve.data()[0], 5.0f));
    EXPECT_FLOAT_EQ(curve.getValue(n + 4), std::pow(curve.data()[n - 1], 5.0f));
    // x is in seconds: at 8000 frames per second, index 8000 is 1.0 and 0.5 is index 4000.
    EXPECT_DOUBLE_EQ(curve.indexToX(8000.0), 1.0);
    EXPECT_DOUBLE_EQ(curve.xToIndex(0.5), 4000.0);
}

TEST_F(Importer, TimeLabelsAreAtLeast80PixelsApart)
{
    // Ten minutes at 1 kHz.
    load(write("ten minutes.wav", sf::wav(1, 1, 1000, 16, pcm16(1, 600000, [](int, int i) { return (i % 100) / 200.0; }))));
    ASSERT_DOUBLE_EQ(duration(), 600.0);
    const auto& ticks = importer->timeLabels()->ticks();
    // With fewer ticks the loop below would compare next to nothing and pass.
    ASSERT_GE(ticks.size(), 3u);
    // Tick positions are fractions of the axis, so they are multiplied by the width to get pixels.
    const float width = importer->timeLabels()->size().width;
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE((ticks[i].position() - ticks[i - 1].position()) * width, 80.0 - 1e-9);
    EXPECT_EQ(ticks[0].text(), L"0:00");
}

TEST_F(Importer, AFailedLoadSaysWhyAndOkStaysDisabled)
{
    // A WAV whose data chunk is missing.
    const std::string path = write("broken.wav", sf::riff(sf::chunk("fmt ", sf::fmtBody(1, 2, 8000, 16))));
    load(path);
    EXPECT_TRUE(importer->errorLabel()->isVisible());
    EXPECT_EQ(importer->errorLabel()->text(), L"Could not find data chunk in WAV file.");
    EXPECT_FALSE(importer->okButton()->isEnabled());
    // A press on the disabled button must neither emit nor close the panel, where the user still
    // has to read the message.
    click(importer->okButton());
    EXPECT_TRUE(created.empty());
    EXPECT_NE(importer->parent(), nullptr);

    // A good file afterwards clears the message.
    load(stereoTones("tones.wav", 20000));
    EXPECT_FALSE(importer->errorLabel()->isVisible());
    EXPECT_TRUE(importer->okButton()->isEnabled());
}

TEST_F(Importer, ASelectionEndingAtTheDurationStaysInsideTheSample)
{
    // 80007 frames: the duration in single precision lies past the time of the sample's end.
    const int n = 80007;
    load(stereoTones("odd.wav", n));
    // Beginning at 0 and let go beyond the right edge, the selection's end is the duration itself,
    // the value whose rounding is at issue.
    drag(0.0, 1.05);
    settle();
    // The duration turned back into frames may come out above the count, so the end has to be held
    // to n, or the computation would read past the last frame.
    EXPECT_EQ(importer->currentSection().second, n);
    click(importer->okButton());
    ASSERT_EQ(created.size(), 1u);
}

// A FIFO without a writer: the loader blocks in opening it, as a loader reading a huge file
// from a slow disk would, until a writer comes. A watchdog comes after 20 s, so a panel that
// waited for the loader fails the test instead of hanging it.
class BlockedFile
{
public:
    explicit BlockedFile(std::string p) : path(std::move(p))
    {
        ::mkfifo(path.c_str(), 0600);
        // Started in the body, once every member is built, because the thread uses the mutex, the
        // condition and the flag at once.
        watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            // Returns the flag: true if release() was called, false once the 20 s are over. Since
            // the flag is tested before waiting, a release that comes ahead of the wait is not
            // lost.
            releasedInTime = changed.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
            // Lets a waiting opener through; it then finds no data.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening a FIFO for writing fails when nobody has it open for
            // reading. That is the normal outcome when no loader is waiting, so there is nothing
            // to close then.
            if (fd >= 0)
                ::close(fd);
        });
    }
    // The thread has to be joined before its object goes, or std::thread ends the process. A test
    // that stops early at an assertion gets here too, and the loader is let go.
    ~BlockedFile() { release(); }
    // Some thread of this process waits in opening a FIFO.
    static bool openerWaiting()
    {
        // Linux names the kernel function a thread sleeps in under /proc, and wait_for_partner is
        // the one for opening a FIFO that has no other end yet. If a thread ends while this looks,
        // its file cannot be read, the name stays empty and it does not match.
        for (const auto& task : boost::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream wchan((task.path() / "wchan").string());
            std::string where;
            wchan >> where;
            if (where == "wait_for_partner")
                return true;
        }
        return false;
    }
    void release()
    {
        {
            // The lock is held for the flag alone. The watchdog needs the mutex to wake, so
            // joining it with the lock held would wait forever.
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        // After the first call the thread is no longer joinable, so the destructor may release
        // once more.
        if (watchdog.joinable())
            watchdog.join();
    }

    const std::string path;
    // Whether the test released it before the watchdog did.
    bool releasedInTime = false;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::thread watchdog;
};

TEST_F(Importer, AnotherFileOrClosingNeverWaitsForABlockedLoad)
{
    BlockedFile first(scratch / "stuck.wav");
    importer->loadFile(first.path);
    // Waits until the loader really sits in open(). Otherwise the next loadFile might replace a
    // load that had not begun, and nothing would be blocked.
    ASSERT_TRUE(pumpUntil([&] { return BlockedFile::openerWaiting(); }));
    importer->loadFile(stereoTones("tones.wav", 20000));
    first.release();
    // False would mean that loadFile held the main thread until the watchdog let the loader
    // through.
    EXPECT_TRUE(first.releasedInTime);
    settle();
    // The stuck load's failure, arriving late, is not shown.
    EXPECT_EQ(importer->nameBox()->text(), L"tones");
    EXPECT_EQ(frames(), 20000);
    EXPECT_FALSE(importer->errorLabel()->isVisible());
    EXPECT_TRUE(importer->okButton()->isEnabled());

    BlockedFile second(scratch / "stuck again.wav");
    importer->loadFile(second.path);
    ASSERT_TRUE(pumpUntil([&] { return BlockedFile::openerWaiting(); }));
    // Both references go, the window's and the fixture's, so the panel is destroyed while its
    // loader is still stuck.
    importer->removeFromParent();
    importer.reset();
    EXPECT_EQ(ReferenceSampleImporter::liveQueueCount(), 1); // kept for the blocked load
    second.release();
    EXPECT_TRUE(second.releasedInTime);
    // Once the loader returns, its queue has to go by itself, with no panel left to collect it.
    EXPECT_TRUE(pumpUntil([] { return ReferenceSampleImporter::liveQueueCount() == 0; }));
    EXPECT_TRUE(created.empty());
}

// The panel rendered off-screen with a loaded file and a selection.
class ImporterPixels : public test::RenderedAtScale<Importer>
{
};

TEST_P(ImporterPixels, ShadesMarkersAndWaveform)
{
    // A slow swell to see in the waveform, over a tone and a little noise to see in the preview.
    load(wav("tones.wav", 1, 80000, [](int, int i) {
        // Noise computed from the frame number, by a product that wraps at 32 bits. Its upper 24
        // bits give values from -0.5 up to 0.5. The pinned checksums need the same noise in every
        // run, which a random source would not give.
        const double noise = double((uint32_t(i) * 2654435761u) >> 8) / double(1u << 24) - 0.5;
        // The peaks add up to 0.5 + 0.1 + 0.025 = 0.625, so nothing clips. The drop to 0.3 in the
        // middle gives the two halves of the waveform visibly different heights.
        return (tone(3.0, 8000, i) + tone(600.0, 8000, i) * 0.2 + noise * 0.05) * (i < 40000 ? 1.0 : 0.3);
    }));
    drag(0.25, 0.75);
    settle();
    const float scale = GetParam();
    const auto surface = render();
    test::writeSnapshot(*surface, "reference-sample-importer", scale);
    // Reviewed by eye, then pinned.
    EXPECT_EQ(test::pixelChecksum(*surface), scale == 1.0f ? 13176382620600546648ull : 12892784847336444395ull);

    EXPECT_EQ(importer->size().width, 900.0f);
    const auto column = importer->children()[0];
    EXPECT_EQ(column->position().x, 9.0f);
    EXPECT_EQ(column->position().y, 9.0f);

    const Rect g = graphRect();
    // Takes window units and scales them to surface pixels, so the same places are checked at both
    // scales.
    const auto px = [&](float x, float y) { return surface->pixel(int32_t(x * scale), int32_t(y * scale)); };
    // The shades darken the panel colour by half; the waveform is drawn in the active colour.
    const uint32_t panel = importer->graph()->getStyle<styles::PanelBackgroundColor>();
    // Close to the top left corner: inside the left shade, as the selection starts at a quarter of
    // the width, and above the waveform.
    const uint32_t shaded = px(g.left + 3, g.top + 3);
    // Looks at the three colour bytes and leaves out the top one, which the darkening need not
    // halve.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int((shaded >> shift) & 0xFF), int((panel >> shift) & 0xFF) / 2, 1) << shift;
    EXPECT_EQ(px(g.left + g.width() / 2 + 7, g.top + 3), panel);
    bool active = false;
    // Searches one column inside the selection, where no shade alters the colour. Steps of half a
    // unit reach every pixel row at scale 2 as well.
    for (float y = g.top; y < g.bottom && !active; y += 0.5f)
        active = px(g.left + g.width() * 0.375f, y) == themePalette().active;
    EXPECT_TRUE(active);
    // The start marker's dashes (6 on, 3 off) in the rows above the waveform.
    const float mx = importer->startMarker()->boundsInWindow().left + 5;
    int lit = 0;
    // A row counts as lit when the marker's middle differs from the pixel 3 to its right. Twenty
    // rows hold two dash periods of 9, with 12 lit rows, and two more rows that may be lit or not.
    // That makes 12 to 14, and the bounds leave two on either side for rounding.
    for (float y = g.top + 1; y < g.top + 21; y += 1.0f)
        lit += px(mx, y) != px(mx + 3, y);
    EXPECT_GE(lit, 10);
    EXPECT_LE(lit, 16);
}

INSTANTIATE_TEST_SUITE_P(Scales, ImporterPixels, ::testing::Values(1.0f, 2.0f));

// "Create profile from file..." in the reference source list.
class ImportEntry : public test::ReferenceFixture
{
protected:
    void SetUp() override
    {
        ui->root()->setFixedSize(1000, 520);
        attach();
        view->addChild(handler.createControls());
        frame();
        previousDesktop = setDesktopHandler([this](const DesktopRequest& r) {
            requests.push_back(r);
            return boost::filesystem::path(answer);
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is taken out before anything else is torn down.
        setDesktopHandler(previousDesktop);
        // Detaching and the frame after it let an open popup go first; the queue count can reach
        // zero only when no panel is left.
        handler.detach();
        frame(300);
        EXPECT_TRUE(pumpUntil([] { return ReferenceSampleImporter::liveQueueCount() == 0; }));
    }
    void chooseImport()
    {
        handler.sourceDropDown->open();
        frame();
        PopupMenuItem import;
        // Found by its id, so the test does not depend on the entry's label or its place in the
        // list.
        for (const PopupMenuItem& item : handler.sourceDropDown->items())
            if (item.id() == ReferenceSpectrumHandler::entryId(ReferenceSpectrumHandler::SourceEntry::Import))
                import = item;
        // ByUser marks the choice as coming from a person, as a click in the list would.
        handler.sourceDropDown->select(import, TipletDropDown::ByUser);
        frame();
    }
    void click(const std::shared_ptr<UIComponent>& c)
    {
        const Rect r = c->boundsInWindow();
        ui->mouseMoveTo(r.centerX(), r.centerY());
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }

    test::ScratchFolder scratch;
    DesktopHandler previousDesktop;
    std::vector<DesktopRequest> requests;
    std::string answer;
};

TEST_F(ImportEntry, AChosenFileOpensTheImporterWhoseOkMakesTheReference)
{
    setMode(ReferenceConstants::sidechain);
    // Emptied after the mode change, so that the step counted at the end is the import's alone.
    undo->clear();
    answer = "";
    chooseImport();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, L"Import Wav");
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].extensions, SampleLoader::getExtensions());
    // The entry starts an action and is not itself a source, so the drop-down goes on showing the
    // source in use.
    EXPECT_EQ(handler.sourceDropDown->selectedItem().label(), L"Sidechain");
    EXPECT_EQ(handler.importPopup(), nullptr);

    const int n = 40000;
    const auto signal = [](int c, int i) { return tone(c == 0 ? 700.0 : 1700.0, 8000, i); };
    answer = scratch / "Snare Room.wav";
    std::ofstream(answer, std::ios::binary) << sf::wav(1, 2, 8000, 16, pcm16(2, n, signal));
    chooseImport();
    EXPECT_EQ(handler.sourceDropDown->selectedItem().label(), L"Sidechain");
    // Holding the popup here keeps it alive after it closes, so its parent can still be checked at
    // the end.
    const auto popup = handler.importPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->parent(), ui->root());
    EXPECT_EQ(popup->backgroundColor(), 0x80000000u);
    const auto importer = std::dynamic_pointer_cast<ReferenceSampleImporter>(popup->content());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return !importer->isLoading() && !importer->isComputing(); }));
    frame(300);
    EXPECT_EQ(importer->nameBox()->text(), L"Snare Room");

    // A press beside the panel keeps it.
    ui->mouseMoveTo(3, 515);
    ui->mouseDown(0);
    ui->mouseUp(0);
    frame();
    EXPECT_EQ(handler.importPopup(), popup);
    EXPECT_FALSE(undo->canUndo());

    click(importer->okButton());
    EXPECT_EQ(block().data, sectionSpectrum(n, signal, 0, n));
    EXPECT_EQ(model()->referenceName->getName(), L"Snare Room");
    EXPECT_EQ(model()->mode.value, ReferenceConstants::stored);
    // Spectra, name and mode change in a single step, so one undo brings back the empty block and
    // the side chain together.
    EXPECT_EQ(undoSteps(), 1);
    undo->undo();
    EXPECT_EQ(block().data, ReferenceSpectrum{});
    EXPECT_EQ(model()->mode.value, ReferenceConstants::sidechain);
    // The popup fades out before it leaves the window, which takes frames to happen.
    frame(300);
    EXPECT_EQ(popup->parent(), nullptr);
}

} // namespace
} // namespace corvid
