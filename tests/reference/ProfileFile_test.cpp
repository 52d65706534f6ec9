// Spectrum profile files: the record round trip, what each damaged or foreign file reads as,
// and that a failed or overwriting write never leaves a half profile behind.
#include "engine/reference/ProfileFile.h"

#include "platform/ScratchFolder.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {
namespace {

using test::ScratchFolder;

ReferenceSpectrum sampleRecord()
{
    ReferenceSpectrum r{};
    // The small second term vanishes in rounding beside 0.25 and larger values, but survives where
    // i % 977 is 0: r[977] is about 9.77e-28 instead of 0. Past the first entry none is exactly
    // zero, so a tail wrongly read as zeros shows in a comparison.
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = float(i % 977) * 0.25f + 1e-30f * float(i); // no two neighbours alike
    return r;
}

std::string recordBytes(const ReferenceSpectrum& r)
{
    // sizeof applied to the reference gives the size of the record itself. The floats are taken as
    // they lie in memory, so the expected file has the machine's byte order.
    return std::string(reinterpret_cast<const char*>(r.data()), sizeof r);
}

std::string header(const char* tag, int32_t version)
{
    // Takes four characters of the tag without a terminator, so the header is 8 bytes long.
    return std::string(tag, 4) + std::string(reinterpret_cast<const char*>(&version), 4);
}

struct ReadCase
{
    const char* what;
    std::string bytes;
    ProfileReadStatus status;
    size_t keptBodyBytes; // of sampleRecord; the rest reads as zero
};

// A file that ends inside the tag or the version reports that field; Short is kept for a body that
// ends early. A short body still delivers what it had: 40000 bytes fill the first 10000 floats,
// and the rest are zero.
TEST(ProfileFile, DamagedAndForeignFilesReadWithAStatus)
{
    const std::string body = recordBytes(sampleRecord());
    const ReadCase cases[] = {
        {"whole profile", header("psfr", 1) + body, ProfileReadStatus::Ok, body.size()},
        {"bytes after the body ignored", header("psfr", 1) + body + "tail", ProfileReadStatus::Ok, body.size()},
        {"reversed tag", header("rfsp", 1) + body, ProfileReadStatus::WrongTag, 0},
        {"three bytes", "psf", ProfileReadStatus::WrongTag, 0},
        {"empty file", "", ProfileReadStatus::WrongTag, 0},
        {"version 2, body unread", header("psfr", 2) + body, ProfileReadStatus::WrongVersion, 0},
        {"version cut short", "psfr\x01", ProfileReadStatus::WrongVersion, 0},
        {"header only", header("psfr", 1), ProfileReadStatus::Short, 0},
        {"cut after 40000 body bytes", header("psfr", 1) + body.substr(0, 40000), ProfileReadStatus::Short, 40000},
    };
    ScratchFolder folder;
    const ReferenceSpectrum full = sampleRecord();
    for (const ReadCase& c : cases) {
        // The cases share one path and shorter files follow longer ones, so writeFile has to
        // replace the old content.
        const std::string path = folder / "case.eqprofile";
        test::writeFile(path, c.bytes);
        const SpectrumProfileRead got = readSpectrumProfile(path);
        EXPECT_EQ(got.status, c.status) << c.what;
        ReferenceSpectrum want{};
        std::memcpy(want.data(), full.data(), c.keptBodyBytes);
        // Compares bits, since == on floats would take -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(got.record.data(), want.data(), sizeof want), 0) << c.what;
    }
    // A missing path: zeros, and no file made.
    const std::string missing = folder / "none.eqprofile";
    const SpectrumProfileRead got = readSpectrumProfile(missing);
    EXPECT_EQ(got.status, ProfileReadStatus::Missing);
    EXPECT_EQ(got.record, ReferenceSpectrum{});
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ProfileFile, WhatIsNotAFileIsRefusedWithoutWaiting)
{
    ScratchFolder folder;
    const std::string pipe = folder / "pipe.eqprofile";
    // Opening a pipe for reading blocks by default until a writer appears, and none does here, so
    // a reader that simply opened the path would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string dir = folder / "dir.eqprofile";
    std::filesystem::create_directory(dir);
    // /dev/null would read as an empty file, which gives WrongTag above; NotAFile shows that the
    // kind of file matters. The explicit std::string gives the list's elements one type.
    for (const std::string& path : {pipe, dir, std::string("/dev/null")}) {
        const SpectrumProfileRead got = readSpectrumProfile(path);
        EXPECT_EQ(got.status, ProfileReadStatus::NotAFile) << path;
        EXPECT_EQ(got.record, ReferenceSpectrum{}) << path;
    }
}

TEST(ProfileFile, WriteRoundTripsBitIdenticallyAndReplacesALongerFileWhole)
{
    ScratchFolder folder;
    const std::string path = folder / "Bright.eqprofile";
    // The filler has to stay longer than a profile, or leftovers of the old file could not show in
    // the size check below.
    test::writeFile(path, std::string(100000, 'x'));
    ReferenceSpectrum record = sampleRecord();
    // Negative zero equals zero under == and a denormal is easily flushed to zero, so the checks
    // below compare bytes.
    record[5] = -0.0f;
    record[6] = std::numeric_limits<float>::denorm_min();
    ASSERT_TRUE(writeSpectrumProfile(record, path));
    const std::string bytes = test::readFile(path);
    EXPECT_EQ(int64_t(bytes.size()), kSpectrumProfileBytes);
    EXPECT_EQ(bytes, header("psfr", 1) + recordBytes(record));
    const SpectrumProfileRead got = readSpectrumProfile(path);
    EXPECT_EQ(got.status, ProfileReadStatus::Ok);
    EXPECT_EQ(std::memcmp(got.record.data(), record.data(), sizeof record), 0);
    // Nothing else is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(ProfileFile, AFailedWriteReportsItAndKeepsTheExistingProfile)
{
    ScratchFolder folder;
    const std::string locked = folder / "locked";
    std::filesystem::create_directory(locked);
    const std::string path = locked + "/Kept.eqprofile";
    const ReferenceSpectrum old = sampleRecord();
    ASSERT_TRUE(writeSpectrumProfile(old, path));
    ReferenceSpectrum other{};
    other.fill(3.0f);
    // Run after a failed write into the folder: the old profile must read back bit for bit and be
    // the folder's only entry.
    auto expectOldProfile = [&](const char* what) {
        const SpectrumProfileRead got = readSpectrumProfile(path);
        EXPECT_EQ(got.status, ProfileReadStatus::Ok) << what;
        EXPECT_EQ(std::memcmp(got.record.data(), old.data(), sizeof old), 0) << what;
        int entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(locked))
            ++entries;
        EXPECT_EQ(entries, 1) << what << ": no temporary file is left";
    };
    {
        // 40000 bytes is less than a whole profile. The limit's lifetime ends with this block,
        // before the profile is checked.
        test::FileSizeLimit limit(40000); // the write stops part-way, as on a full disk
        EXPECT_FALSE(writeSpectrumProfile(other, path));
    }
    expectOldProfile("disk full");
    if (::geteuid() != 0) { // permissions do not stop root
        ::chmod(locked.c_str(), 0555);
        // The existing file is still writable, so overwriting it in place would succeed here; a
        // writer that needs a new entry in the folder fails. The mode is put back afterwards, as
        // the folder could not be emptied without write permission.
        EXPECT_FALSE(writeSpectrumProfile(other, path));
        ::chmod(locked.c_str(), 0755);
        expectOldProfile("read-only folder");
    }
    // Missing parent folders are not created; the write just reports failure.
    EXPECT_FALSE(writeSpectrumProfile(other, folder / "no/such/folder.eqprofile"));
}

} // namespace
} // namespace corvid
