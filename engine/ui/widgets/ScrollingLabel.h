#pragma once

#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Label.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvid {

// Word-wrapped text in a box a fixed number of lines high. Text that fits stands still,
// centred vertically; longer text steps through its lines: each position is held for
// holdTime, then the text moves up one line in 0.5 s (a cosine ease), and after the last
// line the first comes back in from below, for as long as the text stays. Only the inner
// label's top margin moves. Times come from the UI's clock. Main thread only.
class ScrollingLabel : public UIComponent
{
public:
    ScrollingLabel();

    // Restarts the cycle at the first line, also for the text already shown.
    void setText(const std::wstring& text);
    const std::shared_ptr<Label>& label() const { return label_; }
    int32_t lineIndex() const { return lineIndex_; }

    // Runs after every layout of the label's text too.
    void update() override;

    // Seconds each line position is held; lines the box shows at once. Set before the text.
    float holdTime = 1.0f;
    int32_t visibleLines = 1;
    // On: only lines wholly inside the block where held lines stand are drawn, so a line
    // gliding in or out is left out instead of being cut at the box's edge. Set before the
    // text.
    bool wholeLinesOnly = false;

private:
    class Lines;


    // The top margin that centres visibleLines lines in the box.
    float centringOffset() const;
    // The label's top margin, in whole device pixels.
    void placeLabel(float offset);
    // With wholeLinesOnly: the band of the label (its coordinates) holding the lines wholly
    // inside the block of visible lines when the label's top is at `top`.
    std::optional<Rect> wholeLinesBand(float top) const;

    std::shared_ptr<Label> label_;
    Lines* lines_ = nullptr; // label_ itself
    uint32_t stepStartTime_ = 0;
    int32_t lineIndex_ = 0;
};

} // namespace corvid
