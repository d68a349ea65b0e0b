/*
 * Connects the library grid to its presenter and answers what the presenter asks of the view. The
 * constructor only stores its arguments; setupView creates the loader, the grid and the bridge, so
 * it has to run before a failure is reported, because both dialog methods use grid_ without a
 * check. The presenter's requests come in through Bridge and go on to the grid, or to the main
 * window.
 */
#include "app/library/view/LibraryHostingView.h"

#include <QApplication>
#include <QMainWindow>
#include <QVBoxLayout>

#include "app/library/presenter/LibraryPresenter.h"
#include "app/library/view/LibraryGridView.h"
#include "app/library/view/ThumbnailLoader.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::library {

// What the presenter holds weakly: it outlives neither the view nor the
// presenter's reports to it.
class LibraryHostingView::Bridge final : public LibraryViewProtocol {
public:
    explicit Bridge(LibraryHostingView* view) : view_(view) {}
    void showMainWindow() override { view_->showMainWindow(); }
    void showUploadFailedDialog(const std::string& path, const std::shared_ptr<LibraryItemState>& item) override {
        view_->showUploadFailedDialog(path, item);
    }
    void showRenameFailedDialog() override { view_->showRenameFailedDialog(); }

private:
    LibraryHostingView* view_;
};

LibraryHostingView::LibraryHostingView(std::shared_ptr<LibraryPresenter> presenter, Environment environment,
                                       QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)), environment_(std::move(environment)) {}

// The members are still alive while this body runs, so presenter_ and the thumbnail loader are
// there until the grid is gone. Left to QWidget's cleanup of its children, the grid would go only
// after presenter_ had been released.
LibraryHostingView::~LibraryHostingView() {
    // The grid's items call the presenter: they go first.
    delete grid_;
    bridge_.reset();
}

void LibraryHostingView::setupView() {
    setObjectName("libraryHostingView");
    thumbnails_ = new ThumbnailLoader(this);
    grid_ = make<LibraryGridView>(
        LibraryGridView::Environment{presenter_, environment_.dialogs, environment_.events, thumbnails_}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->addWidget(grid_);
    // bridge_ is the owning reference: since the presenter's is weak, a bridge kept only in a
    // local variable would be gone when setupView returns.
    bridge_ = std::make_shared<Bridge>(this);
    if (presenter_) {
        presenter_->viewDidLoad();
        presenter_->setView(bridge_);
    }
}

void LibraryHostingView::showMainWindow() {
    if (environment_.showMainWindow) return environment_.showMainWindow();
    // The fallback passes over top-level widgets that are not a QMainWindow, such as dialogs, and
    // does nothing when there is no main window.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(window)) continue;
        window->raise();
        window->activateWindow();
        return;
    }
}

void LibraryHostingView::showUploadFailedDialog(const std::string& path,
                                                const std::shared_ptr<LibraryItemState>& item) {
    grid_->showUploadFailedDialog(path, item);
}

void LibraryHostingView::showRenameFailedDialog() { grid_->showRenameFailedDialog(); }

}  // namespace sorven::library
