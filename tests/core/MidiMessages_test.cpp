/*
 * Checks how decodeMidiMessage turns a status byte and two data bytes into a ProcessEvent, and
 * which text midiSourceName gives for a source number. In the decoded cases the type equals the
 * status byte's high nibble, 0x95 giving 9, and the channel in the low nibble has no effect. A
 * type of -1 stands for no event.
 */
#include "engine/core/process/MidiMessages.h"

#include <gtest/gtest.h>

namespace corvid {
namespace {

// Three input bytes, then the expected event. The a field is compared with a.number, so this table
// suits types 8 to 12 but not the float types 13 and 14.
struct IntCase
{
    int status, data1, data2;
    int type;
    int a;
    float b;
};

class DecodeIntTest : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(DecodeIntTest, DecodesNoteAndControllerMessages)
{
    const IntCase c = GetParam();
    const ProcessEvent e = decodeMidiMessage(c.status, c.data1, c.data2, 33);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.offset, 33);
    EXPECT_EQ(e.a.number, c.a);
    EXPECT_FLOAT_EQ(e.b, c.b);
}

// Note-on velocity scales as (v - 1) / 126: 1 gives 0.0, 64 gives 0.5 and 127 gives 1.0, which
// leaves -1.0 free to mark velocity 0. Masking keeps the low 7 bits, so 0xBC becomes 0x3C, 200
// becomes 72 and 255 becomes 127.
INSTANTIATE_TEST_SUITE_P(
    Messages, DecodeIntTest,
    ::testing::Values(IntCase{0x80, 60, 127, 8, 60, 1.0f},        // note off
                      IntCase{0x8F, 61, 0, 8, 61, 0.0f},          // any channel
                      IntCase{0x90, 60, 64, 9, 60, 0.5f},         // 63/126
                      IntCase{0x90, 60, 1, 9, 60, 0.0f},          // lowest velocity
                      IntCase{0x95, 60, 127, 9, 60, 1.0f},        // highest velocity
                      IntCase{0x90, 60, 0, 9, 60, -1.0f},         // velocity 0 is a note off
                      IntCase{0xA0, 62, 127, 10, 62, 1.0f},       // poly pressure
                      IntCase{0xB3, 7, 0, 11, 7, 0.0f},           // controller
                      IntCase{0xB0, 64, 127, 11, 64, 1.0f},
                      IntCase{0xC0, 5, 0, 12, 5, 0.0f},           // program change
                      IntCase{0x90, 0xBC, 0xC0, 9, 0x3C, 63.0f / 126.0f}, // data bytes masked to 7 bits
                      IntCase{0xB0, 200, 255, 11, 72, 1.0f}));

TEST(DecodeMidiMessage, ChannelPressureHasTheSameValueInBoth)
{
    // The pressure is in the first data byte; the second is 0, so reading the wrong one would give
    // 0.0.
    const ProcessEvent e = decodeMidiMessage(0xD0, 127, 0, 0);
    EXPECT_EQ(e.type, 13);
    EXPECT_FLOAT_EQ(e.a.value, 1.0f);
    EXPECT_EQ(e.b, e.a.value);
}

struct BendCase
{
    int data1, data2;
    float value;
};

class PitchBendTest : public ::testing::TestWithParam<BendCase>
{
};

TEST_P(PitchBendTest, ScalesTo14Bits)
{
    const BendCase c = GetParam();
    const ProcessEvent e = decodeMidiMessage(0xE7, c.data1, c.data2, 5);
    EXPECT_EQ(e.type, 14);
    // Exact comparison holds because a 14-bit integer divided by 8192, a power of two, fits a
    // float without rounding.
    EXPECT_EQ(e.a.value, c.value);
    EXPECT_EQ(e.b, c.value);
}

// The value is (data2 * 128 + data1 - 8192) / 8192. Bytes 0 and 64 make 8192, hence 0.0; 127 and
// 127 make 16383, so the top stops at 8191/8192, just short of 1.0.
INSTANTIATE_TEST_SUITE_P(Bends, PitchBendTest,
                         ::testing::Values(BendCase{0, 64, 0.0f}, BendCase{0, 0, -1.0f},
                                           BendCase{127, 127, 8191.0f / 8192.0f}, BendCase{1, 64, 1.0f / 8192.0f}));

class UndecodedTest : public ::testing::TestWithParam<int>
{
};

TEST_P(UndecodedTest, SystemAndDataBytesGiveNoEvent)
{
    EXPECT_EQ(decodeMidiMessage(GetParam(), 60, 100, 0).type, -1);
}

// Takes both ends of the data byte range, 0x00 and 0x7F, and of the system range, 0xF0 and 0xFF.
INSTANTIATE_TEST_SUITE_P(Statuses, UndecodedTest, ::testing::Values(0x00, 0x3C, 0x7F, 0xF0, 0xF8, 0xFF));

struct NameCase
{
    int source;
    const wchar_t* name;
};

class SourceNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SourceNameTest, NamesTheSource)
{
    EXPECT_EQ(midiSourceName(GetParam().source), GetParam().name);
}

// Numbers without a name of their own fall back to "CC #" and the number, even outside 0 to 127,
// as 133 and -5 show.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceNameTest,
    ::testing::Values(NameCase{-1, L"Unbound CC"}, NameCase{1, L"Mod Wheel"}, NameCase{2, L"Breath Ctrl"},
                      NameCase{4, L"Foot Ctrl"}, NameCase{64, L"Sustain Pedal"}, NameCase{128, L"Pitch Wheel"},
                      NameCase{129, L"Pressure"}, NameCase{130, L"Note"}, NameCase{131, L"Velocity"},
                      NameCase{132, L"Aftertouch"}, NameCase{0, L"CC #0"}, NameCase{3, L"CC #3"},
                      NameCase{7, L"CC #7"}, NameCase{133, L"CC #133"}, NameCase{-5, L"CC #-5"}));

} // namespace
} // namespace corvid
