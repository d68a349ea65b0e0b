// The notice that the library holds new files, shown under the main
// window's Library button: a line of text, a checkbox to stop the notice
// for good, and OK. One notice at a time. It is a window of its own, so it
// follows the button when the main window moves or changes size: a window
// manager places a first main window after the notice shows.
//
// GUI thread only.
#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>

class QCheckBox;
class QPushButton;

namespace sorven::library {

class LibraryNotificationViewController : public QFrame {
    Q_OBJECT
public:
    // Stores the notice setting; PersistentSettings when not given.
    using StoreShouldShow = std::function<void(bool)>;

    explicit LibraryNotificationViewController(StoreShouldShow store, QWidget* parent = nullptr);
    virtual void setupView();

    QPushButton* buttonOk() const { return buttonOk_; }
    QCheckBox* buttonCheckbox() const { return buttonCheckbox_; }
    void buttonOkClicked();

    // Shows the notice below `anchor` unless one is showing already.
    static LibraryNotificationViewController* showBelow(QWidget* anchor, StoreShouldShow store = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followAnchor();

    StoreShouldShow store_;
    QPointer<QWidget> anchor_;
    QPushButton* buttonOk_ = nullptr;
    QCheckBox* buttonCheckbox_ = nullptr;
};

}  // namespace sorven::library
