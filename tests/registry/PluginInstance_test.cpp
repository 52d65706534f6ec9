/*
 * Pins the order in which a plugin instance lets go of its members, whether it is destroyed,
 * assigned over or moved from. makeInstance fills an instance with pointers whose deleters add a
 * label to a ReleaseLog, and the tests compare that log with the expected order. The log has to
 * outlive the instances, so each test declares it first.
 */
#include "engine/registry/PluginInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

// The member classes are only declared here, so each pointer gets a recording
// deleter and a stand-in address that is never dereferenced.
class ReleaseLog {
public:
    // Each call makes a separate owner of the same address, so its label is logged once, when the
    // last copy of that pointer goes. The deleter holds this, so the log must stay where it is.
    template <typename T>
    std::shared_ptr<T> track(const std::string& label)
    {
        return std::shared_ptr<T>(reinterpret_cast<T*>(&dummy_),
                                  [this, label](T*) { released.push_back(label); });
    }

    std::vector<std::string> released;

private:
    int dummy_ = 0;
};

PluginInstance makeInstance(ReleaseLog& log, const std::string& prefix, int processors)
{
    PluginInstance instance;
    instance.editor = log.track<Editor>(prefix + "editor");
    instance.editorModel = log.track<EditorModel>(prefix + "editorModel");
    instance.controller = log.track<Controller>(prefix + "controller");
    for (int i = 0; i < processors; ++i)
        instance.dsps.push_back(log.track<Dsp>(prefix + "dsp" + std::to_string(i)));
    instance.dspModel = log.track<DspModel>(prefix + "dspModel");
    return instance;
}

TEST(PluginInstance, ReleasesProcessingSideFirstAndEditorLast)
{
    ReleaseLog log;
    { PluginInstance instance = makeInstance(log, "", 3); }
    // The standard leaves the order in which a vector destroys its elements open, so dsp2 before
    // dsp0 is a promise of PluginInstance itself.
    EXPECT_EQ(log.released, (std::vector<std::string>{"dspModel", "dsp2", "dsp1", "dsp0", "controller",
                                                      "editorModel", "editor"}));
}

TEST(PluginInstance, AssignmentReleasesTheOldContentsInOrder)
{
    ReleaseLog log;
    PluginInstance instance = makeInstance(log, "old.", 2);
    // Only the old labels may appear: the temporary has handed its members over by the time it
    // dies.
    instance = makeInstance(log, "new.", 0);
    EXPECT_EQ(log.released, (std::vector<std::string>{"old.dspModel", "old.dsp1", "old.dsp0", "old.controller",
                                                      "old.editorModel", "old.editor"}));
    log.released.clear();
    instance = PluginInstance{};
    EXPECT_EQ(log.released,
              (std::vector<std::string>{"new.dspModel", "new.controller", "new.editorModel", "new.editor"}));
}

TEST(PluginInstance, CopiesShareTheirMembers)
{
    ReleaseLog log;
    {
        PluginInstance original = makeInstance(log, "", 1);
        {
            const PluginInstance copy = original;
            EXPECT_EQ(copy.controller, original.controller);
            EXPECT_EQ(copy.dsps, original.dsps);
        }
        // The copy is gone by now, yet nothing was released, because the original still holds
        // every member.
        EXPECT_TRUE(log.released.empty());
        const PluginInstance moved = std::move(original);
        EXPECT_EQ(original.editor, nullptr);
        EXPECT_EQ(moved.dsps.size(), 1u);
    }
    // One each for dspModel, dsp0, controller, editorModel and editor; the moved-from original
    // adds none.
    EXPECT_EQ(log.released.size(), 5u);
}

} // namespace
} // namespace corvid
