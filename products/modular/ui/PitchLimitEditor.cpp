/*
 * Implements a draggable handle that edits one note parameter and sits over the matching key of a
 * keyboard. A drag goes through dragHandler to the parameter, and the parameter's change event
 * calls reposition(), which moves the handle, so changes from elsewhere take the same path.
 * Changes of the two optional bounds update the drag range instead and do not move the handle.
 * Connections to a parameter are removed before it is replaced and again in the destructor.
 */
#include "products/modular/ui/PitchLimitEditor.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/NoteKeyboard.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/Styles.h"

namespace corvid::modular {

namespace {

// One step of the bound's integer range in normalised units (1/85 for notes 24 to 108):
// with the mapper's rounding, a dragged limit stays a semitone away from the other one.
float oneStep(const Parameter<int32_t, false>& bound)
{
    // Without a mapper the step is 0, so the drag range then ends at the other limit itself.
    const auto mapper = bound.getMapper();
    if (!mapper)
        return 0.0f;
    // Both ends count, hence the added 1: 108 - 24 + 1 = 85. The test below keeps an inverted
    // range from causing a division by zero or a negative step.
    const double count = mapper->getMax() - mapper->getMin() + 1.0;
    return count > 0 ? 1.0f / float(count) : 0.0f;
}

} // namespace

PitchLimitEditor::PitchLimitEditor(std::shared_ptr<NoteKeyboard> keyboard_) : keyboard(std::move(keyboard_))
{
    setFixedWidth(width);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeLeftRight));
    setMouseEnabled(true);
    auto self = tracker();
    // paint() picks its colour from the hovered and dragging states, so a change of either has to
    // cause a redraw.
    dragHandler.redrawOnHover = true;
    dragHandler.redrawOnDrag = true;
    dragHandler.attach(self);
    // The drag may run past the range; the value sent stays clamped.
    dragHandler.setClampDragValue(false);
    valueOverlay.attach(self);
    valueOverlay.setAnchor(lineOffset, 0);
}

PitchLimitEditor::~PitchLimitEditor()
{
    // The parameters are shared and can outlive this handle, so its callbacks are taken off them
    // here.
    if (limitParameter)
        limitParameter->onValueChanged.disconnect(this, &PitchLimitEditor::reposition);
    if (lowerBound)
        lowerBound->onValueChanged.disconnect(this, &PitchLimitEditor::updateMinimum);
    if (upperBound)
        upperBound->onValueChanged.disconnect(this, &PitchLimitEditor::updateMaximum);
    dragHandler.detach();
}

void PitchLimitEditor::setParameter(const std::shared_ptr<Parameter<int32_t, false>>& parameter)
{
    // Disconnecting first also makes it harmless to set the same parameter twice, as it never ends
    // up connected two times. An empty parameter is accepted and leaves the handle where it was.
    if (limitParameter)
        limitParameter->onValueChanged.disconnect(this, &PitchLimitEditor::reposition);
    limitParameter = parameter;
    dragHandler.setParameter(parameter);
    valueOverlay.setParameter(parameter);
    if (limitParameter)
        limitParameter->onValueChanged.then(tracker(), this, &PitchLimitEditor::reposition);
    reposition();
}

void PitchLimitEditor::setBounds(const std::shared_ptr<Parameter<int32_t, false>>& lower,
                                 const std::shared_ptr<Parameter<int32_t, false>>& upper)
{
    // The old bounds must be released before the members are overwritten, because afterwards
    // nothing here refers to them any more.
    if (lowerBound)
        lowerBound->onValueChanged.disconnect(this, &PitchLimitEditor::updateMinimum);
    if (upperBound)
        upperBound->onValueChanged.disconnect(this, &PitchLimitEditor::updateMaximum);
    lowerBound = lower;
    upperBound = upper;
    auto self = tracker();
    if (lowerBound)
        lowerBound->onValueChanged.then(self, this, &PitchLimitEditor::updateMinimum);
    if (upperBound)
        upperBound->onValueChanged.then(self, this, &PitchLimitEditor::updateMaximum);
    // The new bounds send no event for the values they already have, so both ends of the drag
    // range are computed now.
    updateMinimum();
    updateMaximum();
}

void PitchLimitEditor::updateMinimum()
{
    // With the other limit at 0.5 and 85 notes, the minimum is 0.5 + 1/85, about 0.512. Without a
    // bound it is 0, the start of the normalised range.
    dragHandler.setMinimum(lowerBound ? lowerBound->getNormalised() + oneStep(*lowerBound) : 0.0f);
}

void PitchLimitEditor::updateMaximum()
{
    dragHandler.setMaximum(upperBound ? upperBound->getNormalised() - oneStep(*upperBound) : 1.0f);
}

void PitchLimitEditor::reposition()
{
    if (!limitParameter || !keyboard)
        return;
    // The key's rectangle is used as a position in the parent, which works because the plot and
    // the keyboard share their left edge. A key from 100 to 106 has its centre at 103, so the
    // margin is 98 and the line covers 102 to 103.
    const Rect key = keyboard->keyRect(limitParameter->value);
    setMarginLeft((key.left + key.right) * 0.5f - 5.0f);
}

void PitchLimitEditor::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(DirtyFlags::bounds) || !parent())
        return;
    // Across the whole plot is across the whole note range; vertical moves do nothing.
    const float parentWidth = parent()->size().width;
    // In a plot 405 wide, one pixel of travel is 1/405 of the range. A width of zero, as before
    // the first layout, keeps the previous step and avoids the division.
    if (parentWidth > 0)
        dragHandler.setPixelSteps(1.0f / parentWidth, 0.0f);
    reposition();
}

void PitchLimitEditor::paint(Canvas& canvas)
{
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(dragHandler.hovered || dragHandler.dragging ? getStyle<styles::HandleColor>()
                                                               : getStyle<styles::ActiveColor>());
    Path path;
    // The two barbs mirror each other about x 4.5, the middle of the line, with a gap of one unit
    // on either side of it.
    path.moveTo(6, 0).lineTo(10, 0).lineTo(6, 5).close();
    path.moveTo(3, 0).lineTo(-1, 0).lineTo(3, 5).close();
    path.addRect(Rect{lineOffset, 0, lineOffset + 1, size().height});
    canvas.drawPath(path, paint);
}

} // namespace corvid::modular
