#include "engine/ui/modules/NoteKeyboard.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvid {

namespace {

constexpr bool keyboardBlackPitch[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
// White keys by pitch class: their index among C D E F G A B; black keys: their left edge in
// white-key widths.
constexpr float keyboardKeyPlace[12] = {0, 0.7f, 1, 1.8f, 2, 3, 3.65f, 4, 4.75f, 5, 5.85f, 6};
constexpr int32_t keyboardHitOrder[12] = {1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11};

bool keyboardIsBlackKey(int32_t note)
{
    return note >= 0 && note < 128 && keyboardBlackPitch[note % 12];
}

} // namespace

NoteKeyboard::NoteKeyboard() : overlay_(std::make_shared<ParameterValueOverlay>())
{
    setMouseEnabled(true);
    setMouseChildren(false);
    setClipChildren(true);
    setBackgroundColor(themePalette().panel_background);
    auto self = tracker();
    dragHandler.attach(self);
    dragHandler.onDragStart.connect(self, [this](DragHandler&, MouseEvent& e) { pressAt(e); });
    dragHandler.onDrag.connect(self, [this](DragHandler&, MouseEvent& e) { pressAt(e); });
    dragHandler.onDragEnd.connect(self, [this] { release(); });
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui)
            ui->root()->addChild(overlay_);
    });
    onDetached().connect(self, [this] { overlay_->removeFromParent(); });
    overlay_->setVisibility(Gone);
    overlay_->onResized().connect(self, [this] { invalidate(&overlaySizeKey_); });
}

NoteKeyboard::~NoteKeyboard()
{
    dragHandler.detach();
    overlay_->removeFromParent();
}

void NoteKeyboard::setNoteHighlighted(int32_t note, bool on)
{
    if (note < 0 || note >= 128 || noteHighlights[size_t(note)] == on)
        return;
    noteHighlights[size_t(note)] = on;
    // Only the key changes: its columns, with room for a black key's outline and the smoothing,
    // where the keys are drawn below a cover's rows (see paint). Elsewhere its rows across the
    // whole keyboard: cut to the key's own columns, a repaint that also took in a sibling's
    // columns above gave the keys a clip of several rectangles, and the back end, cutting each
    // shape by them first, smoothed a few edge pixels a level off. A note without a key draws
    // nothing.
    const Rect key = keyRect(note);
    if (key.isEmpty())
        return;
    const float s = pixelScale();
    const Rect at = boundsInWindow();
    if (firstRowBelowCover(Matrix{s, 0, s * at.left, 0, s, s * at.top}))
        redrawPart(Rect{key.left - 2, -2, key.right + 2, size().height + 2});
    else
        redrawPart(Rect{-2, key.top - 2, size().width + 2, key.bottom + 2});
}

Rect NoteKeyboard::keyRect(int32_t note) const
{
    const float w = size().width;
    const float h = size().height;
    const int32_t octave = note / 12;
    if (note < 0 || octave < firstOctave || octave > firstOctave + octaves || !(h > 0))
        return {};
    const float k = w / float(7 * octaves + 1);
    if (octave == firstOctave + octaves)
        return note % 12 == 0 ? Rect{w - k, 0, w, h} : Rect{};
    const float x0 = float(octave - firstOctave) * 7 * k;
    const int32_t pitch = note % 12;
    if (keyboardIsBlackKey(note))
        return Rect{x0 + keyboardKeyPlace[pitch] * k, 0, x0 + keyboardKeyPlace[pitch] * k + k / 2, 0.6f * h};
    // Notes above 127 count as white keys: their place is that of the white key below.
    const int32_t white = int32_t(keyboardKeyPlace[pitch]);
    return Rect{x0 + float(white) * k, 0, x0 + float(white + 1) * k, h};
}

int32_t NoteKeyboard::noteAt(float x, float y) const
{
    if (octaves < 0 || !(y >= 0) || !(y < size().height))
        return -1;
    const auto inside = [x, y](const Rect& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    for (int32_t octave = firstOctave; octave <= firstOctave + octaves; ++octave) {
        const Rect first = keyRect(octave * 12);
        const Rect last = octave == firstOctave + octaves ? first : keyRect(octave * 12 + 11);
        if (!(x >= first.left && x < last.right))
            continue;
        for (int32_t pitch : keyboardHitOrder) {
            const int32_t note = octave * 12 + pitch;
            if (inside(keyRect(note)))
                return note;
        }
    }
    return -1;
}

std::wstring NoteKeyboard::noteName(int32_t note)
{
    static const wchar_t* const names[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};
    const int32_t pitch = ((note % 12) + 12) % 12;
    return names[pitch] + std::to_wstring(note / 12 - 1);
}

void NoteKeyboard::pressAt(MouseEvent& event)
{
    const Point at = windowToLocal(event.position());
    const int32_t note = noteAt(at.x, at.y);
    if (note == pressedNote)
        return;
    if (pressedNote != -1)
        onNoteOff.emit(*this, pressedNote);
    pressedNote = note;
    if (note != -1)
        onNoteOn.emit(*this, note);
    invalidate(&pressedNote);
    redraw();
}

void NoteKeyboard::release()
{
    if (pressedNote == -1)
        return;
    const int32_t note = pressedNote;
    pressedNote = -1;
    onNoteOff.emit(*this, note);
    invalidate(&pressedNote);
    redraw();
}

void NoteKeyboard::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&octaves) || flags.contains(&firstOctave))
        redraw();
    if (flags.contains(&interactive))
        setMouseEnabled(interactive);
    if (flags.contains(&pressedNote) || flags.contains(&overlaySizeKey_) || flags.contains(DirtyFlags::bounds)) {
        if (pressedNote == -1) {
            overlay_->setVisibility(Gone);
            return;
        }
        const Rect key = keyRect(pressedNote);
        const Point anchor =
            localToWindow(Point{(key.left + key.right - overlay_->size().width) * 0.5f, size().height + 1});
        overlay_->bringToFront();
        overlay_->setVisibility(Visible);
        overlay_->setText(noteName(pressedNote));
        overlay_->setMarginsLeftTop(anchor.x, anchor.y);
    }
}

IRect NoteKeyboard::coveredPixels(const Matrix& m) const
{
    const auto cover = cover_.lock();
    // Drawn directly, its background fills its rectangle first with no layer over it.
    if (!cover || !cover->isShowing() || (cover->backgroundColor() >> 24) != 0xFF || cover->hasLayerPaint()
        || cover->cacheRendering() || !cover->transform().isIdentity() || !transform().isIdentity())
        return {};
    for (const float r : cover->cornerRadii())
        if (r != 0)
            return {};
    // Only a sibling drawn later paints over the keyboard.
    const auto holder = parent();
    if (!holder || cover->parent() != holder)
        return {};
    const auto& siblings = holder->children();
    const auto at = [&siblings](const UIComponent* c) {
        return std::find_if(siblings.begin(), siblings.end(), [c](const auto& s) { return s.get() == c; });
    };
    if (at(cover.get()) <= at(this))
        return {};
    if (m.skewX != 0 || m.skewY != 0 || !(m.scaleX > 0) || !(m.scaleY > 0) || !m.isFinite())
        return {};
    // The background's pixels that it covers whole, in device pixels.
    const Point offset{cover->position().x - position().x, cover->position().y - position().y};
    const double left = std::ceil(double(offset.x) * m.scaleX + m.transX);
    const double top = std::ceil(double(offset.y) * m.scaleY + m.transY);
    const double right = std::floor(double(offset.x + cover->size().width) * m.scaleX + m.transX);
    const double bottom = std::floor(double(offset.y + cover->size().height) * m.scaleY + m.transY);
    constexpr double reach = 1 << 24;
    if (!(left > -reach && top > -reach && right < reach && bottom < reach) || left >= right || top >= bottom)
        return {};
    return IRect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
}

bool NoteKeyboard::clipHiddenByCover(const Canvas& canvas) const
{
    const IRect covered = coveredPixels(canvas.getTotalMatrix());
    const IRect clip = canvas.getDeviceClipBounds();
    return !clip.isEmpty() && !covered.isEmpty() && clip.left >= covered.left && clip.top >= covered.top
           && clip.right <= covered.right && clip.bottom <= covered.bottom;
}

std::optional<int32_t> NoteKeyboard::firstRowBelowCover(const Matrix& m) const
{
    const IRect covered = coveredPixels(m);
    if (covered.isEmpty())
        return {};
    // The keyboard's top rows, across every pixel column it touches.
    const double left = std::floor(double(m.transX));
    const double right = std::ceil(double(size().width) * m.scaleX + m.transX);
    const double top = std::floor(double(m.transY));
    if (!(covered.left <= left && covered.right >= right && covered.top <= top && covered.bottom > top))
        return {};
    return covered.bottom;
}

void NoteKeyboard::paint(Canvas& canvas)
{
    if (clipHiddenByCover(canvas))
        return;
    // Nothing drawn in the rows the cover paints over shows: the keys are drawn below them, so
    // a repaint that takes in the cover's columns above leaves them one clip rectangle.
    const int saved = canvas.save();
    if (const auto below = firstRowBelowCover(canvas.getTotalMatrix())) {
        const IRect clip = canvas.getDeviceClipBounds();
        if (clip.bottom <= *below) {
            canvas.restoreToCount(saved);
            return;
        }
        if (clip.top < *below) {
            const Matrix m = canvas.getTotalMatrix();
            canvas.resetMatrix();
            canvas.clipRect(Rect::make(IRect{clip.left, *below, clip.right, clip.bottom}));
            canvas.setMatrix(m);
        }
    }
    const ThemePalette& palette = themePalette();
    const int32_t first = firstOctave * 12;
    const int32_t last = (firstOctave + octaves) * 12;
    const auto lit = [this](int32_t note) {
        return note < 128 && (note == pressedNote || noteHighlights[size_t(note)]);
    };
    // A repaint of a few rows shows part of the keyboard: a key whose shape lies wholly outside
    // it is not drawn, which changes no pixel. The plot above covers only the top row, where
    // the white keys, one unit lower, draw nothing.
    Rect shown = Rect::makeWH(size().width, size().height);
    if (const auto inverse = canvas.getTotalMatrix().inverted())
        shown = inverse->mapRect(Rect::make(canvas.getDeviceClipBounds()));
    const auto hidden = [&shown](const Rect& r) {
        return !(r.right > shown.left && r.left < shown.right && r.bottom > shown.top && r.top < shown.bottom);
    };
    Paint paint;
    paint.setAntiAlias(true);
    const Point square{0, 0};
    const Point round{1.75f, 1.75f};
    for (int32_t note = first; note <= last; ++note) {
        if (keyboardIsBlackKey(note))
            continue;
        const Rect r = keyRect(note);
        const Rect key{r.left + 0.5f, r.top + 1, r.right - 0.5f, r.bottom - 1};
        if (r.right <= r.left || hidden(key))
            continue;
        paint.setColor(lit(note) ? palette.active : palette.text);
        canvas.drawRoundRect(RoundRect::makeRectXYRadii(key, {square, square, round, round}), paint);
    }
    Paint outline;
    outline.setAntiAlias(true);
    outline.setStyle(Paint::Style::Stroke);
    outline.setStrokeWidth(1.1f);
    outline.setColor(palette.panel_background);
    for (int32_t note = first; note <= last && note < 128; ++note) {
        if (!keyboardIsBlackKey(note))
            continue;
        Rect r = keyRect(note);
        r.bottom -= 0.5f;
        // The outline reaches half its width outside.
        if (hidden(r.inset(-1, -1)))
            continue;
        paint.setColor(lit(note) ? palette.active : palette.passive);
        canvas.drawRect(r, paint);
        canvas.drawRect(r, outline);
    }
    canvas.restoreToCount(saved);
}

} // namespace corvid
