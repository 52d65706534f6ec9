// A preset's description and author as the file items hand them to their labels: the
// outside text shows literally, only hashtags and the author become links.

#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/ui/presets/PresetMarkup.h"
#include "engine/ui/widgets/Label.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvid {
namespace {

using test::UIFixture;

// Runs preset mark-up through a real Label and compares what it displays, so the escaping in the
// mark-up functions and the label's parser are tested together. Each test builds mark-up from a
// description or an author, passes it to shown(), and checks the visible text and the links found
// in it.
class PresetMarkupTest : public UIFixture<>
{
protected:
    PresetMarkupTest() : UIFixture<>(400, 100) {}

    // What a label shows for the mark-up, and each link as (value, shown text).
    std::pair<std::wstring, std::vector<std::pair<std::wstring, std::wstring>>> shown(const std::wstring& markup)
    {
        auto label = std::make_shared<Label>();
        label->setText(markup);
        ui->root()->addChild(label);
        frame();
        std::vector<std::pair<std::wstring, std::wstring>> links;
        // A link's text is cut out of the display text by the run's start and length: in "warm #ab
        // pad" the run starts at 5 with length 3 and gives "#ab".
        for (const auto& line : label->sourceLines())
            for (const auto& run : line.runs)
                if (run.isLink())
                    links.emplace_back(run.link, label->displayText().substr(size_t(run.start), size_t(run.length)));
        // Removed so that the next case lays out its label in an empty window; the local pointer
        // keeps the label alive for the return below.
        label->removeFromParent();
        return {label->displayText(), links};
    }

    test::BundleResources resources;
};

using Links = std::vector<std::pair<std::wstring, std::wstring>>;

TEST_F(PresetMarkupTest, HashtagsBecomeLinksAndTheRestShowsAsWritten)
{
    struct Case
    {
        std::wstring description;
        std::wstring shown;
        Links links;
    };
    // The plain hashtags show the limits of a link: one letter, digits alone, a "#" inside a word
    // and a doubled "#" make none, and a closing full stop stays outside. Line breaks and tabs
    // vanish without leaving a space.
    const std::vector<Case> cases = {
        {L"warm #ab pad", L"warm #ab pad", {{L"#ab", L"#ab"}}},
        {L"#a #12 x#ab ##ab", L"#a #12 x#ab ##ab", {}},
        {L"#a1 and #a-b.", L"#a1 and #a-b.", {{L"#a1", L"#a1"}, {L"#a-b", L"#a-b"}}},
        {L"one\r\ntwo\tthree\n", L"onetwothree", {}},
        {L"[c=x|y] #ab", L"[c=x|y] #ab", {{L"#ab", L"#ab"}}},
        {L"a|b] [u|c", L"a|b] [u|c", {}},
        {L"back\\[u|slash]", L"back\\[u|slash]", {}},
        {L"", L"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.description.begin(), c.description.end()));
        PresetInfo info;
        info.description = c.description;
        const auto [text, links] = shown(presetDescriptionMarkup(info));
        EXPECT_EQ(text, c.shown);
        EXPECT_EQ(links, c.links);
    }
}

TEST_F(PresetMarkupTest, UnreadableMetadataShowsFileMissing)
{
    // The description holds a valid hashtag, so using it despite the flag would show up as a link.
    PresetInfo info;
    info.description = L"#ab";
    info.unreadable = true;
    const auto [text, links] = shown(presetDescriptionMarkup(info));
    EXPECT_EQ(text, L"[File missing]");
    EXPECT_TRUE(links.empty());
}

TEST_F(PresetMarkupTest, TheAuthorIsOneLinkShowingTheNameAsWritten)
{
    for (const std::wstring author : {L"John Doe", L"[c=x|y]", L"a]b|c[", L""}) {
        SCOPED_TRACE(std::string(author.begin(), author.end()));
        const auto [text, links] = shown(presetAuthorMarkup(author));
        // The link value is "auth" whatever the name is, and an empty author still yields one
        // link, with empty text.
        EXPECT_EQ(text, author);
        EXPECT_EQ(links, (Links{{L"auth", author}}));
    }
}

} // namespace
} // namespace corvid
