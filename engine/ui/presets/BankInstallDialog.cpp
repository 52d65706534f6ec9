/*
 * Reads dropped bank files, lists them in a confirmation dialog and copies them into the installed
 * banks folder once the user agrees. openBankInstallDialog() scans the files into sorted entries,
 * from which the dialog builds its rows and later its list of copies. install() hands the copies
 * to the background queue, or makes them on the spot when there is no queue. While a task runs,
 * installing_ blocks a second start and keeps Cancel and Escape from closing the dialog, until the
 * finished signal leads to finishInstall().
 */
#include "engine/ui/presets/BankInstallDialog.h"

#include "engine/core/NumberText.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/BackgroundTaskQueue.h"
#include "engine/platform/Logger.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/platform/x11/UIWindow.h"
#include "engine/presets/Bank.h"
#include "engine/presets/BankInstall.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/ProgressSpinner.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <istream>

namespace corvid {

namespace {

// Each byte passes through uint8_t because char may be signed: 0x89 would otherwise widen to
// 0xFFFFFF89 and spoil the higher bytes. The caller makes sure that four bytes exist from the
// given offset.
uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16)
           | (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

// The PNG header's sides are checked before decoding: a small file may declare a huge image.
bool pngWithinIconCaps(const std::string& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    // The 24 bytes are the signature (8), the chunk length (4), the chunk type at 12, and the
    // width and height at 16 and 20. This test therefore has to come before the two reads below.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    const uint32_t width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
    return width > 0 && height > 0 && width <= uint32_t(maxBankIconSide) && height <= uint32_t(maxBankIconSide);
}

// Throws when the file size cannot be read, for one; scanDroppedBanks() catches per file.
BankInstallEntry scanDroppedBank(const std::string& path)
{
    Bank bank(path);
    BankInstallEntry entry;
    entry.path = path;
    entry.fileName = bank.getId();
    entry.name = bank.getName();
    entry.author = bank.getAuthor();
    entry.size = boost::filesystem::file_size(path);
    entry.icon = readBankIcon(bank);
    return entry;
}

std::shared_ptr<Label> makeLabel(const std::wstring& text, Label::TextAlignment alignment, Label::WrapMode wrap)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setTextAlignment(alignment);
    label->setWrapMode(wrap);
    return label;
}

} // namespace

// The file name breaks ties, so banks that share a display name still get a definite order.
bool BankInstallEntry::operator<(const BankInstallEntry& other) const
{
    if (name != other.name)
        return name < other.name;
    return fileName < other.fileName;
}

// Returns null when the archive has no usable icon, and BankIcon then shows its fallback drawing.
std::shared_ptr<const Image> readBankIcon(const Bank& bank)
{
    const ArchiveReader& archive = bank.getArchive();
    const int64_t at = archive.findEntry("icon.png");
    // The sign is tested before the casts, as a negative index would turn into a huge size_t. The
    // size cap also bounds the buffer allocated below.
    if (at < 0 || archive.isFolder(size_t(at)) || archive.getEntrySize(size_t(at)) > maxBankIconBytes)
        return nullptr;
    const auto stream = archive.openEntry(size_t(at));
    if (!stream)
        return nullptr;
    std::string bytes(size_t(archive.getEntrySize(size_t(at))), '\0');
    stream->read(bytes.data(), std::streamsize(bytes.size()));
    // A short read cuts the buffer to the bytes that arrived, so the header check and the decoder
    // never see the zero padding.
    bytes.resize(size_t(std::max<std::streamsize>(stream->gcount(), 0)));
    if (!pngWithinIconCaps(bytes))
        return nullptr;
    return Image::decodePng(bytes.data(), bytes.size());
}

std::vector<BankInstallEntry> scanDroppedBanks(const std::vector<boost::filesystem::path>& files)
{
    std::vector<BankInstallEntry> entries;
    for (const auto& file : files) {
        const std::string path = file.string();
        try {
            entries.push_back(scanDroppedBank(path));
        } catch (...) {
            logWarning(L"Unable to scan dropped bank " + quoteBankPath(path) + L": "
                       + widenBytes(boost::current_exception_diagnostic_information(true)));
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Divides by 1024 until the value drops below it: 1536 becomes 1.5 with KB, and exactly 1048576
// passes through 1024 KB to become 1 with MB. From 1024 PB upwards the units run out and the text
// is just a word.
std::wstring bankSizeText(uint64_t size)
{
    static const wchar_t* const units[] = {L"B", L"KB", L"MB", L"GB", L"TB", L"PB"};
    if (size < 1024)
        return formatSignificant(false, 3, units[0], false, false, double(size));
    double value = double(size);
    for (size_t unit = 1; unit < std::size(units); ++unit) {
        value /= 1024;
        if (value < 1024)
            return formatSignificant(false, 3, units[unit], false, false, value);
    }
    return L"Big";
}

BankIcon::BankIcon(std::shared_ptr<const Image> image) : image_(std::move(image))
{
    setFixedSize(32, 32);
    setVerticalAlignment(Center);
    // With an image, paint() does the drawing; the fallback is a child component and exists only
    // when there is none.
    if (image_)
        return;
    fallback_ = std::make_shared<VectorDrawing>(Resource::get(L"icons/save.vec")->bytes);
    fallback_->setHorizontalAlignment(Center);
    fallback_->setVerticalAlignment(Center);
    fallback_->setAntialias(true);
    fallback_->setOverrideColor(true);
    fallback_->setColor(themePalette().active);
    addChild(fallback_);
}

Rect BankIcon::imageRect() const
{
    if (!image_)
        return {};
    const float w = size().width, h = size().height;
    // The smaller ratio fits the whole image in and keeps its proportions. In a 32 by 32 component
    // a 64 by 32 image is scaled by 0.5 to 32 by 16 and placed at y = 8, while a 16 by 16 one is
    // enlarged to fill it.
    const float scale = std::min(w / float(image_->width()), h / float(image_->height()));
    const float iw = float(image_->width()) * scale, ih = float(image_->height()) * scale;
    return Rect::makeXYWH((w - iw) / 2, (h - ih) / 2, iw, ih);
}

void BankIcon::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!image_)
        return;
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawImageRect(*image_, Rect::makeWH(float(image_->width()), float(image_->height())), imageRect(),
                         Sampling::Linear, &paint, SrcRectConstraint::Fast);
}

BankInstallDialog::BankInstallDialog(std::vector<BankInstallEntry> entries) : entries_(std::move(entries))
{
    setFixedWidth(500);
    auto body = std::make_shared<VListContainer>();
    buildContent(body);
    content()->addChild(body);

    auto self = tracker();
    auto ok = addButton(L"Ok", L"icons/done.vec");
    ok->clickHandler.onClick.connect(self, [this] { install(); });
    auto cancel = addButton(L"Cancel", L"icons/cancel.vec");
    // Resolves to this class's close(), which refuses while copies are running.
    cancel->clickHandler.onClick.connect(self, [this] { close(); });

    // Shown while the copies run, in place of nothing at the start of the button row.
    spinner_ = std::make_shared<ProgressSpinner>();
    spinner_->setFixedSize(25, 25);
    spinner_->setVisibility(Gone);
    buttonRow()->insertChild(0, spinner_);

    setFocusable(true);
    // Focus can only be asked of a UI, so the request waits until the dialog is attached to one.
    // It lets Return and Escape reach onKeyDown().
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) {
        if (ui)
            ui->setFocus(tracker());
    });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKeyDown(e); });
}

BankInstallDialog::~BankInstallDialog() = default;

// Reads entries_, so the constructor must have filled it first. Each row holds an icon beside two
// lines of text: name and author above, file name and size below.
void BankInstallDialog::buildContent(const std::shared_ptr<VListContainer>& body)
{
    body->setHorizontalAlignment(Stretch);
    body->setPadding(10);
    body->setSpacing(10);

    auto title = makeLabel(entries_.size() == 1 ? L"Install this bank?" : L"Install these banks?", Label::Left,
                           Label::Words);
    title->setHorizontalAlignment(Stretch);
    title->setStyle<styles::TextLeading>(5);
    body->addChild(title);

    auto list = std::make_shared<VListContainer>();
    list->setPadding(10, 15, 10, 10);
    list->setHorizontalAlignment(Stretch);
    list->setBackgroundColor(themePalette().panel_background);
    list->setSpacing(10);
    for (const auto& entry : entries_) {
        auto row = std::make_shared<HListContainer>();
        row->setHorizontalAlignment(Stretch);
        row->setSpacing(10);
        row->addChild(std::make_shared<BankIcon>(entry.icon));

        auto text = std::make_shared<VListContainer>();
        text->setHorizontalAlignment(Stretch);
        text->setVerticalAlignment(Center);

        auto nameLine = std::make_shared<HListContainer>();
        nameLine->setHorizontalAlignment(Stretch);
        auto name = makeLabel(entry.name, Label::Left, Label::Ellipsis);
        name->setHorizontalAlignment(Stretch);
        nameLine->addChild(name);
        // An unknown author still gets an empty label, whose fixed width keeps the name column
        // equally wide in each row.
        auto author = makeLabel(entry.author.empty() ? std::wstring() : L"by " + entry.author, Label::Right,
                                Label::Ellipsis);
        author->setFixedWidth(150);
        nameLine->addChild(author);
        text->addChild(nameLine);

        auto detailLine = std::make_shared<HListContainer>();
        detailLine->setHorizontalAlignment(Stretch);
        detailLine->setStyle<styles::TextColor>(themePalette().unimportant_text);
        auto fileName = makeLabel(entry.fileName, Label::Left, Label::Ellipsis);
        fileName->setHorizontalAlignment(Stretch);
        detailLine->addChild(fileName);
        auto size = makeLabel(bankSizeText(entry.size), Label::Right, Label::Ellipsis);
        size->setFixedWidth(50);
        detailLine->addChild(size);
        text->addChild(detailLine);

        row->addChild(text);
        list->addChild(row);
    }
    body->addChild(list);
}

// Reached from the Ok button and from Return, so a second trigger during the copying has to be
// ignored.
void BankInstallDialog::install()
{
    if (installing_)
        return;
    std::vector<BankCopy> copies;
    copies.reserve(entries_.size());
    for (const auto& entry : entries_)
        copies.push_back({entry.path, entry.fileName});

    TaskQueue* queue = getBackgroundTaskQueue();
    if (!queue) {
        // Without a queue the copies run on the calling thread, and the dialog closes only after
        // they are done.
        installBanks(copies, getInstalledBanksFolder());
        Dialog::close();
        return;
    }
    installing_ = true;
    spinner_->setVisibility(Visible);
    // The task takes over the copy list, so it does not depend on the entries held by the dialog.
    auto task = std::make_shared<BankInstallTask>(std::move(copies));
    // Connected before the task is queued; otherwise a quick task could finish unheard and leave
    // the dialog stuck with installing_ set.
    task->finished.connect(tracker(), [this] { finishInstall(); });
    queue->add(task);
}

void BankInstallDialog::finishInstall()
{
    installing_ = false;
    spinner_->setVisibility(Gone);
    Dialog::close();
}

void BankInstallDialog::close()
{
    // The copies go on without the dialog; closing it then would only hide that.
    if (!installing_)
        Dialog::close();
}

// Every key that bubbles up to here stops, even during an install, so components further out do
// not act on keys meant for the dialog.
void BankInstallDialog::onKeyDown(KeyEvent& event)
{
    event.stopPropagation();
    if (installing_)
        return;
    if (event.keyCode() == KeyCodes::Return)
        install();
    else if (event.keyCode() == KeyCodes::Escape)
        close();
}

// Returns null when no file could be scanned, when there is no UI, or when the popup could not be
// shown. Files that failed to scan are missing from the list while the rest are still offered.
std::shared_ptr<PopupHost> openBankInstallDialog(const std::shared_ptr<UI>& ui,
                                                 const std::vector<boost::filesystem::path>& files)
{
    auto entries = scanDroppedBanks(files);
    if (entries.empty() || !ui)
        return nullptr;
    auto dialog = std::make_shared<BankInstallDialog>(std::move(entries));
    auto popup = showPopupWindow(ui, dialog, PopupHost::TitledWindow, 0, 0, 0, 0);
    if (!popup)
        return nullptr;
    // The popup may come without a window of its own; the title and centring apply only when it
    // has one.
    if (auto window = popup->window()) {
        window->setTitle(L"Confirm");
        window->center();
    }
    return popup;
}

} // namespace corvid
