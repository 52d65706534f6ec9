#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/Workspace.h"
#include "engine/reference/ProfileFile.h"
#include "engine/ui/plot/AxisFormatter.h"
#include "engine/ui/plot/Curve.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

class AxisLabels;
class CalcReferenceTask;
class EditBox;
class FadeContainer;
class Graph;
class Label;
class LinearAxis;
class SampleLoader;
class Task;
class TaskQueue;
class TextButton;

// A time in seconds as m:ss ("0:00", "1:05", "10:00"); the step is not used. A value that
// is not finite reads "0:00".
class TimeAxisFormatter : public AxisFormatter
{
public:
    std::wstring format(double value, double step) override;
};

// The first channel of a loaded sample over time in seconds, owning its one mono copy.
// Values are the samples to the fifth power (sign kept), which lifts the loud parts of a
// sparse plot; the bands the graph draws when zoomed out come from the raw samples.
class SampleCurve : public RawDataCurve
{
public:
    // The rate must be finite and positive (the importer checks it).
    explicit SampleCurve(SampleData mono);

    double xToIndex(double x) const override { return x * rate_; }
    double indexToX(double index) const override { return index / rate_; }
    // Clamped to the sample, as every read of the array.
    float getValue(int32_t index) const override;
    int32_t getCount() const override { return mono_.frameCount; }
    const float* data() const override { return mono_.samples; }
    // The raw samples' extremes, as RawDataCurve finds them, with whole blocks of kBlock
    // samples read from a summary: a zoomed-out repaint of a long file reads each sample's
    // block once instead of each sample twice.
    void getMinMax(float& min, float& max, int32_t first, int32_t last) const override;

    static constexpr int32_t kBlock = 256;

private:
    SampleData mono_;
    double rate_;
    std::vector<float> blockMin_, blockMax_; // per whole block
};

// A dashed vertical line that the user drags to move one end of the selection.
class DashedMarker : public UIComponent
{
public:
    static constexpr float kWidth = 10.0f;

    DashedMarker();
    ~DashedMarker() override;

    void paint(Canvas& canvas) override;

    DragHandler dragHandler;

private:
    std::shared_ptr<const DashEffect> dash_;
};

// The panel behind the source list's "Create profile from file...": a sample file's first
// channel as a waveform on which the user selects a section, the average spectrum of that
// section as a live preview, a name, and Ok, which hands the section's four spectra with the
// name to onReferenceCreated and closes the panel.
//
// Loading and every spectrum run on the panel's own TaskQueue; the main thread never waits
// for them. Each task carries the generation of the load it belongs to: opening
// another file or closing the panel cancels what runs and drops its results when they
// arrive, and a closed panel's queue is let go once its last task has ended. Main thread only.
class ReferenceSampleImporter : public UIComponent
{
public:
    // A section of the sample in frames, [first, second).
    using Section = std::pair<int64_t, int64_t>;

    ReferenceSampleImporter();
    ~ReferenceSampleImporter() override;

    // Asks for a sample file (owned by `owner`'s window, else by the panel's own) and starts
    // loading it; false, with nothing changed, when none was chosen.
    bool openFile(NativeView owner = 0);
    // Starts loading the file at `path` (UTF-8).
    void loadFile(const std::string& path);

    EventSlot<const ReferenceSpectrum&, const std::wstring&>& onReferenceCreated() { return onReferenceCreated_; }

    void commitProperties(const DirtyFlags& flags) override;

    // The selection in seconds; equal bounds select the whole sample.
    double selectionStart() const { return selectionStart_; }
    double selectionEnd() const { return selectionEnd_; }
    // The frames the selection stands for, within the sample.
    Section currentSection() const;
    const std::shared_ptr<const SampleData>& sample() const { return sample_; }
    bool isLoading() const { return loader_ != nullptr; }
    bool isComputing() const { return calcTask_ != nullptr; }
    // The loader's message after a failed load; empty otherwise.
    const std::wstring& loadError() const { return loadError_; }

    const std::shared_ptr<EditBox>& nameBox() const { return nameBox_; }
    const std::shared_ptr<TextButton>& openButton() const { return openButton_; }
    const std::shared_ptr<TextButton>& okButton() const { return okButton_; }
    const std::shared_ptr<TextButton>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<Graph>& graph() const { return graph_; }
    const std::shared_ptr<LinearAxis>& timeAxis() const { return timeAxis_; }
    const std::shared_ptr<AxisLabels>& timeLabels() const { return timeLabels_; }
    const std::shared_ptr<UIComponent>& leftShade() const { return leftShade_; }
    const std::shared_ptr<UIComponent>& rightShade() const { return rightShade_; }
    const std::shared_ptr<DashedMarker>& startMarker() const { return startMarker_; }
    const std::shared_ptr<DashedMarker>& endMarker() const { return endMarker_; }
    const std::shared_ptr<FadeContainer>& waveformOverlay() const { return waveformOverlay_; }
    const std::shared_ptr<FadeContainer>& previewOverlay() const { return previewOverlay_; }
    const std::shared_ptr<Label>& errorLabel() const { return errorLabel_; }
    const std::shared_ptr<SpectrumView2<13>>& preview() const { return preview_; }

    // The panels' queues not yet let go (a closed panel's lives on until its work ended).
    static int liveQueueCount();

private:
    class PreviewView;

    void buildSectionArea(const std::shared_ptr<UIComponent>& column, uint32_t overlayColor);
    std::shared_ptr<FadeContainer> makeOverlay(uint32_t color);
    void onSampleLoaded(SampleLoader& loader, uint64_t generation);
    void updateMarkers();
    void startPreview();
    void onPreviewFinished(CalcReferenceTask& task, uint64_t generation, Section section);
    void onOk();
    void onCancel();
    void onOpenClicked();
    void onSelectStart(MouseEvent& event);
    void onSelectDrag(MouseEvent& event);
    void onSelectEnd(MouseEvent& event);
    void onMarkerDrag(double& bound, MouseEvent& event);
    // Emits the record with the name and closes; false when that failed (the panel stays).
    bool confirm(const ReferenceSpectrum& record);
    // Cancels the load and computation under way and makes their results stale.
    void abandonWork();
    void rememberTask(const std::shared_ptr<Task>& task);
    // The time under a window position, within the axis.
    double timeAt(const MouseEvent& event) const;
    void refreshOkButton();

    EventSlot<const ReferenceSpectrum&, const std::wstring&> onReferenceCreated_;

    std::shared_ptr<const SampleData> sample_;
    std::shared_ptr<LinearAxis> timeAxis_;
    std::shared_ptr<LinearAxis> amplitudeAxis_;
    double selectionStart_ = 0.0;
    double selectionEnd_ = 0.0;
    bool recomputePending_ = false;
    // Ok was pressed while the section's spectra were not yet at hand.
    bool confirmPending_ = false;
    bool closed_ = false;
    bool loaded_ = false;
    uint64_t generation_ = 0;
    std::shared_ptr<CalcReferenceTask> calcTask_;
    std::shared_ptr<SampleLoader> loader_;
    // The finished preview: its section and all four spectra.
    std::unique_ptr<ReferenceSpectrum> previewRecord_;
    Section previewSection_{0, 0};
    std::wstring loadError_;
    std::shared_ptr<TaskQueue> queue_;
    // Abandoned tasks that may still be on the queue: closing cancels them too.
    std::vector<std::weak_ptr<Task>> queued_;
    DragHandler dragHandler_;

    std::shared_ptr<EditBox> nameBox_;
    std::shared_ptr<TextButton> openButton_;
    std::shared_ptr<TextButton> okButton_;
    std::shared_ptr<TextButton> cancelButton_;
    std::shared_ptr<Graph> graph_;
    std::shared_ptr<AxisLabels> timeLabels_;
    std::shared_ptr<UIComponent> leftShade_;
    std::shared_ptr<UIComponent> rightShade_;
    std::shared_ptr<DashedMarker> startMarker_;
    std::shared_ptr<DashedMarker> endMarker_;
    std::shared_ptr<FadeContainer> waveformOverlay_;
    std::shared_ptr<FadeContainer> previewOverlay_;
    std::shared_ptr<Label> errorLabel_;
    std::shared_ptr<PreviewView> previewView_;
    std::shared_ptr<SpectrumView2<13>> preview_;
};

} // namespace corvid
