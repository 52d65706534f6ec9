#pragma once

// Fixtures of the preset browser's component tests: a preset model over operations that
// answer from memory (and offer thumbnails, which hold their worker until released),
// on the background queue whose results come back on the pumped main loop.

#include "presets/PresetTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

// A picture that remembers which preset it belongs to.
class NamedThumbnail : public Thumbnail
{
public:
    explicit NamedThumbnail(std::wstring n) : name(std::move(n)) {}
    void draw(Canvas&, float, float) override {}
    const std::wstring name;
};

// Operations whose thumbnails are made on request: a preset named "none" has none. While
// the gate is closed a request waits on the worker, so a test decides when it ends.
class ThumbnailOperations : public DefaultBrowserOperations
{
public:
    int64_t getStamp(const Location&) override { return 1; }
    bool supportsGridLayout() override { return true; }
    std::shared_ptr<Thumbnail> loadThumbnail(const Location& location) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        requests.push_back(location);
        gate.wait(lock, [this] { return open; });
        if (location.empty() || location.back() == L"none")
            return nullptr;
        return std::make_shared<NamedThumbnail>(location.back());
    }

    void setOpen(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = on;
        gate.notify_all();
    }
    std::vector<Location> takenRequests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

private:
    std::mutex mutex;
    std::condition_variable gate;
    bool open = true;
    std::vector<Location> requests;
};

// A UI on a hand-moved clock, the background queue and a model over ThumbnailOperations.
class BrowserFixture : public UIFixture<QueueFixture>
{
protected:
    explicit BrowserFixture(float width = 400, float height = 300) : UIFixture<QueueFixture>(width, height) {}

    void TearDown() override
    {
        operations->setOpen(true); // no worker may stay blocked when the queue stops
        QueueFixture::TearDown();
    }

    // Pumps the main loop until the condition holds; false after a few seconds.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        return loop().runUntil(done, std::chrono::seconds(10));
    }

    static WujFileNode fileNode(Location location, std::wstring name = {})
    {
        WujFileNode node;
        node.location = std::move(location);
        node.info.name = name.empty() && !node.location.empty() ? node.location.back() : name;
        return node;
    }

    BundleResources resources;
    std::shared_ptr<ThumbnailOperations> operations = std::make_shared<ThumbnailOperations>();
    std::shared_ptr<BrowserModel> model = std::make_shared<BrowserModel>(operations);
};

} // namespace corvid::test
