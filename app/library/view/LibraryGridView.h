// The library window's content: a vertical scroll view of the presenter's
// sections, each a header with its counts and up to three grids of items
// ("Projects", "Exported Videos", "Exported Images") whose columns follow
// the width. It carries out the items' delete and rename requests with
// their confirmation dialogs, shows the upload and rename failures, and
// keeps each path's item state across new publications of the sections.
//
// GUI thread only. Made with make<LibraryGridView>().
#pragma once

#include <QScrollArea>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/library/presenter/LibraryItemDelegate.h"
#include "app/library/presenter/LibraryItemModels.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"
#include "kit/platform/Cancellable.h"

class QVBoxLayout;

namespace sorven::library {

class FlowGrid;
class LibraryPresenter;
class ThumbnailLoader;

class LibraryGridView : public QScrollArea, public LibraryMultimediaItemDelegate {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<LibraryPresenter> presenter;
        DialogHost* dialogs = nullptr;
        EventSink* events = nullptr;
        ThumbnailLoader* thumbnails = nullptr;
    };

    explicit LibraryGridView(Environment environment, QWidget* parent = nullptr);
    ~LibraryGridView() override;
    virtual void setupView();

    const std::vector<LibrarySectionModel>& sections() const { return sections_; }
    void setSections(std::vector<LibrarySectionModel> sections);
    // The grids shown, top to bottom, and whether each holds pictures.
    const std::vector<std::pair<FlowGrid*, bool>>& grids() const { return grids_; }
    QWidget* column() const { return column_; }

    void showUploadFailedDialog(const std::string& path, const std::shared_ptr<LibraryItemState>& item);
    void showRenameFailedDialog();

    // LibraryMultimediaItemDelegate: only deleting and renaming are the grid's.
    void openFile(const std::string&) override {}
    void showInFinder(const std::optional<std::string>&) override {}
    void deleteItem(const std::string& path) override;
    void renameItem(const std::string& title, const std::string& path,
                    const std::shared_ptr<LibraryItemState>& item) override;
    void openInBrowser(const std::string&) override {}
    void uploadVideo(const std::string&, const std::shared_ptr<LibraryItemState>&) override {}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void relayout();
    void showVisibleItems();
    std::shared_ptr<LibraryItemState> stateFor(const std::string& path);
    void addSection(const LibrarySectionModel& section);
    void track(const std::string& event, AnalyticsProperties properties);

    Environment environment_;
    std::vector<LibrarySectionModel> sections_;
    std::map<std::string, std::shared_ptr<LibraryItemState>> states_;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    std::vector<std::pair<FlowGrid*, bool>> grids_;
    Cancellable subscription_;
};

}  // namespace sorven::library
