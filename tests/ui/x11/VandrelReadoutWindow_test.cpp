// The flagship's knob read-out in a real editor view on an X server: giving the input focus
// to another X window ends the text entry, as a click into the host's window would.
// GoogleTest comes before Xlib, whose macros clash with it.
#include <gtest/gtest.h>

#include "platform/x11/WindowTestUI.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/platform/x11/Display.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/platform/x11/View.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/UI.h"
#include "products/vandrel/ui/CorvidKnob.h"
#include "products/vandrel/ui/KnobParameterLabel.h"

#include <X11/Xlib.h>

#include <memory>

namespace corvid::vandrel {
namespace vandrel_readout_window_test {

using corvid::test::pumpUntil;

TEST(VandrelReadoutWindow, FocusMovedToAnotherWindowEndsEditing)
{
    X11Display& shared = X11Display::shared();
    if (!shared.display())
        GTEST_SKIP() << "no X server";
    loadColorTheme();
    corvid::test::HostWindow host(100, 80, 300, 200);
    corvid::test::HostWindow other(500, 80, 100, 100);
    auto ui = std::make_shared<UI>();
    ui->root()->setFixedSize(300, 200);
    auto knob = std::make_shared<CorvidKnob>();
    knob->setFixedSize(100, 100);
    auto label = std::make_shared<KnobParameterLabel>(knob);
    auto parameter = corvid::test::makeTestParameter(L"Trim", -12, 0, -3);
    label->setParameter(parameter);
    knob->addChild(label);
    ui->root()->addChild(knob);
    auto window = std::make_shared<UIWindowX11>();
    window->open(WindowKind::Embedded, 0, host.id, ui);
    shared.sync();
    ui->validate();
    const ::Window view = window->view()->nativeView();
    XSetInputFocus(shared.display(), view, RevertToParent, CurrentTime);
    ASSERT_TRUE(pumpUntil([&] { return window->view()->isFocused(); }));

    label->beginEditing();
    ui->validate();
    ASSERT_TRUE(label->isEditing());
    XSetInputFocus(shared.display(), other.id, RevertToParent, CurrentTime);
    EXPECT_TRUE(pumpUntil([&] { return !label->isEditing(); }));
    EXPECT_FLOAT_EQ(parameter->value, -3) << "unedited text is not committed";
    window->close();
}

} // namespace vandrel_readout_window_test
} // namespace corvid::vandrel
