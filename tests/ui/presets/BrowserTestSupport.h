#pragma once

// Fixtures of the preset browser's component tests: a preset model over operations that
// answer from memory (and offer thumbnails, which hold their worker until released),
// on the background queue whose results come back on the pumped main loop.

#include "presets/PresetTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/presets/BrowserModel.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/presets/BrowserViewState.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

// Operations that answer from memory. Thumbnails are made on request: a preset named
// "none" has none; while the gate is closed a request waits on the worker, so a test
// decides when it ends. Every location but the factory's lies below "/data".
class MemoryOperations : public DefaultBrowserOperations
{
public:
    std::optional<std::string> getNativePath(const Location& location) override
    {
        if (location.empty() || location[0] == L"factory")
            return std::nullopt;
        std::string path = root;
        for (const auto& component : location)
            path += "/" + std::string(component.begin(), component.end());
        return path;
    }
    void setFolderAlias(const std::string& path, const std::wstring& alias) override
    {
        aliases.emplace_back(path, alias);
    }
    std::vector<std::pair<std::string, std::wstring>> aliases;
    std::string root = "/data";

    int64_t getStamp(const Location&) override { return 1; }
    bool supportsGridLayout() override { return true; }
    std::shared_ptr<Thumbnail> loadThumbnail(const Location& location) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        requests.push_back(location);
        taken.notify_all();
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
    // Until the worker has taken that many requests; false after a few seconds.
    bool waitForRequests(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return taken.wait_for(lock, std::chrono::seconds(10), [&] { return requests.size() >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable gate;
    std::condition_variable taken;
    bool open = true;
    std::vector<Location> requests;
};

// A UI on a hand-moved clock, the background queue and a model over MemoryOperations.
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
    static WujFolderNode folderNode(Location location, bool readOnly = true)
    {
        WujFolderNode node;
        node.location = std::move(location);
        node.info.name = node.location.empty() ? std::wstring() : node.location.back();
        node.info.readOnly = readOnly;
        return node;
    }
    static BrowserLocation folderLocation(Location location, bool readOnly = true)
    {
        BrowserLocation l;
        l.type = BrowserLocation::Folder;
        l.folder = folderNode(std::move(location), readOnly);
        return l;
    }
    static BrowserLocation searchLocation(std::wstring query)
    {
        BrowserLocation l;
        l.type = BrowserLocation::SearchResults;
        l.query = std::move(query);
        return l;
    }

    // A press and release of a button at a point of the UI.
    void clickAt(Point at, int button = 0)
    {
        ui->mouseMoveTo(at.x, at.y);
        ui->mouseDown(button);
        ui->mouseUp(button);
        frame();
    }
    static Point centreOf(const UIComponent& component)
    {
        const Rect r = component.boundsInWindow();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    BundleResources resources;
    std::shared_ptr<MemoryOperations> operations = std::make_shared<MemoryOperations>();
    std::shared_ptr<BrowserModel> model = std::make_shared<BrowserModel>(operations);
    std::shared_ptr<BrowserViewState> state = std::make_shared<BrowserViewState>();
};

} // namespace corvid::test
