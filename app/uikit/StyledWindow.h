// The dark window of the secondary screens (sign-in, library, keyboard
// shortcuts): background1 behind everything, a dark palette whatever the
// desktop's theme, and a title area of its own at the top, in the same
// background, holding `labelWindowTitle`. The window manager's frame stays
// as the desktop draws it. Assistive technology sees it as a window, named
// by its title.
//
// GUI thread only. Made with make<StyledWindow>() (MakeView.h).
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace sorven {

class StyledWindow : public QWidget {
    Q_OBJECT
public:
    explicit StyledWindow(QWidget* parent = nullptr);

    void buildContent();
    virtual void setupWindow();

    // The creator's steps, in order: the content, the window title, the
    // same text in the title label, coloured foreground2.
    void present(QWidget* content, const QString& title);

    QLabel* labelWindowTitle() const { return labelWindowTitle_; }
    QWidget* contentView() const { return content_; }

    static constexpr int titleAreaHeight = 28;

private:
    QLabel* labelWindowTitle_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
};

}  // namespace sorven
