// The main window, as thin as the shell needs it: the menu bar, the program
// picture's preview and a title naming the open project. The main screen's
// own controls come with the main screen.
//
// GUI thread.
#pragma once

#include <QMainWindow>

namespace sorven::shell {

class MainMenuBar;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr const char* title = "Sorven";

    explicit MainWindow(QWidget* parent = nullptr);

    MainMenuBar* menu() const { return menu_; }
    // Where the preview goes; black until a picture arrives.
    QWidget* previewArea() const { return previewArea_; }
    void setPreview(QWidget* preview);
    // "Sorven — <project>", or "Sorven" without one.
    void setProjectName(const QString& name);
    void setFloating(bool floating);
    void bringToFront(bool makeKey);

private:
    MainMenuBar* menu_;
    QWidget* previewArea_;
};

}  // namespace sorven::shell
