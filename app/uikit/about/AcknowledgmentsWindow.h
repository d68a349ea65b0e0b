// The acknowledgements window: the titles of the software the application
// is built on, in ascending order, and the licence of the one selected.
// The list is read once, when the window is set up; clearing the selection
// keeps the licence on show.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QWidget>

#include "app/model/uikit/Acknowledgements.h"

namespace sorven {

class AcknowledgmentsWindow : public QWidget {
    Q_OBJECT
public:
    explicit AcknowledgmentsWindow(Acknowledgements acknowledgements, QWidget* parent = nullptr);

    virtual void setupView();

    const Acknowledgements& acknowledgements() const { return acknowledgements_; }
    QListWidget* tableView() const { return tableView_; }
    QLabel* nameLabel() const { return nameLabel_; }
    QPlainTextEdit* textView() const { return textView_; }

private:
    void selectionChanged();

    Acknowledgements acknowledgements_;
    QListWidget* tableView_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QPlainTextEdit* textView_ = nullptr;
};

}  // namespace sorven
