#include "products/modular/ui/SourcePlotters.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/GraphStrokes.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/toolkit/KeptBackdrop.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/modular/SourceEditorModels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvid::modular {

namespace {

// Where the trace fades from transparent (oldest) to the brightened active colour (newest).
const std::vector<float> sweepStops{0.0f, 0.8f, 0.99f, 1.0f};

uint32_t withAlpha(uint32_t argb, uint32_t alpha) { return (argb & 0x00FFFFFFu) | (alpha << 24); }

// Each of red, green and blue doubled (at most 255), opaque.
uint32_t brightened(uint32_t argb)
{
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16})
        out |= std::min<uint32_t>(2 * ((argb >> shift) & 0xFFu), 0xFFu) << shift;
    return out;
}

std::vector<uint32_t> lineColors(uint32_t active)
{
    return {withAlpha(active, 0x00), withAlpha(active, 0x40), withAlpha(active, 0xFF), brightened(active)};
}

// The horizontal gradients of a sweep end one pixel left of the origin; drawn in coordinates
// shifted by the write position they repeat every width, so the newest slot is the brightest.
std::shared_ptr<const Gradient> sweepGradient(float width, std::vector<uint32_t> colors)
{
    return Gradient::makeLinear({-1.0f - width, 0.0f}, {-1.0f, 0.0f}, std::move(colors), sweepStops,
                                Gradient::Tile::Repeat);
}

// How far a trace's pixels reach from its points: half the 1-unit pen stretched by the
// default mitre limit of 4, and a unit for the smoothing.
constexpr float traceReach = 3.0f;

// A value the processor should never publish (non-finite) is drawn as 0, at the guide line.
float drawable(float v) { return std::isfinite(v) ? v : 0.0f; }

// The plain hairline the guide lines are drawn with.
Paint guidePaint(const UIComponent& c)
{
    Paint paint(c.getStyle<styles::MainBackgroundColor>());
    paint.setStyle(Paint::Style::Stroke);
    paint.setAntiAlias(false);
    return paint;
}

} // namespace

int32_t drainPlotStream(SourcePlot& stream, std::span<float> history, int32_t floatsPerSlot,
                        int32_t& writePosition, bool continueAfterWrap) noexcept
{
    const auto slots = static_cast<int32_t>(history.size()) / floatsPerSlot;
    int32_t total = 0;
    for (int pass = 0; pass < (continueAfterWrap ? 2 : 1); ++pass) {
        if (stream.available() == 0)
            break;
        const int32_t start = writePosition * floatsPerSlot;
        const int32_t n = stream.read(history.data() + start, static_cast<int32_t>(history.size()) - start);
        total += n;
        const int32_t next = writePosition + n / floatsPerSlot;
        writePosition = next % slots;
        if (next < slots)
            break;
    }
    return total;
}

// ---- sweep plotters ----

SweepPlotter::SweepPlotter(SourcePlot* stream, bool continueAfterWrap)
    : stream(stream), continueAfterWrap(continueAfterWrap)
{
    setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    // The page's controls behind the plot are not painted again on every tick.
    setCoversBackdrop(*this, true);
    requestUpdate();
}

void SweepPlotter::update()
{
    if (stream && drainPlotStream(*stream, points, 2, position, continueAfterWrap) > 0) {
        // The sweep moves only within the rows its values span, before and after: those rows
        // are repainted, the whole width of them.
        const Rows next = valueRows();
        const Rows shown = std::exchange(shownRows, next);
        if (shown.size != next.size || shown.heldLine != next.heldLine)
            redraw();
        else
            redrawPart(Rect{0, std::min(shown.top, next.top) - traceReach, size().width,
                            std::max(shown.bottom, next.bottom) + traceReach});
    }
    requestUpdate();
}

void SweepPlotter::spanRows(Rows& rows, int32_t half, float centre, float scale) const
{
    const float h = size().height;
    for (int32_t i = 0; i < slotCount; ++i) {
        const float y = (centre - scale * drawable(points[size_t(2 * i + half)])) * h;
        rows.top = std::min(rows.top, y);
        rows.bottom = std::max(rows.bottom, y);
    }
}

void SweepPlotter::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(DirtyFlags::bounds))
        return;
    lineShader.reset();
    secondShader.reset();
    const float w = size().width;
    if (!(w > 0))
        return;
    const uint32_t active = getStyle<styles::ActiveColor>();
    lineShader = sweepGradient(w, lineColors(active));
    secondShader = makeSecondGradient(w, active);
}

void SweepPlotter::strokeTrace(Canvas& canvas, Paint& paint, int32_t half, float centre, float scale, float shift)
{
    const float w = size().width;
    const float h = size().height;
    const float m = w * (1.0f / float(slotCount));
    const float gapEnd = float(position) + float(slotCount) / w;
    std::array<float, slotCount> y;
    for (int32_t i = 0; i < slotCount; ++i)
        y[size_t(i)] = (centre - scale * drawable(points[size_t(2 * i + half)])) * h;
    // Lines up to the write position, the gap's slots each starting a piece, lines after.
    path.reset();
    path.moveTo(0, y[0]);
    int32_t i = 1;
    for (; i < slotCount && i < position; ++i)
        path.lineTo(float(i) * m, y[size_t(i)]);
    for (; i < slotCount && float(i) < gapEnd; ++i)
        path.moveTo(float(i) * m, y[size_t(i)]);
    for (; i < slotCount; ++i)
        path.lineTo(float(i) * m, y[size_t(i)]);
    paint.setStyle(Paint::Style::Stroke);
    // Drawn a column at a time: a repaint of some rows gives a whole render's pixels.
    const GraphStrokes graphs(GraphStrokes::AlongColumns, &traceMemory[size_t(half)], shift);
    canvas.drawPath(path, paint);
}

EnvelopePlotter::EnvelopePlotter(std::shared_ptr<EnvelopeModulationSourceEditorModel> source)
    : SweepPlotter(source ? source->plot.get() : nullptr, false), source(std::move(source))
{
}

EnvelopePlotter::~EnvelopePlotter() = default;

std::shared_ptr<const Gradient> EnvelopePlotter::makeSecondGradient(float width, uint32_t active) const
{
    return sweepGradient(width, {withAlpha(active, 0x00), withAlpha(active, 0x10), withAlpha(active, 0x33),
                                 withAlpha(active, 0x55)});
}

SweepPlotter::Rows EnvelopePlotter::valueRows() const
{
    // The level is filled down to the baseline.
    Rows rows;
    rows.size = size();
    rows.top = rows.bottom = 0.85f * size().height;
    spanRows(rows, 0, 0.85f, 0.7f);
    spanRows(rows, 1, 0.85f, 0.7f);
    return rows;
}

void EnvelopePlotter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width;
    const float h = size().height;
    if (!(w > 0))
        return;
    const float base = 0.85f * h;
    Paint paint = guidePaint(*this);
    canvas.drawLine(0, base, w, base, paint);

    paint.setAntiAlias(true);
    paint.setStrokeWidth(1.0f);
    const float m = w * (1.0f / float(slotCount));
    const float shift = float(position) * m;

    // The input level, filled down to the baseline; the k + 1 oldest slots behind the write
    // position are left out.
    const auto k = static_cast<int32_t>(std::min(float(slotCount) / w, float(slotCount)));
    const auto x = [&](int32_t i) { return float(i) * m; };
    const auto y = [&](int32_t i) { return (0.85f - 0.7f * drawable(points[size_t(2 * i)])) * h; };
    // Two pieces, each closed down to the baseline where it ends: from slot 0 up to the write
    // position, and from past the gap to the last slot (whose own value is not drawn).
    path.reset();
    path.moveTo(0, base);
    const int32_t firstEnd = std::min(position, slotCount - 1);
    int32_t i = 0;
    for (; i < firstEnd; ++i)
        path.lineTo(x(i), y(i));
    if (firstEnd >= 1)
        path.lineTo(x(firstEnd), base);
    i = firstEnd + k + 1;
    if (firstEnd < slotCount - 1 && i <= slotCount - 1) {
        path.moveTo(x(i), base);
        for (; i < slotCount - 1; ++i)
            path.lineTo(x(i), y(i));
        path.lineTo(x(slotCount - 1), base);
    }
    paint.setStyle(Paint::Style::Fill);
    paint.setGradient(secondShader);
    {
        const GraphStrokes graphs(GraphStrokes::AlongColumns, &fillMemory, shift);
        canvas.drawPath(path, paint);
    }

    // The envelope itself.
    paint.setColor(0xFFFFFFFFu);
    paint.setGradient(lineShader);
    strokeTrace(canvas, paint, 1, 0.85f, 0.7f, shift);
}

LfoPlotter::LfoPlotter(std::shared_ptr<LfoModulationSourceEditorModel> source)
    : SweepPlotter(source ? source->plot.get() : nullptr, true), source(std::move(source))
{
}

LfoPlotter::~LfoPlotter() = default;

std::shared_ptr<const Gradient> LfoPlotter::makeSecondGradient(float width, uint32_t) const
{
    return sweepGradient(width, {0x00808080u, 0x20808080u, 0x80808080u, 0xFF808080u});
}

bool LfoPlotter::drawsHeldLine() const
{
    return source && source->retrigger.value == LfoModulationSourceConstants::sampleAndHold;
}

SweepPlotter::Rows LfoPlotter::valueRows() const
{
    Rows rows;
    rows.size = size();
    rows.heldLine = drawsHeldLine();
    rows.top = rows.bottom = (0.5f - 0.35f * drawable(points[0])) * size().height;
    spanRows(rows, 0, 0.5f, 0.35f);
    if (rows.heldLine)
        spanRows(rows, 1, 0.5f, 0.35f);
    return rows;
}

void LfoPlotter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width;
    const float h = size().height;
    if (!(w > 0))
        return;
    Paint paint = guidePaint(*this);
    canvas.drawLine(0, 0.5f * h, w, 0.5f * h, paint);

    paint.setAntiAlias(true);
    paint.setStrokeWidth(1.0f);
    const float shift = float(position) * w * (1.0f / float(slotCount));
    const bool sampleAndHold = drawsHeldLine();
    // The running value; under sample and hold in grey, with the held value over it.
    paint.setGradient(sampleAndHold ? secondShader : lineShader);
    strokeTrace(canvas, paint, 0, 0.5f, 0.35f, shift);
    if (sampleAndHold) {
        paint.setColor(0xFFFFFFFFu);
        paint.setGradient(lineShader);
        strokeTrace(canvas, paint, 1, 0.5f, 0.35f, shift);
    }
}

// ---- pitch ----

namespace {

// The columns a pitch trace covers, left and right.
std::pair<float, float> traceColumns(const PitchPlotter& plotter)
{
    const auto& samples = plotter.history();
    float left = plotter.xOf(samples[0]), right = left;
    for (const float v : samples) {
        const float x = plotter.xOf(v);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    return {left, right};
}

} // namespace

PitchPlotter::PitchPlotter(std::shared_ptr<PitchModulationSourceEditorModel> source,
                           std::shared_ptr<NoteKeyboard> keyboard)
    : keyboard(std::move(keyboard)), source(std::move(source)), stream(this->source ? this->source->plot.get() : nullptr)
{
    setBackgroundColor(getStyle<styles::PanelBackgroundColor>());
    requestUpdate();
}

PitchPlotter::~PitchPlotter() = default;

int32_t PitchPlotter::noteOf(float v) noexcept
{
    const double f = std::trunc(69.5 + 120.0 * double(drawable(v)));
    return static_cast<int32_t>(std::clamp(f, -1.0, 128.0));
}

void PitchPlotter::update()
{
    if (stream && stream->available() > 0) {
        const auto [shownLeft, shownRight] = traceColumns(*this);
        if (drainPlotStream(*stream, samples, 1, position, true) == 0) {
            requestUpdate();
            return;
        }
        const int32_t note = noteOf(samples[size_t((position + sampleCount - 1) % sampleCount)]);
        if (keyboard && note != lit) {
            keyboard->setNoteHighlighted(lit, false);
            keyboard->setNoteHighlighted(note, true);
        }
        lit = note;
        // The trace moves up as a whole: the columns it covers, before and after, are
        // repainted (drawn a row at a time, a part gives a whole render's pixels).
        const auto [left, right] = traceColumns(*this);
        redrawPart(Rect{std::min(shownLeft, left) - traceReach, 0, std::max(shownRight, right) + traceReach,
                        size().height});
    }
    requestUpdate();
}

void PitchPlotter::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(DirtyFlags::bounds))
        return;
    lineShader.reset();
    const float h = size().height;
    if (!(size().width > 0) || !(h > 0))
        return;
    lineShader = Gradient::makeLinear({0, 0}, {0, h}, lineColors(getStyle<styles::ActiveColor>()),
                                      {0.0f, 0.2f, 0.9f, 1.0f}, Gradient::Tile::Repeat);
}

float PitchPlotter::xOf(float v) const
{
    const double f = 69.0 + 120.0 * double(drawable(v));
    const double k = std::trunc(f);
    // Far off any keyboard both neighbours are missing keys, whose centres count as 0.
    if (!keyboard || k < -2.0 || k > 1000.0)
        return 0.0f;
    const auto centre = [&](int32_t note) {
        const Rect r = keyboard->keyRect(note);
        return 0.5f * (r.left + r.right);
    };
    const auto key = static_cast<int32_t>(k);
    const float c0 = centre(key);
    return c0 + (centre(key + 1) - c0) * float(f - k);
}

void PitchPlotter::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float w = size().width;
    const float h = size().height;
    if (!(w > 0))
        return;
    Paint paint;
    paint.setStyle(Paint::Style::Stroke);
    paint.setAntiAlias(true);
    paint.setStrokeWidth(1.0f);
    paint.setGradient(lineShader);
    const auto noteAt = [&](int32_t s) {
        const float v = samples[size_t((position + sampleCount - 1 - s) % sampleCount)];
        return std::pair{v, 69.0f + 120.0f * drawable(v)};
    };
    auto [newest, previous] = noteAt(0);
    path.reset();
    path.moveTo(xOf(newest), h - 1.0f);
    const float step = h * (1.0f / float(sampleCount));
    for (int32_t s = 1; s < sampleCount; ++s) {
        const auto [v, f] = noteAt(s);
        const float x = xOf(v);
        const float y = h - 1.0f - float(s) * step;
        if (std::fabs(f - previous) > 1.0f)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
        previous = f;
    }
    const GraphStrokes graphs(GraphStrokes::AlongRows);
    canvas.drawPath(path, paint);
}

} // namespace corvid::modular
