/*
 * Pins down how a persistent name and a modulation source's name are stored, announced and
 * serialised. A test builds a fresh object and, where events are counted, attaches its listener
 * just before the step under test, so that the setup doesn't count. For the stream tests the bytes
 * come from write() or are built by hand, and read() takes them in. The two classes differ in one
 * rule: setting an unchanged name is silent on the first and fires on the second.
 */
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/StateStream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace corvid;

namespace {

struct NameEvent
{
    std::wstring oldName;
    std::wstring newName;
};

struct NameRecorder
{
    std::vector<NameEvent> events;
    // The lambda holds a pointer to this recorder, so the recorder must stay alive and in place
    // for as long as the name can still fire. The default mask of -1 has all its bits set and so
    // overlaps whichever source a change comes from.
    void listen(PersistentName& n, int32_t mask = -1)
    {
        n.nameChanged.connect(
            [this](PersistentName&, const std::wstring& o, const std::wstring& v) { events.push_back({o, v}); },
            mask);
    }
};

// The count is in bytes, not characters, and no terminator follows: "abcdef" gives 4 + 6 = 10
// bytes.
std::string storedText(const std::string& utf8)
{
    std::ostringstream out;
    const int32_t count = static_cast<int32_t>(utf8.size());
    out.write(reinterpret_cast<const char*>(&count), 4);
    out << utf8;
    return out.str();
}

TEST(PersistentName, StartsEmptyWithoutIdScopeOrRanges)
{
    PersistentName n;
    EXPECT_EQ(n.getId(), -1);
    EXPECT_EQ(n.getName(), L"");
    EXPECT_EQ(n.getRevision(), 0);
    EXPECT_TRUE(n.getVersionRanges().empty());
}

TEST(PersistentName, SettingTheSameNameFiresNothing)
{
    PersistentName n;
    n.setName(L"Macro", ParameterSource::user);
    NameRecorder seen;
    seen.listen(n);
    n.setName(L"Macro", ParameterSource::user);
    EXPECT_TRUE(seen.events.empty());
}

TEST(PersistentName, SameLengthDifferentNameFiresOnceWithOldAndNew)
{
    PersistentName n;
    n.setName(L"Macro", ParameterSource::user);
    NameRecorder seen;
    seen.listen(n);
    // One letter differs and the length doesn't, so a comparison by length alone would miss the
    // change.
    n.setName(L"Mecro", ParameterSource::user);
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].oldName, L"Macro");
    EXPECT_EQ(seen.events[0].newName, L"Mecro");
    EXPECT_EQ(n.getName(), L"Mecro");
}

TEST(PersistentName, EventReachesOnlyMatchingMasks)
{
    PersistentName n;
    NameRecorder stateListener, userListener;
    stateListener.listen(n, ParameterSource::state);
    userListener.listen(n, ParameterSource::user);
    n.setName(L"A", ParameterSource::user);
    EXPECT_EQ(stateListener.events.size(), 0u);
    EXPECT_EQ(userListener.events.size(), 1u);
}

TEST(PersistentName, WritesCountThenUtf8AndReadsItBack)
{
    PersistentName written;
    written.setName(L"Référence", ParameterSource::user);
    std::ostringstream out;
    StateStream writer(6, 1000, out, SaveScope::preset);
    written.write(writer);
    // The literal is split because a hex escape swallows the hex digits that follow, and f is one.
    // Nine characters give a count of 11, since é takes two bytes.
    EXPECT_EQ(out.str(), storedText("R\xC3\xA9" "f\xC3\xA9rence"));

    std::istringstream in(out.str());
    StateStream reader(6, 1000, in, SaveScope::preset);
    PersistentName read;
    NameRecorder seen;
    seen.listen(read, ParameterSource::state);
    read.read(reader);
    EXPECT_EQ(read.getName(), L"Référence");
    EXPECT_EQ(seen.events.size(), 1u);
}

TEST(PersistentName, ZeroLengthReadEmptiesTheName)
{
    PersistentName n;
    n.setName(L"Old", ParameterSource::user);
    NameRecorder seen;
    seen.listen(n);
    std::istringstream in(storedText(""));
    StateStream reader(6, 1000, in, SaveScope::hostState);
    n.read(reader);
    EXPECT_EQ(n.getName(), L"");
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].oldName, L"Old");
}

TEST(PersistentName, CorruptEntryKeepsTheName)
{
    // Read as a signed 32-bit count, four FF bytes are -1.
    const std::string negative("\xFF\xFF\xFF\xFF", 4);
    // Ten bytes cut to seven: a count of 6 with three bytes behind it.
    const std::string beyondEnd = storedText("abcdef").substr(0, 7);
    // The third entry ends inside the count itself; its explicit length keeps the zero byte, at
    // which a plain literal would end.
    for (const std::string& bytes : {negative, beyondEnd, std::string("\x02\x00", 2)}) {
        PersistentName n;
        n.setName(L"Kept", ParameterSource::user);
        std::istringstream in(bytes);
        StateStream reader(6, 1000, in, SaveScope::hostState);
        n.read(reader);
        EXPECT_EQ(n.getName(), L"Kept");
        EXPECT_TRUE(in.fail());
    }
}

TEST(PersistentName, KeepsScopeAndRanges)
{
    PersistentName n;
    n.setId(3);
    n.setRevision(2);
    n.setVersionRanges({{1000, 1010, 1}, {1011, 1044, 2}});
    EXPECT_EQ(n.getId(), 3);
    EXPECT_EQ(n.getRevision(), 2);
    ASSERT_EQ(n.getVersionRanges().size(), 2u);
    EXPECT_EQ(n.getVersionRanges()[1].fromVersion, 1011);
    EXPECT_EQ(n.getVersionRanges()[1].saveScope, 2);
}

TEST(ModulationSourceInfo, StartsWithoutIndexAndFourteenTargets)
{
    ModulationSourceInfo info;
    EXPECT_EQ(info.getIndex(), -1);
    EXPECT_EQ(info.getMaxTargets(), 14);
    EXPECT_EQ(info.getName(), L"");
}

TEST(ModulationSourceInfo, SettingTheSameNameStillFires)
{
    ModulationSourceInfo info;
    int fired = 0;
    // The listener gets the object itself; comparing addresses rules out a copy.
    info.nameChanged().connect([&](ModulationSourceInfo& s) {
        EXPECT_EQ(&s, &info);
        ++fired;
    });
    info.setName(L"LFO 1");
    info.setName(L"LFO 1");
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(info.getName(), L"LFO 1");
}

} // namespace
