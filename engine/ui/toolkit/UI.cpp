#include "engine/ui/toolkit/UI.h"

#include "engine/gfx/Canvas.h"
#include "engine/platform/FlagScope.h"
#include "engine/platform/Logger.h"
#include "engine/platform/TextConversions.h"

#include <boost/container/small_vector.hpp>

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvid {

namespace {

// Pixel coordinates handed to the region stay inside the integers.
constexpr float maxPixelCoordinate = 1.0e9f;

int32_t truncatedPixel(float v)
{
    return std::isnan(v) ? 0 : int32_t(std::clamp(std::trunc(v), -maxPixelCoordinate, maxPixelCoordinate));
}

int32_t ceiledPixel(float v)
{
    return std::isnan(v) ? 0 : int32_t(std::clamp(std::ceil(v), -maxPixelCoordinate, maxPixelCoordinate));
}

class ValidateProperties final : public Traverser
{
public:
    bool enter(const std::shared_ptr<UIComponent>& c, const Rect&) override { return c->needsValidation(); }
    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        c->validateProperties();
        return false;
    }
    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }
};

// The first component that is still dirty.
class FindDirty final : public Traverser
{
public:
    std::shared_ptr<UIComponent> found;
    bool enter(const std::shared_ptr<UIComponent>&, const Rect&) override { return true; }
    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        if (!c->hasDirtyFlags())
            return false;
        found = c;
        return true;
    }
    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override { return false; }
};

// Paints the components whose visual bounds meet the region (UI units).
class Render final : public Traverser
{
public:
    Render(Canvas& canvas, const Region& region, const IRect& pixelBounds, float scale)
        : canvas(canvas), region(region), regionBounds(region.bounds()), pixelBounds(pixelBounds), scale(scale)
    {
    }

    bool enter(const std::shared_ptr<UIComponent>& c, const Rect& rect) override
    {
        if (!c->isVisible())
            return false;
        // Laid over what is below at opacity 0 (a faded-out container), the subtree changes no
        // pixel: it is not painted at all.
        if (c->hasLayerPaint() && c->layerPaint().alpha() == 0 && c->layerPaint().blendMode() == BlendMode::SrcOver)
            return false;
        // The component's own painted rectangle lies inside its visual bounds, so when it
        // meets the region the answer is known without walking the subtree for them: the
        // containers a dirty control sits in are entered at the cost of one rectangle.
        const float o = float(c->renderOutset());
        Rect own{-o, -o, c->size().width + o, c->size().height + o};
        if (!c->transform().isIdentity())
            own = c->transform().mapRect(own);
        if (!own.isEmpty() && meets(own.offset(rect.left, rect.top)))
            return true;
        // Without children the visual bounds are that same rectangle.
        if (c->children().empty())
            return false;
        const Rect painted = c->visualBounds().offset(rect.left, rect.top);
        if (painted.isEmpty())
            return false;
        return meets(painted);
    }

    bool visit(const std::shared_ptr<UIComponent>& c, const Rect&) override
    {
        // Only the matrix changes outside the render's own save unless the component
        // draws through a layer or clips its children: then the matrix alone is put back.
        const bool layer = c->hasLayerPaint(), clipsChildren = c->clipChildren();
        saved.push_back({layer || clipsChildren ? canvas.save() : 0, canvas.getTotalMatrix()});
        const Point p = c->position();
        canvas.translate(p.x, p.y);
        if (!c->transform().isIdentity())
            canvas.concat(c->transform());
        const float w = c->size().width, h = c->size().height;
        const float m = float(c->renderOutset());
        if (layer) {
            const Rect bounds = c->visualBounds();
            canvas.saveLayer(&bounds, &c->layerPaint());
        }
        const int beforeRender = canvas.save();
        if (!holdsDirtyPixels({-m, -m, w + m, h + m}))
            canvas.clipRect({-m, -m, w + m, h + m}, true);
        c->render(canvas, scale);
        canvas.restoreToCount(beforeRender);
        if (clipsChildren) {
            canvas.save();
            canvas.clipRect(Rect::makeWH(w, h), true);
        }
        return false;
    }

    bool leavesTreeAlone() const override { return true; }

    bool leave(const std::shared_ptr<UIComponent>&, const Rect&) override
    {
        // Back to the state before the component, whatever its painting left behind.
        if (saved.back().count > 0)
            canvas.restoreToCount(saved.back().count);
        else
            canvas.setMatrix(saved.back().matrix);
        saved.pop_back();
        return false;
    }

private:
    // The local rectangle covers every dirty pixel whole, so clipping to it would change
    // nothing: the containers a small repaint passes through clip for free. Worked out in
    // doubles from the same matrix the drawing layer maps the clip with.
    bool holdsDirtyPixels(const Rect& local) const
    {
        const Matrix& t = canvas.getTotalMatrix();
        if (t.skewX != 0 || t.skewY != 0 || !(t.scaleX > 0) || !(t.scaleY > 0) || !t.isFinite())
            return false;
        const double left = double(local.left) * t.scaleX + t.transX, right = double(local.right) * t.scaleX + t.transX;
        const double top = double(local.top) * t.scaleY + t.transY, bottom = double(local.bottom) * t.scaleY + t.transY;
        return left <= pixelBounds.left && top <= pixelBounds.top && right >= pixelBounds.right
               && bottom >= pixelBounds.bottom;
    }

    bool meets(const Rect& painted) const
    {
        // Wholly to one side of the region's bounds: no whole pixel of it can meet them.
        if (double(painted.right) <= regionBounds.left || double(painted.left) >= regionBounds.right
            || double(painted.bottom) <= regionBounds.top || double(painted.top) >= regionBounds.bottom)
            return false;
        constexpr float limit = 2147483520.0f;
        const IRect area{int32_t(std::clamp(std::floor(painted.left), -limit, limit)),
                         int32_t(std::clamp(std::floor(painted.top), -limit, limit)),
                         int32_t(std::clamp(std::ceil(painted.right), -limit, limit)),
                         int32_t(std::clamp(std::ceil(painted.bottom), -limit, limit))};
        // Most components lie clear of a small repaint's bounds: no region query for them.
        return regionBounds.intersects(area) && region.intersects(area);
    }

    Canvas& canvas;
    const Region& region;
    IRect regionBounds;
    IRect pixelBounds; // of the dirty pixels, in device pixels
    float scale;
    // One entry per level of the tree: inline for any usual depth, so a render allocates
    // nothing here.
    struct Saved
    {
        int count; // 0: no save was made
        Matrix matrix;
    };
    boost::container::small_vector<Saved, 32> saved;
};

std::wstring className(const UIComponent& component)
{
    const char* mangled = typeid(component).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    std::free(plain);
    return fromUtf8(name);
}

} // namespace

// ---- UIRoot ----

UIRoot::UIRoot(const std::shared_ptr<UI>& ui) { ui_ = ui; }

// ---- construction ----

UI::UI()
    : self_(this, [](UI*) {}), clock_([] { return getCurrentTimeMillis(); }), cursorTracker_(std::make_shared<int>(0))
{
    root_ = std::make_shared<UIRoot>(self_);
    root_->setFixedSize(100, 100);
    validate();
}

UI::~UI()
{
    // Components see no UI from here on: they detach without signals to a dying window.
    self_.reset();
    root_.reset();
}

// ---- scale and size ----

void UI::setUIScale(float scale) { changeScale(uiScale_, scale, onUIScaleChanged); }

void UI::setBackingScale(float scale) { changeScale(backingScale_, scale, onBackingScaleChanged); }

void UI::changeScale(float& field, float scale, EventSlot<UI&>& specific)
{
    // A scale of 0 or not a number would divide every pixel position by it.
    if (!(scale > 0) || !std::isfinite(scale) || std::fabs(double(field) - double(scale)) <= 1e-10)
        return;
    mousePosition_ = {mousePosition_.x * field / scale, mousePosition_.y * field / scale};
    field = scale;
    invalid_ = true;
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
    specific.emit(*this, -1);
    onScaleChanged.emit(*this, -1);
}

void UI::updatePixelSize()
{
    const float s = pixelScale();
    const SizeF rootSize = root_->size();
    const float w = rootSize.width * s, h = rootSize.height * s;
    if (std::fabs(pixelSize_.width - w) <= 0.00001f && std::fabs(pixelSize_.height - h) <= 0.00001f)
        return;
    pixelSize_ = {w, h};
    pixelSizeRounded_ = {int32_t(std::lround(w)), int32_t(std::lround(h))};
    onPixelSizeChanged.emit(pixelSize_, -1);
}

const SizeF& UI::pixelSize()
{
    updatePixelSize();
    return pixelSize_;
}

const ISize& UI::pixelSizeRounded()
{
    updatePixelSize();
    return pixelSizeRounded_;
}

// ---- invalidation ----

void UI::invalidateRect(const Rect& r)
{
    const float s = pixelScale();
    invalidatePixelRect({truncatedPixel(r.left * s), truncatedPixel(r.top * s), ceiledPixel(r.right * s),
                         ceiledPixel(r.bottom * s)});
}

void UI::invalidatePixelRect(const IRect& r)
{
    // A layout pass repaints many rectangles already dirty: a containment test costs far
    // less than a union.
    if (!dirtyRegion_.contains(r))
        dirtyRegion_.op(r, Region::Op::Union);
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
}

void UI::invalidateProperties()
{
    invalid_ = true;
    requestValidation();
}

void UI::requestValidation()
{
    if (!validating_)
        onNeedsValidation.emit(*this, -1);
}

void UI::requestUpdate(const std::shared_ptr<UIComponent>& component) { updateList_.push_back(component); }

void UI::setClock(Clock clock)
{
    if (clock)
        clock_ = std::move(clock);
}

// ---- the frame step ----

void UI::validate()
{
    // Called again from inside a validation (a tick or layout handler): the running one
    // picks everything up; going on would tick and lay out re-entrantly, without end.
    if (validating_)
        return;
    FlagScope scope(validating_);

    const uint32_t now = clock_();
    if (uint32_t(now - lastTickTime_) > tickInterval)
        tick();

    if (invalid_) {
        for (int pass = 0; pass < maxValidationPasses; ++pass) {
            invalid_ = false;
            ValidateProperties walk;
            traverse(root_, walk, false, 0, 0);
            if (invalid_)
                continue;
            updateHover();
            if (!invalid_)
                break;
        }
        if (invalid_)
            reportEndlessValidation();
    }

    updatePixelSize();
    if (!dirtyRegion_.isEmpty()) {
        // Taken out first: what the listeners invalidate waits for the next frame.
        const Region dirty = std::move(dirtyRegion_);
        dirtyRegion_ = Region();
        onDirtyRegion.emit(dirty, -1);
    }
}

void UI::reportEndlessValidation()
{
    if (endlessValidationReported_)
        return;
    endlessValidationReported_ = true;
    FindDirty walk;
    traverse(root_, walk, false, 0, 0);
    const std::wstring who = walk.found ? className(*walk.found) : std::wstring(L"a component");
    logWarning(L"UI validation did not settle after " + std::to_wstring(maxValidationPasses) + L" passes: " + who
               + L" keeps invalidating itself; the rest waits for the next frame");
}

void UI::tick()
{
    const uint32_t now = clock_();
    tickDelta_ = float(uint32_t(now - lastTickTime_)) * 0.001f;
    // The lists trade places, so a component that polls every tick costs no allocation: the
    // request list keeps the capacity of the last one that ran. Per thread, as ticks are.
    static thread_local std::vector<std::weak_ptr<UIComponent>> spare;
    std::vector<std::weak_ptr<UIComponent>> due = std::move(spare);
    spare = {};
    due.clear();
    due.swap(updateList_);
    for (const auto& entry : due)
        if (auto component = entry.lock())
            component->runUpdate();
    due.clear();
    if (due.capacity() > spare.capacity())
        spare = std::move(due);
    onTick.emit(*this, -1);
    lastTickTime_ = now;
    if (hoverInvalid_) {
        const float s = pixelScale();
        mouseMove(mousePosition_.x * s, mousePosition_.y * s, 0, 0);
    }
}

// ---- painting ----

void UI::render(Canvas& canvas, const Region& pixelRegion)
{
    if (pixelRegion.isEmpty())
        return;
    const int saved = canvas.save();
    const float s = pixelScale();
    // The region in UI units, rounded outwards so that no component whose painting
    // reaches a dirty pixel is skipped.
    const IRect limit{-100000, -100000, 100000, 100000};
    const IRect pixelBounds = pixelRegion.bounds();
    // At scale 1 within the limit the units are the pixels: no second region to build.
    const bool unitsArePixels = s == 1 && limit.intersected(pixelBounds) == pixelBounds;
    Region units;
    if (!unitsArePixels) {
        const int count = pixelRegion.rectCount();
        for (int i = 0; i < count; ++i) {
            const IRect r = pixelRegion.rect(i);
            const IRect u{int32_t(std::floor(float(r.left) / s)), int32_t(std::floor(float(r.top) / s)),
                          int32_t(std::ceil(float(r.right) / s)), int32_t(std::ceil(float(r.bottom) / s))};
            units.op(u.intersected(limit), Region::Op::Union);
        }
    }
    canvas.clipRegion(pixelRegion);
    canvas.clear(0);
    canvas.scale(s, s);
    Render walk(canvas, unitsArePixels ? pixelRegion : units, pixelBounds, s);
    traverse(root_, walk, false, 0, 0);
    canvas.restoreToCount(saved);
}

bool UI::traverse(const std::shared_ptr<UIComponent>& c, Traverser& t, bool reverse, float originX, float originY)
{
    Rect rect = Rect::makeWH(c->size_.width, c->size_.height);
    if (c->hasLiveParent())
        rect = rect.offset(originX + c->position_.x, originY + c->position_.y);
    if (!t.enter(c, rect))
        return false;
    return walkEntered(c, t, reverse, rect);
}

bool UI::walkEntered(const std::shared_ptr<UIComponent>& c, Traverser& t, bool reverse, const Rect& rect)
{
    if (t.visit(c, rect))
        return true;
    if (c->children_.empty())
        return t.leave(c, rect);
    if (t.leavesTreeAlone()) {
        // A long list of rows is mostly rejected by enter: no reference count is touched
        // for those. By index and checked, so a list changed against the promise still
        // cannot be read past its end.
        const size_t n = c->children_.size();
        for (size_t k = 0; k < n && n == c->children_.size(); ++k) {
            const std::shared_ptr<UIComponent>& entry = c->children_[reverse ? n - 1 - k : k];
            const Rect childRect = Rect::makeWH(entry->size_.width, entry->size_.height)
                                       .offset(rect.left + entry->position_.x, rect.top + entry->position_.y);
            if (!t.enter(entry, childRect))
                continue;
            const std::shared_ptr<UIComponent> child = entry;
            if (walkEntered(child, t, reverse, childRect))
                return true;
        }
    } else {
        // A copy: handlers may change the tree during the walk. Kept inline for the usual
        // number of children, so hit tests and repaints do not allocate.
        const boost::container::small_vector<std::shared_ptr<UIComponent>, 16> children(c->children_.begin(),
                                                                                        c->children_.end());
        if (reverse) {
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (traverse(*it, t, reverse, rect.left, rect.top))
                    return true;
        } else {
            for (const auto& child : children)
                if (traverse(child, t, reverse, rect.left, rect.top))
                    return true;
        }
    }
    return t.leave(c, rect);
}

// ---- window ----

void UI::setWindow(const std::shared_ptr<UIWindow>& newWindow)
{
    auto old = window_.lock();
    if (old && old == newWindow)
        return;
    if (cursorLocked_ && old)
        old->showCursor();
    window_ = newWindow;
    onWindowChanged.emit(*this, newWindow, -1);
}

} // namespace corvid
