/*
 * Lets the user load a sample file, drag out a section of its waveform and pass that section's
 * spectra on under a name. loadFile queues a loader, onSampleLoaded turns its result into the
 * shared sample and the curve, and startPreview queues a computation whose result
 * onPreviewFinished shows and stores. Selection changes go through updateMarkers and startPreview,
 * while currentSection converts seconds to frames both for the computation and for the check
 * behind Ok. generation_, loader_ and calcTask_ together decide whether an arriving result still
 * counts. The destructor hands the queue and its unfinished tasks to retireQueue.
 */
#include "engine/reference/editor/ReferenceSampleImporter.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TaskQueue.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/platform/x11/FileChooser.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/reference/SampleLoader.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/plot/Graph.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/EditBox.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ProgressSpinner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace corvid {

namespace {

// Dirty key of the time axis's visible range, for the labels.
const char kTimeAxisKey = 0;
// In pixels; commitProperties divides it by the width of the label strip to get the spacing as a
// fraction of the axis.
constexpr float kMinTickSpacing = 80.0f;
constexpr uint32_t kShadeColor = 0x80000000u;
constexpr uint32_t kMarkerColor = 0x60FFFFFFu;
constexpr float kMarkerStrokeWidth = 1.1f;

// Rejects NaN, infinities, zero and negative rates, because the rate is a divisor for the duration
// and for the curve's x positions.
bool usableRate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Raised by makeQueue and lowered by the queue's deleter. It is atomic because the deleter runs on
// whichever thread drops the last reference.
std::atomic<int> liveQueues{0};

std::shared_ptr<TaskQueue> makeQueue()
{
    // The deleter lowers the count only after delete has returned, so a queue still being torn
    // down is counted as live.
    auto queue = std::shared_ptr<TaskQueue>(new TaskQueue(1, 1000), [](TaskQueue* q) {
        delete q;
        liveQueues.fetch_sub(1);
    });
    liveQueues.fetch_add(1);
    return queue;
}

// A task that only marks the end of a queue's work: it runs after everything added before it.
class QueueEndTask : public Task
{
protected:
    TaskState run() override { return TaskState::Done; }
};

// Cancels what still runs on a closed panel's queue and lets the queue go, without waiting:
// a marker task added behind the cancelled ones hands the queue to the main loop when it
// ends, and the queue, idle by then, is destroyed there.
void retireQueue(std::shared_ptr<TaskQueue> queue, const std::vector<std::weak_ptr<Task>>& added)
{
    // The state is read after cancel(), so a task that is terminal by then needs no marker behind
    // it. Weak pointers that no longer lock belong to tasks that are gone, and they are skipped.
    bool busy = false;
    for (const auto& weak : added)
        if (const auto task = weak.lock()) {
            task->cancel();
            busy = busy || !isTerminal(task->getState());
        }
    if (!queue || !busy)
        return; // an idle worker ends at once when the queue goes
    try {
        // The handler below is not mutable, so a queue captured directly would be const and could
        // not be moved out. Behind the holder it can be taken away when the marker ends.
        struct Holder
        {
            std::shared_ptr<TaskQueue> queue;
        };
        auto holder = std::make_shared<Holder>();
        holder->queue = queue;
        auto end = std::make_shared<QueueEndTask>();
        // Until the marker ends, the queue holds the task, the task's handler holds the holder,
        // and the holder holds the queue. This cycle keeps the queue alive after the panel is
        // gone. Moving the queue into the posted closure breaks it, so a marker that never
        // finished would keep the queue for good.
        end->finished.connect([holder](Task&) {
            // Not destroyed here: the queue is still emitting this event.
            MainLoop::current()->post([kept = std::move(holder->queue)] {});
        });
        queue->add(end);
    } catch (...) {
        logWarning(L"Sample import: the background work is waited for, as it could not be let go.");
    }
}

} // namespace

int ReferenceSampleImporter::liveQueueCount() { return liveQueues.load(); }

// ---- TimeAxisFormatter ----

std::wstring TimeAxisFormatter::format(double value, double)
{
    if (!std::isfinite(value))
        return L"0:00";
    // + 0.0: a tick at -0 reads as 0.
    const double minutes = std::floor(value * 0.016666666666666666) + 0.0;
    const double seconds = std::floor(value - 60.0 * minutes) + 0.0;
    std::wostringstream out;
    out << minutes << L":";
    if (seconds < 10)
        out << L"0";
    out << seconds;
    return out.str();
}

// ---- SampleCurve ----

SampleCurve::SampleCurve(SampleData mono) : mono_(std::move(mono)), rate_(mono_.sampleRate)
{
    // Only whole blocks are summarised: 1000 frames give 3 blocks covering frames 0 to 767, and
    // getMinMax reads the other 232 from the samples. The base class version is called by name
    // because the override would consult the summary that is still being filled.
    const int32_t blocks = std::max(mono_.frameCount, 0) / kBlock;
    blockMin_.resize(size_t(blocks));
    blockMax_.resize(size_t(blocks));
    for (int32_t b = 0; b < blocks; ++b)
        RawDataCurve::getMinMax(blockMin_[size_t(b)], blockMax_[size_t(b)], b * kBlock, (b + 1) * kBlock);
}

// Splits the range into a raw head, whole summarised blocks and a raw tail. Ranges shorter than
// two blocks, and empty samples, go straight to the base class. From two blocks up, at least one
// aligned block lies inside the range wherever it starts, so lo and hi do not keep their starting
// values.
void SampleCurve::getMinMax(float& min, float& max, int32_t first, int32_t last) const
{
    const int32_t n = getCount();
    const int32_t a = std::min(n - 1, std::max(first, 0));
    const int32_t b = std::min(n, std::max(last, 0));
    if (n <= 0 || b - a < 2 * kBlock) {
        RawDataCurve::getMinMax(min, max, first, last);
        return;
    }
    // The start is rounded up to a block and the end down. For 100 to 1000 that gives fromBlock =
    // 355 / 256 = 1 and toBlock = 3: frames 100 to 255 are read raw, blocks 1 and 2 come from the
    // summary, and frames 768 to 999 are read raw. As b is at most the frame count, toBlock cannot
    // pass the end of the summary.
    const int32_t fromBlock = (a + kBlock - 1) / kBlock;
    const int32_t toBlock = b / kBlock;
    float lo = std::numeric_limits<float>::max();
    float hi = -std::numeric_limits<float>::max();
    const auto fold = [&](int32_t from, int32_t to) {
        if (to <= from)
            return;
        float mn = 0, mx = 0;
        RawDataCurve::getMinMax(mn, mx, from, to);
        lo = std::min(lo, mn);
        hi = std::max(hi, mx);
    };
    fold(a, fromBlock * kBlock);
    for (int32_t k = fromBlock; k < toBlock; ++k) {
        lo = std::min(lo, blockMin_[size_t(k)]);
        hi = std::max(hi, blockMax_[size_t(k)]);
    }
    fold(toBlock * kBlock, b);
    min = lo;
    max = hi;
}

float SampleCurve::getValue(int32_t index) const
{
    const float s = RawDataCurve::getValue(index);
    const float s2 = s * s;
    // The fourth power is never negative, so the last factor restores the sign: 0.5 becomes
    // 0.03125 and -0.5 becomes -0.03125, while 1 stays 1.
    return s2 * s2 * s;
}

// ---- DashedMarker ----

DashedMarker::DashedMarker() : dash_(DashEffect::make({6.0f, 3.0f}, 0.0f))
{
    setFixedWidth(kWidth);
    setRenderMargin(5);
    dragHandler.attach(tracker());
}

DashedMarker::~DashedMarker() { dragHandler.detach(); }

void DashedMarker::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    Paint stroke(kMarkerColor);
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setStrokeWidth(kMarkerStrokeWidth);
    stroke.setAntiAlias(true);
    stroke.setDash(dash_);
    // The line runs down the middle of the component. updateMarkers subtracts the same half width
    // from the left margin, so the line and not the component's edge lands on the selection bound.
    // Change both together.
    const float x = kWidth / 2;
    canvas.drawLine(x, 0, x, size().height, stroke);
}

// ---- the preview ----

// The spectrum view, shown a finished computation's spectrum instead of analysing audio.
class ReferenceSampleImporter::PreviewView : public SpectrumView2<13>
{
public:
    void clear()
    {
        // Fills the same kHalf + 1 values that show() writes, so nothing of an earlier spectrum
        // remains.
        std::fill_n(spectrum_.get(), kHalf + 1, kFloor);
        redraw();
    }
    // The mean of the left and right blocks, never below the display's floor.
    void show(const ReferenceSpectrum& record)
    {
        constexpr size_t bins = SpectrumAccumulator::kBins;
        static_assert(bins == size_t(kHalf + 1));
        for (size_t k = 0; k < bins; ++k) {
            // The record stores its spectra one after another, bins values each, so bins + k is
            // the same bin in the second block.
            const float p = (record[k] + record[bins + k]) * 0.5f;
            // Written so that a NaN mean also ends up at the floor, since its comparison is false.
            spectrum_[k] = p >= kFloor ? p : kFloor;
        }
        redraw();
    }
};

// ---- the panel ----

ReferenceSampleImporter::ReferenceSampleImporter()
    : sample_(std::make_shared<const SampleData>()), queue_(makeQueue())
{
    // The axes come first because buildSectionArea hands them to the graph, and the graph, labels
    // and Ok button must exist before the handlers and the three calls at the end use them.
    // sample_ starts as an empty sample, not null, so currentSection can read it before any file
    // is loaded.
    setBackgroundColor(getStyle<styles::MainBackgroundColor>());
    setFixedWidth(900);
    setPadding(9);
    setHorizontalAlignment(Center);
    setVerticalAlignment(Center);

    timeAxis_ = std::make_shared<LinearAxis>(0.0, 10.0);
    timeAxis_->setFormatter(std::make_shared<TimeAxisFormatter>());
    timeAxis_->setOverscroll(0.75);
    const auto self = tracker();
    timeAxis_->onChanged().connect(self, [this] { invalidate(&kTimeAxisKey); });

    amplitudeAxis_ = std::make_shared<LinearAxis>(-double(2.005f), double(2.005f));
    amplitudeAxis_->setZoomLimits(0, 100);
    amplitudeAxis_->setDefaultRange(-double(1.05f), double(1.05f));
    amplitudeAxis_->resetToDefault();

    uint32_t overlayColor = getStyle<styles::ControlBackgroundColor>();
    // Keeps the colour's low 24 bits and replaces the top byte with 0x88, so the overlays take the
    // section's background colour with an opacity of their own.
    overlayColor = (overlayColor & 0x00FFFFFFu) | 0x88000000u;

    auto column = std::make_shared<VListContainer>();
    column->setHorizontalAlignment(Stretch);
    column->setSpacing(5);
    addChild(column);

    auto nameRow = std::make_shared<HListContainer>();
    nameRow->setHorizontalAlignment(Stretch);
    nameRow->setSpacing(5);
    auto nameFrame = std::make_shared<UIComponent>();
    nameFrame->setPadding(2, 5, 2, 5);
    nameFrame->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    nameFrame->setHorizontalAlignment(Stretch);
    nameBox_ = std::make_shared<EditBox>();
    nameBox_->setHorizontalAlignment(Stretch);
    nameBox_->setMultiLine(false);
    nameBox_->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    nameFrame->addChild(nameBox_);
    nameRow->addChild(nameFrame);
    openButton_ = std::make_shared<TextButton>();
    openButton_->setIcon(L"icons/folder.vec");
    openButton_->setVerticalAlignment(Center);
    openButton_->setStyle<TextButton::IconScale>(1.0f);
    openButton_->setStyle<styles::DocTag>(L"Open another sample file.");
    openButton_->clickHandler.onClick.connect(self, [this] { onOpenClicked(); });
    nameRow->addChild(openButton_);
    column->addChild(nameRow);

    auto section = std::make_shared<VListContainer>();
    buildSectionArea(section, overlayColor);
    column->addChild(section);

    auto buttons = std::make_shared<HListContainer>();
    buttons->setMarginRight(0);
    buttons->setSpacing(20);
    cancelButton_ = std::make_shared<TextButton>();
    cancelButton_->setIcon(L"icons/cancel.vec");
    cancelButton_->setText(L"Cancel");
    cancelButton_->clickHandler.onClick.connect(self, [this] { onCancel(); });
    buttons->addChild(cancelButton_);
    okButton_ = std::make_shared<TextButton>();
    okButton_->setIcon(L"icons/done.vec");
    okButton_->setText(L"Ok");
    okButton_->clickHandler.onClick.connect(self, [this] { onOk(); });
    buttons->addChild(okButton_);
    column->addChild(buttons);

    dragHandler_.attach(graph_);
    dragHandler_.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { onSelectStart(e); });
    dragHandler_.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { onSelectDrag(e); });
    dragHandler_.onDragEnd.connect(self, [this](DragHandler&, MouseEvent& e) { onSelectEnd(e); });
    timeAxis_->onChanged().connect(self, [this] { updateMarkers(); });
    // Markers and ticks follow the sizes the graph and the strip are given.
    graph_->onResized().connect(self, [this] { updateMarkers(); });
    timeLabels_->onResized().connect(self, [this] { invalidate(&kTimeAxisKey); });

    // With no file loaded, the bounds are equal, so updateMarkers hides the shades and markers.
    // startPreview then computes the empty section, but its record cannot enable Ok because
    // loaded_ is still false.
    refreshOkButton();
    updateMarkers();
    startPreview();
}

ReferenceSampleImporter::~ReferenceSampleImporter()
{
    dragHandler_.detach();
    ++generation_;
    // The current tasks must join queued_ before retireQueue runs, since that list is all it
    // cancels and all it checks for unfinished work. Either pointer may be null here.
    rememberTask(loader_);
    rememberTask(calcTask_);
    retireQueue(std::move(queue_), queued_);
}

std::shared_ptr<FadeContainer> ReferenceSampleImporter::makeOverlay(uint32_t color)
{
    auto overlay = std::make_shared<FadeContainer>();
    overlay->setMargins(0);
    overlay->setBackgroundColor(color);
    overlay->setMouseEnabled(true);
    auto spinner = std::make_shared<ProgressSpinner>();
    spinner->setFixedSize(25, 25);
    spinner->setHorizontalAlignment(Center);
    spinner->setVerticalAlignment(Center);
    overlay->addChild(spinner);
    return overlay;
}

void ReferenceSampleImporter::buildSectionArea(const std::shared_ptr<UIComponent>& column, uint32_t overlayColor)
{
    column->setHorizontalAlignment(Stretch);
    column->setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    column->setPadding(10);

    auto header = std::make_shared<HListContainer>();
    auto title = std::make_shared<Label>();
    title->setText(L"Select section");
    header->addChild(title);
    column->addChild(header);

    graph_ = std::make_shared<Graph>();
    graph_->setMarginTop(5);
    graph_->setHorizontalAlignment(Stretch);
    graph_->setFixedHeight(100);
    graph_->setXAxis(timeAxis_);
    graph_->setYAxis(amplitudeAxis_);
    graph_->setMouseEnabled(true);
    graph_->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::IBeam));
    graph_->setClipChildren(true);

    const auto makeShade = [] {
        auto shade = std::make_shared<UIComponent>();
        shade->setVerticalAlignment(Stretch);
        shade->setBackgroundColor(kShadeColor);
        shade->setMouseEnabled(false);
        return shade;
    };
    leftShade_ = makeShade();
    rightShade_ = makeShade();
    // Pinned to the right edge, so updateMarkers only has to set its width, as it does for the
    // left shade.
    rightShade_->setMarginRight(0);
    graph_->addChild(leftShade_);
    graph_->addChild(rightShade_);

    const auto self = tracker();
    startMarker_ = std::make_shared<DashedMarker>();
    endMarker_ = std::make_shared<DashedMarker>();
    for (const auto& marker : {startMarker_, endMarker_}) {
        marker->setVerticalAlignment(Stretch);
        marker->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeLeftRight));
        graph_->addChild(marker);
    }
    startMarker_->dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) {
        onMarkerDrag(selectionStart_, e);
    });
    endMarker_->dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) {
        onMarkerDrag(selectionEnd_, e);
    });

    // Why a load failed, where the waveform would be.
    errorLabel_ = std::make_shared<Label>();
    // The text comes from the loader, so it is not to be read as markup.
    errorLabel_->setMarkup(false);
    errorLabel_->setHorizontalAlignment(Center);
    errorLabel_->setVerticalAlignment(Center);
    errorLabel_->setStyle<styles::TextColor>(getStyle<styles::AlertColor>());
    errorLabel_->setMouseEnabled(false);
    errorLabel_->setVisibility(Gone);
    graph_->addChild(errorLabel_);

    waveformOverlay_ = makeOverlay(overlayColor);
    graph_->addChild(waveformOverlay_);
    column->addChild(graph_);

    timeLabels_ = std::make_shared<AxisLabels>();
    timeLabels_->setVertical(false);
    timeLabels_->setHorizontalAlignment(Stretch);
    timeLabels_->setFixedHeight(20);
    timeLabels_->setStyle<styles::TextColor>(getStyle<styles::PassiveColor>());
    timeLabels_->setLabelVerticalAlignment(Center);
    timeLabels_->setStyle<styles::DocTag>(L"Time in seconds.");
    column->addChild(timeLabels_);

    auto previewHeader = std::make_shared<HListContainer>();
    previewHeader->setMarginTop(15);
    auto previewTitle = std::make_shared<Label>();
    previewTitle->setText(L"Spectrum preview");
    previewHeader->addChild(previewTitle);
    column->addChild(previewHeader);

    previewView_ = std::make_shared<PreviewView>();
    // Both members point to the same object: previewView_ gives this class clear() and show(),
    // while preview_ is the type the public accessor returns.
    preview_ = previewView_;
    preview_->setMarginTop(5);
    preview_->setHorizontalAlignment(Stretch);
    preview_->setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    preview_->setFixedHeight(100);
    preview_->setMouseEnabled(false);
    preview_->setFillEnabled(false);
    preview_->setStrokeEnabled(true);
    preview_->setBandCount(128);
    preview_->setFalloff(0.0f);
    preview_->setTopDb(6.0f);
    previewOverlay_ = makeOverlay(overlayColor);
    previewOverlay_->setVisibility(Gone);
    preview_->addChild(previewOverlay_);
    column->addChild(preview_);
}

bool ReferenceSampleImporter::openFile(NativeView owner)
{
    // An owner passed in wins. Otherwise the panel's own window is used, and the owner stays 0 if
    // the panel is not attached to one.
    if (owner == 0)
        if (const auto attached = ui())
            if (const auto window = attached->window())
                owner = window->getNativeView();
    const FileType& type = SampleLoader::getFileType();
    const boost::filesystem::path chosen =
        chooseFile(L"Import Wav", false, {FileTypeFilter{type.description(), type.extensions()}}, {}, L"", owner, "");
    if (chosen.empty())
        return false;
    loadFile(chosen.string());
    return true;
}

void ReferenceSampleImporter::onOpenClicked() { openFile(); }

void ReferenceSampleImporter::rememberTask(const std::shared_ptr<Task>& task)
{
    // Tasks that ended are forgotten; the queue holds the others until they end.
    queued_.erase(std::remove_if(queued_.begin(), queued_.end(),
                                 [](const std::weak_ptr<Task>& t) {
                                     const auto held = t.lock();
                                     return !held || isTerminal(held->getState());
                                 }),
                  queued_.end());
    if (task)
        queued_.push_back(task);
}

void ReferenceSampleImporter::abandonWork()
{
    // The number goes up before any task is cancelled, so a finished event that arrives during or
    // after cancel() already carries an old generation.
    ++generation_;
    // Not waited for: their results come back with an old generation and are dropped.
    for (const std::shared_ptr<Task>& task : {std::shared_ptr<Task>(loader_), std::shared_ptr<Task>(calcTask_)})
        if (task) {
            task->cancel();
            rememberTask(task);
        }
    loader_.reset();
    calcTask_.reset();
}

void ReferenceSampleImporter::loadFile(const std::string& path)
{
    nameBox_->setText(profileDisplayName(path));
    selectionStart_ = selectionEnd_ = 0.0;
    updateMarkers();
    waveformOverlay_->showAndFadeIn();
    previewOverlay_->showAndFadeIn();
    // Requests made for the previous file must not carry over: a kept confirmPending_ would
    // confirm the new file as soon as its first preview ended, and a kept recomputePending_ would
    // compute that preview twice.
    recomputePending_ = false;
    confirmPending_ = false;
    loaded_ = false;
    previewRecord_.reset();
    loadError_.clear();
    errorLabel_->setVisibility(Gone);
    previewView_->clear(); // the last file's spectrum is not this one's
    abandonWork();
    refreshOkButton();

    auto loader = std::make_shared<SampleLoader>(path);
    // Taken after abandonWork has raised generation_, so this load carries the new number. loader_
    // is likewise set before the task is added, because onSampleLoaded compares against it.
    const uint64_t generation = generation_;
    loader->finished.connect(tracker(), [this, generation](Task& task) {
        onSampleLoaded(static_cast<SampleLoader&>(task), generation);
    });
    loader_ = loader;
    queue_->add(loader);
}

void ReferenceSampleImporter::onSampleLoaded(SampleLoader& loader, uint64_t generation)
{
    if (generation != generation_ || &loader != loader_.get())
        return;
    // Empties loader_, since startPreview returns early and Ok stays disabled while it is set. The
    // local pointer keeps the loader alive, as the reference is used until the end of the
    // function.
    const std::shared_ptr<SampleLoader> keep = std::move(loader_);
    waveformOverlay_->fadeOutAndHide();

    const bool done = loader.getState() == TaskState::Done;
    if (!done || !usableRate(loader.sample.sampleRate)) {
        // Nothing to select or analyse: say why instead of offering an empty reference.
        loadError_ = !done ? loader.getErrorText() : L"The file's sample rate cannot be used.";
        if (loadError_.empty())
            loadError_ = L"The file could not be loaded.";
        logWarning(L"Sample import of '" + fromUtf8(loader.path) + L"' failed: " + loadError_);
        errorLabel_->setText(loadError_);
        errorLabel_->setVisibility(Visible);
        // No computation follows a failed load, so the old sample, curve and preview overlay have
        // to be cleared here. loaded_ is still false from loadFile, which keeps Ok disabled.
        sample_ = std::make_shared<const SampleData>();
        graph_->setCurves({});
        previewView_->clear();
        previewOverlay_->fadeOutAndHide();
        refreshOkButton();
        return;
    }

    // One stereo block shared with every computation, and one mono copy for the curve.
    std::shared_ptr<const SampleData> stereo = loader.sample.channelCount == 2
                                                   ? std::make_shared<const SampleData>(std::move(loader.sample))
                                                   : std::make_shared<const SampleData>(loader.sample.toStereo());
    sample_ = std::move(stereo);
    auto curve = std::make_shared<SampleCurve>(sample_->extractChannel(0));
    curve->setColor(themePalette().active);
    graph_->setCurves({curve});
    const double rate = sample_->sampleRate;
    const float duration = float(double(sample_->frameCount) / rate);
    // The limits and visible range are set before updateMarkers, which places the selection
    // through this axis. A duration rounded up to a float may lie slightly past the last frame;
    // currentSection clamps that.
    timeAxis_->setLimits(0.0, duration);
    timeAxis_->setVisibleRange(timeAxis_->getLimitMin(), timeAxis_->getLimitMax());
    preview_->setSampleRate(rate);
    loaded_ = true;
    updateMarkers();
    startPreview();
}

// Equal bounds are tested first, so the whole sample is returned without needing a usable rate.
// The bounds may be in either order: at 44100 Hz, a drag from 2.0 s back to 0.5 s gives frames
// 88200 and 22050 and returns {22050, 88200}.
ReferenceSampleImporter::Section ReferenceSampleImporter::currentSection() const
{
    const int64_t frames = std::max<int64_t>(sample_->frameCount, 0);
    if (selectionStart_ == selectionEnd_)
        return {0, frames};
    const double rate = sample_->sampleRate;
    if (!usableRate(rate))
        return {0, 0};
    // Bounds from times can pass the last frame: kept inside the sample.
    const auto frameAt = [&](double seconds) {
        const double f = std::trunc(seconds * rate);
        // The value is clamped as a double before the cast, because converting a double outside
        // the range of int64_t is undefined. A product that is not finite counts as frame 0.
        return std::isfinite(f) ? std::clamp<int64_t>(int64_t(std::clamp(f, -1.0, double(frames))), 0, frames) : 0;
    };
    const int64_t p = frameAt(selectionStart_), q = frameAt(selectionEnd_);
    return {std::min(p, q), std::max(p, q)};
}

void ReferenceSampleImporter::updateMarkers()
{
    if (!graph_)
        return;
    const bool none = selectionStart_ == selectionEnd_;
    for (const auto& c : std::initializer_list<std::shared_ptr<UIComponent>>{leftShade_, rightShade_, startMarker_,
                                                                             endMarker_})
        c->setVisibility(none ? Gone : Visible);
    if (none)
        return;
    // The end is scaled by w - 1 so that a bound at the right edge stays on the last pixel. With w
    // = 800 and bounds at 0.25 and 0.75, xs is 200 and xe is 599.25: the shades are 200 and 201
    // wide and the margins 195 and 594. min and max keep the shades outside a selection dragged
    // from right to left, while each marker stays with its own bound.
    const double w = graph_->size().width;
    const double a = timeAxis_->toNormalised(selectionStart_);
    const double b = timeAxis_->toNormalised(selectionEnd_);
    const double xs = w * a;
    const double xe = (w - 1.0) * b;
    leftShade_->setFixedWidth(float(std::round(std::min(xs, xe))));
    rightShade_->setFixedWidth(float(std::round(w - std::max(xs, xe))));
    startMarker_->setMarginLeft(float(std::round(xs - DashedMarker::kWidth / 2)));
    endMarker_->setMarginLeft(float(std::round(xe - DashedMarker::kWidth / 2)));
}

void ReferenceSampleImporter::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    const bool bounds = flags.contains(DirtyFlags::bounds);
    if (bounds)
        updateMarkers();
    if (bounds || flags.contains(&kTimeAxisKey)) {
        const float width = timeLabels_->size().width;
        // On an 800 pixel strip this is 80 / 800 = 0.1 of the visible range. A strip narrower than
        // 80 pixels, or one without a width yet, uses the full range as the spacing.
        const double spacing = width > 0 ? std::clamp(double(kMinTickSpacing / width), 0.0, 1.0) : 1.0;
        timeLabels_->setTicks(timeAxis_->ticks(spacing));
    }
}

void ReferenceSampleImporter::refreshOkButton()
{
    // Only a loaded sample with the current section's spectra at hand can be confirmed.
    const bool ready = loaded_ && !calcTask_ && !loader_ && previewRecord_ && previewSection_ == currentSection();
    if (okButton_->isEnabled() != ready)
        okButton_->setEnabled(ready);
}

// Keeps at most one current computation. Calls made while it runs only set a flag, so a drag with
// many events leads to one further run, which reads the selection as it is then. Ok is already
// disabled in that case by the call that started the run.
void ReferenceSampleImporter::startPreview()
{
    if (calcTask_) {
        recomputePending_ = true;
        return;
    }
    if (loader_)
        return; // the load starts one when it ends
    // The section is captured once for both the task and its handler, so the stored record is
    // labelled with the frames it was computed from even if the selection moves meanwhile.
    const Section section = currentSection();
    previewOverlay_->showAndFadeIn();
    okButton_->setEnabled(false);
    auto task = std::make_shared<CalcReferenceTask>(sample_, section.first, section.second);
    const uint64_t generation = generation_;
    task->finished.connect(tracker(), [this, generation, section](Task& t) {
        onPreviewFinished(static_cast<CalcReferenceTask&>(t), generation, section);
    });
    calcTask_ = task;
    queue_->add(task);
}

void ReferenceSampleImporter::onPreviewFinished(CalcReferenceTask& task, uint64_t generation, Section section)
{
    if (generation != generation_ || &task != calcTask_.get())
        return;
    // calcTask_ must be empty before refreshOkButton and the restart below, as both treat a set
    // pointer as a running computation. keep holds the task while its results are read.
    const std::shared_ptr<CalcReferenceTask> keep = std::move(calcTask_);
    // Cleared before the state is checked, so a failed or cancelled computation leaves an empty
    // plot and not the spectrum of another section.
    previewView_->clear();
    if (task.getState() == TaskState::Done) {
        auto record = std::make_unique<ReferenceSpectrum>(toReferenceSpectrum(task));
        previewView_->show(*record);
        previewRecord_ = std::move(record);
        previewSection_ = section;
    } else {
        previewRecord_.reset();
    }
    previewOverlay_->fadeOutAndHide();
    refreshOkButton();

    // The rerun comes before the pending Ok. confirmPending_ stays set through it, so the
    // confirmation waits for the spectra of the latest selection.
    if (recomputePending_) {
        recomputePending_ = false;
        startPreview();
        return;
    }
    if (confirmPending_) {
        confirmPending_ = false;
        // confirm may remove the panel and with it the last reference, so no member is used after
        // this call.
        if (previewRecord_ && previewSection_ == currentSection())
            confirm(*previewRecord_);
    }
}

// closed_ is set only after the listeners have returned normally. If one throws, the exception is
// logged and the panel stays open and usable. On success the raised generation makes results still
// on their way stale.
bool ReferenceSampleImporter::confirm(const ReferenceSpectrum& record)
{
    if (closed_)
        return false;
    try {
        onReferenceCreated_.emit(record, nameBox_->text());
    } catch (const std::exception& e) {
        logException(e);
        return false;
    } catch (...) {
        logUnknownException();
        return false;
    }
    closed_ = true;
    ++generation_;
    const auto self = tracker(); // the parent may hold the last reference
    removeFromParent();
    return true;
}

void ReferenceSampleImporter::onOk()
{
    if (closed_ || !loaded_)
        return;
    if (previewRecord_ && !calcTask_ && previewSection_ == currentSection()) {
        // The preview computed all four spectra of this very section.
        const std::unique_ptr<ReferenceSpectrum> record = std::move(previewRecord_);
        if (!confirm(*record))
            previewRecord_ = std::make_unique<ReferenceSpectrum>(*record);
        return;
    }
    // The spectra are not ready, so the request is remembered and onPreviewFinished completes it.
    // If a computation is already running, startPreview asks for one more run and the confirmation
    // follows that one.
    confirmPending_ = true;
    startPreview();
}

void ReferenceSampleImporter::onCancel()
{
    if (closed_)
        return;
    // Set first so that a later Cancel or Ok does nothing. abandonWork moves the running tasks to
    // queued_, where the destructor finds them.
    closed_ = true;
    abandonWork();
    const auto self = tracker();
    removeFromParent();
}

double ReferenceSampleImporter::timeAt(const MouseEvent& event) const
{
    const double w = graph_->size().width;
    const double x = graph_->windowToLocal(event.position()).x;
    // Positions outside the graph count as its nearest edge, so a drag cannot leave the visible
    // range. At x = 200 of 800 with 0 to 10 s visible, the result is 2.5 s.
    const double position = w > 0 ? std::clamp(x / w, 0.0, 1.0) : 0.0;
    return timeAxis_->fromNormalised(position);
}

// Equal bounds let onSelectEnd recognise a click without a drag. Markers and preview are left to
// the drag or release that follows.
void ReferenceSampleImporter::onSelectStart(MouseEvent& event) { selectionStart_ = selectionEnd_ = timeAt(event); }

void ReferenceSampleImporter::onSelectDrag(MouseEvent& event)
{
    selectionEnd_ = timeAt(event);
    updateMarkers();
    startPreview();
}

void ReferenceSampleImporter::onSelectEnd(MouseEvent&)
{
    if (selectionStart_ != selectionEnd_)
        return;
    // A click without a drag: the whole sample.
    selectionStart_ = selectionEnd_ = 0.0;
    updateMarkers();
    startPreview();
}

// bound refers to selectionStart_ or selectionEnd_, depending on the marker. Markers may pass each
// other, since currentSection and the shades sort the bounds. If both reach exactly the same time,
// the selection means the whole sample and the markers are hidden.
void ReferenceSampleImporter::onMarkerDrag(double& bound, MouseEvent& event)
{
    const double w = graph_->size().width;
    if (!(w > 0))
        return;
    // Subtracting the time at 0 leaves a pure distance at the current zoom: with 2 to 6 s visible
    // on 800 pixels, a move of 40 gives 2.2 - 2.0 = 0.2 s. The result is clamped to the axis
    // limits, not to the visible part.
    const double span = timeAxis_->fromNormalised(double(event.delta().x) / w) - timeAxis_->fromNormalised(0.0);
    bound = std::clamp(bound + span, timeAxis_->getLimitMin(), timeAxis_->getLimitMax());
    updateMarkers();
    startPreview();
}

} // namespace corvid
