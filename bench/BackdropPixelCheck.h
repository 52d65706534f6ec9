// Pixel checks of renders that copy kept backdrops in: the render after a change against a
// full render with every component redrawn and nothing copied in.
#pragma once

#include "bench/ViewBenchRig.h"
#include "engine/ui/toolkit/KeptBackdrop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<uint32_t> surfacePixels(const corvid::Surface& surface)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(surface.width()) * size_t(surface.height()));
    for (int32_t y = 0; y < surface.height(); ++y)
        for (int32_t x = 0; x < surface.width(); ++x)
            pixels.push_back(surface.pixel(x, y));
    return pixels;
}

inline int64_t differingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int64_t differing = a.size() == b.size() ? 0 : int64_t(std::max(a.size(), b.size()));
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        differing += a[i] != b[i];
    return differing;
}

// How many pixels the last render left unlike a full render with every component redrawn and
// no backdrop copied in (`owners` keep none for it), and how many a full render left that
// paints the backdrops anew once they keep theirs again.
inline int64_t pixelsUnlikeFullRender(ViewRig& rig, const std::vector<corvid::UIComponent*>& owners)
{
    const std::vector<uint32_t> shown = surfacePixels(*rig.surface);
    for (auto* owner : owners)
        corvid::setKeepsBackdrop(*owner, false);
    rig.redrawEverything();
    rig.renderAll();
    const std::vector<uint32_t> full = surfacePixels(*rig.surface);
    for (auto* owner : owners)
        corvid::setKeepsBackdrop(*owner, true);
    rig.redrawEverything();
    rig.renderAll();
    return differingPixels(shown, full) + differingPixels(surfacePixels(*rig.surface), full);
}

// Rounds of one change, each render against a full render without backdrops: the counters give
// the differing pixels over all rounds and how many renders copied a backdrop in.
template <class Change>
void checkChangePixels(benchmark::State& state, ViewRig& rig, const std::vector<corvid::UIComponent*>& owners,
                       Change&& change)
{
    int64_t differing = 0;
    int round = 0;
    const int64_t restoresBefore = corvid::backdropRestores(*rig.ui);
    for (auto _ : state) {
        change(round++);
        rig.renderDirty();
        differing += pixelsUnlikeFullRender(rig, owners);
    }
    state.counters["differing_pixels"] = double(differing);
    state.counters["restores"] = double(corvid::backdropRestores(*rig.ui) - restoresBefore);
}

} // namespace bench
