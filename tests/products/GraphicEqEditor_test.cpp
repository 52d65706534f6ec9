// The graphic EQ's editor as a host makes it: the compact panel inside the modular hosts,
// the large window everywhere else, its size limits and the size it is reopened at.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/platform/FilePermissions.h"
#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/graphiceq/GraphicEqEditor.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/UIGraphicEq.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid::graphiceq {
namespace {

struct ShownGraphicEq
{
    explicit ShownGraphicEq(int32_t hostKind)
        : instance(ModuleRegistry::create(kProductId, HostContext{hostKind, 1, nullptr})),
          editor(std::dynamic_pointer_cast<GraphicEqEditor>(instance.editor))
    {
        if (editor)
            editor->ui->setClock(clock.function());
    }
    ~ShownGraphicEq()
    {
        editor.reset();
        instance.editor.reset();
    }
    void frame(uint32_t ms = 20)
    {
        if (const auto& panel = editor->getPanel())
            panel->populate();
        if (const auto& hosted = editor->getHostedPanel())
            hosted->populate();
        clock.now += ms;
        editor->ui->validate();
    }

    corvid::test::BundleResources resources;
    corvid::test::ManualClock clock;
    PluginInstance instance;
    std::shared_ptr<GraphicEqEditor> editor;
};

TEST(GraphicEqEditors, InsideAModularHostShowsTheCompactPanelAndNoSizeHandler)
{
    ShownGraphicEq shown(UITiplet::hostedKind);
    ASSERT_TRUE(shown.editor);
    EXPECT_FALSE(shown.editor->getPanel());
    ASSERT_TRUE(shown.editor->getHostedPanel());
    shown.frame();
    ASSERT_TRUE(shown.editor->getHostedPanel()->graphicEqFrame());
    EXPECT_FALSE(shown.editor->getWindowSizeHandler());
    // Shown in no window: the pencil opens nothing, and nothing fails.
    shown.editor->getHostedPanel()->graphicEqFrame()->openLargeEditor();
    EXPECT_FALSE(shown.editor->getHostedPanel()->graphicEqFrame()->largeWindowPopup());
}

TEST(GraphicEqEditors, ElsewhereShowsTheLargeWindowNoSmallerThanItsMinimum)
{
    for (int32_t hostKind : {0, 1, 2, 4}) {
        ShownGraphicEq shown(hostKind);
        ASSERT_TRUE(shown.editor) << hostKind;
        EXPECT_FALSE(shown.editor->getHostedPanel()) << hostKind;
        const auto& root = shown.editor->ui->root();
        EXPECT_EQ(root->fixedSize(), (SizeF{950, 600})) << hostKind;
        EXPECT_EQ(root->minSize(), (SizeF{950, 550})) << hostKind;
        ASSERT_TRUE(shown.editor->getPanel());
        EXPECT_FALSE(shown.editor->getPanel()->populated()) << hostKind;
        shown.frame();
        ASSERT_TRUE(shown.editor->getPanel()->view()) << hostKind;
        const auto handler = shown.editor->getWindowSizeHandler();
        ASSERT_TRUE(handler) << hostKind;
        EXPECT_EQ(handler->resizeMode(), WindowSizeHandler::FreeSize);
        EXPECT_EQ(handler->makeKey(L"width"), L"width");
    }
}

TEST(GraphicEqEditors, AStoredSizeOpensTheNextEditor)
{
    // An installed engine lives in the support folder; the tests' scratch one is made on
    // demand, and a settings file writes nothing into a folder that is not there.
    ASSERT_TRUE(createFolders(getPaths().supportFolder));
    {
        ShownGraphicEq first(1);
        first.frame();
        const auto settings = first.instance.controller->getSettings();
        settings->put(L"width", 1100.0f);
        settings->put(L"height", 700.0f);
        settings->put(L"scale", 1.0f);
    }
    ShownGraphicEq second(1);
    second.frame();
    second.frame();
    EXPECT_EQ(second.editor->ui->root()->size(), (SizeF{1100, 700}));
}

} // namespace
} // namespace corvid::graphiceq
