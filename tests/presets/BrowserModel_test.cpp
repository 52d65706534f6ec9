/*
 * Runs BrowserModel over GainOperations and a real settings file in a scratch folder, covering
 * favourites, the default preset, added folders, saving, searching and the models shared per
 * product. A test usually changes something through the model, then reads it back from the JSON on
 * disk or through a second model bound to the same settings. Listings come as futures that valueOf
 * resolves, while delayed refreshes need the loop to run. Signal counts and the settings file's
 * stamp show that calls without effect neither notify nor write.
 */
#include "engine/presets/BrowserModel.h"

#include "engine/platform/Paths.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/ArchiveReader.h"
#include "engine/presets/ImageCache.h"
#include "engine/presets/PresetBrowserOperations.h"
#include "engine/registry/ProductInfo.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

namespace corvid::test {
namespace {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;

class BrowserModelTest : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        settings = std::make_shared<SettingsFile>(L"wtgn", folder.path);
        ops = scratchOperations<GainOperations>(folder);
        // The operations get their settings before the model is built on them. Folders, favourites
        // and the default preset share this one file, each under its own key.
        ops->setSettings(settings, L"preset_folders");
        model = std::make_shared<BrowserModel>(ops);
        model->bindFavorites(settings, L"preset_favorites");
        model->bindDefaultPreset(settings, L"preset_defaults");
    }

    std::string user() const { return folder / "user"; }
    // Two equal stamps, taken before and after some calls, mean that the file was not written in
    // between.
    int64_t settingsStamp() const { return fileStampOf(settings->getPath()); }
    // Parses the file itself, so it shows what was saved and not what a model holds in memory.
    // read_json throws if the file is missing or malformed, so something must have been stored
    // first.
    pt::ptree document() const
    {
        pt::ptree tree;
        pt::read_json(settings->getPath(), tree);
        return tree;
    }
    // A second model reading the same settings, as after a restart.
    std::shared_ptr<BrowserModel> reopened()
    {
        // The new model shares the settings but none of the first one's memory, so whatever it
        // knows must have been stored.
        auto again = std::make_shared<BrowserModel>(ops);
        again->bindFavorites(settings, L"preset_favorites");
        again->bindDefaultPreset(settings, L"preset_defaults");
        return again;
    }

    ScratchFolder folder;
    std::shared_ptr<SettingsFile> settings;
    std::shared_ptr<GainOperations> ops;
    std::shared_ptr<BrowserModel> model;
};

TEST_F(BrowserModelTest, FavouritesRoundTripWhateverTheirComponents)
{
    // Chosen to upset a text joined with slashes: a backslash inside a component, and empty
    // components in the middle, at the end, at the start and alone.
    const Location cases[] = {
        {L"user", L"Kick.wtgn"},
        {L"user", L"back\\slash.wtgn"},
        {L"Mine.bank", L"Bass", L"Sub.wtgn"},
        {L"user", L"", L"x.wtgn"},
        {L"user", L"trailing", L""},
        {L""},
        {L"", L"lead"},
    };
    int changes = 0;
    model->onFavoritesChanged.connect([&] { ++changes; });
    for (const Location& location : cases)
        model->setFavorite(location, true);
    // No two rows are the same location, so each call is a real change and notifies once.
    EXPECT_EQ(changes, static_cast<int>(std::size(cases)));
    auto again = reopened();
    for (const Location& location : cases)
        EXPECT_TRUE(again->isFavorite(location)) << locationToString(location).size();
    // Locations a joined text carries are stored as that text, others as component arrays.
    int strings = 0;
    const pt::ptree stored = document();
    // For a property tree, empty() means "has no children". A stored text has none, a component
    // array has some, so this counts the texts: seven locations less one array make six.
    for (const auto& [key, value] : stored.get_child("preset_favorites"))
        strings += value.empty() ? 1 : 0;
    EXPECT_EQ(strings, 6); // only the doubled separator needs an array
}

TEST_F(BrowserModelTest, OlderFavouriteTextsStillRead)
{
    pt::ptree list;
    for (const char* text : {"user//Kick.wtgn", "/lead", "a/"}) {
        pt::ptree item;
        item.put_value(text);
        // An element with an empty key is how a property tree represents an item of a JSON array.
        list.push_back({"", item});
    }
    settings->putChild(L"preset_favorites", list);
    auto again = reopened();
    // In a stored text a doubled separator collapses into one, whereas a leading or trailing one
    // keeps its empty component. A location with an empty component in the middle would therefore
    // not survive as text.
    EXPECT_TRUE(again->isFavorite({L"user", L"Kick.wtgn"}));
    EXPECT_TRUE(again->isFavorite({L"", L"lead"}));
    EXPECT_TRUE(again->isFavorite({L"a", L""}));
}

TEST_F(BrowserModelTest, SettingAFavouriteTwiceWritesOnce)
{
    model->setFavorite({L"user", L"Kick.wtgn"}, true);
    const int64_t afterFirst = settingsStamp();
    int changes = 0;
    model->onFavoritesChanged.connect([&] { ++changes; });
    // Three calls without effect: a favourite that is already set, clearing one that never was,
    // and the empty location. Neither the file nor the signal may react.
    model->setFavorite({L"user", L"Kick.wtgn"}, true);
    model->setFavorite({L"user", L"Other.wtgn"}, false);
    model->setFavorite({}, true);
    EXPECT_EQ(settingsStamp(), afterFirst);
    EXPECT_EQ(changes, 0);
    model->setFavorite({L"user", L"Kick.wtgn"}, false);
    EXPECT_FALSE(model->isFavorite({L"user", L"Kick.wtgn"}));
    // The handler was connected after the first call, so it sees only this removal.
    EXPECT_EQ(changes, 1);
}

TEST_F(BrowserModelTest, DefaultPresetRoundTrips)
{
    const Location cases[] = {
        {L"user", L"Kick.wtgn"},
        {L"user", L"back\\slash.wtgn"},
        {L"user", L"", L"x.wtgn"},
        {L"user", L"trailing", L""},
        {},
    };
    for (const Location& location : cases) {
        model->setDefaultPreset(location);
        // Each row overwrites the one before, and a newly bound model must report the latest. The
        // empty location means no default preset.
        EXPECT_EQ(reopened()->getDefaultPreset(), location) << locationToString(location).size();
    }
    // Relies on the empty location being the last row: clearing the default leaves the key in
    // place with an empty text.
    EXPECT_EQ(document().get<std::string>("preset_defaults.file"), "");
    model->setDefaultPreset({L"user", L"Kick.wtgn"});
    EXPECT_EQ(document().get<std::string>("preset_defaults.file"), "user/Kick.wtgn");
    int changes = 0;
    model->onDefaultPresetChanged.connect([&] { ++changes; });
    model->setDefaultPreset({L"user", L"Kick.wtgn"});
    // The same preset was set just before the handler was connected, so setting it again must not
    // notify.
    EXPECT_EQ(changes, 0);
    const PresetFile node = model->getDefaultPresetNode();
    EXPECT_EQ(node.name, L"Kick");
    EXPECT_EQ(node.location, (Location{L"user", L"Kick.wtgn"}));
}

TEST_F(BrowserModelTest, AddedFoldersBecomeRootsNamedBySha1)
{
    const std::string added = "/x/My Presets";
    model->addFolder(added);
    const auto list = document().get_child("preset_folders");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().second.get<std::string>("path"), added);
    // Only the path is stored. The folder's identifier is the SHA-1 of that path and can be worked
    // out again, as the location checked below shows.
    EXPECT_EQ(list.front().second.size(), 1u);
    const auto roots = valueOf(model->getRootFolders());
    // The two built-in roots come first, so the added folder is at index 2.
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[2].info.name, L"My Presets");
    EXPECT_EQ(roots[2].location, Location{fromUtf8(sha1Hex(added))});
    model->setFolderAlias(added, L"Mine");
    // The empty step between the two dots is the key of an array item, so this reads the alias of
    // the list's one element.
    EXPECT_EQ(document().get<std::string>("preset_folders..alias"), "Mine");
    EXPECT_EQ(ops->readFolderInfo(roots[2].location)->name, L"Mine");
    EXPECT_EQ(roots[2].info.sortKey.front(), addedFolderKeyPrefix);
    const int64_t stamp = settingsStamp();
    // None of these may write: the folder is already there, the second path is the same one once
    // "./" is resolved, and a relative path is refused.
    model->addFolder(added);
    model->addFolder("/x/./My Presets");
    model->addFolder("relative/folder");
    EXPECT_EQ(settingsStamp(), stamp);
    model->removeFolder(added);
    EXPECT_EQ(ops->listFolder({})->folders, (std::vector<std::wstring>{L"user", L"factory"}));
}

TEST_F(BrowserModelTest, StoredFolderIdsCannotAddressAnythingElse)
{
    // An identifier is the first component of a folder's locations, so one read from the settings
    // could collide with another root or look like a path or a bank. "kept" is used as it is,
    // "../up" and "fake.bank" are replaced by the path's SHA-1, and the entries with the reserved
    // "user" or a relative path are dropped.
    pt::ptree list;
    auto add = [&](const std::string& path, const std::string& id) {
        pt::ptree element;
        element.put("path", path);
        element.put("id", id);
        list.push_back({"", element});
    };
    add(folder / "a", "kept");
    add(folder / "b", "../up");
    add(folder / "c", "fake.bank");
    add(folder / "d", "user");
    add("relative", "rel");
    settings->putChild(L"preset_folders", list);
    // The list was put into the settings directly, past the operations, so they have to be told to
    // read it again.
    ops->reloadRoots();
    const auto roots = ops->listFolder({})->folders;
    EXPECT_EQ(roots, (std::vector<std::wstring>{L"user", L"factory", L"kept", fromUtf8(sha1Hex(folder / "b")),
                                                 fromUtf8(sha1Hex(folder / "c"))}));
}

TEST_F(BrowserModelTest, CreateFolderReportsItsParent)
{
    std::vector<Location> changed;
    model->onFolderChanged().connect([&](BrowserModel&, const Location& l) { changed.push_back(l); });
    WujFolderNode parent;
    parent.location = {L"user"};
    parent.info.readOnly = false;
    const WujFolderNode made = model->createFolder(parent, L"Drums");
    EXPECT_EQ(made.location, (Location{L"user", L"Drums"}));
    EXPECT_TRUE(made.isLeaf);
    // The signal names the folder whose contents changed, which is the parent and not the new
    // folder.
    EXPECT_EQ(changed, std::vector<Location>{{L"user"}});
    // Refusals return a node with an empty location instead of throwing: here for an empty name,
    // then for a name already taken, then for a read-only parent. None of them emits the signal,
    // so the count stays at one.
    EXPECT_TRUE(model->createFolder(parent, L"").location.empty());
    EXPECT_TRUE(model->createFolder(parent, L"Drums").location.empty());
    // Only the flag in the node changes, not the folder on disk, so the model must go by what the
    // node says.
    parent.info.readOnly = true;
    EXPECT_TRUE(model->createFolder(parent, L"Other").location.empty());
    EXPECT_EQ(changed.size(), 1u);
    const auto sub = valueOf(model->getSubFolders({L"user"}));
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].info.name, L"Drums");
}

TEST_F(BrowserModelTest, TwoQuickChangesRefreshOnce)
{
    int refreshed = 0;
    model->onRefreshed().connect([&] { ++refreshed; });
    // Both signals are emitted before the loop runs again, so the second arrives while the first
    // refresh is still pending.
    ops->onChanged().emit(*ops, -1);
    ops->onChanged().emit(*ops, -1);
    ASSERT_TRUE(loop().runUntil([&] { return refreshed > 0; }, std::chrono::seconds(10)));
    // Gives a surplus second refresh the chance to arrive; without this the count would be
    // compared too early to notice it.
    loop().runOnce(std::chrono::milliseconds(100));
    EXPECT_EQ(refreshed, 1);
}

TEST_F(BrowserModelTest, SavedPresetsShowAfterTheModelIsTold)
{
    // Makes the cache hold an empty listing, so the file can show later only if the notification
    // has its effect.
    EXPECT_TRUE(valueOf(model->getFolderFiles({L"user"})).empty());
    {
        // The stream lives in its own block and is closed at its end, so the preset is complete
        // before the model hears of it.
        auto out = model->openOutputStream({L"user", L"Kick.wtgn"});
        *out << presetBytes(jsonMetadata("punchy #kick", "Me"));
    }
    model->notifyFolderChanged({L"user"});
    const auto files = valueOf(model->getFolderFiles({L"user"}));
    ASSERT_EQ(files.size(), 1u);
    // The tag comes from the "#kick" in the description, without its hash sign. The search further
    // down finds the preset by it.
    EXPECT_EQ(files[0].info.tags, std::vector<std::wstring>{L"kick"});
    model->setFavorite(files[0].location, true);
    EXPECT_EQ(valueOf(model->getFavoriteFiles()).size(), 1u);
    EXPECT_EQ(valueOf(model->search(parseSearchQuery(L"#kick"))).size(), 1u);
    EXPECT_EQ(valueOf(model->getThumbnail(files[0].location)), nullptr);
    EXPECT_EQ(model->findLocation(user() + "/Kick.wtgn"), (Location{L"user", L"Kick.wtgn"}));
    // The scratch folder itself lies outside both roots, so a path directly in it has no location.
    EXPECT_TRUE(model->findLocation(folder / "Kick.wtgn").empty());
}

TEST_F(BrowserModelTest, OneSharedModelPerProductWhileHeld)
{
    const ProductInfo gain(L"wtgn", L"wUj Gain", {L"Gain"}, L"wtgn", 0, true);
    const ProductInfo other(L"wtcp", L"wUj Compressor", {L"Compressor"}, L"wtcp", 0, true);
    auto first = getBrowserModel(settings, gain, 0);
    // While a model of the product is held, asking again returns that one, even with null
    // settings.
    EXPECT_EQ(getBrowserModel(nullptr, gain, 0), first);
    EXPECT_NE(getBrowserModel(nullptr, other, 0), first);
    std::weak_ptr<BrowserModel> released = first;
    first.reset();
    // Sharing does not keep the model alive: it ends with its last holder.
    EXPECT_TRUE(released.expired());
    // The address is not compared with the old one, since freed memory may be reused. What counts
    // is that a model is returned and then shared again.
    auto second = getBrowserModel(nullptr, gain, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(getBrowserModel(nullptr, gain, 0), second);
}

TEST_F(BrowserModelTest, FlagshipKeepsItsOwnFoldersAndNoAddedOnes)
{
    // Goes into the settings that both products below are given, so its absence from the
    // flagship's roots comes from the product and not from missing data.
    model->addFolder("/x/My Presets");
    ProductInfo flagship(L"VnDl", L"Vandrel", {L"Vandrel"}, L"epf", 0, false);
    flagship.presetFolders = PresetFolderScheme::flagship;
    const auto shared = getBrowserModel(settings, flagship, 0);
    const PresetFolders expected = getPresetFolders(getPaths(), L"VnDl", L"Vandrel", PresetFolderScheme::flagship);
    EXPECT_EQ(shared->getNativePath({L"factory"}), expected.factory);
    EXPECT_EQ(shared->getNativePath({L"user"}), expected.user);
    for (const auto& root : valueOf(shared->getRootFolders()))
        EXPECT_NE(root.info.name, L"My Presets");
    // The same settings still give every other product the folder the user added.
    const ProductInfo gain(L"wtgn", L"wUj Gain", {L"Gain"}, L"wtgn", 0, true);
    const auto roots = valueOf(getBrowserModel(settings, gain, 0)->getRootFolders());
    EXPECT_TRUE(std::any_of(roots.begin(), roots.end(), [](const auto& r) { return r.info.name == L"My Presets"; }));
}

TEST_F(BrowserModelTest, DefaultPresetProbeAnswersAsABuiltModelWould)
{
    const ProductInfo gain(L"wtgn", L"wUj Gain", {L"Gain"}, L"wtgn", 0, true);
    const auto unset = std::make_shared<SettingsFile>(L"unset", folder.path);
    // Without the browser's probe only the browser itself can tell.
    EXPECT_TRUE(mayHaveDefaultPreset(unset, gain));

    startPresetBrowser();
    // With the probe in place, settings without a default, null settings and settings never given
    // one all answer no.
    EXPECT_FALSE(mayHaveDefaultPreset(unset, gain));
    EXPECT_FALSE(mayHaveDefaultPreset(nullptr, gain));
    EXPECT_FALSE(mayHaveDefaultPreset(settings, gain));
    model->setDefaultPreset({L"user", L"Kick.wtgn"});
    EXPECT_TRUE(mayHaveDefaultPreset(settings, gain));
    model->setDefaultPreset({});
    EXPECT_FALSE(mayHaveDefaultPreset(settings, gain));
    {
        // A live model of the product follows its settings itself: it is asked.
        const auto live = getBrowserModel(nullptr, gain, 0);
        // These settings answered no a moment ago, so the yes can come only from the live model.
        EXPECT_TRUE(mayHaveDefaultPreset(unset, gain));
    }
    // The block has released the model, so the settings passed in decide again.
    EXPECT_FALSE(mayHaveDefaultPreset(unset, gain));
    stopPresetBrowser();
    // Stopping takes the probe away and brings back the cautious yes from the start of the test.
    EXPECT_TRUE(mayHaveDefaultPreset(unset, gain));
}

} // namespace
} // namespace corvid::test
