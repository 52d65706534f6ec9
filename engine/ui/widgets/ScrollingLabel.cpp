#include "engine/ui/widgets/ScrollingLabel.h"

#include "engine/gfx/Canvas.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace corvid {

// The inner label: draws only the band of its lines it is given (its own coordinates).
class ScrollingLabel::Lines : public Label
{
public:
    void show(const std::optional<Rect>& band)
    {
        if (band == band_)
            return;
        band_ = band;
        redraw(); // the cached picture holds the old band
    }

    void paint(Canvas& canvas) override
    {
        if (!band_) {
            Label::paint(canvas);
            return;
        }
        canvas.save();
        canvas.clipRect(*band_);
        Label::paint(canvas);
        canvas.restore();
    }

private:
    std::optional<Rect> band_;
};

ScrollingLabel::ScrollingLabel()
{
    auto lines = std::make_shared<Lines>();
    lines_ = lines.get();
    label_ = std::move(lines);
    setClipChildren(true);
    label_->setMargins(0, 0, 0, 0);
    label_->setTextAlignment(Label::Left);
    label_->setWrapMode(Label::Words);
    auto self = tracker();
    label_->onTextLaidOut.connect(self, [this] { update(); });
    followAnimationClock(*this, [this](int32_t shift) { stepStartTime_ += uint32_t(shift); });
    addChild(label_);
}

float ScrollingLabel::centringOffset() const
{
    const float lineHeight = getStyle<styles::TextLineHeight>();
    const float leading = getStyle<styles::TextLeading>();
    const float lines = float(visibleLines);
    return (size().height - (lineHeight * lines + leading * (lines - 1))) * 0.5f;
}

void ScrollingLabel::placeLabel(float offset)
{
    const float s = pixelScale();
    const float top = std::floor(offset * s) / s;
    label_->setMarginTop(top);
    lines_->show(wholeLinesOnly ? wholeLinesBand(top) : std::nullopt);
}

std::optional<Rect> ScrollingLabel::wholeLinesBand(float top) const
{
    const float lineHeight = label_->getStyle<styles::TextLineHeight>();
    const float leading = label_->getStyle<styles::TextLeading>();
    const float step = lineHeight + leading;
    // A box lower than a line has no whole line to show: it shows what it can.
    if (!(step > 0) || size().height < lineHeight)
        return std::nullopt;
    // Lines from the first whose top is inside the block of visible lines, where the held
    // lines stand, to the last whose bottom is. Snapping moves the label up by less than a
    // device pixel, which the top may lose.
    const float blockTop = centringOffset();
    const float blockBottom = blockTop + step * float(visibleLines) - leading;
    const float slack = 1.0f / std::max(pixelScale(), 1.0f);
    const float first = std::ceil((blockTop - slack - top) / step);
    const float last = std::floor((blockBottom - lineHeight - top) / step + 1e-4f);
    constexpr float wide = 1e6f;
    if (last < first)
        return Rect{-wide, 0, wide, 0}; // between lines: nothing whole to draw
    // Half the leading on each side keeps glyphs that reach past their line box.
    return Rect{-wide, first * step - leading * 0.5f, wide, last * step + lineHeight + leading * 0.5f};
}

void ScrollingLabel::setText(const std::wstring& text)
{
    label_->setText(text);
    stepStartTime_ = animationTimeMillis(*this);
    lineIndex_ = 0;
    placeLabel(centringOffset());
}

void ScrollingLabel::update()
{
    const int32_t n = label_->lineCount();
    if (n <= visibleLines) {
        placeLabel(centringOffset());
        return;
    }
    const uint32_t now = animationTimeMillis(*this);
    const float elapsed = float(int32_t(now - stepStartTime_)) * 0.001f;
    float phase = 2.0f * std::max(elapsed - holdTime, 0.0f);
    if (phase > 1) {
        ++lineIndex_;
        stepStartTime_ = now;
        if (lineIndex_ >= n) {
            // The first line comes back in from below at once.
            stepStartTime_ -= uint32_t(int32_t(holdTime * 1000));
            lineIndex_ = -visibleLines;
        }
        phase = 0;
    }
    const float position = float(lineIndex_) + 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * phase);
    const float step = label_->getStyle<styles::TextLineHeight>() + label_->getStyle<styles::TextLeading>();
    placeLabel(centringOffset() - step * position);
    requestUpdate();
}

} // namespace corvid
