#pragma once

// Small fixtures for the toolkit tests: a clock the test moves by hand, a UI sized and
// settled on it, a component that records what happens to it, and log capture.

#include "gfx/PixelRows.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/AuthorSetting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Paths.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The system font lookup keeps fontconfig's configuration for the life of the
// process by design; that is not a leak of ours. Weak: every toolkit test includes this
// header, and a folder's tests link into one executable.
extern "C" __attribute__((weak, visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace corvid::test {

struct ManualClock
{
    uint32_t now = 50000;
    UI::Clock function()
    {
        return [this] { return now; };
    }
};

// A UI on the clock with a root of the given size, validated until it has ticked on it.
inline std::shared_ptr<UI> makeUI(ManualClock& clock, float width = 200, float height = 100)
{
    auto ui = std::make_shared<UI>();
    ui->setClock(clock.function());
    ui->root()->setFixedSize(width, height);
    int ticks = 0;
    auto token = std::make_shared<int>(0);
    ui->onTick.connect(token, [&ticks] { ++ticks; });
    while (ticks == 0) {
        clock.now += 1000;
        ui->validate();
    }
    ui->onTick.disconnect(token);
    return ui;
}

// A fixture base: a UI of the given size on a clock the test moves, and one frame step.
template <typename Base = ::testing::Test>
class UIFixture : public Base
{
protected:
    explicit UIFixture(float width = 200, float height = 100) : ui(makeUI(clock, width, height)) {}
    // The clock moves on, then the frame step of the window: a tick when due, validation.
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }

    ManualClock clock;
    std::shared_ptr<UI> ui;
};

// Records what the toolkit does to it; hooks replace the behaviour where set.
class Probe : public UIComponent
{
public:
    int commits = 0;
    int layouts = 0;
    int updates = 0;
    int paints = 0;
    std::vector<DirtyFlags> committed;
    std::function<void(Probe&, const DirtyFlags&)> onCommit;
    std::function<void(Probe&)> onUpdateHook;
    std::function<void(Probe&, Canvas&)> onPaintHook;

    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        ++commits;
        committed.push_back(flags);
        if (onCommit)
            onCommit(*this, flags);
    }
    void layout() override
    {
        ++layouts;
        UIComponent::layout();
    }
    void update() override
    {
        ++updates;
        UIComponent::update();
        if (onUpdateHook)
            onUpdateHook(*this);
    }
    void paint(Canvas& canvas) override
    {
        ++paints;
        UIComponent::paint(canvas);
        if (onPaintHook)
            onPaintHook(*this, canvas);
    }
};

// A sized child at a position, added to a parent.
template <typename T = Probe>
std::shared_ptr<T> place(const std::shared_ptr<UIComponent>& parent, float x, float y, float w, float h)
{
    auto c = std::make_shared<T>();
    c->setFixedSize(w, h);
    c->setMarginsLeftTop(x, y);
    parent->addChild(c);
    return c;
}

// The first component of type T in a subtree, parents first, that `match` accepts; null for none.
template <typename T, typename Match>
std::shared_ptr<T> findComponent(const std::shared_ptr<UIComponent>& root, const Match& match)
{
    if (auto found = std::dynamic_pointer_cast<T>(root); found && match(*found))
        return found;
    for (const auto& child : root->children())
        if (auto found = findComponent<T>(child, match))
            return found;
    return nullptr;
}

// How many pixels two surfaces differ in; -1 when their sizes differ.
inline int32_t differingPixels(const Surface& a, const Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return -1;
    int32_t n = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        const uint32_t* p = pixelRow(a, y);
        const uint32_t* q = pixelRow(b, y);
        for (int32_t x = 0; x < a.width(); ++x)
            n += p[x] != q[x];
    }
    return n;
}

// How many pixels of `within` a repaint region covers (a region's rectangles never overlap).
inline int32_t pixelsCovered(const Region& region, const IRect& within)
{
    int32_t n = 0;
    for (const IRect& r : region.rects()) {
        const IRect part = r.intersected(within);
        n += part.isEmpty() ? 0 : part.width() * part.height();
    }
    return n;
}

// Pixels where some channel differs by more than two levels, and pixels that differ at all
// (surfaces of one size).
struct PixelDifference
{
    int32_t beyondTwoLevels = 0;
    int32_t any = 0;
};
inline PixelDifference pixelDifference(const Surface& a, const Surface& b)
{
    PixelDifference d;
    for (int32_t y = 0; y < a.height(); ++y) {
        const uint32_t* rowA = pixelRow(a, y);
        const uint32_t* rowB = pixelRow(b, y);
        for (int32_t x = 0; x < a.width(); ++x) {
            const uint32_t p = rowA[x], q = rowB[x];
            if (p == q)
                continue;
            ++d.any;
            for (int shift = 0; shift < 32; shift += 8) {
                const int u = int((p >> shift) & 0xFF), v = int((q >> shift) & 0xFF);
                if (u - v > 2 || v - u > 2) {
                    ++d.beyondTwoLevels;
                    break;
                }
            }
        }
    }
    return d;
}

// FNV-1a over the pixels, for pictures reviewed by eye once and then pinned.
inline uint64_t pixelChecksum(const Surface& surface)
{
    uint64_t hash = 1469598103934665603ull;
    for (int32_t y = 0; y < surface.height(); ++y) {
        const uint32_t* row = pixelRow(surface, y);
        for (int32_t x = 0; x < surface.width(); ++x) {
            const uint32_t p = row[x];
            for (int i = 0; i < 4; ++i) {
                hash ^= (p >> (8 * i)) & 0xFF;
                hash *= 1099511628211ull;
            }
        }
    }
    return hash;
}

// Every component of type T in the tree under root, root first, depth first.
template <typename T>
std::vector<std::shared_ptr<T>> controlsOf(const std::shared_ptr<UIComponent>& root)
{
    std::vector<std::shared_ptr<T>> found;
    if (auto t = std::dynamic_pointer_cast<T>(root))
        found.push_back(t);
    for (const auto& c : root->children())
        for (auto& t : controlsOf<T>(c))
            found.push_back(t);
    return found;
}

// The whole tree painted into a fresh surface of the UI's pixel size (validated first).
inline std::shared_ptr<Surface> renderAll(UI& ui)
{
    ui.validate();
    const ISize size = ui.pixelSizeRounded();
    auto surface = Surface::make(size.width, size.height);
    ui.render(surface->canvas(), Region(IRect::makeWH(size.width, size.height)));
    return surface;
}

// A fixture with a `ui` and a `frame()`, rendered whole at the backing scale of its parameter.
template <typename Fixture>
class RenderedAtScale : public Fixture, public ::testing::WithParamInterface<float>
{
protected:
    std::shared_ptr<Surface> render()
    {
        this->ui->setBackingScale(this->GetParam());
        this->frame();
        return renderAll(*this->ui);
    }
};

// A PNG of the pixels, "<name>-<scale>.png" in CORVID_SNAPSHOT_DIR when it is set, for
// reviewing a picture by eye before its checksum is pinned.
inline void writeSnapshot(Surface& surface, const std::string& name, float scale)
{
    const char* out = std::getenv("CORVID_SNAPSHOT_DIR");
    if (!out)
        return;
    const std::string path = std::string(out) + "/" + name + "-" + std::to_string(int(scale)) + ".png";
    auto png = surface.makeImageSnapshot()->encodePng();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

// The smallest pixel rectangle holding every pixel of `area` that is not transparent;
// empty when there is none.
inline IRect inkBounds(const Surface& surface, IRect area)
{
    area = area.intersected(IRect::makeWH(surface.width(), surface.height()));
    IRect ink{area.right, area.bottom, area.left, area.top};
    for (int32_t y = area.top; y < area.bottom; ++y) {
        const uint32_t* row = pixelRow(surface, y);
        for (int32_t x = area.left; x < area.right; ++x)
            if ((row[x] >> 24) != 0)
                ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                       std::max(ink.bottom, y + 1)};
    }
    return ink.left < ink.right ? ink : IRect{};
}

// Points the resources at a folder (the built bundle's by default) while it lives, and
// leaves no cached resource, typeface or image behind.
class BundleResources
{
public:
#ifdef CORVID_BUNDLE_RESOURCES
    BundleResources() : BundleResources(CORVID_BUNDLE_RESOURCES) {}
#endif
    explicit BundleResources(const std::string& folder) : environment("CORVID_RESOURCES_DIR", folder)
    {
        initResourceRoot();
    }
    ~BundleResources()
    {
        releaseGraphicsCaches();
        clearResourceCache();
    }
    BundleResources(const BundleResources&) = delete;
    BundleResources& operator=(const BundleResources&) = delete;

private:
    ScopedEnvironment environment;
};

// The colour theme and default style sheet as the library's start-up leaves them, made before
// a window that is pinned pixel by pixel: without it the window would show the styles' bare
// defaults, or whatever an earlier start-up in the process (an instance made by a format
// adapter) left behind.
class StartUpTheme
{
public:
    StartUpTheme() { loadColorTheme(); }
};

// A stored author while it lives, so a new preset pinned pixel by pixel shows the same name
// whoever runs the tests (the default is the user's own name). The support folder is made
// first: before the library's start-up has run in this process it may not exist yet.
class FixedAuthor
{
public:
    FixedAuthor()
    {
        boost::filesystem::create_directories(getPaths().supportFolder);
        AuthorSetting().set(L"Pat Example");
    }
    ~FixedAuthor()
    {
        try {
            AuthorSetting().set(L"");
        } catch (...) {
        }
    }
    FixedAuthor(const FixedAuthor&) = delete;
    FixedAuthor& operator=(const FixedAuthor&) = delete;
};

// Warnings logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(token, [this](int level, const wchar_t* text) {
            std::lock_guard<std::mutex> guard(mutex);
            if (level == logLevelWarning)
                warnings.emplace_back(text);
        });
    }
    ~LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(token);
    }
    std::vector<std::wstring> taken()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return warnings;
    }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::mutex mutex;
    std::vector<std::wstring> warnings;
};

} // namespace corvid::test
