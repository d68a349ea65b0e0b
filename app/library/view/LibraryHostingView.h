// The library module's view: hosts the grid, owns the presenter (and through
// it the interactor) for as long as the window lives, and answers the
// presenter's requests to bring the main window forward and to report
// failures.
//
// GUI thread only. Made by LibraryWireFrame.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/library/presenter/LibraryViewProtocol.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/EventSink.h"

namespace sorven::library {

class LibraryGridView;
class LibraryPresenter;
class ThumbnailLoader;

class LibraryHostingView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        DialogHost* dialogs = nullptr;
        EventSink* events = nullptr;
        // Brings the main window to the front; the first main window of the
        // application when not given.
        std::function<void()> showMainWindow;
    };

    LibraryHostingView(std::shared_ptr<LibraryPresenter> presenter, Environment environment, QWidget* parent = nullptr);
    ~LibraryHostingView() override;
    virtual void setupView();

    LibraryGridView* libraryGridView() const { return grid_; }
    const std::shared_ptr<LibraryPresenter>& presenter() const { return presenter_; }
    ThumbnailLoader* thumbnails() const { return thumbnails_; }

    void showMainWindow();
    void showUploadFailedDialog(const std::string& path, const std::shared_ptr<LibraryItemState>& item);
    void showRenameFailedDialog();

private:
    class Bridge;

    std::shared_ptr<LibraryPresenter> presenter_;
    Environment environment_;
    std::shared_ptr<Bridge> bridge_;
    ThumbnailLoader* thumbnails_ = nullptr;
    LibraryGridView* grid_ = nullptr;
};

}  // namespace sorven::library
