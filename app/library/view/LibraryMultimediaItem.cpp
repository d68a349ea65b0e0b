/*
 * Shows one exported movie or picture and turns the user's actions into delegate calls. The
 * constructor copies the fields of either model into plain members, and setupView builds the card
 * from them; it must run before the item is shown, since showEvent and refreshUploadArea use its
 * widgets. Upload changes come through the callback set on the shared LibraryItemState and end in
 * refreshUploadArea. The title's text and the thumbnail wait until the item is shown.
 */
#include "app/library/view/LibraryMultimediaItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/library/presenter/LibraryUploadArea.h"
#include "app/library/view/LibraryItemText.h"
#include "app/library/view/ThumbnailLoader.h"
#include "app/uikit/BorderlessMenu.h"
#include "app/uikit/ButtonWithHint.h"
#include "app/uikit/Card.h"
#include "app/uikit/DateSizeLabel.h"
#include "app/uikit/DurationLabel.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/OneLineLabel.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

LibraryMultimediaItem::LibraryMultimediaItem(Model model, std::shared_ptr<LibraryItemState> state,
                                             std::vector<LibraryMultimediaItemDelegate*> delegates,
                                             ThumbnailLoader* thumbnails, QWidget* parent)
    : QWidget(parent),
      fileType_(std::holds_alternative<LibraryCollectionViewVideoModel>(model) ? FileType::video : FileType::image),
      state_(std::move(state)),
      delegates_(std::move(delegates)),
      thumbnails_(thumbnails) {
    // One generic lambda serves both alternatives of the variant, so the fields read outside the
    // inner branch must exist under the same names in both models.
    std::visit(
        [this](const auto& m) {
            filePath_ = m.id;
            titleLabel_ = m.titleLabel;
            dateLabel_ = m.dateLabel;
            sizeLabel_ = m.fileSizeLabel;
            image_ = m.image;
            shouldShowUpload_ = m.shouldShowUploadButton;
            uploadButtonEnabled_ = m.shouldEnableUploadButton;
            // For a picture both optionals stay empty: setupView then adds no duration, and only
            // the state can supply a web address.
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, LibraryCollectionViewVideoModel>) {
                durationLabel_ = m.durationLabel;
                uploadedVideoURL_ = m.uploadedVideoURL;
            }
        },
        model);
}

// The state is shared and can outlive this item, while its callback captures this. Without the
// reset, a later upload change would call into a destroyed widget.
LibraryMultimediaItem::~LibraryMultimediaItem() {
    if (state_) state_->setOnChange(nullptr);
}

void LibraryMultimediaItem::setupView() {
    setObjectName(QString::fromStdString(filePath_));
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(style::toQMargins(style::flush));
    stack->setSpacing(style::libraryMultimediaItem.spacing);

    thumbnail_ = new QLabel(content);
    thumbnail_->setObjectName("thumbnail");
    thumbnail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    thumbnail_->setMinimumSize(style::toQSize(style::libraryMultimediaItem.thumbnailMinimumSize));
    thumbnail_->setAlignment(Qt::AlignCenter);
    // The layout sits on the thumbnail label itself, so the duration lies over the picture; the
    // stretch above it pushes it down into the lower left corner.
    if (durationLabel_) {
        auto* corner = new QVBoxLayout(thumbnail_);
        corner->setContentsMargins(style::toQMargins(style::flush));
        corner->addStretch(1);
        corner->addWidget(make<DurationLabel>(*durationLabel_), 0, Qt::AlignLeft | Qt::AlignBottom);
    }
    // The stretch factor gives the thumbnail the height that the texts and controls leave over.
    stack->addWidget(thumbnail_, 1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(style::libraryMultimediaItem.textSpacing);
    title_ = itemTitleLabel(content);
    texts->addWidget(title_);
    texts->addWidget(make<DateSizeLabel>(dateLabel_, sizeLabel_));
    stack->addLayout(texts);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(style::toQMargins(style::flush));
    uploadButton_ = make<ButtonWithHint>([this] { uploadRequested(); }, "Icon-Library-Upload",
                                         "Icon-Library-Upload-Fill", "Upload", uploadButtonEnabled_);
    progressText_ = new QLabel(content);
    QFont small = progressText_->font();
    small.setPixelSize(style::libraryMultimediaItem.progressPixelSize);
    progressText_->setFont(small);
    seeOnWebButton_ = make<ButtonWithHint>([this] { seeOnWebRequested(); }, "Icon-Library-View-In-Browser",
                                           "Icon-Library-View-In-Browser", "See on Web", true);
    controls->addWidget(uploadButton_);
    controls->addWidget(progressText_);
    controls->addWidget(seeOnWebButton_);
    controls->addStretch(1);
    controls->addWidget(
        itemMenu([this] { deleteRequested(); }, [this] { renameRequested(); }, [this] { showInFolderRequested(); }));
    stack->addLayout(controls);

    card_ = make<Card>(fileType_ == FileType::video ? CardSize::large : CardSize::medium, content, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->addWidget(card_);
    // The item takes the card's size, which depends on the file type, and keeps it; a change of
    // the grid's width can move items but not stretch them.
    setFixedSize(card_->size());

    // The callback reports only later changes, so the direct call below sets the first appearance,
    // including an upload already under way when the item is made again. Both need the buttons and
    // the progress label to exist.
    if (state_) state_->setOnChange([this] { refreshUploadArea(); });
    refreshUploadArea();
}

// Combines the state's live values with what the model said when the item was made. Without a
// state there is neither progress nor an uploaded file, and the model alone decides. The text is
// replaced only while there is progress; otherwise the label keeps its last one.
void LibraryMultimediaItem::refreshUploadArea() {
    const auto progress = state_ ? state_->uploadProgress() : std::nullopt;
    const bool uploaded = state_ && state_->uploadedFileURL();
    const auto area =
        libraryUploadArea(shouldShowUpload_, progress.has_value(), uploaded, uploadedVideoURL_.has_value());
    uploadButton_->setVisible(area.uploadButton);
    progressText_->setVisible(area.progressText);
    if (progress) progressText_->setText(QString::fromStdString(uploadProgressText(*progress)));
    seeOnWebButton_->setVisible(area.seeOnWebButton);
}

// Runs at every showing: the title is set each time, the thumbnail requested once. The flag is set
// before the request, so hiding and showing the item while the picture loads does not ask again; a
// picture that fails to load is not retried either.
void LibraryMultimediaItem::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    title_->setText(QString::fromStdString(titleLabel_));
    if (thumbnailRequested_ || !thumbnails_) return;
    thumbnailRequested_ = true;
    QPointer<QLabel> target(thumbnail_);
    // A label with no width or height yet would ask for an empty picture, so a fixed size is
    // requested instead.
    const QSize size = thumbnail_->size().isEmpty() ? QSize(200, 120) : thumbnail_->size();
    // The answer may come after the label is gone, which the QPointer detects. The picture is
    // fitted to the label's size at that moment, which can differ from the size requested. A null
    // picture leaves the label as it is.
    thumbnails_->request(image_, size, thumbnail_, [target](const QImage& picture) {
        if (!target || picture.isNull()) return;
        target->setPixmap(roundedThumbnail(picture, target->size()));
    });
}

// Only the left button opens the file; other buttons keep QWidget's handling.
void LibraryMultimediaItem::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    for (auto* delegate : delegates_) delegate->openFile(filePath_);
}

void LibraryMultimediaItem::deleteRequested() {
    for (auto* delegate : delegates_) delegate->deleteItem(filePath_);
}

// Passes the title from the model, not the label's text, which is empty until the first showing.
void LibraryMultimediaItem::renameRequested() {
    for (auto* delegate : delegates_) delegate->renameItem(titleLabel_, filePath_, state_);
}

void LibraryMultimediaItem::showInFolderRequested() {
    for (auto* delegate : delegates_) delegate->showInFinder(filePath_);
}

// The delegates get the same state object this item listens to, so progress written there shows up
// in the upload area.
void LibraryMultimediaItem::uploadRequested() {
    for (auto* delegate : delegates_) delegate->uploadVideo(filePath_, state_);
}

// An address in the state wins over the one from the model, which dates from when the item was
// made. With neither, the request is dropped.
void LibraryMultimediaItem::seeOnWebRequested() {
    const auto url = state_ && state_->uploadedFileURL() ? state_->uploadedFileURL() : uploadedVideoURL_;
    if (!url) return;
    for (auto* delegate : delegates_) delegate->openInBrowser(*url);
}

}  // namespace sorven::library
