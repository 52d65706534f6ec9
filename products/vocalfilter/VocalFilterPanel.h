#pragma once

#include "engine/ui/modules/LazyTipletPanel.h"
#include "engine/ui/widgets/XYPane.h"

#include <array>
#include <memory>

namespace corvid {

class TipletKnob;
class TipletToggleButton;

namespace vocalfilter {

class VocalFilterEditorModel;

// One vowel of the pad: its symbol and its first two formants, Hz.
struct Vowel
{
    wchar_t symbol;
    float f1;
    float f2;
};

// The fourteen vowels in drawing order; every F1 lies in the range of "X", every F2 in "Y"'s.
const std::array<Vowel, 14>& vowels();

// The vowel pad: one handle sets "X" (across) and "Y" (up); behind it each vowel's symbol is
// centred where the handle stands when "X" and "Y" are that vowel's formants, so dragging
// onto a symbol makes the filter imitate it. Main thread.
class FormantXYPane : public XYPane
{
public:
    FormantXYPane();
    ~FormantXYPane() override;

    // Where a vowel's symbol is drawn: its text origin, from its measured ink box.
    Point symbolOrigin(const Vowel& vowel, const Rect& bounds) const;

protected:
    void paintBackground(Canvas& canvas) override;
};

// The formant filter's panel: the vowel pad, a knob for "Q" and switches for "Lows" and
// "Highs", made when a window first shows it. Main thread only.
class VocalFilterPanel : public LazyTipletPanel
{
public:
    static constexpr float contentHeight = 215;

    explicit VocalFilterPanel(const std::shared_ptr<Controller>& controller);
    ~VocalFilterPanel() override;

    const std::shared_ptr<FormantXYPane>& pad() const { return pad_; }
    const std::shared_ptr<TipletKnob>& qKnob() const { return qKnob_; }
    const std::shared_ptr<TipletToggleButton>& lowsButton() const { return lowsButton_; }
    const std::shared_ptr<TipletToggleButton>& highsButton() const { return highsButton_; }

protected:
    void populateContent(UITiplet& frame) override;

private:
    std::shared_ptr<VocalFilterEditorModel> model_;
    std::shared_ptr<FormantXYPane> pad_;
    std::shared_ptr<TipletKnob> qKnob_;
    std::shared_ptr<TipletToggleButton> lowsButton_;
    std::shared_ptr<TipletToggleButton> highsButton_;
};

} // namespace vocalfilter
} // namespace corvid
