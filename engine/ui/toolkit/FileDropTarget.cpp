/*
 * Shows a drop area while files it can take are being dragged, and hands them on when they are
 * released over it. The UI's meta mode events, connected on attaching and disconnected on
 * detaching, make the target Visible or Gone; through the drag's payload it reports that it
 * accepts the files, is under the pointer or has taken them. Hovering switches the text colour to
 * the active one and keeps update requesting itself, which moves the dashed border. The last class
 * is a target set up for sound banks.
 */
#include "engine/ui/toolkit/FileDropTarget.h"

#include "engine/gfx/Canvas.h"
#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/ui/presets/BankInstallDialog.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/MetaMode.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cmath>

namespace corvid {

namespace {

// The payload of a file drag, or null for any other meta mode.
FileDragDropMetaModePayload* fileDrag(const MetaModePayload& mode)
{
    // The cast below checks nothing at run time, so the recorded type has to match first.
    if (!mode.type || *mode.type != typeid(FileDragDropMetaModePayload))
        return nullptr;
    return static_cast<FileDragDropMetaModePayload*>(mode.data.get());
}

} // namespace

// One line of text in the target's text style, as wide as it measures.
class FileDropTarget::Text : public UIComponent
{
public:
    Text()
    {
        // The text keys of the usual 11-unit text style.
        setStyle<styles::TextTypeFace>(L"Sans");
        setStyle<styles::TextWeight>(1);
        setStyle<styles::TextSize>(11);
        setStyle<styles::TextBaseLine>(11);
        setStyle<styles::TextCapLine>(4);
        setStyle<styles::TextLineHeight>(13);
    }

    const std::wstring& text() const { return text_; }
    void setText(const std::wstring& text) { setProperty(text_, text); }

    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        // The key is the address of the member that setText changes. A style change counts too, as
        // the font decides the measured width.
        if (flags.contains(&text_) || stylesDirty(flags)) {
            // Rounded up, so that a text measuring 40.2 gets a width of 41 and still fits.
            setFixedSize(std::ceil(measureText(font(), text_)), getStyle<styles::TextLineHeight>());
            redraw();
        }
    }

    void paint(Canvas& canvas) override
    {
        canvas.drawText(text_, 0, getStyle<styles::TextBaseLine>(), font(), textPaint());
    }

private:
    std::wstring text_;
};

FileDropTarget::FileDropTarget()
    : iconHolder_(std::make_shared<UIComponent>()), label_(std::make_shared<Text>()),
      row_(std::make_shared<HListContainer>())
{
    auto self = tracker();
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onAttachedToUI(ui); });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> ui) { onDetachedFromUI(ui); });
    hoverHandler_.attach(self);
    hoverHandler_.onHoverChanged.connect(self, [this] { updateHighlight(); });
    // Stays Gone until onFileDragBegin finds a file that the target accepts.
    setVisibility(Gone);
    setBackgroundColor(0x80000000u);
    // The target itself is what the pointer finds.
    setMouseChildren(false);

    row_->setHorizontalAlignment(Center);
    row_->setVerticalAlignment(Center);
    row_->setBackgroundColor(0xC0000000u);
    row_->setSpacing(10);
    row_->setPadding(7);
    iconHolder_->setVerticalAlignment(Center);
    label_->setVerticalAlignment(Center);
    row_->addChild(iconHolder_);
    row_->addChild(label_);
    addChild(row_);

    setStyle<styles::MetaModeFilter<FileDragDropMetaModePayload>>(true);
    mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onDragMove(e); });
    mouseEventSlot(MouseEvent::Up, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onDragRelease(e); });
    updateHighlight();
    requestUpdate();
    dashPhase_ = 0;
}

void FileDropTarget::setIcon(const std::wstring& resourceName)
{
    iconHolder_->removeAllChildren();
    // An empty name leaves the target without an icon, which is why commitProperties tests for
    // one.
    icon_.reset();
    if (resourceName.empty())
        return;
    icon_ = std::make_shared<VectorDrawing>(Resource::get(resourceName)->bytes);
    icon_->setVerticalAlignment(Center);
    icon_->setOverrideColor(true);
    // This is only the colour at the moment of the call; commitProperties carries later changes of
    // the text colour to the icon.
    icon_->setColor(getStyle<styles::TextColor>());
    iconHolder_->addChild(icon_);
}

void FileDropTarget::setText(const std::wstring& text) { label_->setText(text); }

const std::wstring& FileDropTarget::text() const { return label_->text(); }

void FileDropTarget::setExtensions(const std::vector<std::wstring>& extensions)
{
    setProperty(extensions_, extensions);
}

void FileDropTarget::setAllowMultiple(bool on) { setProperty(allowMultiple_, on); }

bool FileDropTarget::accepts(const std::string& path) const
{
    // This overload reports a failed status through the error code instead of throwing.
    boost::system::error_code error;
    // A status that cannot be read counts as no folder.
    if (boost::filesystem::is_directory(path, error) && !error)
        return acceptFolders_;
    if (extensions_.empty())
        return true;
    // Reduced to lower case without its dot, so Kit.BANK yields bank. The entries of extensions_
    // are compared as given and have to be in that form already. A name without an extension
    // matches only an empty entry.
    std::wstring extension = fromUtf8(boost::filesystem::path(path).extension().string());
    if (!extension.empty())
        extension = toLower(extension.substr(1));
    for (const std::wstring& accepted : extensions_)
        if (accepted == extension)
            return true;
    return false;
}

void FileDropTarget::onAttachedToUI(const std::shared_ptr<UI>& ui)
{
    auto self = tracker();
    ui->onMetaModeBegin.connect(self, [this](std::shared_ptr<MetaModePayload> mode) { onFileDragBegin(mode); });
    ui->onMetaModeEnd.connect(self, [this] { onFileDragEnd(); });
}

void FileDropTarget::onDetachedFromUI(const std::shared_ptr<UI>& ui)
{
    // Uses the same tracker as the connections did, so a target moved to another UI no longer
    // reacts to drags in the old one.
    auto self = tracker();
    ui->onMetaModeBegin.disconnect(self);
    ui->onMetaModeEnd.disconnect(self);
}

void FileDropTarget::onFileDragBegin(const std::shared_ptr<MetaModePayload>& mode)
{
    FileDragDropMetaModePayload* files = mode ? fileDrag(*mode) : nullptr;
    if (!files || files->files.empty())
        return;
    if (files->files.size() > 1 && !allowMultiple_)
        return;
    // One acceptable path is enough: with two files of which one fits, the target shows, and
    // onDrop later passes both.
    for (const auto& path : files->files) {
        if (accepts(path.string())) {
            setVisibility(Visible);
            files->accepted = true;
            requestUpdate();
            animationClock_ = animationTimeMillis(*this);
            return;
        }
    }
}

void FileDropTarget::onFileDragEnd()
{
    // The drag can end while the pointer is still over the target, so the highlight colour is
    // removed here too.
    clearStyle<styles::TextColor>();
    setVisibility(Gone);
}

void FileDropTarget::updateHighlight()
{
    if (hoverHandler_.hovered) {
        // update leaves this stamp alone while the target is not hovered; restarting it here keeps
        // the time in between out of the dash phase.
        animationClock_ = animationTimeMillis(*this);
        // Overrides the target's own text colour, which paint reads for the border and
        // commitProperties passes to the icon.
        setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    } else {
        clearStyle<styles::TextColor>();
    }
    redraw();
    requestUpdate();
}

void FileDropTarget::onDragMove(MouseEvent& event)
{
    if (!hoverHandler_.hovered)
        return;
    // Cleared by the platform before every position update: a copy is offered only
    // while the pointer is over an accepting target.
    if (auto* files = fileDrag(event.payload()))
        files->overTarget = true;
}

void FileDropTarget::onDragRelease(MouseEvent& event)
{
    auto* files = fileDrag(event.payload());
    if (!files)
        return;
    // Taken: the drag source hears that the drop succeeded.
    files->dropped = true;
    auto keep = event.payload().data; // the drag may end in a handler
    onDrop.emit(*files, -1);
}

void FileDropTarget::update()
{
    // Returning without a new request ends the animation; updateHighlight requests an update again
    // at the next hover change.
    if (!isVisible() || !hoverHandler_.hovered)
        return;
    const uint32_t now = animationTimeMillis(*this);
    // 10 units a second.
    dashPhase_ += float(int32_t(now - animationClock_)) * 0.01f;
    animationClock_ = now;
    redraw();
    requestUpdate();
}

void FileDropTarget::paint(Canvas& canvas)
{
    Paint border(getStyle<styles::TextColor>());
    border.setStyle(Paint::Style::Stroke);
    border.setStrokeWidth(2);
    border.setAntiAlias(false);
    // The pattern is 8 on and 4 off, 12 units long, so at 10 units a second it repeats every 1.2
    // s.
    border.setDash(DashEffect::make({8, 4}, dashPhase_));
    canvas.drawRect({2, 2, size().width - 2, size().height - 2}, border);
}

void FileDropTarget::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::TextColor)) && icon_) {
        const uint32_t color = getStyle<styles::TextColor>();
        // A fresh flag set counts every key as dirty, so the colour may be the one the icon has
        // already.
        if (color != icon_->color())
            icon_->setColor(color);
    }
}

BankDropTarget::BankDropTarget()
{
    setIcon(L"icons/download.vec");
    setText(L"Drop to install sound bank.");
    setExtensions({L"bank"});
    // Without this, onFileDragBegin turns down a drag of more than one file.
    setAllowMultiple(true);
    onDrop.connect(tracker(),
                   [this](FileDragDropMetaModePayload& payload) { openBankInstallDialog(ui(), payload.files); });
}

} // namespace corvid
