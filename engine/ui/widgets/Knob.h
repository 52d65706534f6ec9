#pragma once

#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/parameters/ParameterDragHandler.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Image;
template <typename T, bool isEnum>
class Parameter;

// The pictures of a film-strip knob: every strip holds the frames of the knob's travel in
// a grid of equal cells.
struct KnobSkin
{
    std::shared_ptr<const Image> normalImage;
    // Empty: the normal strip.
    std::shared_ptr<const Image> hoverImage;
    // Empty: the hover strip.
    std::shared_ptr<const Image> pressedImage;
    int32_t columns = 16;
    int32_t rows = 8;
    // Frames run down the columns (true) or along the rows.
    bool columnMajor = false;
    // The cell of the frame for value 0.
    int32_t firstFrame = 0;
    int32_t frameCount = 128;
};

// A rotary control drawn from a film strip: it shows the cell matching its parameter's
// normalised value, edits it by drag, wheel and double click, offers its context menu on
// a right click, and shows the hover or pressed strip while hovered or dragged. Cells are
// drawn with strict source rectangles, so no neighbouring frame bleeds in at any scale.
class Knob : public UIComponent
{
public:
    Knob();
    ~Knob() override;

    // Copies the pictures and the grid; the cell size follows at the next validation.
    void setSkin(const KnobSkin& skin);
    // Strip pixels to UI units.
    void setScale(float scale);
    // Value 1 shows the first frame, value 0 the last.
    void setInverted(bool inverted);
    // Derived knobs call this first.
    virtual void setParameter(const std::shared_ptr<Parameter<float, false>>& parameter);
    // Any parameter type (an integer one shows its normalised position the same way).
    void bindParameter(const std::shared_ptr<ParameterBase>& parameter);

    const KnobSkin& skin() const { return skin_; }
    float scale() const { return scale_; }
    bool isInverted() const { return inverted_; }
    int32_t frameWidth() const { return frameWidth_; }
    int32_t frameHeight() const { return frameHeight_; }
    // The cell shown now, and a cell's rectangle in strip pixels.
    int32_t currentCell() const;
    IRect cellRect(int32_t cell) const;

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    ParameterDragHandler dragHandler;
    ParameterContextHandler contextHandler;
    HoverHandler hoverHandler;

private:
    KnobSkin skin_;
    float scale_ = 1.0f;
    bool inverted_ = false;
    int32_t frameWidth_ = 0;
    int32_t frameHeight_ = 0;
};

} // namespace corvid
