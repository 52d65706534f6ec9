/*
 * Drives SampleLoader with WAV, AIFF and FLAC input from memory, from files and from a stream, and
 * checks its public fields after a single step. Tests with many inputs walk a table: helpers build
 * the bytes, loadBytes loads them, and the results are compared with exact values. SparseBuffer
 * stands in for input too large to hold; it makes up its bytes on demand and counts them, so a
 * test can tell how much was read or cancel a load midway. The source has to be set before step(),
 * and a stream and its buffer must outlive that call.
 */
#include "engine/reference/SampleLoader.h"

#include "reference/SampleFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace corvid::sampleloader {

using corvid::LoopInfo;
using corvid::SampleLoader;
using corvid::TaskState;
using namespace corvid::samplefiles;

namespace {

std::shared_ptr<SampleLoader> loadBytes(const std::string& file, bool infoOnly = false)
{
    // The loader can take its bytes from data, path or stream; this helper uses data. The state is
    // final when step() returns, so callers need no loop.
    auto loader = std::make_shared<SampleLoader>();
    loader->data = file;
    loader->infoOnly = infoOnly;
    loader->step();
    return loader;
}

std::vector<float> samplesOf(const SampleLoader& loader)
{
    const auto& s = loader.sample;
    // Needs no check for an empty sample: with a frameCount of 0 the range is empty even when
    // samples is null.
    return std::vector<float>(s.samples, s.samples + size_t(s.frameCount) * size_t(s.channelCount));
}

// What a loader holds when it has delivered no audio. The channel count is 1 and the rate 44100
// even then, so only frameCount and samples tell that there is nothing to play.
void expectEmptySample(const SampleLoader& loader)
{
    EXPECT_EQ(loader.sample.frameCount, 0);
    EXPECT_EQ(loader.sample.channelCount, 1);
    EXPECT_EQ(loader.sample.sampleRate, 44100.0f);
    EXPECT_EQ(loader.sample.samples, nullptr);
}

std::filesystem::path tempFile(const std::string& name, const std::string& bytes)
{
    // The process id keeps test runs side by side from sharing a file, and name brings the
    // extension. The caller removes the file.
    const auto path = std::filesystem::temp_directory_path() / ("corvid-sample-" + std::to_string(::getpid()) + name);
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A stream of `length` bytes that are zero except the pieces placed in it; serves any size
// without holding it, and counts what it served.
class SparseBuffer : public std::streambuf {
public:
    explicit SparseBuffer(uint64_t length) : length_(length) {}
    // Pieces are keyed by their start, so a second one at the same place replaces the first. Where
    // two overlap, the one that starts later wins, because fill copies them in ascending order.
    void place(uint64_t at, const std::string& bytes) { pieces_[at] = bytes; }
    // Counts bytes put into the window, not bytes the reader took from it. It therefore grows in
    // steps of up to 4096, and a range that is read again is counted again.
    uint64_t served = 0;
    // Called at the end of a fill, when served already includes the new window.
    std::function<void()> onServe;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // The next window starts where this one ends. Before the first read and after a seek the
        // window is empty, so the fill starts at position_ itself.
        return fill(position_ + (egptr() - eback()));
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        // position_ is the offset of the window's first byte, so the read position is that plus
        // what has been taken from the window: 4096 + 10 after ten bytes of the second window.
        const int64_t current = int64_t(position_ + (gptr() - eback()));
        const int64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? current : int64_t(length_);
        // Goes through seekpos even for an offset of 0 from the current place. Merely asking for
        // the position thus empties the window as well, and the next read fills it anew.
        return seekpos(pos_type(off_type(base + off)), std::ios_base::in);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override
    {
        // A seek to the end itself is allowed; one past it or below zero returns -1, which makes
        // the istream set its fail bit.
        if (off_type(pos) < 0 || uint64_t(off_type(pos)) > length_)
            return pos_type(off_type(-1));
        position_ = uint64_t(off_type(pos));
        // An empty window makes the next read call underflow, which then fills from the new
        // position_.
        setg(window_, window_, window_);
        return pos;
    }

private:
    int_type fill(uint64_t at)
    {
        position_ = at;
        if (at >= length_)
            return traits_type::eof();
        const size_t n = size_t(std::min<uint64_t>(sizeof window_, length_ - at));
        // Wipes what the previous window left, so that bytes outside the pieces read as zero.
        std::memset(window_, 0, n);
        for (const auto& [start, bytes] : pieces_) {
            const uint64_t end = start + bytes.size();
            if (end <= at || start >= at + n)
                continue;
            // Copies only the part that piece and window share. A piece of 12 bytes at 4090
            // reaches into the window at 4096: from is 4096 and to is 4102, so its last 6 bytes go
            // to the window's start.
            const uint64_t from = std::max(start, at);
            const uint64_t to = std::min(end, at + n);
            std::memcpy(window_ + (from - at), bytes.data() + (from - start), size_t(to - from));
        }
        setg(window_, window_, window_ + n);
        served += n;
        if (onServe)
            onServe();
        return traits_type::to_int_type(*gptr());
    }

    uint64_t length_;
    uint64_t position_ = 0;
    std::map<uint64_t, std::string> pieces_;
    // Its size bounds what one fill serves; the cancel test's limit counts on these 4096 bytes.
    char window_[4096];
};

struct ConversionCase
{
    const char* name;
    std::string file;
    uint32_t channels;
    std::vector<float> expected;
};

TEST(SampleLoader, ConvertsEveryStoredSampleLayout)
{
    // Signed integers are divided by 2^(bits - 1): the 24-bit bytes 00 00 40 are 4194304, and
    // 4194304 / 8388608 = 0.5. WAV's 8-bit samples are unsigned around 128, so 0xFF gives 127 /
    // 128 = 0.9921875, while AIFF's are signed. The 12-bit AIFF sample fills the top of two bytes
    // and scales like a 16-bit one: 0x4000 / 32768 = 0.5. Float samples are taken as they are. The
    // expected values are exact in a float, so the comparison needs no tolerance.
    const std::vector<ConversionCase> cases{
        {"wav u8", wav(1, 1, 44100, 8, bytes({0x00, 0x80, 0xFF, 0})), 1, {-1.0f, 0.0f, 0.9921875f, -1.0f}},
        {"wav s16", wav(1, 2, 44100, 16, bytes({0x00, 0x80, 0xFF, 0x7F})), 2, {-1.0f, 32767.0f / 32768.0f}},
        {"wav s24", wav(1, 1, 48000, 24, bytes({0x00, 0x00, 0x80, 0x00, 0x00, 0x40})), 1, {-1.0f, 0.5f}},
        {"wav s32", wav(1, 1, 48000, 32, le32(0xC0000000)), 1, {-0.5f}},
        {"wav s64", wav(1, 1, 48000, 64, le32(0) + le32(0x20000000)), 1, {0.25f}},
        {"wav float32", wav(3, 1, 48000, 32, le32(0x3F400000)), 1, {0.75f}},
        {"wav float64", wav(3, 1, 48000, 64, f64le(-0.125)), 1, {-0.125f}},
        {"wav extensible pcm", riff(chunk("fmt ", extensibleFmtBody(1, 44100, 16, 1)) + chunk("data", le16(0x4000))),
         1, {0.5f}},
        {"wav extensible float", riff(chunk("fmt ", extensibleFmtBody(1, 44100, 32, 3)) + chunk("data", le32(0x3E800000))),
         1, {0.25f}},
        {"aiff s16 big-endian", aiff(1, 16, 44100, bytes({0x80, 0x00, 0x40, 0x00})), 1, {-1.0f, 0.5f}},
        {"aiff 12-bit left-justified", aiff(1, 12, 44100, bytes({0x40, 0x00})), 1, {0.5f}},
        {"aiff s8 signed", aiff(1, 8, 44100, bytes({0x80, 0x40})), 1, {-1.0f, 0.5f}},
        {"aifc sowt little-endian", aifc(2, 16, 44100, "sowt", bytes({0x00, 0x80, 0x00, 0x40})), 2, {-1.0f, 0.5f}},
        {"aifc fl32", aifc(1, 32, 44100, "fl32", be32(0xBF000000)), 1, {-0.5f}},
        {"aifc fl64", aifc(1, 64, 44100, "FL64", be32(0x3FD00000) + be32(0)), 1, {0.25f}},
        // The last chunk's odd body lacks its pad byte, and the in-memory source cannot
        // seek past the end: the walk still ends cleanly.
        {"aiff odd last chunk", form("AIFF", comm(1, 1, 16, extended(44100)) + ssnd(bytes({0x40, 0x00})) +
                                                 chunk("NAME", "abc", true, false)),
         1, {0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(c.file);
        ASSERT_EQ(loader->getState(), TaskState::Done) << std::string(loader->getErrorText().begin(), loader->getErrorText().end());
        EXPECT_EQ(loader->sample.channelCount, int32_t(c.channels));
        EXPECT_EQ(samplesOf(*loader), c.expected);
    }
}

TEST(SampleLoader, ReadsTheAiffExtendedRate)
{
    // Spelled out by hand rather than made with extended(), so that a mistake shared by writer and
    // reader could not cancel out. The exponent is 0x400E - 16383 = 15, which makes the mantissa's
    // leading bit worth 2^15 and 0xAC44 worth 44100.
    const uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(corvid::readExtended(rate), 44100.0);
    auto loader = loadBytes(form("AIFF", comm(1, 1, 16, std::string(reinterpret_cast<const char*>(rate), 10)) +
                                             ssnd(be16(0x4000))));
    EXPECT_EQ(loader->getState(), TaskState::Done);
    EXPECT_EQ(loader->sampleRate, 44100.0f);
    EXPECT_EQ(loader->sample.sampleRate, 44100.0f);
}

TEST(SampleLoader, RecognisesFilesByContentOnly)
{
    const std::string wavFile = wav(1, 1, 44100, 16, le16(0x4000));
    const std::string flacFile = encodeFlac({.channels = 1, .samples = {100, 200}}).bytes;
    // The extensions are swapped on purpose: the expected formats, 2 for FLAC and 1 for WAV,
    // follow the content.
    const auto flacAsWav = tempFile("a.wav", flacFile);
    const auto wavAsFlac = tempFile("b.flac", wavFile);
    struct Case
    {
        const char* name;
        // Sets the loader's source, or nothing in the case without one. It has to run before
        // step().
        std::function<void(SampleLoader&)> source;
        int32_t format;
        std::wstring error;
    };
    // substr(12) drops the RIFF header so that riff can write a new one with a false size: 4 bytes
    // too many are still accepted, 5 are not. A missing file gives the same error as an unknown
    // format, while a loader without a source reports that it has no data. An ID3 tag ahead of a
    // FLAC stream is not skipped.
    const std::vector<Case> cases{
        {"flac named .wav", [&](SampleLoader& l) { l.path = flacAsWav.string(); }, 2, L""},
        {"wav named .flac", [&](SampleLoader& l) { l.path = wavAsFlac.string(); }, 1, L""},
        {"riff size 4 over", [&](SampleLoader& l) { l.data = riff(wavFile.substr(12), 4); }, 1, L""},
        {"riff size 5 over", [&](SampleLoader& l) { l.data = riff(wavFile.substr(12), 5); }, 0,
         L"Unrecognized sample format."},
        {"missing file", [&](SampleLoader& l) { l.path = "/nonexistent/corvid/none.wav"; }, 0,
         L"Unrecognized sample format."},
        {"no source", [](SampleLoader&) {}, 0, L"No data available-"},
        {"flac behind an id3 tag", [&](SampleLoader& l) { l.data = "ID3" + bytes({3, 0, 0, 0, 0, 0, 0}) + flacFile; },
         0, L"Unrecognized sample format."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = std::make_shared<SampleLoader>();
        c.source(*loader);
        loader->step();
        EXPECT_EQ(loader->format, c.format);
        EXPECT_EQ(loader->getErrorText(), c.error);
        EXPECT_EQ(loader->getState(), c.error.empty() ? TaskState::Done : TaskState::Failed);
    }
    // Reached even when a case fails, since the loop uses EXPECT and not ASSERT.
    std::filesystem::remove(flacAsWav);
    std::filesystem::remove(wavAsFlac);
}

TEST(SampleLoader, RefusesWhatItCannotReadWithItsReason)
{
    const std::string frame = le16(0x4000);
    // An unsupported extensible file is reported by its outer tag 0xFFFE, which is 65534, and not
    // by its sub-format. An extension stated as 20 bytes is refused in the same way, as 22 are
    // needed. The AIFF file with zero channels is put together from comm because aiff() divides by
    // the channel count.
    const struct
    {
        const char* name;
        std::string file;
        std::wstring error;
    } cases[] = {
        {"12-bit pcm", wav(1, 1, 44100, 12, frame), L"Unsupported WAV bit depth '12'."},
        {"16-bit float", wav(3, 1, 44100, 16, frame), L"Unsupported WAV float bit depth '16'."},
        {"extensible adpcm", riff(chunk("fmt ", extensibleFmtBody(1, 44100, 16, 2)) + chunk("data", frame)),
         L"Unsupported WAV data format '65534'."},
        {"extensible short extension", riff(chunk("fmt ", extensibleFmtBody(1, 44100, 16, 1, 20)) + chunk("data", frame)),
         L"Unsupported WAV data format '65534'."},
        {"zero channels", wav(1, 0, 44100, 16, frame), L"Invalid WAV data format (zero channels)."},
        {"no fmt", riff(chunk("data", frame)), L"Could not find format chunk in WAV file."},
        {"no data", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16))), L"Could not find data chunk in WAV file."},
        {"wav rate 0", wav(1, 1, 0, 16, frame), L"Unsupported sample rate."},
        {"aifc mu-law", aifc(1, 16, 44100, "ulaw", frame), L"AIFF file is not in a supported format."},
        {"ssnd offset 4", form("AIFF", comm(1, 1, 16, extended(44100)) + ssnd(frame, 4)),
         L"AIFF file is not in a supported format."},
        {"no ssnd", form("AIFF", comm(1, 1, 16, extended(44100))), L"AIFF file is not in a supported format."},
        {"aiff zero channels", form("AIFF", comm(0, 1, 16, extended(44100)) + ssnd(frame)),
         L"AIFF file is not in a supported format."},
        {"aiff rate 0", form("AIFF", comm(1, 1, 16, extended(0)) + ssnd(frame)), L"Unsupported sample rate."},
        {"aiff negative rate", form("AIFF", comm(1, 1, 16, extended(-44100)) + ssnd(frame)),
         L"Unsupported sample rate."},
        {"aiff infinite rate", form("AIFF", comm(1, 1, 16, bytes({0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0})) + ssnd(frame)),
         L"Unsupported sample rate."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(c.file);
        EXPECT_EQ(loader->getState(), TaskState::Failed);
        EXPECT_EQ(loader->getErrorText(), c.error);
        // A refusal must not leave a half-filled sample behind, however far the load had come.
        expectEmptySample(*loader);
    }
}

std::string samplerBody(uint32_t unity, uint32_t fraction, uint32_t loops, uint32_t type = 0, uint32_t start = 0,
                        uint32_t end = 0, uint32_t endFraction = 0)
{
    // The fraction sits in bytes 16 to 19. The loop record starts at byte 36, with its type at 40,
    // start at 44, end at 48 and end fraction at 52; a single record is written for any nonzero
    // count.
    std::string body = le32(0) + le32(0) + le32(0) + le32(unity) + le32(fraction) + le32(0) + le32(0) + le32(loops) +
                       le32(0);
    if (loops)
        body += le32(0) + le32(type) + le32(start) + le32(end) + le32(endFraction) + le32(0);
    return body;
}

std::string settingsBody(double root, int32_t mode, double start, double end, double e1, double e2)
{
    // 44 bytes: the root at 0, the mode at 8, loopStart at 12, and then the other doubles every 8
    // bytes.
    return f64le(root) + le32(uint32_t(mode)) + f64le(start) + f64le(end) + f64le(e1) + f64le(e2);
}

// Compared field by field so that a failure names the field. Exact equality works because the
// expected values, such as 200.25, carry no rounding error.
void expectLoop(const LoopInfo& actual, const LoopInfo& expected)
{
    EXPECT_EQ(actual.source, expected.source);
    EXPECT_EQ(actual.rootNote, expected.rootNote);
    EXPECT_EQ(actual.loopMode, expected.loopMode);
    EXPECT_EQ(actual.loopStart, expected.loopStart);
    EXPECT_EQ(actual.loopEnd, expected.loopEnd);
    EXPECT_EQ(actual.extra1, expected.extra1);
    EXPECT_EQ(actual.extra2, expected.extra2);
}

TEST(SampleLoader, ReadsLoopDataAndKeepsShortRecordsToTheirFields)
{
    // Fractions count in units of 2^-32: 0x80000000 adds 0.5 to the note 60, and 0x40000000 adds
    // 0.25 to the end 200.
    const std::string smpl = chunk("smpl", samplerBody(60, 0x80000000, 1, 1, 100, 200, 0x40000000));
    const std::string settings = chunk("wUjS", settingsBody(61.5, 2, 10, 20, 3, 4));
    const LoopInfo fromSettings{2, 61.5, 2, 10, 20, 3, 4};
    // source is 1 for smpl and 2 for wUjS, even when the body was too short to give a value; what
    // was not read stays at -1. Cutting smpl at 44 bytes keeps the type, so loopMode is 1 while
    // loopStart is -1. Cutting wUjS at 15 leaves 3 of loopStart's 8 bytes, so only the root and
    // the mode are taken.
    const struct
    {
        const char* name;
        std::string chunks;
        LoopInfo expected;
    } cases[] = {
        {"smpl then wUjS", smpl + settings, fromSettings},
        {"wUjS then smpl", settings + smpl, fromSettings},
        {"smpl alone", smpl, {1, 60.5, 1, 100, 200.25, -1, -1}},
        {"smpl without loops", chunk("smpl", samplerBody(64, 0, 0)), {1, 64, -1, -1, -1, -1, -1}},
        // Cut bodies read only the fields they hold whole.
        {"smpl cut inside the fraction", chunk("smpl", samplerBody(62, 7, 0).substr(0, 18)), {1, 62, -1, -1, -1, -1, -1}},
        {"smpl cut before its loop", chunk("smpl", samplerBody(62, 0, 1, 1, 5, 9).substr(0, 44)),
         {1, 62, 1, -1, -1, -1, -1}},
        {"smpl of 4 bytes", chunk("smpl", le32(9)), {1, -1, -1, -1, -1, -1, -1}},
        {"wUjS cut inside loopStart", chunk("wUjS", settingsBody(61.5, 2, 10, 20, 3, 4).substr(0, 15)),
         {2, 61.5, 2, -1, -1, -1, -1}},
        {"wUjS of 3 bytes", chunk("wUjS", "abc"), {2, -1, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunks go ahead of the format chunk, so loop data must be read before the format is
        // known.
        auto loader = loadBytes(wav(1, 1, 44100, 16, le16(0), c.chunks));
        ASSERT_EQ(loader->getState(), TaskState::Done);
        expectLoop(loader->loopInfo, c.expected);
    }
    // In AIFF only the chunk's size turns big-endian; the settings inside keep their little-endian
    // order.
    auto aiffLoader = loadBytes(form("AIFF", comm(1, 1, 16, extended(44100)) + chunk("wUjS", settingsBody(61.5, 2, 10, 20, 3, 4), true) +
                                                 ssnd(le16(0))));
    expectLoop(aiffLoader->loopInfo, fromSettings);
}

std::string id3Tag(int major, uint8_t flags, const std::string& frames)
{
    // The size leaves out the tag's own 10-byte header and holds 7 bits per byte. The capped case
    // has 10 + 5001 = 5011 bytes of frames, which is 39 * 128 + 19, so its last two size bytes are
    // 39 and 19.
    const uint32_t n = uint32_t(frames.size());
    return "ID3" + bytes({major, 0, flags, int((n >> 21) & 0x7F), int((n >> 14) & 0x7F), int((n >> 7) & 0x7F),
                          int(n & 0x7F)}) +
           frames;
}

// The layout depends on the version: 2.2 has three-letter ids, a 3-byte size and no flags, 2.3 a
// plain 32-bit size, and 2.4 a size with 7 bits per byte. A body of 200 bytes is 00 00 00 C8 in
// 2.3 but 00 00 01 48 in 2.4.
std::string id3Frame(int major, const std::string& id, const std::string& body)
{
    const uint32_t n = uint32_t(body.size());
    if (major == 2)
        return id + bytes({int(n >> 16), int((n >> 8) & 0xFF), int(n & 0xFF)}) + body;
    const std::string size = major == 3 ? be32(n)
                                        : bytes({int((n >> 21) & 0x7F), int((n >> 14) & 0x7F), int((n >> 7) & 0x7F),
                                                 int(n & 0x7F)});
    return id + size + bytes({0, 0}) + body;
}

TEST(SampleLoader, ReadsTheArtistOfId3Tags)
{
    // The first body byte names the encoding: 0 is Latin-1, 1 UTF-16 with a byte order mark, 2
    // big-endian UTF-16 and 3 UTF-8. Behind the mark FF FE, the bytes 3D D8 00 DE are the pair
    // D83D DE00, which is U+1F600; half a pair alone becomes U+FFFD. The extended header counts
    // its own 6 bytes and has to be stepped over to reach the frames. Invalid UTF-8 and an
    // unsynchronised tag give no artist.
    const struct
    {
        const char* name;
        std::string tag;
        std::wstring artist;
    } cases[] = {
        {"v2.2 latin-1", id3Tag(2, 0, id3Frame(2, "TP1", bytes({0}) + "Ab\xE9")), L"Ab\u00E9"},
        {"v2.3 utf-16 with mark", id3Tag(3, 0, id3Frame(3, "TIT2", bytes({0}) + "T") +
                                                   id3Frame(3, "TPE1", bytes({1, 0xFF, 0xFE, 'x', 0, 0x3D, 0xD8, 0x00, 0xDE}))),
         L"x\U0001F600"},
        {"v2.3 lone surrogate", id3Tag(3, 0, id3Frame(3, "TPE1", bytes({2, 0xD8, 0x3D, 0, 'y'}))), L"\uFFFDy"},
        {"v2.4 with an extended header",
         id3Tag(4, 0x40, bytes({0, 0, 0, 6, 1, 0}) + id3Frame(4, "TPE1", bytes({3}) + "N\xC3\xA9")), L"N\u00E9"},
        {"v2.4 invalid utf-8", id3Tag(4, 0, id3Frame(4, "TPE1", bytes({3, 0xC3, 0x28}))), L""},
        {"no artist frame", id3Tag(3, 0, id3Frame(3, "TIT2", bytes({0}) + "T")), L""},
        {"unsynchronised", id3Tag(3, 0x80, id3Frame(3, "TPE1", bytes({0}) + "A")), L""},
        {"artist capped", id3Tag(3, 0, id3Frame(3, "TPE1", bytes({0}) + std::string(5000, 'a'))),
         std::wstring(SampleLoader::kMaxArtistLength, L'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loader = loadBytes(wav(1, 1, 44100, 16, le16(0), chunk("ID3 ", c.tag)));
        // A tag that cannot be read costs the artist but not the load.
        EXPECT_EQ(loader->getState(), TaskState::Done);
        EXPECT_EQ(loader->artist, c.artist);
    }
}

TEST(SampleLoader, KeepsOtherChunksInFileOrder)
{
    const std::string list = "INFOIART" + le32(2) + "Me";
    // Six chunks go in and three are kept: the loader uses fmt, data and smpl itself, and collects
    // the others whether they stand before or after the sound data.
    auto loader = loadBytes(wav(1, 1, 44100, 16, le16(0), chunk("LIST", list) + chunk("JUNK", "odd") +
                                                              chunk("smpl", samplerBody(60, 0, 0)),
                                chunk("cue ", le32(0))));
    ASSERT_EQ(loader->getState(), TaskState::Done);
    ASSERT_EQ(loader->chunks.size(), 3u);
    // Ids are numbers with the first character in the top byte, whatever byte order the file's
    // sizes have.
    EXPECT_EQ(loader->chunks[0].id, 0x4C495354u); // LIST
    EXPECT_EQ(loader->chunks[0].body, list);
    EXPECT_EQ(loader->chunks[1].id, 0x4A554E4Bu); // JUNK, found past its pad byte
    EXPECT_EQ(loader->chunks[1].body, "odd");
    EXPECT_EQ(loader->chunks[2].id, 0x63756520u); // cue
    EXPECT_EQ(loader->chunks[2].body, le32(0));
}

TEST(SampleLoader, InfoOnlyStopsAfterTheFormatFields)
{
    // A full load refuses 12-bit PCM, but it passes here because no sample is converted. fmtBody
    // states 12 / 8 * 2 = 2 bytes per frame, so 8 bytes of data count as 4 frames.
    auto loader = loadBytes(wav(1, 2, 22050, 12, std::string(8, '\1')), true);
    EXPECT_EQ(loader->getState(), TaskState::Done);
    EXPECT_EQ(loader->format, 1);
    EXPECT_EQ(loader->bitsPerSample, 12u);
    EXPECT_EQ(loader->channelCount, 2u);
    EXPECT_EQ(loader->frameCount, 4u);
    EXPECT_EQ(loader->sampleRate, 22050.0f);
    expectEmptySample(*loader);
}

TEST(SampleLoader, AiffFramesAreHeldToTheSoundData)
{
    // 65535 channels × 0xFFFFFFFF frames declared in about 100 bytes.
    const std::string file = form("AIFF", comm(65535, 0xFFFFFFFF, 8, extended(44100)) + ssnd(std::string(60, '\x40')));
    // Holds the test to its premise: a buffer sized from the declared channels and frames would be
    // vastly larger than the file.
    ASSERT_LT(file.size(), 120u);
    auto loader = loadBytes(file);
    ASSERT_EQ(loader->getState(), TaskState::Done);
    // The loader's own field keeps the declared count, while sample.frameCount goes by the data.
    EXPECT_EQ(loader->frameCount, 0xFFFFFFFFu);
    EXPECT_EQ(loader->sample.frameCount, 0); // not one whole frame of 65535 channels
    auto small = loadBytes(form("AIFF", comm(2, 0xFFFFFFFF, 16, extended(44100)) + ssnd(std::string(12, '\x40'))));
    ASSERT_EQ(small->getState(), TaskState::Done);
    // 12 bytes in frames of 2 channels of 2 bytes each are 3 frames.
    EXPECT_EQ(small->sample.frameCount, 3);
    EXPECT_EQ(small->sample.channelCount, 2);
}

TEST(SampleLoader, CutDataEndsInSilence)
{
    // 1026 samples declared (4 more bytes than the file holds, which is tolerated): the last
    // two must not repeat the previous block's bytes.
    std::string data;
    for (int i = 0; i < 1024; ++i)
        data += le16(0x4000);
    // The data header is written by hand because chunk() would state the real size. 2052 bytes
    // stand for 1026 samples, but only 2048 bytes, or 1024 samples, follow.
    std::string file = riff(chunk("fmt ", fmtBody(1, 1, 44100, 16)) + "data" + le32(2052) + data);
    auto loader = loadBytes(file);
    ASSERT_EQ(loader->getState(), TaskState::Done);
    ASSERT_EQ(loader->sample.frameCount, 1026);
    EXPECT_EQ(loader->sample.samples[1023], 0.5f);
    EXPECT_EQ(loader->sample.samples[1024], 0.0f);
    EXPECT_EQ(loader->sample.samples[1025], 0.0f);
}

TEST(SampleLoader, HugeUnknownChunksAreKeptOnlyInPart)
{
    // A 2 GiB JUNK chunk in a stream that never holds it.
    const uint32_t junk = 0x80000000u;
    const std::string head = "WAVE" + chunk("fmt ", fmtBody(1, 1, 44100, 16)) + "JUNK" + le32(junk);
    const std::string tail = chunk("data", le16(0x4000));
    // The 8 is RIFF and its size field. The total passes 2^31, so a reader that took sizes or
    // offsets as signed 32-bit numbers would go wrong here.
    const uint64_t length = 8 + head.size() + junk + tail.size();
    SparseBuffer buffer(length);
    buffer.place(0, "RIFF" + le32(uint32_t(length - 8)) + head);
    buffer.place(8 + head.size() + junk, tail);
    std::istream in(&buffer);
    auto loader = std::make_shared<SampleLoader>();
    loader->stream = &in;
    loader->step();
    ASSERT_EQ(loader->getState(), TaskState::Done) << std::string(loader->getErrorText().begin(), loader->getErrorText().end());
    ASSERT_EQ(loader->chunks.size(), 1u);
    // Only the beginning of the chunk is kept, so body.size() can be less than the size the file
    // states.
    EXPECT_EQ(loader->chunks[0].body.size(), SampleLoader::kMaxKeptChunkBytes);
    EXPECT_EQ(loader->sample.samples[0], 0.5f);
    // Less than 4 MiB served out of 2 GiB shows that the rest of the chunk was passed over by a
    // seek and not read.
    EXPECT_LT(buffer.served, uint64_t(4) << 20);
}

TEST(SampleLoader, ACancelStopsTheLoadWithinOneBlock)
{
    // A 500 MB WAV of 64-bit samples: the stream cancels the task once 1 MB has been served.
    const uint32_t dataSize = 500u << 20;
    // 36 is the rest of the header: 4 bytes for WAVE, 24 for the format chunk and 8 for the data
    // chunk's id and size.
    const std::string head = "RIFF" + le32(dataSize + 36) + "WAVE" + chunk("fmt ", fmtBody(1, 2, 44100, 64)) + "data" +
                             le32(dataSize);
    SparseBuffer buffer(head.size() + dataSize);
    buffer.place(0, head);
    auto loader = std::make_shared<SampleLoader>();
    uint64_t servedAtCancel = 0;
    // Runs inside the loader's own read, so the cancel arrives in the middle of step() without a
    // second thread. servedAtCancel doubles as the flag that lets it happen only once.
    buffer.onServe = [&] {
        if (!servedAtCancel && buffer.served >= (1u << 20)) {
            servedAtCancel = buffer.served;
            loader->cancel();
        }
    };
    std::istream in(&buffer);
    loader->stream = &in;
    loader->step();
    EXPECT_EQ(loader->getState(), TaskState::Cancelled);
    // If the cancel had not fired, the bound below would prove nothing.
    ASSERT_GT(servedAtCancel, 0u);
    // At most the block in progress (1024 samples of 8 bytes) follows the cancel.
    EXPECT_LE(buffer.served - servedAtCancel, 8192u + 4096u);
    // What had been read before the cancel is dropped, not handed over as a shorter sample.
    expectEmptySample(*loader);
}

TEST(SampleLoader, OffersTheSampleFileTypes)
{
    // The type only describes which files to offer, as loading goes by content. The extensions are
    // compared in order, so rearranging them fails here.
    EXPECT_EQ(SampleLoader::getFileType().description(), L"Sample Files");
    EXPECT_EQ(SampleLoader::getFileType().extensions(),
              (std::vector<std::wstring>{L"wav", L"wave", L"flac", L"aif", L"aiff", L"aifc"}));
}

} // namespace

} // namespace corvid::sampleloader
