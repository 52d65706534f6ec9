#include "engine/ui/widgets/ScrollingLabel.h"

#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid {

ScrollingLabel::ScrollingLabel() : label_(std::make_shared<Label>())
{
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
    label_->setMarginTop(std::floor(offset * s) / s);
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
