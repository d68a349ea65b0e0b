#include "app/shell/qt/MainWindow.h"

#include <QVBoxLayout>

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

}  // namespace sorven::shell
