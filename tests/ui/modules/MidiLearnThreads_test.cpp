// MIDI learn while an audio thread keeps processing: the last source and the table are
// shared between the threads without locks, and a learned controller reaches the parameter.
#include "ui/modules/MidiLearnSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/modules/TipletMidiBinder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace corvid {
namespace {

using test::midiEvent;

class MidiLearnThreads : public test::UIFixture<>
{
protected:
    test::BundleResources resources;
    test::MidiLearnInstance instance;
    std::shared_ptr<TipletMidiBinder> binder = std::make_shared<TipletMidiBinder>();

    MidiLearnThreads()
    {
        binder->setFixedSize(150, 20);
        ui->root()->addChild(binder);
        binder->setParameter(instance.editor->getAnyParameter(test::gainIndex));
        binder->setEnabled(true);
        frame();
    }
    void click()
    {
        ui->mouseMoveTo(40, 10);
        ui->mouseDown(0);
        ui->mouseUp(0);
        frame();
    }
    // UI frames until learning ends, for at most `limit` frames.
    bool learnWithin(int limit)
    {
        for (int i = 0; i < limit && binder->learning; ++i) {
            frame();
            std::this_thread::yield();
        }
        return !binder->learning;
    }
};

TEST_F(MidiLearnThreads, LearningAndUnbindingWhileTheAudioThreadRuns)
{
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        float value = 0;
        while (!stop.load()) {
            value = value > 0.9f ? 0.0f : value + 0.01f;
            // Notes between the controller moves: their sources are not learnable.
            instance.block({midiEvent(9, 60, 0.5f), midiEvent(11, 74, value), midiEvent(9, 62, 0.5f)});
            blocks.fetch_add(1);
        }
    });

    for (int round = 0; round < 5; ++round) {
        click(); // may bind within its own frame: the audio thread keeps moving the controller
        ASSERT_TRUE(learnWithin(100000)) << "round " << round;
        EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), 74);
        // The audio side drives the bound parameter now; unbinding stops that.
        const int seen = blocks.load();
        while (blocks.load() < seen + 3)
            std::this_thread::yield();
        instance.bindings->setBinding(-1, test::gainIndex);
        frame();
        EXPECT_FALSE(binder->bound);
    }
    stop = true;
    audio.join();
    instance.sync->applyDspOutputs();
    EXPECT_EQ(instance.bindings->findBinding(test::gainIndex), -1);
}

} // namespace
} // namespace corvid
