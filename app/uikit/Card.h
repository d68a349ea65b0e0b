// The hover card of the library's item grids: a rounded panel of one of
// three fixed sizes (CardStyle) that lightens while the pointer is over it,
// holding one content view inset by 14 points (11 at the bottom). The card
// takes ownership of its content.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QWidget>

#include "app/model/uikit/CardStyle.h"
#include "app/uikit/HoverTracker.h"

namespace sorven {

class Card : public QWidget {
    Q_OBJECT
public:
    Card(CardSize size, QWidget* content, QWidget* parent = nullptr);

    virtual void setupView();

    CardSize cardSize() const { return size_; }
    QWidget* content() const { return content_; }
    bool isHovering() const { return hover_.isHovering(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CardSize size_;
    QWidget* content_;
    HoverTracker hover_;
};

}  // namespace sorven
