/*
 * Lets tests handle settings files as raw bytes and step into two process-wide hooks of the engine
 * for the length of a scope. The fake watcher installs a factory that records a path and callback
 * for each watch requested, and firing a path runs the matching callbacks on the calling thread.
 * The warning capture connects to the log event and collects messages until they are taken. The
 * fake watcher must outlive the watches it hands out, because each refers back to it.
 */
#pragma once

// Shared fixtures of the settings and MIDI-binding tests: a scratch folder, a
// hand-fired stand-in for the file watcher and a capture of logged warnings.

#include "engine/platform/Logger.h"
#include "engine/platform/SettingsFile.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::testsupport {

class TempFolder {
public:
    TempFolder()
        : path(boost::filesystem::temp_directory_path()
               / boost::filesystem::unique_path("corvid-settings-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(path);
    }
    ~TempFolder()
    {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        boost::system::error_code ec;
        boost::filesystem::remove_all(path, ec);
    }
    // With the trailing "/", as the support folder has it.
    std::string folder() const { return path.string() + "/"; }
    std::string file(const std::string& name) const { return (path / name).string(); }

    const boost::filesystem::path path;
};

// A file that does not exist gives an empty string, just like an empty file, so a test that cares
// has to check for existence itself.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the bytes have left its
    // buffer before the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Stands in for the file watcher: tests decide when a file "changed".
class FakeWatches {
public:
    FakeWatches()
    {
        setSettingsWatchFactory([this](const std::string& path, std::function<void()> changed) {
            std::lock_guard<std::mutex> lock(mutex);
            // Numbers are not reused, so two watches on the same path remain separate entries.
            const int id = nextId++;
            watches[id] = {path, std::move(changed)};
            return std::unique_ptr<SettingsWatch>(new Watch(*this, id));
        });
    }
    ~FakeWatches() { setSettingsWatchFactory(nullptr); }

    void fire(const std::string& path)
    {
        // The callbacks are copied under the lock and called after its release: one that creates
        // or destroys a watch takes the same mutex, which is not recursive, and would otherwise
        // deadlock.
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto& [id, watch] : watches)
                if (watch.first == path)
                    callbacks.push_back(watch.second);
        }
        for (auto& callback : callbacks)
            callback();
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(watches.size());
    }

private:
    // Its lifetime is the registration: destroying it removes the entry, which is how count()
    // reveals a watch that was not released.
    class Watch : public SettingsWatch {
    public:
        Watch(FakeWatches& owner, int id) : owner(owner), id(id) {}
        ~Watch() override
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            owner.watches.erase(id);
        }
        FakeWatches& owner;
        const int id;
    };

    std::mutex mutex;
    int nextId = 0;
    std::map<int, std::pair<std::string, std::function<void()>>> watches;
};

// Records warnings logged while it lives.
class WarningCapture {
public:
    // The token serves as the key of this connection; the destructor uses it to disconnect.
    WarningCapture() : token(std::make_shared<int>(0))
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(token, [this](int level, const wchar_t* message) {
            if (level == logLevelWarning) {
                std::lock_guard<std::mutex> guard(mutex);
                // Stores a copy of the text, so nothing depends on how long the logger keeps the
                // message.
                warnings.emplace_back(message);
            }
        });
    }
    ~WarningCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(token);
    }
    // Empties the list as well, so a second call returns just what was logged in between.
    std::vector<std::wstring> take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(warnings, {});
    }

private:
    std::shared_ptr<int> token;
    std::mutex mutex;
    std::vector<std::wstring> warnings;
};

} // namespace corvid::testsupport
