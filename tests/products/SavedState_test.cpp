/*
 * Checks that saved plugin state survives a round trip and that bodies from other versions,
 * formats, modes and hosts load as expected. writeBody turns a model into bytes, and readBody
 * feeds bytes to a model and reports how many it took. The tests write a source product, in some
 * cases trim the bytes to look like another version's body, read them into a second product and
 * compare. Stored sizes and digests also pin the bytes of the landed products, which a round trip
 * alone would not do, since writer and reader could change together.
 */
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/StateStream.h"
#include "products/compressor/CompressorProduct.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateProduct.h"
#include "products/haas/HaasProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/stereo/StereoProduct.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "tests/core/TableTestProduct.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

// The host kind under which the globals belong to the host; the tests use 1 for an ordinary host.
constexpr int32_t hostedKind = 3;

// Writes in the current format and at the model's own version, so a test that needs an older body
// has to cut bytes from this one. Mode 1 is host state and mode 2 a preset.
std::string writeBody(EditorModel& model, int32_t mode)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, model.getVersion(), out, mode);
    model.writeState(s);
    return out.str();
}

// Reads a body that ends the input; how many bytes the reader took, -1 when it refused.
int64_t readBody(EditorModel& model, const std::string& bytes, int32_t mode, int32_t version,
                 int32_t format = StateStream::currentFormatVersion)
{
    std::istringstream in(bytes);
    StateStream s(format, version, in, mode);
    // Tells the reader that nothing follows the body, so running out of input can mean that
    // trailing entries are absent.
    s.bodyEndsInput = true;
    if (!readEditorModelState(model, s, 0))
        return -1;
    // A read that runs into the end leaves the stream failed, and tellg then returns -1. Without
    // clearing it, a body accepted with missing entries would look like a refused one.
    in.clear();
    return static_cast<int64_t>(in.tellg());
}

// 64-bit FNV-1a: xor first, then multiply, with the product wrapping modulo 2^64. The bytes are
// taken as unsigned char because a signed one would extend the sign of values from 128 up and
// change the digest.
uint64_t fnv1a(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Write → read into a fresh instance → write: the reader takes every byte and nothing else, and
// the second body is the first.
void expectWriterMatchesReader(EditorModel& written, EditorModel& fresh, int32_t mode, const std::string& what)
{
    // Two checks, because either can pass alone: the count shows bytes left over, and the second
    // body shows values that landed in the wrong entry. fresh is changed by the read and should
    // come in with values other than those of written, or an entry the reader skips goes unseen.
    const std::string body = writeBody(written, mode);
    EXPECT_EQ(readBody(fresh, body, mode, fresh.getVersion()), static_cast<int64_t>(body.size())) << what;
    // Compared inside EXPECT_TRUE so that a failure prints the label and not two binary strings.
    EXPECT_TRUE(writeBody(fresh, mode) == body) << what;
}

// One product under one host kind and mode, with the size and digest its untouched state must
// keep.
struct LandedCase
{
    const char* name;
    PluginInstance (*create)(HostContext);
    int32_t hostKind;
    int32_t mode;
    // A fresh instance's body as the writer stored it before it went by the ranges.
    size_t size;
    // The fnv1a value of that body. It catches a change that keeps the length, such as two entries
    // swapped.
    uint64_t digest;
};

// The rows come from the included file and fill LandedCase by position, so a change to the order
// of its fields has to be made there as well.
const LandedCase kLanded[] = {
#include "SavedStateDigests.inc"
};

// The default body is checked against the stored size and digest, then parameters are moved and
// the round trip is run. Only parameters with globalIndex -1 and flow 1 are moved.
TEST(SavedState, LandedProductsReadWhatTheyWriteAndKeepTheirBytes)
{
    for (const LandedCase& c : kLanded) {
        const std::string what = std::string(c.name) + " host kind " + std::to_string(c.hostKind) + " mode "
            + std::to_string(c.mode);
        PluginInstance a = c.create(HostContext{c.hostKind, 1, 0});
        PluginInstance b = c.create(HostContext{c.hostKind, 1, 0});
        // Has to be written before any parameter moves, as the stored digests belong to a fresh
        // instance.
        const std::string fresh = writeBody(*a.editorModel, c.mode);
        EXPECT_EQ(fresh.size(), c.size) << what;
        EXPECT_EQ(fnv1a(fresh), c.digest) << what;

        // Away from the defaults, so that a body read out of step shows.
        for (int i = 0; i < a.editorModel->getAnyParameterCount(); ++i)
            if (const auto p = a.editorModel->getAnyParameter(i); p && p->globalIndex == -1 && p->flow == 1)
                p->setNormalised(0.25f, ParameterSource::user);
        // b still has its defaults, so an entry that the reader passes over shows up as a
        // difference in the second body.
        expectWriterMatchesReader(*a.editorModel, *b.editorModel, c.mode, what);
    }
}

// Runs every layout in four combinations, two host kinds by two modes.
TEST(SavedState, TableTestProductsReadWhatTheyWrite)
{
    for (const TableTestLayout& layout : tableTestLayouts()) {
        for (int32_t hostKind : {1, hostedKind}) {
            for (int32_t mode : {1, 2}) {
                const std::string what = std::string(layout.id) + " host kind " + std::to_string(hostKind) + " mode "
                    + std::to_string(mode);
                auto a = makeTableTestProduct(layout, hostKind);
                auto b = makeTableTestProduct(layout, hostKind);
                // Gives neighbouring parameters different values, 0.0625 for the first, 0.125 for
                // the second and 0.1875 for the third, so a read that is off by one entry does not
                // go unnoticed. The formula stays within 0 to 1 for up to 16 parameters.
                for (size_t i = 0; i < a->parameters.size(); ++i)
                    a->parameters[i].setNormalised(static_cast<float>(i + 1) / 16.0f, ParameterSource::user);
                a->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
                a->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
                a->defaultsModel.locked.setNormalised(1.0f, ParameterSource::user);
                // Moves one global as well, so the part of the body that holds the globals is not
                // all defaults.
                a->globalsModel.slots[3].amount.setNormalised(0.75f, ParameterSource::user);
                expectWriterMatchesReader(*a, *b, mode, what);
            }
        }
    }
}

// Returns a reference to the layout and not a copy. An unknown id throws, so a mistyped one fails
// the test instead of quietly testing another product.
const TableTestLayout& layoutOf(const std::string& id)
{
    for (const TableTestLayout& layout : tableTestLayouts())
        if (layout.id == id)
            return layout;
    throw std::invalid_argument(id);
}

// The phase distortion's second "Locked" is stored by no version, and its "Sidechain" follows
// the parameters: with either choice the body reads back with that choice.
TEST(SavedState, PhaseDistortionKeepsItsKeyInputChoice)
{
    const TableTestLayout& layout = layoutOf("wtpd");
    for (int32_t choice : {-1, 0}) {
        auto a = makeTableTestProduct(layout);
        a->parameters[2].setNormalised(0.5f, ParameterSource::user);
        a->sidechainSelector->select(choice);
        // Makes sure the selector took the choice; otherwise the comparison after the read would
        // prove nothing.
        ASSERT_EQ(a->sidechainSelector->getCurrent().id, choice);
        const std::string body = writeBody(*a, 1);

        auto b = makeTableTestProduct(layout);
        // The reader starts from the opposite choice, -1 for 0 and 0 for -1, so a selection the
        // read leaves untouched fails the check.
        b->sidechainSelector->select(choice == 0 ? -1 : 0);
        EXPECT_EQ(readBody(*b, body, 1, layout.version), static_cast<int64_t>(body.size())) << choice;
        EXPECT_EQ(b->sidechainSelector->getCurrent().id, choice);
        // The selector follows the parameters, so this value shows that the part before it was
        // read in step too.
        EXPECT_EQ(b->parameters[2].value, 0.5f) << choice;
    }
}

// One shortened body and the version the reader is told it has. The bytes themselves come from the
// current writer.
struct TrailingCase
{
    const char* id;
    int32_t version;
    // What the body lacks at its end: its last own parameter (the filter's "Slope", the pitch
    // shifter's "Latency Compensation") or the defaults' second "Locked".
    bool lacksLastOwn;
    bool lacksLocked;
    // False means that the read must be refused and the model left as it was.
    bool loads;
    // Defaults to 0, so only the row that cuts into required entries has to name it.
    int32_t moreWords = 0; // words cut before those
};

// Most products come in pairs of rows, the whole body and then the shortened one at the same
// version, so a refusal can be put down to the cut and not to the version.
const TrailingCase kTrailing[] = {
    {"wtfi", 1039, false, false, true},
    {"wtfi", 1039, true, false, true},
    {"wtps", 1038, false, false, true},
    {"wtps", 1038, true, false, true},
    {"wtvf", 1030, false, false, true},
    {"wtvf", 1030, false, true, true},
    {"wtla", 1025, false, false, true},
    {"wtla", 1025, false, true, true},
    {"wtdt", 1038, false, false, true},
    {"wtdt", 1038, false, true, true},
    {"wtbc", 1035, false, false, true},
    {"wtbc", 1035, false, true, true},
    {"wtvx", 1040, false, false, true},
    {"wtvx", 1040, false, true, true},
    {"wtps", 1038, true, true, true},
    // Short where nothing more is optional: at the filter's and the ladder's own versions, and
    // a pitch shifter body that lacks a word before its two optional ones.
    {"wtfi", 1040, true, false, false},
    {"wtla", 1029, false, true, false},
    {"wtps", 1038, true, true, false, 1},
};

TEST(SavedState, OptionalTrailingEntriesMayBeMissing)
{
    for (const TrailingCase& c : kTrailing) {
        const TableTestLayout& layout = layoutOf(c.id);
        const std::string what = std::string(c.id) + " " + std::to_string(c.version) + " lacks own "
            + std::to_string(c.lacksLastOwn) + " lacks Locked " + std::to_string(c.lacksLocked);
        auto a = makeTableTestProduct(layout);
        for (size_t i = 0; i < a->parameters.size(); ++i)
            a->parameters[i].setNormalised(static_cast<float>(i + 1) / 16.0f, ParameterSource::user);
        a->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
        a->defaultsModel.locked.setNormalised(1.0f, ParameterSource::user);
        std::string body = writeBody(*a, 1);
        // The optional entries end the body.
        const size_t cut = 4 * static_cast<size_t>((c.lacksLastOwn ? 1 : 0) + (c.lacksLocked ? 1 : 0) + c.moreWords);
        // Each entry takes four bytes: the last row cuts one own parameter, the second "Locked"
        // and one more word, 12 bytes in all. The check keeps the unsigned subtraction below from
        // wrapping round.
        ASSERT_GE(body.size(), cut);
        body.resize(body.size() - cut);

        auto b = makeTableTestProduct(layout);
        // A marker that differs from the 0.0625 in the body. After a refused read it must still be
        // 1, which shows that no entry was applied before the refusal.
        b->parameters[0].setNormalised(1.0f, ParameterSource::user);
        const int64_t taken = readBody(*b, body, 1, c.version);
        if (!c.loads) {
            EXPECT_EQ(taken, -1) << what;
            EXPECT_EQ(b->parameters[0].value, 1.0f) << what;
            EXPECT_FALSE(b->defaultsModel.minimized.value) << what;
            continue;
        }
        EXPECT_EQ(taken, static_cast<int64_t>(body.size())) << what;
        const int last = static_cast<int>(b->parameters.size()) - 1;
        for (int i = 0; i <= last; ++i) {
            const auto& p = b->parameters[static_cast<size_t>(i)];
            // The body has a value for an entry only if its ranges cover this version in mode 1
            // and it is not the last one that was cut off. Any other entry is expected at 0.125,
            // the value it is reset to.
            const bool stored = isStoredIn(p.versionRanges, c.version, 1) && !(i == last && c.lacksLastOwn);
            EXPECT_EQ(p.value, stored ? a->parameters[static_cast<size_t>(i)].value : 0.125f) << what << " own " << i;
        }
        EXPECT_TRUE(b->defaultsModel.minimized.value) << what;
        // The writer had it on, so it reads back as true when its word is there and as false when
        // the word was cut.
        EXPECT_EQ(b->defaultsModel.locked.value, !c.lacksLocked) << what;
    }
}

// One read under unusual conditions. Host kind, format and version can differ between the two
// sides, and the two callbacks set up the reader and judge the result.
struct EdgeCase
{
    const char* name;
    const char* id;
    int32_t writerHost;
    int32_t readerHost;
    int32_t mode;
    int32_t format;
    int32_t version; // 0: the product's own
    // Four bytes in the format-3 case: the current writer puts a flag in front of the globals that
    // a format-3 reader would take for data.
    size_t cutFront; // bytes taken off the front (the globals flag)
    size_t cutBack;  // and off the end (entries the version lacks)
    // Applied to the reader only, before the read, to give it values that the read must reset or
    // leave alone. May be empty.
    std::function<void(TableTestProduct&)> prepare;
    // The third product is built like the reader but never read into, so it supplies the values
    // expected after a reset.
    std::function<void(const TableTestProduct& written, const TableTestProduct& read, const TableTestProduct& fresh)>
        check;
};

TEST(SavedState, ReaderEdgeCases)
{
    // Stands for the globals as a whole: the writer has 0.75 here.
    auto amount = [](const TableTestProduct& m) { return m.globalsModel.slots[3].amount.value; };
    auto ownRead = [](const TableTestProduct& written, const TableTestProduct& read) {
        EXPECT_EQ(read.parameters[1].value, written.parameters[1].value);
    };
    // In the first case the reader starts at 0.9 and the body carries 0.75, but the result must
    // equal the fresh product. So neither keeping the old value nor taking the stored one passes.
    const EdgeCase cases[] = {
        {"a hosted body read by an ordinary host resets the globals and reads the rest", "wtla", hostedKind, 1, 1,
         StateStream::currentFormatVersion, 0, 0, 0,
         [](TableTestProduct& r) { r.globalsModel.slots[3].amount.setNormalised(0.9f, ParameterSource::user); },
         [&](const auto& w, const auto& r, const auto& fresh) {
             EXPECT_EQ(amount(r), amount(fresh));
             ownRead(w, r);
         }},
        {"a format-3 body has no flag and its globals are read", "wtla", 1, 1, 1, 3, 0, 4, 0, nullptr,
         [&](const auto& w, const auto& r, const auto&) {
             EXPECT_EQ(amount(r), amount(w));
             ownRead(w, r);
         }},
        {"an entry without ranges is reset by a host state read", "wtvf", 1, 1, 1,
         StateStream::currentFormatVersion, 0, 0, 0,
         [](TableTestProduct& r) { r.parameters[5].setNormalised(0.9f, ParameterSource::user); },
         [](const auto&, const auto& r, const auto& fresh) {
             // The reader had 0.9 and the writer 6/16 = 0.375; the fresh product's value shows
             // that the entry was reset and not just skipped.
             EXPECT_EQ(r.parameters[5].value, fresh.parameters[5].value);
         }},
        {"an entry without ranges is reset by a preset read", "wtvf", 1, 1, 2, StateStream::currentFormatVersion, 0,
         0, 0, [](TableTestProduct& r) { r.parameters[5].setNormalised(0.9f, ParameterSource::user); },
         [](const auto&, const auto& r, const auto& fresh) {
             EXPECT_EQ(r.parameters[5].value, fresh.parameters[5].value);
         }},
        {"a preset leaves host-state-only entries alone", "wtla", 1, 1, 2, StateStream::currentFormatVersion, 0, 0, 0,
         [](TableTestProduct& r) { r.defaultsModel.lowPrecisionWorkaround.setNormalised(0.0f, ParameterSource::user); },
         [&](const auto& w, const auto& r, const auto&) {
             // Confirms that the writer really had the switch on, so finding it off in the reader
             // means that the preset did not carry it over.
             EXPECT_TRUE(w.defaultsModel.lowPrecisionWorkaround.value);
             EXPECT_FALSE(r.defaultsModel.lowPrecisionWorkaround.value);
             ownRead(w, r);
         }},
        // 1020 has neither the workaround switch (from 1021) nor the second "Locked": the last
        // two words of the current body.
        {"entries added later are reset and take no bytes", "wtla", 1, 1, 1, StateStream::currentFormatVersion, 1020,
         0, 8,
         [](TableTestProduct& r) {
             // Both switches are turned on first, so finding them off afterwards shows a reset and
             // not a leftover default.
             r.defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
             r.defaultsModel.locked.setNormalised(1.0f, ParameterSource::user);
         },
         [&](const auto& w, const auto& r, const auto&) {
             EXPECT_FALSE(r.defaultsModel.lowPrecisionWorkaround.value);
             EXPECT_FALSE(r.defaultsModel.locked.value);
             EXPECT_TRUE(r.defaultsModel.minimized.value);
             ownRead(w, r);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TableTestLayout& layout = layoutOf(c.id);
        auto w = makeTableTestProduct(layout, c.writerHost);
        for (size_t i = 0; i < w->parameters.size(); ++i)
            w->parameters[i].setNormalised(static_cast<float>(i + 1) / 16.0f, ParameterSource::user);
        w->defaultsModel.minimized.setNormalised(1.0f, ParameterSource::user);
        w->defaultsModel.lowPrecisionWorkaround.setNormalised(1.0f, ParameterSource::user);
        w->defaultsModel.locked.setNormalised(1.0f, ParameterSource::user);
        w->globalsModel.slots[3].amount.setNormalised(0.75f, ParameterSource::user);
        std::string body = writeBody(*w, c.mode);
        // Keeps the unsigned length in the next line from wrapping round when a body is shorter
        // than what is cut from it.
        ASSERT_GE(body.size(), c.cutFront + c.cutBack);
        body = body.substr(c.cutFront, body.size() - c.cutFront - c.cutBack);

        auto r = makeTableTestProduct(layout, c.readerHost);
        if (c.prepare)
            c.prepare(*r);
        const int32_t version = c.version != 0 ? c.version : layout.version;
        // The count is compared with the trimmed body, so entries that the version lacks must take
        // no bytes at all.
        EXPECT_EQ(readBody(*r, body, c.mode, version, c.format), static_cast<int64_t>(body.size()));
        // The fresh product is a temporary that lives until check returns, so a callback must not
        // keep a reference to it.
        c.check(*w, *r, *makeTableTestProduct(layout, c.readerHost));
    }
}

// Every read outside the modular host moves "Modulation configuration version" on by one; inside
// it the host owns the globals.
TEST(SavedState, ConfigurationVersionRisesOncePerReadOutsideTheModularHost)
{
    for (int32_t hostKind : {1, hostedKind}) {
        auto w = makeTableTestProduct(layoutOf("wtla"), hostKind);
        const std::string body = writeBody(*w, 1);
        auto r = makeTableTestProduct(layoutOf("wtla"), hostKind);
        // Taken from the instance itself, so the test does not depend on the starting number.
        const int32_t before = r->globalsModel.modulationConfigurationVersion.value;
        // The same instance is read into twice. An ordinary host must give before + 1 and then
        // before + 2, which tells a real increment from a value set once; the hosted one must stay
        // at before.
        for (int read = 1; read <= 2; ++read) {
            ASSERT_EQ(readBody(*r, body, 1, w->getVersion()), static_cast<int64_t>(body.size()));
            EXPECT_EQ(r->globalsModel.modulationConfigurationVersion.value, hostKind == 1 ? before + read : before)
                << hostKind;
        }
    }
}

} // namespace
} // namespace corvid::test
