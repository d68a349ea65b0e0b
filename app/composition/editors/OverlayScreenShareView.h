// The screen-share drawer: a bottom drawer with one row of live tiles, "No
// screen", the displays and the windows, separated by section lines. It is
// built once with the main view and stays over the canvas; only the drawer
// opens and closes. Its presenter decides the tiles and what a pick does.
//
// GUI thread. `createModule` builds the view, its presenter and interactor.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "app/canvas/DrawerView.h"
#include "app/composition/editors/EditorEnvironment.h"
#include "app/composition/editors/model/OverlayScreenSharePresenter.h"

class QStandardItemModel;

namespace sorven::editors {

class ScreenShareTile;

class OverlayScreenShareView final : public DrawerView {
    Q_OBJECT
public:
    static constexpr int collectionHeight = 95;
    static constexpr int itemSpacing = 12;

    explicit OverlayScreenShareView(QWidget* parent = nullptr);
    ~OverlayScreenShareView() override;

    // The view with its presenter and interactor, connected.
    static OverlayScreenShareView* createModule(const std::shared_ptr<EditorEnvironment>& environment,
                                                QWidget* parent = nullptr);

    void setupView() override;
    void connectPresenter(std::shared_ptr<OverlayScreenSharePresenter> presenter);
    const std::shared_ptr<OverlayScreenSharePresenter>& presenter() const { return presenter_; }

    void reloadData();
    void select(const ScreenCaptureSessionInputType& source);
    void didSelect(std::size_t section, std::size_t item);

    // The tiles in order, with their place in the sections.
    struct Tile {
        std::size_t section = 0;
        std::size_t item = 0;
        ScreenShareTile* view = nullptr;
    };
    const std::vector<Tile>& tiles() const { return tiles_; }

private:
    class Adapter;
    void setSelection(std::size_t section, std::size_t item);

    std::shared_ptr<OverlayScreenSharePresenter> presenter_;
    std::shared_ptr<Adapter> adapter_;
    // The main loop, where picks reach the presenter.
    Executor* main_ = nullptr;
    std::vector<Tile> tiles_;
    QStandardItemModel* model_ = nullptr;
};

}  // namespace sorven::editors
