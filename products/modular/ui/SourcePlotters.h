#pragma once

#include "engine/gfx/GraphStrokes.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "products/modular/ModulationRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace corvid {
class NoteKeyboard;
}

namespace corvid::modular {

class EnvelopeModulationSourceEditorModel;
class LfoModulationSourceEditorModel;
class PitchModulationSourceEditorModel;

// Moves what a source's processor published since the last tick into a plotter's fixed
// history: floats go in from the first float of slot `writePosition` up to the history's end,
// and `writePosition` moves on by the whole slots read, wrapping to 0 at the end. With
// `continueAfterWrap` a read that reached the end reads once more from slot 0. A float left
// over from an odd count sits at the new write position and is overwritten by the next read.
// A stream with nothing waiting costs its two index loads. Returns the floats read.
// Main thread (the stream's only reader); allocates nothing.
int32_t drainPlotStream(SourcePlot& stream, std::span<float> history, int32_t floatsPerSlot,
                        int32_t& writePosition, bool continueAfterWrap) noexcept;

// The newest values of an LFO or an envelope as a sweep: every history slot has its place
// from left to right, the write position moves on and wraps, a gap marks it and the trace
// fades out toward it. Polls its source's plot on every UI tick from the moment it is in a
// window, shown or not, and repaints only on ticks that brought data. Takes no input; the
// page that makes it places it and gives it its help text. A non-finite value is drawn at
// the guide line; a plotter without width draws nothing. Main thread only.
class SweepPlotter : public UIComponent
{
public:
    static constexpr int32_t slotCount = 750;

    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    // Slot i holds (first, second) at [2i], [2i + 1]; slot writePosition is the oldest.
    const std::array<float, 2 * slotCount>& history() const { return points; }
    int32_t writePosition() const { return position; }
    // Null until the size is first known, and while the plotter has no width.
    const std::shared_ptr<const Gradient>& lineGradient() const { return lineShader; }
    const std::shared_ptr<const Gradient>& secondGradient() const { return secondShader; }

protected:
    SweepPlotter(SourcePlot* stream, bool continueAfterWrap);

    // The gradient of the second trace (the envelope's filled level, the held S & H line)
    // for the colour of the active style.
    virtual std::shared_ptr<const Gradient> makeSecondGradient(float width, uint32_t active) const = 0;

    // The line through the values of one half of the pairs (0 first, 1 second), broken at
    // the write position; y(v) = (centre - scale v) H. The points keep their places from tick
    // to tick; the paint's gradient is drawn shifted by `shift`, the write position's offset.
    void strokeTrace(Canvas& canvas, Paint& paint, int32_t half, float centre, float scale, float shift);

    // The rows what the history draws spans (without the pen's reach), and what decides them.
    struct Rows
    {
        float top = 0;
        float bottom = 0;
        SizeF size{-1, -1};
        bool heldLine = false;
    };
    virtual Rows valueRows() const = 0;
    // Top and bottom of (centre - scale v) H over one half of the history.
    void spanRows(Rows& rows, int32_t half, float centre, float scale) const;

    SourcePlot* stream;
    bool continueAfterWrap;
    std::array<float, 2 * slotCount> points{};
    int32_t position = 0;
    std::shared_ptr<const Gradient> lineShader;
    std::shared_ptr<const Gradient> secondShader;
    Path path; // kept, so its storage is reused from paint to paint
    Rows shownRows;
    // Each tick moves the traces only near the write position: what the last paint worked
    // out for each half's trace (and the envelope's fill) is kept for the next.
    std::array<GraphMemory, 2> traceMemory;
    GraphMemory fillMemory;
};

// The envelope page's plot: the input level filled up from a baseline at 0.85 H, the envelope
// as a white line over it (0 at the baseline, 1 at 0.15 H). Takes the rest of a read that
// reached the end of its history on the next tick.
class EnvelopePlotter : public SweepPlotter
{
public:
    explicit EnvelopePlotter(std::shared_ptr<EnvelopeModulationSourceEditorModel> source);
    ~EnvelopePlotter() override;

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const Gradient> makeSecondGradient(float width, uint32_t active) const override;
    Rows valueRows() const override;

    std::shared_ptr<EnvelopeModulationSourceEditorModel> source;
};

// The LFO page's plot around a centre line at 0.5 H (-1..1 spans 0.85 H..0.15 H): the running
// value, or in "S & H" the running value in grey and the held value as a white line over it.
class LfoPlotter : public SweepPlotter
{
public:
    explicit LfoPlotter(std::shared_ptr<LfoModulationSourceEditorModel> source);
    ~LfoPlotter() override;

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const Gradient> makeSecondGradient(float width, uint32_t active) const override;
    Rows valueRows() const override;
    bool drawsHeldLine() const;

    std::shared_ptr<LfoModulationSourceEditorModel> source;
};

// The pitch page's plot: the detected note as a trace rising from the bottom edge (newest at
// the bottom, 1.75 s at the top), placed over the keys of the keyboard under it, which shares
// its left edge and width; the key of the newest note is lit. A jump of more than a semitone
// starts a new piece of line; a note off the keyboard is drawn at x = 0 (or toward its
// neighbour's key). A non-finite value counts as note 69. Main thread only.
class PitchPlotter : public UIComponent
{
public:
    static constexpr int32_t sampleCount = 350;

    PitchPlotter(std::shared_ptr<PitchModulationSourceEditorModel> source, std::shared_ptr<NoteKeyboard> keyboard);
    ~PitchPlotter() override;

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::array<float, sampleCount>& history() const { return samples; }
    int32_t writePosition() const { return position; }
    // The lit key; 0 before any data (no key lit then).
    int32_t litNote() const { return lit; }
    const std::shared_ptr<const Gradient>& lineGradient() const { return lineShader; }

    // The key of a value: the integer part (toward zero) of 69.5 + 120 v, kept just outside
    // 0..127 for values beyond; a non-finite value gives 69.
    static int32_t noteOf(float v) noexcept;
    // Horizontal place of a value over the keyboard: between the centres of the keys of the
    // integer part of 69 + 120 v and the next note; a key not on the keyboard counts as 0.
    float xOf(float v) const;

private:
    std::shared_ptr<const Gradient> lineShader;
    std::shared_ptr<NoteKeyboard> keyboard;
    std::shared_ptr<PitchModulationSourceEditorModel> source;
    SourcePlot* stream;
    std::array<float, sampleCount> samples{};
    int32_t position = 0;
    int32_t lit = 0;
    Path path;
};

} // namespace corvid::modular
