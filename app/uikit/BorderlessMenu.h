// The ellipsis button that opens an item's actions: an 18 x 18 vertical
// ellipsis without border or menu arrow; pressing it pops up one entry per
// `Config`, in order. Entries are told apart by their place in the list, so
// two entries may share a label. The actions run on the GUI thread when
// the user picks their entry.
//
// GUI thread only. Made with make<>() (MakeView.h).
#pragma once

#include <QMenu>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

namespace sorven {

class BorderlessMenu : public QToolButton {
    Q_OBJECT
public:
    struct Config {
        std::string label;
        std::function<void()> action;
    };

    explicit BorderlessMenu(std::vector<Config> config, QWidget* parent = nullptr);

    virtual void setupView();

    const std::vector<Config>& config() const { return config_; }
    // The pop-up, for placing and for tests.
    QMenu* entries() const { return menu_; }

    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Config> config_;
    QMenu* menu_ = nullptr;
};

}  // namespace sorven
