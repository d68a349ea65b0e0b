// The notice that the library holds new files, shown under the main
// window's Library button: a line of text, a checkbox to stop the notice
// for good, and OK. One notice at a time.
//
// GUI thread only.
#pragma once

#include <QFrame>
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

private:
    StoreShouldShow store_;
    QPushButton* buttonOk_ = nullptr;
    QCheckBox* buttonCheckbox_ = nullptr;
};

}  // namespace sorven::library
