// One project package of the library grid: a small card with the project
// icon, the title, date and size and the item menu. A double click opens
// the project; every request goes to each delegate in turn.
//
// GUI thread only. Made with make<LibraryProjectItem>().
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/library/presenter/LibraryItemDelegate.h"
#include "app/library/presenter/LibraryItemModels.h"

namespace sorven {
class Card;
class OneLineLabel;
}  // namespace sorven

namespace sorven::library {

class LibraryProjectItem : public QWidget {
    Q_OBJECT
public:
    LibraryProjectItem(const LibraryCollectionViewProjectModel& model, std::shared_ptr<LibraryItemState> state,
                       std::vector<LibraryItemDelegate*> delegates, QWidget* parent = nullptr);
    virtual void setupView();

    const std::string& filePath() const { return filePath_; }
    Card* card() const { return card_; }
    const std::string& title() const { return title_; }

    void deleteRequested();
    void renameRequested();
    void showInFolderRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::string filePath_;
    std::string dateLabel_;
    std::string sizeLabel_;
    std::string title_;
    std::shared_ptr<LibraryItemState> state_;
    std::vector<LibraryItemDelegate*> delegates_;
    Card* card_ = nullptr;
};

}  // namespace sorven::library
