#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/gfx/Matrix.h"
#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvid {

class MouseEvent;
class ParameterValueOverlay;

// A piano keyboard of whole octaves plus a closing top C. Notes the owner marks are drawn
// highlighted; when interactive, pressing and sliding across the keys plays notes (note-on
// and note-off events) and shows the held note's name in a bubble below its key.
// Main thread.
class NoteKeyboard : public UIComponent
{
public:
    NoteKeyboard();
    ~NoteKeyboard() override;

    void setOctaves(int32_t value) { setProperty(octaves, value, false); }
    void setFirstOctave(int32_t value) { setProperty(firstOctave, value, false); }
    void setInteractive(bool value) { setProperty(interactive, value, false); }
    // Notes outside 0-127 are ignored.
    void setNoteHighlighted(int32_t note, bool on);

    // A sibling drawn after the keyboard whose opaque background hides part of it (a plot laid
    // over its top row): a repaint that lies wholly within that background's whole pixels draws
    // no key, as the sibling paints over every one of them.
    void setCoveredBy(std::weak_ptr<const UIComponent> cover) { cover_ = std::move(cover); }

    // In the keyboard's coordinates; empty for a note not shown.
    Rect keyRect(int32_t note) const;
    // -1 where there is no key.
    int32_t noteAt(float x, float y) const;
    // "C4" for note 60, "C-1" for note 0.
    static std::wstring noteName(int32_t note);

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    const std::shared_ptr<ParameterValueOverlay>& overlay() const { return overlay_; }

    int32_t octaves = 6;
    int32_t firstOctave = 2;
    bool interactive = true;
    int32_t pressedNote = -1;
    std::array<bool, 128> noteHighlights{};
    DragHandler dragHandler;
    EventSlot<NoteKeyboard&, int32_t> onNoteOn;
    EventSlot<NoteKeyboard&, int32_t> onNoteOff;

private:
    void pressAt(MouseEvent& event);
    void release();
    bool clipHiddenByCover(const Canvas& canvas) const;
    // The cover's whole device pixels under the matrix the keyboard is drawn with; empty where
    // no sibling covers it so.
    IRect coveredPixels(const Matrix& m) const;
    // The first device row below the cover where the cover hides the keyboard's top rows
    // across its whole width.
    std::optional<int32_t> firstRowBelowCover(const Matrix& m) const;

    std::shared_ptr<ParameterValueOverlay> overlay_;
    // Marks a new size of the bubble, so that it is centred again.
    char overlaySizeKey_ = 0;
    std::weak_ptr<const UIComponent> cover_;
};

} // namespace corvid
