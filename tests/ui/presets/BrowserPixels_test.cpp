// The folder tree and the file list as drawn, at scales 1 and 2: a current folder inside an
// expanded root, a hovered added location (its remove button shown) and a selected preset.

#include "ui/editor/EditorTestSupport.h"
#include "ui/presets/BrowserTestSupport.h"

#include "engine/ui/presets/BrowserFolderItem.h"
#include "engine/ui/presets/FileItem.h"
#include "engine/ui/presets/FileList.h"
#include "engine/ui/presets/FolderTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvid {
namespace {

struct Sample
{
    float x, y; // UI units
    uint32_t colour;
};

class BrowserPixels : public test::BrowserFixture, public ::testing::WithParamInterface<float>
{
protected:
    static constexpr float treeWidth = 160;

    BrowserPixels() : BrowserFixture(600, 180) {}

    void SetUp() override
    {
        BrowserFixture::SetUp();
        ui->root()->setBackgroundColor(0xFF2B2B2Bu);

        // No model: the tree shows exactly the listings handed to it below.
        tree->setFixedSize(treeWidth, 180);
        tree->setState(state);
        ui->root()->addChild(tree);

        list->setMarginsLeftTop(treeWidth, 0);
        list->setFixedWidth(600 - treeWidth);
        list->grid = false;
        list->model = model;
        list->setState(state);
        ui->root()->addChild(list);
        frame();

        state->expandedFolders.insert({L"user"});
        state->navigate(folderLocation({L"user", L"Pads"}, false), true);
        listed({folderNode({L"user"}, false), folderNode({L"factory"}), folderNode({L"Keys.bank"}),
                folderNode({L"mine"}, false)});
        listed({folderNode({L"user", L"Drums"}, false), folderNode({L"user", L"Pads"}, false)});

        state->folders = {folderNode({L"user", L"Pads", L"Soft"}, false)};
        const wchar_t* names[] = {L"Warm Pad", L"Glass Pad", L"Deep Pad", L"Wide Pad"};
        for (const wchar_t* name : names) {
            WujFileNode file = fileNode({L"user", L"Pads", std::wstring(name) + L".wtgn"}, name);
            file.info.author = L"Ann Example";
            file.info.description = L"Layered texture #pad";
            state->files.push_back(file);
        }
        state->listingChanged.emit(*state, -1);
        state->setSelectedFile(state->files[1]);
        frame();
    }

    void listed(const std::vector<WujFolderNode>& nodes)
    {
        CompletableFuture<std::vector<WujFolderNode>> future;
        future.complete(nodes);
        tree->onFoldersListed(future);
        frame();
    }

    std::shared_ptr<FileItem> fileItem(size_t index) const
    {
        return std::dynamic_pointer_cast<FileItem>(list->container()->children().at(index + state->folders.size()));
    }

    // The pixels at a scale, with the pointer over the added location once its remove
    // button has faded in; written to CORVID_SNAPSHOT_DIR when it is set.
    std::shared_ptr<Surface> render(float scale)
    {
        ui->setUIScale(scale);
        frame();
        const Point over = centreOf(*tree->rowFor({L"mine"}));
        ui->mouseMoveTo(over.x * scale, over.y * scale);
        for (int i = 0; i < 30; ++i)
            frame();
        auto surface = test::renderAll(*ui);
        test::writeSnapshot(*surface, "preset-browser", scale);
        return surface;
    }

    std::shared_ptr<FolderTree> tree = std::make_shared<FolderTree>();
    std::shared_ptr<FileList> list = std::make_shared<FileList>();
};

TEST_P(BrowserPixels, RendersAsReviewed)
{
    const float scale = GetParam();
    auto surface = render(scale);
    ASSERT_EQ(surface->width(), int32_t(600 * scale));
    ASSERT_EQ(surface->height(), int32_t(180 * scale));
    ASSERT_TRUE(fileItem(1)->isCurrent());
    ASSERT_TRUE(tree->rowFor({L"user", L"Pads"})->isSelected());
    ASSERT_TRUE(tree->rowFor({L"user"})->isOpen());

    const std::vector<Sample> samples = {
        {140, 78, 0xFF3C4A60u},  // the current folder's row
        {460, 45, 0xFF3C4A60u},  // the selected preset's row
        {460, 63, 0xFF2B2B2Bu},  // another preset's row
        {100, 148, 0xFF2B2B2Bu}, // the hovered location's row (rows have no hover fill)
    };
    for (const auto& p : samples)
        EXPECT_EQ(surface->pixel(int32_t(p.x * scale), int32_t(p.y * scale)), p.colour) << p.x << ", " << p.y;
    // The hovered location's remove button has faded in: its cross is near white.
    EXPECT_GT((surface->pixel(int32_t(148 * scale), int32_t(148 * scale)) >> 8) & 0xFF, 0xC0u);
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    const uint64_t reviewed[] = {0xbebb1ec81fff29cfull, 0xdfefd36391c82492ull};
    EXPECT_EQ(test::pixelChecksum(*surface), reviewed[scale == 1 ? 0 : 1]) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Scales, BrowserPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace corvid
