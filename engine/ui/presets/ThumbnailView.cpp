/*
 * Draws a preset's thumbnail in steps that depend on each other. setFile only stores the node and
 * marks it dirty; commitProperties then drops what belonged to the former file, paint starts the
 * new request, and onRequestDone stores the result. loaded_ and thumbnail_ are separate on
 * purpose: loaded with a null thumbnail is a valid final state and gives the cross.
 */
#include "engine/ui/presets/ThumbnailView.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/presets/BrowserModel.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/ProgressSpinner.h"

#include <algorithm>

namespace corvid {

ThumbnailView::ThumbnailView() : spinner_(std::make_shared<ProgressSpinner>())
{
    setMouseEnabled(false);
    setMouseChildren(false);
    setRenderMargin(5);
    spinner_->setFixedSize(50, 50);
    spinner_->setHorizontalAlignment(Center);
    spinner_->setVerticalAlignment(Center);
    spinner_->setStyle<styles::TextColor>(themePalette().selection_background);
    addChild(spinner_);
}

ThumbnailView::~ThumbnailView()
{
    if (pending_)
        pending_->cancel();
}

void ThumbnailView::setFile(const WujFileNode& file)
{
    if (file.location == file_.location)
        return;
    file_ = file;
    // The old picture and request are not touched here; commitProperties sees this key and clears
    // them.
    invalidate(&file_);
    redraw();
}

void ThumbnailView::dropRequest()
{
    if (!pending_)
        return;
    // Taken first: cancel may complete the future at once.
    auto dropped = std::move(pending_);
    // Listening ends before the cancel, so a completion raised inside cancel finds no listener
    // here.
    dropped->onComplete().disconnect(tracker());
    dropped->cancel();
}

void ThumbnailView::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (canvas.isClipEmpty())
        return;
    // A running request blocks a second one, and loaded_ blocks asking again for a preset that has
    // no picture. A request that ends in another state than Done leaves both unset, so the next
    // paint tries again.
    if (!pending_ && !thumbnail_ && model && !file_.location.empty() && !loaded_) {
        requestedLocation_ = file_.location;
        pending_ = model->getThumbnail(requestedLocation_);
        if (pending_)
            pending_->onComplete().connect(tracker(), [this](Request& request) { onRequestDone(request); });
    }
    if (!loaded_)
        return;
    const float width = size().width, height = size().height;
    if (thumbnail_) {
        thumbnail_->draw(canvas, width, height);
        return;
    }
    // The cross scales with the shorter side. In an 80 by 60 view r is 60, the centre is (40, 30)
    // and d is 15, so the first line runs from (25, 15) to (55, 45).
    const float r = std::min(width, height);
    const float cx = width / 2, cy = height / 2, d = r / 4;
    Paint paint;
    paint.setAntiAlias(true);
    paint.setStyle(Paint::Style::Stroke);
    paint.setStrokeCap(Paint::Cap::Square);
    // Both diagonals are drawn wide, then both narrow on top. With r at 60 the widths are 13.5 and
    // 10.5, which leaves a rim of 1.5 on each side and none across the middle.
    const std::pair<float, uint32_t> passes[] = {{0.225f * r, themePalette().control_background},
                                                 {0.175f * r, themePalette().main_background}};
    for (const auto& [strokeWidth, color] : passes) {
        paint.setStrokeWidth(strokeWidth);
        paint.setColor(color);
        canvas.drawLine(cx - d, cy - d, cx + d, cy + d, paint);
        canvas.drawLine(cx - d, cy + d, cx + d, cy - d, paint);
    }
}

void ThumbnailView::onRequestDone(Request& request)
{
    // Only the running request may set the picture; a dropped one is disconnected, and
    // anything else that reaches here is stale.
    if (&request != pending_.get())
        return;
    // Clears pending_ while the local pointer keeps the future alive to the end of this method.
    auto done = std::move(pending_);
    if (done->getState() == FutureState::Done) {
        thumbnail_ = done->getValue();
        setProperty(loaded_, true);
        redraw();
    }
    done->onComplete().disconnect(tracker());
}

void ThumbnailView::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // requestedLocation_ tells which file the request and the picture belong to. If the file
    // changes from A to B and back to A before a commit, the locations match and A's work is kept.
    if (flags.contains(&file_) && file_.location != requestedLocation_) {
        requestedLocation_.clear();
        dropRequest();
        setProperty(loaded_, false);
        thumbnail_.reset();
    }
    // Outside the branch above, because a change of loaded_ alone also has to reach the spinner.
    spinner_->setVisibility(loaded_ ? Gone : Visible);
}

} // namespace corvid
