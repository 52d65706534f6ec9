#pragma once

#include "engine/ui/widgets/Dialog.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Bank;
class Image;
class PopupHost;
class ProgressSpinner;
class UI;
class VectorDrawing;
class VListContainer;

// One dropped bank as the install dialog lists it.
struct BankInstallEntry
{
    std::string path;      // the dropped archive, source of the copy
    std::wstring fileName; // "<id>.bank", or the file stem's
    std::wstring name;
    std::wstring author;   // may be empty
    uint64_t size = 0;
    std::shared_ptr<const Image> icon; // empty: no usable "icon.png"

    // Name, then file name, code unit by code unit.
    bool operator<(const BankInstallEntry& other) const;
};

// "icon.png" larger than this, or wider or taller than maxBankIconSide, is not decoded:
// the archive is untrusted and the icon is drawn at 32 x 32 anyway.
inline constexpr uint64_t maxBankIconBytes = uint64_t(1) << 20;
inline constexpr int32_t maxBankIconSide = 1024;

// The bank's icon within the caps above; empty otherwise.
std::shared_ptr<const Image> readBankIcon(const Bank& bank);

// Reads every dropped file as a bank (each unreadable one logged once as "Unable to scan
// dropped bank " and skipped) and sorts the entries.
std::vector<BankInstallEntry> scanDroppedBanks(const std::vector<boost::filesystem::path>& files);

// The size as the dialog shows it: "100 B", "1.50 KB", ..., "Big" from 2^60 bytes on.
std::wstring bankSizeText(uint64_t size);

// A 32 x 32 icon: the image scaled to fit and centred, or the save drawing in the active
// colour when there is none.
class BankIcon : public UIComponent
{
public:
    explicit BankIcon(std::shared_ptr<const Image> image);

    const std::shared_ptr<const Image>& image() const { return image_; }
    const std::shared_ptr<VectorDrawing>& fallback() const { return fallback_; }
    // Where the image is drawn, in the icon's own coordinates.
    Rect imageRect() const;

    void paint(Canvas& canvas) override;

private:
    std::shared_ptr<const Image> image_;
    std::shared_ptr<VectorDrawing> fallback_;
};

// Lists the banks about to be installed and installs them on "Ok" or Return (as one task
// on the background queue, with a spinner, ignoring buttons and keys until it ends) or
// closes on "Cancel" or Escape. Main thread only.
class BankInstallDialog : public Dialog
{
public:
    // Not empty.
    explicit BankInstallDialog(std::vector<BankInstallEntry> entries);
    ~BankInstallDialog() override;

    void install();
    void close() override;

    const std::vector<BankInstallEntry>& entries() const { return entries_; }
    bool isInstalling() const { return installing_; }

private:
    void buildContent(const std::shared_ptr<VListContainer>& body);
    void onKeyDown(KeyEvent& event);
    void finishInstall();

    std::vector<BankInstallEntry> entries_;
    std::shared_ptr<ProgressSpinner> spinner_;
    bool installing_ = false;
};

// The drop handler of the bank drop target: scans the files and, when any is a bank,
// shows the dialog in a titled window "Confirm" of its own, centred. Empty otherwise.
std::shared_ptr<PopupHost> openBankInstallDialog(const std::shared_ptr<UI>& ui,
                                                 const std::vector<boost::filesystem::path>& files);

} // namespace corvid
