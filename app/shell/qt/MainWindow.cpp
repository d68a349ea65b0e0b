/*
 * Builds the window around a black preview area and carries out the main screen's requests to the
 * desktop. A dialog request becomes a dialog module whose view lives on in the returned handle,
 * links go to the desktop's handler, and hot-key handlers are stored by name.
 */
#include "app/shell/qt/MainWindow.h"

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QVBoxLayout>

#include "app/uikit/dialog/DialogWireFrame.h"

#include "app/shell/qt/MainMenuBar.h"

namespace sorven::shell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(title);
    menu_ = new MainMenuBar(this);
    setMenuBar(menu_);
    previewArea_ = new QWidget(this);
    previewArea_->setObjectName("previewArea");
    previewArea_->setAutoFillBackground(true);
    QPalette palette = previewArea_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    previewArea_->setPalette(palette);
    auto* layout = new QVBoxLayout(previewArea_);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(previewArea_);
    resize(1024, 640);
}

void MainWindow::setPreview(QWidget* preview) { previewArea_->layout()->addWidget(preview); }

void MainWindow::setProjectName(const QString& name) {
    setWindowTitle(name.isEmpty() ? QString(title) : QString(title) + " — " + name);
}

void MainWindow::setFloating(bool floating) {
    // Read before the flag changes, since afterwards it would be false for a window that was on
    // screen. A window that was hidden stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, floating);
    // Changing a window flag hides the window.
    if (visible) show();
}

void MainWindow::bringToFront(bool makeKey) {
    show();
    raise();
    if (makeKey) activateWindow();
}

namespace {

// Shares ownership of the view, so isShowing can be asked for as long as the caller keeps the
// handle.
class ShownModuleDialog final : public mainscreen::ShownDialog {
public:
    explicit ShownModuleDialog(std::shared_ptr<DialogView> view) : view_(std::move(view)) {}
    bool isShowing() const override { return view_->isShowing(); }

private:
    std::shared_ptr<DialogView> view_;
};

}  // namespace

std::shared_ptr<mainscreen::ShownDialog> MainScreenDesktop::show(DialogOptions options) {
    // Copied out first, because the options are moved into the module on the next line.
    const auto title = options.title.value_or("");
    auto view = DialogWireFrame::createModule(std::move(options));
    // Window managers and tools find the dialog by its title.
    if (QDialog* dialog = view->dialog()) dialog->setWindowTitle(QString::fromStdString(title));
    view->show();
    return std::make_shared<ShownModuleDialog>(std::move(view));
}

void MainScreenDesktop::open(const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

// A second handler under the same name is added after the first and does not replace it.
void MainScreenDesktop::onKeyDown(const std::string& name, std::function<void()> handler) {
    handlers_[name].push_back(std::move(handler));
}

}  // namespace sorven::shell
