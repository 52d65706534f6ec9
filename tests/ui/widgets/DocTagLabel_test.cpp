// The help line follows the help text of whatever lies under the pointer.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/DocTagLabel.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvid {
namespace {

using test::place;

class DocTagLabels : public test::UIFixture<>
{
};

TEST_F(DocTagLabels, ShowsTheNearestHelpTextUnderThePointer)
{
    auto described = place(ui->root(), 0, 0, 100, 50);
    described->setStyle<styles::DocTag>(L"Sets the level.");
    auto inner = place(described, 10, 10, 20, 20);
    auto own = place(described, 50, 10, 20, 20);
    own->setStyle<styles::DocTag>(L"Own text.");
    auto plain = place(ui->root(), 120, 0, 50, 50);
    auto label = std::make_shared<DocTagLabel>();
    label->setFixedSize(100, 20);
    label->setMarginsLeftTop(0, 70);
    ui->root()->addChild(label);
    frame();

    struct Case
    {
        float x, y;
        const wchar_t* text;
    } cases[] = {{5, 5, L"Sets the level."}, {15, 15, L"Sets the level."}, {55, 15, L"Own text."},
                 {130, 10, L""}, {55, 15, L"Own text."}};
    for (const auto& c : cases) {
        ui->mouseMoveTo(c.x, c.y);
        frame();
        EXPECT_EQ(label->label()->text(), c.text) << c.x << "," << c.y;
    }
    EXPECT_EQ(DocTagLabel::helpTextOf(nullptr), L"");
}

} // namespace
} // namespace corvid
