// A dropped bank: the first two bytes (little-endian) give the length of a name, then that
// name, then the archive's bytes. The archive goes through the drop scan (entry, index,
// icon caps) and the installation into a scratch banks folder; the name goes through the
// install-name rule as an archive "id" and as a dropped file's name. Nothing may crash,
// decode an oversized icon, or write anywhere but a direct child of the banks folder.
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"
#include "presets/BankWriter.h"
#include "engine/gfx/Image.h"
#include "engine/platform/TextConversions.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BankInstall.h"
#include "engine/presets/BrowserOperations.h"
#include "engine/ui/presets/BankInstallDialog.h"

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

struct Scratch
{
    Scratch() : root(corvid::fuzz::scratchParent() / fs::unique_path("corvid-fuzz-drop-%%%%-%%%%"))
    {
        fs::create_directories(root / "drops");
    }
    ~Scratch()
    {
        boost::system::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkName(const std::wstring& fileName, const std::string& source)
{
    const auto name = corvid::bankInstallName(fileName, source);
    if (name)
        check(corvid::isPlainPathComponent(*name) && corvid::Bank::isBankFileName(*name)
              && corvid::toUtf8(*name).size() <= 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (size < 2)
        return 0;
    const size_t nameLength = std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
    const std::string name(reinterpret_cast<const char*>(data) + 2, nameLength);
    const std::string archive(reinterpret_cast<const char*>(data) + 2 + nameLength, size - 2 - nameLength);

    checkName(corvid::fromUtf8(name), "/drops/x.bank");
    checkName(corvid::fromUtf8(name) + L".bank", "/drops/" + name);
    checkName(L"../x.bank", "/drops/" + name);

    const std::string path = (scratch.root / "drops/drop.bank").string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    }
    const auto entries = corvid::scanDroppedBanks({fs::path(path)});
    std::vector<corvid::BankCopy> copies;
    for (const auto& entry : entries) {
        if (entry.icon)
            check(entry.icon->width() <= corvid::maxBankIconSide && entry.icon->height() <= corvid::maxBankIconSide);
        copies.push_back({entry.path, entry.fileName});
    }
    if (copies.empty())
        return 0;
    const fs::path banks = scratch.root / "banks";
    corvid::installBanks(copies, banks.string());
    // Only plain bank files directly in the banks folder, and nothing new beside it.
    for (fs::directory_iterator it(banks), end; it != end; ++it)
        check(fs::is_regular_file(it->symlink_status()) && it->path().extension() == ".bank");
    size_t beside = 0;
    for (fs::directory_iterator it(scratch.root), end; it != end; ++it)
        ++beside;
    check(beside == 2);
    fs::remove_all(banks);
    return 0;
}

namespace {

std::string withName(const std::string& name, const std::string& archive)
{
    std::string out;
    out.push_back(static_cast<char>(name.size() & 0xFF));
    out.push_back(static_cast<char>(name.size() >> 8));
    return out + name + archive;
}

} // namespace

// Banks with safe and hostile ids, with a small icon and an icon that claims to be huge.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using corvid::test::BankWriter;
    const auto image = corvid::Image::makeFromPixels(2, 2, {0xff204080u, 0x80404040u, 0x00000000u, 0x40081018u});
    std::string png;
    if (image) {
        const std::vector<uint8_t> encoded = image->encodePng();
        png.assign(encoded.begin(), encoded.end());
    }
    std::string huge = png;
    if (huge.size() > 24)
        huge[18] = 0x7F; // width in the header far beyond the cap
    return {
        {"plain.bank", withName("Sounds", BankWriter().file("index.json", R"({"id":"kit","name":"Kit"})").bytes())},
        {"escape.bank", withName("../evil", BankWriter()
                                                .file("index.json", R"({"id":"../evil","name":"Evil"})")
                                                .file("icon.png", png)
                                                .bytes())},
        {"huge-icon.bank", withName("a/b", BankWriter()
                                               .file("index.json", R"({"id":"..","author":"Ann"})")
                                               .file("icon.png", huge)
                                               .bytes())},
        {"no-index.bank", withName(std::string("x\0y", 3), BankWriter().file("data", "bytes").bytes())},
    };
}
