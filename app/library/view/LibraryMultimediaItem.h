// One exported movie or picture of the library grid: a card with its
// thumbnail (and a movie's duration), title, date and size, the upload
// control and the item menu. It carries out nothing itself: every request
// goes to each delegate in turn (the presenter, then the grid view). Its
// upload state lives in the grid's LibraryItemState of its path, so it
// survives the item being made again.
//
// GUI thread only. Made with make<LibraryMultimediaItem>().
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/library/presenter/LibraryItemDelegate.h"
#include "app/library/presenter/LibraryItemModels.h"

class QLabel;

namespace sorven {
class ButtonWithHint;
class Card;
class OneLineLabel;
}  // namespace sorven

namespace sorven::library {

class ThumbnailLoader;

class LibraryMultimediaItem : public QWidget {
    Q_OBJECT
public:
    enum class FileType { video, image };
    using Model = std::variant<LibraryCollectionViewVideoModel, LibraryCollectionViewImageModel>;

    LibraryMultimediaItem(Model model, std::shared_ptr<LibraryItemState> state,
                          std::vector<LibraryMultimediaItemDelegate*> delegates, ThumbnailLoader* thumbnails,
                          QWidget* parent = nullptr);
    ~LibraryMultimediaItem() override;
    virtual void setupView();

    FileType fileType() const { return fileType_; }
    const std::string& filePath() const { return filePath_; }
    Card* card() const { return card_; }
    const std::shared_ptr<LibraryItemState>& state() const { return state_; }
    ButtonWithHint* uploadButton() const { return uploadButton_; }
    QLabel* progressText() const { return progressText_; }
    ButtonWithHint* seeOnWebButton() const { return seeOnWebButton_; }
    QLabel* thumbnail() const { return thumbnail_; }

    // The menu's entries, in order.
    void deleteRequested();
    void renameRequested();
    void showInFolderRequested();
    void uploadRequested();
    void seeOnWebRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refreshUploadArea();

    FileType fileType_;
    std::string filePath_;
    std::string titleLabel_;
    std::string dateLabel_;
    std::string sizeLabel_;
    ThumbnailSource image_;
    bool shouldShowUpload_;
    bool uploadButtonEnabled_;
    std::optional<std::string> durationLabel_;
    std::optional<std::string> uploadedVideoURL_;
    std::shared_ptr<LibraryItemState> state_;
    std::vector<LibraryMultimediaItemDelegate*> delegates_;
    ThumbnailLoader* thumbnails_;

    Card* card_ = nullptr;
    QLabel* thumbnail_ = nullptr;
    OneLineLabel* title_ = nullptr;
    ButtonWithHint* uploadButton_ = nullptr;
    QLabel* progressText_ = nullptr;
    ButtonWithHint* seeOnWebButton_ = nullptr;
    bool thumbnailRequested_ = false;
};

}  // namespace sorven::library
