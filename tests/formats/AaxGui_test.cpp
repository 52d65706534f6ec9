// The AAX GUI object as a host drives it: view containers set and removed, the size the host
// is told, modifier keys, processor outputs while shown and parameter context requests
// offered to the host. No X server is needed: the window opens without one.

#include <gtest/gtest.h> // before the X11 headers and their macros

#include "formats/AaxTestProduct.h"

#include "engine/ui/toolkit/UI.h"
#include "engine/formats/aax/AAXGui.h"
#include "engine/formats/aax/AAXParameters.h"
#include "engine/ui/editor/Editor.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// Drives the GUI object through its host interface while a fake view container records what the
// host would be told. engineGui() reaches behind the interface for the editor and window, so each
// test can compare both sides.
class AaxGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(session.registration, AAX_SUCCESS);
        ASSERT_EQ(session.open(), AAX_SUCCESS);
        object = session.effect->creator(kProcPtrCreateEffectGui)();
        ASSERT_NE(object, nullptr);
        void* found = nullptr;
        // QueryInterface hands out a reference of its own besides the one the creator returned, so
        // TearDown releases both gui and object.
        ASSERT_EQ(object->QueryInterface(IID_IAAXEffectGUI, &found), kAcfOk);
        gui = static_cast<AAX_IACFEffectGUI*>(found);
        ASSERT_EQ(gui->Initialize(session.object), AAX_SUCCESS);
    }
    // The order matters: the GUI lets go of the container and the effect before its references are
    // released, and the session closes last. Only then can the live object count be expected to
    // reach zero.
    void TearDown() override
    {
        gui->Uninitialize();
        gui->Release();
        object->Release();
        EXPECT_EQ(container.references, 0);
        session.close();
        EXPECT_EQ(CACFUnknown::liveObjectCount(), 0);
    }

    // The cast is unchecked and holds only because the creator of this product makes an AAXGui.
    AAXGui& engineGui() { return *static_cast<AAXGui*>(gui); }
    AAX_Result viewSize(AAX_Point& size) { return gui->GetViewSize(&size); }

    EffectSession session{aaxRegistrationOf<kAaxPlainId>()};
    IACFUnknown* object = nullptr;
    AAX_IACFEffectGUI* gui = nullptr;
    // As constructed it passes for a native view; the tests that attach it without setting a type
    // depend on that.
    FakeViewContainer container;
};

TEST_F(AaxGui, TheEditorIsShownOnlyInANativeViewContainer)
{
    AAX_Point size;
    EXPECT_EQ(viewSize(size), AAX_ERROR_NOT_INITIALIZED);
    // A container of another type is turned down without an error code to look at, so the missing
    // editor and the refused size are the evidence.
    container.type = 2;
    gui->SetViewContainer(&container);
    EXPECT_FALSE(engineGui().hasEditor());
    EXPECT_EQ(viewSize(size), AAX_ERROR_NOT_INITIALIZED);

    container.type = AAX_eViewContainer_Type_NativeView;
    gui->SetViewContainer(&container);
    ASSERT_TRUE(engineGui().hasEditor());
    EXPECT_TRUE(engineGui().getWindow().isOpen());
    EXPECT_TRUE(engineGui().getWindow().childOfParentWindow());
    ASSERT_EQ(viewSize(size), AAX_SUCCESS);
    // The view is the size of the instance's editor.
    const SizeF panel = engineGui().getEditor()->root()->size();
    EXPECT_GT(panel.width, 0.0f);
    EXPECT_FLOAT_EQ(size.horz, panel.width);
    EXPECT_FLOAT_EQ(size.vert, panel.height);
    // Two calls passed the same container, but the refused one kept no reference, so exactly one
    // is held.
    EXPECT_EQ(container.references, 1);
}

TEST_F(AaxGui, TheHostIsToldTheEditorsSizeInPoints)
{
    gui->SetViewContainer(&container);
    ASSERT_TRUE(engineGui().hasEditor());
    // Drops the sizes reported while attaching, so the counts and indices below cover only the
    // scale changes.
    container.sizes.clear();
    UI& editor = *engineGui().getEditor();
    const SizeF panel = editor.root()->size();
    ASSERT_GT(panel.width, 0.0f);
    editor.setBackingScale(2.0f); // twice the pixels, the same points
    // The size is reported by the time validate() returns, so each scale change is followed by one
    // before the container is read.
    editor.validate();
    ASSERT_EQ(container.sizes.size(), 1u);
    EXPECT_FLOAT_EQ(container.sizes[0].horz, panel.width);
    EXPECT_FLOAT_EQ(container.sizes[0].vert, panel.height);
    AAX_Point size;
    ASSERT_EQ(viewSize(size), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(size.horz, panel.width);
    EXPECT_FLOAT_EQ(size.vert, panel.height);

    // A larger editor scale grows the host's view with it.
    editor.setUIScale(1.5f);
    editor.validate();
    ASSERT_EQ(container.sizes.size(), 2u);
    EXPECT_FLOAT_EQ(container.sizes[1].horz, panel.width * 1.5f);
    EXPECT_FLOAT_EQ(container.sizes[1].vert, panel.height * 1.5f);
}

TEST_F(AaxGui, RemovingAndSettingTheContainerAgainReusesTheWindow)
{
    gui->SetViewContainer(&container);
    // The address is kept to show that removing the container closes the window without replacing
    // it. The checks through this pointer rely on the window object outliving the editor.
    UIWindowX11* window = &engineGui().getWindow();
    gui->SetViewContainer(nullptr);
    EXPECT_FALSE(engineGui().hasEditor());
    EXPECT_FALSE(window->isOpen());
    EXPECT_EQ(container.references, 0);
    AAX_Point size;
    EXPECT_EQ(viewSize(size), AAX_ERROR_NOT_INITIALIZED);

    gui->SetViewContainer(&container);
    EXPECT_TRUE(engineGui().hasEditor());
    EXPECT_EQ(&engineGui().getWindow(), window);
    EXPECT_TRUE(window->isOpen());
}

TEST_F(AaxGui, WithoutAnEffectNothingIsAttached)
{
    gui->Uninitialize();
    // Initialising without a controller succeeds. The effect is missed only when a container
    // arrives, and then no editor is made.
    ASSERT_EQ(gui->Initialize(nullptr), AAX_SUCCESS);
    gui->SetViewContainer(&container);
    EXPECT_FALSE(engineGui().hasEditor());
}

TEST_F(AaxGui, TheHostsModifierKeysReachTheWindow)
{
    struct Row
    {
        uint32_t host;
        unsigned window;
    };
    // Option, Shift and Command each map to one window bit and Control to none, so the last row
    // yields 0x1 | 0x2 | 0x4 = 0x7.
    const Row rows[] = {{AAX_eModifiers_Option, 0x1}, {AAX_eModifiers_Shift, 0x2}, {AAX_eModifiers_Command, 0x4},
                        {AAX_eModifiers_Control, 0x0}, {0xF, 0x7}};
    unsigned word = 0;
    engineGui().getWindow().onQueryModifiers.emit(word);
    EXPECT_EQ(word, 0u); // no container, nothing to ask
    gui->SetViewContainer(&container);
    for (const Row& row : rows) {
        container.modifiers = row.host;
        // A bit already in the word must survive, so the handler has to add its own bits instead
        // of assigning: with Shift held, 0x100 becomes 0x102.
        word = 0x100;
        engineGui().getWindow().onQueryModifiers.emit(word);
        EXPECT_EQ(word, 0x100u | row.window) << row.host;
    }
}

TEST_F(AaxGui, ProcessorOutputsReachTheEditorOnEveryTick)
{
    gui->SetViewContainer(&container);
    // The value arrives on another thread and join() makes sure it has been delivered. The model
    // still shows its default of 1.0, because the value waits until a tick on this thread picks it
    // up.
    std::thread([&] { session.parameters->UpdateParameterNormalizedValue("0", 0.2, 0); }).join();
    EXPECT_FLOAT_EQ(lastAaxInstance.model->gain.getNormalised(), 1.0f);
    engineGui().getWindow().onTick.emit(engineGui().getWindow());
    EXPECT_FLOAT_EQ(lastAaxInstance.model->gain.getNormalised(), 0.2f);
}

TEST_F(AaxGui, ParameterContextRequestsAreOfferedToTheHost)
{
    AaxTestModel& model = *lastAaxInstance.model;
    // These pointers share ownership of the whole model while pointing at one member, so the
    // parameter is never deleted on its own and the model stays alive as long as they do.
    const std::shared_ptr<ParameterBase> gain(lastAaxInstance.model, &model.gain);
    const std::shared_ptr<ParameterBase> mode(lastAaxInstance.model, &model.mode);
    // Without a container there is nobody to ask, and the event has to go on unstopped so that
    // others can still handle it.
    ParameterContextEvent early(mode, nullptr);
    engineGui().handleParameterContext(early); // no container yet
    EXPECT_FALSE(early.isStopped());

    gui->SetViewContainer(&container);
    container.modifiers = AAX_eModifiers_Shift;
    struct Row
    {
        std::vector<std::shared_ptr<ParameterBase>> parameters;
        AAX_Result down;
        AAX_Result up;
        bool handled;
        std::vector<std::string> calls;
    };
    // The request counts as handled when either the press or the release is accepted, and the
    // release is sent even after a declined press. Several parameters go out in one call, as in
    // "0,3", and an empty list makes no call.
    const Row rows[] = {
        {{mode}, AAX_SUCCESS, AAX_SUCCESS, true, {"down 3 17", "up 3 17"}},
        {{mode}, AAX_ERROR_UNIMPLEMENTED, AAX_SUCCESS, true, {"down 3 17", "up 3 17"}},
        {{mode}, AAX_ERROR_UNIMPLEMENTED, AAX_ERROR_UNIMPLEMENTED, false, {"down 3 17", "up 3 17"}},
        {{gain, mode}, AAX_SUCCESS, AAX_ERROR_UNIMPLEMENTED, true, {"down 0,3 17", "up 0,3 17"}},
        {{}, AAX_SUCCESS, AAX_SUCCESS, false, {}},
    };
    for (const Row& row : rows) {
        container.calls.clear();
        container.downAnswer = row.down;
        container.upAnswer = row.up;
        ParameterContextEvent event(row.parameters, nullptr);
        engineGui().handleParameterContext(event);
        EXPECT_EQ(event.isStopped(), row.handled);
        EXPECT_EQ(container.calls, row.calls);
    }

    // A request the product already handled, or one that may not be stopped, stays as it is.
    container.calls.clear();
    container.downAnswer = AAX_SUCCESS;
    ParameterContextEvent handled(mode, nullptr);
    // An event that is already stopped is not offered at all, hence the empty call list.
    handled.stopPropagation();
    engineGui().handleParameterContext(handled);
    EXPECT_TRUE(container.calls.empty());
    ParameterContextEvent unstoppable(mode, nullptr);
    // Such an event is still offered with press and release, but the host's acceptance cannot stop
    // it.
    unstoppable.cancelable = false;
    engineGui().handleParameterContext(unstoppable);
    EXPECT_EQ(container.calls.size(), 2u);
    EXPECT_FALSE(unstoppable.isStopped());
}

// The editor's context popup handler offers each right click to the host's parameter menu
// first; the product's popup opens only when the host declines.
TEST_F(AaxGui, TheEditorsContextClicksGoToTheHostsMenuFirst)
{
    gui->SetViewContainer(&container);
    auto* owner = dynamic_cast<AAXParameters*>(session.parameters);
    ASSERT_NE(owner, nullptr);
    // Holding the shared pointer keeps the editor alive for the whole test.
    const std::shared_ptr<Editor> editor = owner->getInstance().editor;
    ASSERT_NE(editor, nullptr);
    AaxTestModel& model = *lastAaxInstance.model;
    const std::shared_ptr<ParameterBase> mode(lastAaxInstance.model, &model.mode);
    struct Case
    {
        AAX_Result answer;
        bool productPopup;
    };
    for (const Case c : {Case{AAX_SUCCESS, false}, Case{AAX_ERROR_UNIMPLEMENTED, true}}) {
        container.calls.clear();
        container.downAnswer = c.answer;
        container.upAnswer = c.answer;
        // The popup is recognised by the root gaining a child. The count is taken afresh in each
        // round, so what an earlier round left open does not matter.
        const size_t before = editor->ui->root()->children().size();
        ParameterContextEvent event(mode, nullptr);
        editor->getContextPopupHandler().onParameterContext(event);
        // The event ends up stopped in both cases, by the host's menu or by the product's popup,
        // so only the child count tells them apart.
        EXPECT_TRUE(event.isStopped());
        EXPECT_EQ(container.calls.size(), 2u);
        EXPECT_EQ(editor->ui->root()->children().size() > before, c.productPopup);
    }
}


} // namespace
} // namespace corvid::test
