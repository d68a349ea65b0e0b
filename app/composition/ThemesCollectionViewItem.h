// One look of the filter drawer: its cover in a circle over its name. The
// selected look's name is fully opaque and its cover ringed in the brand
// colour; the others' names are dimmed.
//
// GUI thread only. Made with make<ThemesCollectionViewItem>() (MakeView.h).
#pragma once

#include <QPixmap>
#include <optional>

#include "app/composition/CollectionStrip.h"
#include "kit/scenes/Theme.h"

class QLabel;

namespace sorven::composition {

class ThemesCollectionViewItem : public QWidget, public ui::CollectionStripItem {
    Q_OBJECT
public:
    static constexpr double unselectedTitleAlpha = 0.75;

    explicit ThemesCollectionViewItem(QWidget* parent = nullptr);

    void buildContent();
    void setupView();

    void configure(const Theme& theme);
    void setItemSelected(bool selected) override;
    bool isSelected() const { return isSelected_; }
    const std::optional<Theme>& theme() const { return theme_; }
    QLabel* labelTitle() const { return labelTitle_; }
    // The ring's width now: 3 while selected, else 0.
    int borderWidth() const { return isSelected_ ? ringWidth : 0; }

    static constexpr int ringWidth = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Theme> theme_;
    QPixmap cover_;
    bool isSelected_ = false;
    QLabel* labelTitle_ = nullptr;
};

}  // namespace sorven::composition
