#include "engine/gfx/OwnLayers.h"

#include "engine/platform/LargeBuffer.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace corvid::gfxdetail {

namespace {

std::atomic<size_t> minimumBytes{size_t(256) << 10};
std::atomic<size_t> opened{0};

// The memory of a canvas's own layers, one buffer per depth of open own layers, kept on the
// canvas's first context for as long as it lives: a window's repaints open the same layers again.
struct LayerMemory
{
    std::vector<LargeBuffer> byDepth;
    size_t open = 0;
};

struct OwnLayer
{
    cairo_t* parent;
    LayerMemory* memory;
    int saveCount;
};

const cairo_user_data_key_t memoryKey{};
const cairo_user_data_key_t layerKey{};

OwnLayer* ownLayerOf(cairo_t* cr) { return static_cast<OwnLayer*>(cairo_get_user_data(cr, &layerKey)); }

LayerMemory* memoryFor(cairo_t* parent)
{
    if (OwnLayer* layer = ownLayerOf(parent))
        return layer->memory;
    if (auto* kept = static_cast<LayerMemory*>(cairo_get_user_data(parent, &memoryKey)))
        return kept;
    auto made = std::make_unique<LayerMemory>();
    if (cairo_set_user_data(parent, &memoryKey, made.get(), [](void* p) { delete static_cast<LayerMemory*>(p); })
        != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return made.release();
}

struct LayerClipList
{
    void operator()(cairo_rectangle_list_t* list) const { cairo_rectangle_list_destroy(list); }
};

bool onWholePixel(double v) { return v == std::floor(v) && std::fabs(v) < double(INT_MAX / 4); }

// What a group inherits from the state it is pushed over, which the canvas's draws may rely on
// (text sets its own font on every draw).
void copyDrawingState(cairo_t* from, cairo_t* to)
{
    cairo_matrix_t m;
    cairo_get_matrix(from, &m);
    cairo_set_matrix(to, &m);
    cairo_set_operator(to, cairo_get_operator(from));
    cairo_set_source(to, cairo_get_source(from));
    cairo_set_tolerance(to, cairo_get_tolerance(from));
    cairo_set_antialias(to, cairo_get_antialias(from));
    cairo_set_fill_rule(to, cairo_get_fill_rule(from));
    cairo_set_line_width(to, cairo_get_line_width(from));
    cairo_set_line_cap(to, cairo_get_line_cap(from));
    cairo_set_line_join(to, cairo_get_line_join(from));
    cairo_set_miter_limit(to, cairo_get_miter_limit(from));
    const int dashes = cairo_get_dash_count(from);
    std::vector<double> dash(size_t(std::max(dashes, 0)));
    double offset = 0;
    if (dashes > 0)
        cairo_get_dash(from, dash.data(), &offset);
    cairo_set_dash(to, dash.data(), dashes, offset);
}

} // namespace

size_t ownLayerMinimumBytes() { return minimumBytes.load(std::memory_order_relaxed); }

void setOwnLayerMinimumBytes(size_t bytes) { minimumBytes.store(bytes, std::memory_order_relaxed); }

size_t ownLayersOpened() { return opened.load(std::memory_order_relaxed); }

cairo_t* openOwnLayer(cairo_t* parent, int saveCount)
{
    cairo_surface_t* target = cairo_get_group_target(parent);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    double scaleX = 0, scaleY = 0;
    cairo_surface_get_device_scale(target, &scaleX, &scaleY);
    if (scaleX != 1 || scaleY != 1)
        return nullptr;
    // The clip in device pixels: only whole-pixel rectangles can be set again on another context
    // and clip the same pixels.
    cairo_matrix_t saved;
    cairo_get_matrix(parent, &saved);
    cairo_identity_matrix(parent);
    std::unique_ptr<cairo_rectangle_list_t, LayerClipList> clip(cairo_copy_clip_rectangle_list(parent));
    cairo_set_matrix(parent, &saved);
    if (!clip || clip->status != CAIRO_STATUS_SUCCESS || clip->num_rectangles <= 0)
        return nullptr;
    double left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        if (!onWholePixel(r.x) || !onWholePixel(r.y) || !onWholePixel(r.width) || !onWholePixel(r.height))
            return nullptr;
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    if (!(right > left && bottom > top))
        return nullptr;
    const int width = int(right - left), height = int(bottom - top);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || size_t(stride) * size_t(height) < ownLayerMinimumBytes())
        return nullptr;
    const size_t bytes = size_t(stride) * size_t(height);
    LayerMemory* memory = memoryFor(parent);
    if (!memory)
        return nullptr;
    if (memory->byDepth.size() <= memory->open)
        memory->byDepth.resize(memory->open + 1);
    LargeBuffer& buffer = memory->byDepth[memory->open];
    if (buffer.size() < bytes) {
        buffer = LargeBuffer(); // the old pages go before the new ones are mapped
        buffer = LargeBuffer(bytes);
        if (!buffer)
            return nullptr;
    }
    cairo_surface_t* pixels = cairo_image_surface_create_for_data(buffer.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        return nullptr;
    }
    // Device pixels land where the group's would, whatever layers lie under this one.
    cairo_surface_set_device_offset(pixels, -left, -top);
    cairo_t* layer = cairo_create(pixels);
    cairo_surface_destroy(pixels); // the context holds it
    auto link = std::make_unique<OwnLayer>(OwnLayer{parent, memory, saveCount});
    if (cairo_status(layer) != CAIRO_STATUS_SUCCESS
        || cairo_set_user_data(layer, &layerKey, link.get(), [](void* p) { delete static_cast<OwnLayer*>(p); })
               != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(layer);
        return nullptr;
    }
    link.release();
    // Cleared through the back end, which then knows the pixels are clear, as it knows a new
    // group's: its first drawing there takes the same path.
    cairo_set_operator(layer, CAIRO_OPERATOR_CLEAR);
    cairo_paint(layer);
    cairo_new_path(layer);
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        cairo_rectangle(layer, r.x, r.y, r.width, r.height);
    }
    cairo_set_fill_rule(layer, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(layer, CAIRO_ANTIALIAS_NONE);
    cairo_clip(layer);
    copyDrawingState(parent, layer);
    ++memory->open;
    opened.fetch_add(1, std::memory_order_relaxed);
    return layer;
}

bool isOwnLayer(cairo_t* cr) { return ownLayerOf(cr) != nullptr; }

cairo_t* ownLayerParent(cairo_t* layer, int saveCount)
{
    const OwnLayer* own = ownLayerOf(layer);
    return own && own->saveCount == saveCount ? own->parent : nullptr;
}

cairo_pattern_t* ownLayerPattern(cairo_t* layer, cairo_t* parent)
{
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(cairo_get_target(layer));
    // As a popped group: the pattern follows the parent's user space.
    cairo_matrix_t m;
    cairo_get_matrix(parent, &m);
    cairo_pattern_set_matrix(pattern, &m);
    return pattern;
}

void releaseOwnLayer(cairo_t* layer)
{
    OwnLayer* own = ownLayerOf(layer);
    if (own && own->memory->open > 0)
        --own->memory->open;
    // Nothing may read the kept memory once another layer draws there.
    cairo_surface_finish(cairo_get_target(layer));
    cairo_destroy(layer);
}

} // namespace corvid::gfxdetail
