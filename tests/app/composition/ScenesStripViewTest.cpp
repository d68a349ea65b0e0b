// The scenes strip's views offscreen, over a real project and a stand-in
// for the router's scene pictures: the tiles a reload shows, renaming in
// place, the tile's menu and buttons, the disabled look, each tile's live
// picture (and the scene's last picture, kept on the GUI thread), a reused
// tile that forgets its old picture, and a drop that hands the presenter the new order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <thread>

#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/composition/SceneCollectionViewItem.h"
#include "app/composition/ScenesDrawerView.h"
#include "app/support/QtPump.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"
#include "kit/media/ColorConversion.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "support/TestSupport.h"

namespace sorven::composition {
namespace {

using namespace std::chrono_literals;

using test::pumpUntil;

// Runs what the views handed to the main loop.
void drain() { MainLoop::shared().runFor(10ms); }

SampleBuffer solid(QColor colour) {
    const int width = 64, height = 36;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(colour.red());
        rgba[i + 1] = static_cast<std::uint8_t>(colour.green());
        rgba[i + 2] = static_cast<std::uint8_t>(colour.blue());
        rgba[i + 3] = 255;
    }
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    EXPECT_TRUE(picture);
    const PackedRGB source{rgba.data(), static_cast<std::size_t>(width) * 4, width, height, 0, 1, 2};
    EXPECT_TRUE(convertToNV12FullRange(source, *picture));
    return *SampleBuffer::wrap(std::move(*picture), SampleTimingInfo{});
}

class Presenter final : public ScenesDrawerDelegate {
public:
    void selectScene(const std::shared_ptr<Scene>& scene) override { selected.push_back(scene->title()); }
    void confirmRemoveScene(const std::shared_ptr<Scene>& scene) override { removed.push_back(scene->title()); }
    void moveScenes(const std::vector<std::shared_ptr<Scene>>& order) override { moves.push_back(order); }
    // As the main presenter does: the strip only reports the new title.
    void renameScene(const std::shared_ptr<Scene>& scene, const std::string& from, const std::string& to) override {
        renames.emplace_back(from, to);
        scene->setTitle(to);
    }
    void addNewScene() override { ++added; }
    void duplicateScene(const std::shared_ptr<Scene>& scene) override { duplicated.push_back(scene->title()); }

    std::vector<std::string> selected, removed, duplicated;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::vector<std::shared_ptr<Scene>>> moves;
    int added = 0;
};

struct Strip {
    std::shared_ptr<Timeline> timeline;
    TimelineState state = TimelineState::live;
    int saves = 0;
    PassthroughSubject<std::optional<AVServerRouter::SceneVideoOutput>> pictures;
    std::shared_ptr<Presenter> presenter = std::make_shared<Presenter>();
    std::unique_ptr<ScenesDrawerView> view;

    Strip() {
        test::configureConstantsForTests();
        timeline = Timeline::make(ProjectContext::standalone(MediaLibrary::shared()));
        std::vector<std::shared_ptr<Scene>> scenes;
        for (const char* title : {"A", "B", "C"}) scenes.push_back(Scene::make(title));
        timeline->setScenes(scenes);
        auto e = std::make_shared<CompositionEnvironment>();
        e->main = &MainLoop::shared();
        e->currentTimeline = [this] { return timeline; };
        e->timelineState = [this] { return state; };
        e->saveCurrentTimeline = [this] { ++saves; };
        e->sceneVideoOutputs = pictures.eraseToAnyPublisher();
        view.reset(make<ScenesDrawerView>(e));
        view->setDelegate(presenter);
        view->resize(700, 120);
        view->setSelectedLiveScene(scenes[0]);
        view->reloadScenes();
        view->show();
    }
    SceneCollectionViewItem* tile(int section, int item) const { return view->tile({section, item}); }
    std::string order() const {
        std::string titles;
        for (const auto& s : timeline->scenes()) titles += s->title();
        return titles;
    }
};

TEST(ScenesStripView, TilesRenameAndTheirButtons) {
    Strip strip;
    ASSERT_TRUE(strip.tile(0, 2));
    auto* newScene = strip.tile(1, 0);
    ASSERT_TRUE(newScene);
    EXPECT_FALSE(newScene->scene());
    EXPECT_EQ(newScene->geometry().left() - strip.tile(0, 2)->geometry().right() - 1, 6);
    EXPECT_EQ(strip.tile(0, 1)->geometry().left() - strip.tile(0, 0)->geometry().right() - 1, 6);
    EXPECT_EQ(strip.tile(0, 0)->size(), QSize(130, 98));
    // The strip paints nothing of its own: the drawer beneath shows through.
    EXPECT_FALSE(strip.view->collectionView()->widget()->autoFillBackground());
    EXPECT_FALSE(strip.view->collectionView()->viewport()->autoFillBackground());
    EXPECT_TRUE(strip.tile(0, 0)->isSelected());
    EXPECT_DOUBLE_EQ(viewAlpha(strip.tile(0, 0)->labelTitle()), 1.0);
    EXPECT_DOUBLE_EQ(viewAlpha(strip.tile(0, 1)->labelTitle()), 0.75);

    // The new-scene button adds; on a scene tile it is disabled and does nothing.
    newScene->buttonNewScene()->click();
    strip.tile(0, 0)->buttonNewSceneClicked();
    drain();
    EXPECT_EQ(strip.presenter->added, 1);
    EXPECT_FALSE(strip.tile(0, 0)->buttonNewScene()->isEnabled());

    // Renaming: typed text as it is (spaces, another scene's title), an
    // unchanged title still reported, an empty one restoring the old title.
    auto* tile = strip.tile(0, 1);
    auto rename = [&](const QString& text) {
        tile->labelTitle()->setFocus();
        tile->labelTitle()->selectAll();
        QTest::keyClicks(tile->labelTitle(), text);
        QTest::keyClick(tile->labelTitle(), Qt::Key_Return);
        drain();
    };
    rename("  ");
    rename("A");
    rename("A");
    drain();
    EXPECT_EQ(strip.presenter->renames,
              (std::vector<std::pair<std::string, std::string>>{{"B", "  "}, {"  ", "A"}, {"A", "A"}}));
    tile->labelTitle()->setText("");
    tile->endTextFieldEditing();
    drain();
    EXPECT_EQ(tile->labelTitle()->text(), "A");
    EXPECT_EQ(strip.presenter->renames.size(), 3u);
    EXPECT_EQ(strip.timeline->scenes()[1]->title(), "A");

    // The menu: remove and duplicate the tile's scene.
    const auto actions = tile->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Remove scene");
    EXPECT_EQ(actions[1]->text(), "Duplicate scene");
    actions[0]->trigger();
    actions[1]->trigger();
    drain();
    EXPECT_EQ(strip.presenter->removed, std::vector<std::string>{"A"});
    EXPECT_EQ(strip.presenter->duplicated, std::vector<std::string>{"A"});
    newScene->buttonRemoveClicked();
    drain();
    EXPECT_EQ(strip.presenter->removed.size(), 1u);

    // A click picks a scene; on the live one it does nothing.
    QTest::mouseClick(strip.tile(0, 2), Qt::LeftButton, {}, QPoint(60, 30));
    QTest::mouseClick(strip.tile(0, 2), Qt::LeftButton, {}, QPoint(60, 30));
    drain();
    EXPECT_EQ(strip.presenter->selected, std::vector<std::string>{"C"});

    // A disabled tile is faint and shielded from clicks.
    tile->setEnabled(false);
    EXPECT_DOUBLE_EQ(viewAlpha(tile), 0.2);
    EXPECT_TRUE(tile->buttonPreventClickOnDisabledItem()->isEnabled());
    EXPECT_TRUE(tile->buttonPreventClickOnDisabledItem()->isVisible());
    tile->setEnabled(true);
    EXPECT_FALSE(tile->buttonPreventClickOnDisabledItem()->isVisible());

    // While recording there is no new-scene tile.
    strip.state = TimelineState::recording;
    strip.view->reloadScenes();
    EXPECT_FALSE(strip.tile(1, 0));

    // A reload while a title is typed (the project changes all the time
    // while live) keeps what was typed.
    QApplication::setActiveWindow(strip.view.get());
    auto* typing = strip.tile(0, 1)->labelTitle();
    typing->setFocus();
    typing->end(false);
    QTest::keyClicks(typing, "X");
    strip.view->reloadScenes();
    EXPECT_EQ(strip.tile(0, 1)->labelTitle()->text(), "AX");
    QTest::keyClick(strip.tile(0, 1)->labelTitle(), Qt::Key_Return);
    drain();
    EXPECT_EQ(strip.presenter->renames.back(), (std::pair<std::string, std::string>{"A", "AX"}));
}

TEST(ScenesStripView, EachTilePlaysItsSceneAndAReusedTileForgetsTheOldPicture) {
    Strip strip;
    auto scenes = strip.timeline->scenes();
    auto* first = strip.tile(0, 0);
    auto* second = strip.tile(0, 1);
    // From another thread, as the compositor publishes.
    std::thread([&] {
        strip.pictures.send(AVServerRouter::SceneVideoOutput{scenes[0]->id(), solid(Qt::red)});
        strip.pictures.send(AVServerRouter::SceneVideoOutput{scenes[1]->id(), solid(Qt::blue)});
    }).join();
    auto centre = [](SceneCollectionViewItem* tile) {
        const QImage image = tile->sampleBufferDisplaySubView()->currentImage();
        return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
    };
    ASSERT_TRUE(pumpUntil([&] { return centre(first).red() > 200 && centre(second).blue() > 200; }));
    EXPECT_LT(centre(first).blue(), 60);
    // The scene's last picture is the router's to keep (its test): the tile
    // does no work of its own per picture on the GUI thread.
    drain();
    EXPECT_FALSE(scenes[0]->lastSampleBuffer() || scenes[1]->lastSampleBuffer());

    // The first tile, handed the third scene, shows nothing of the first.
    first->configure(scenes[2]);
    pumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(first->sampleBufferDisplaySubView()->currentImage().isNull());
    strip.pictures.send(AVServerRouter::SceneVideoOutput{scenes[0]->id(), solid(Qt::red)});
    pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(first->sampleBufferDisplaySubView()->currentImage().isNull());
}

TEST(ScenesStripView, ADropHandsTheNewOrderToThePresenterAndWritesNothingItself) {
    Strip strip;
    // Past the last tile, on the new-scene tile's section, and a plain move.
    EXPECT_TRUE(strip.view->acceptDrop({{0, 0}}, {0, 3}));
    drain();
    ASSERT_EQ(strip.presenter->moves.size(), 1u);
    std::string moved;
    for (const auto& scene : strip.presenter->moves[0]) moved += scene->title();
    EXPECT_EQ(moved, "BCA");
    EXPECT_EQ(strip.order(), "ABC") << "the project is the presenter's to write";
    EXPECT_EQ(strip.saves, 0);
    // Once the presenter wrote it, the strip shows it.
    strip.timeline->setScenes(strip.presenter->moves[0]);
    strip.view->reloadScenes();
    EXPECT_EQ(strip.tile(0, 2)->scene()->title(), "A");
    EXPECT_TRUE(strip.tile(0, 2)->isSelected()) << "the live scene stays selected where it went";
    EXPECT_FALSE(strip.view->acceptDrop({{0, 0}}, {1, 0}));
    drain();
    EXPECT_EQ(strip.presenter->moves.size(), 1u);
    // A drop position under the pointer (the strip is not scrolled): right
    // of the last tile's middle is past the end, left of it before it.
    auto* collection = strip.view->collectionView();
    const auto last = strip.tile(0, 2)->geometry();
    EXPECT_EQ(collection->dropTarget(QPoint(last.right() - 5, 20)), (IndexPath{0, 3}));
    EXPECT_EQ(collection->dropTarget(QPoint(last.left() + 5, 20)), (IndexPath{0, 2}));
    EXPECT_EQ(collection->dropTarget(QPoint(strip.tile(1, 0)->geometry().center().x(), 20)).section, 1);
}

TEST(ScenesStripView, ALongStripMakesTilesOnlyForTheScenesNearItsView) {
    Strip strip;
    std::vector<std::shared_ptr<Scene>> scenes;
    for (std::size_t i = 0; i < Timeline::maximumScenes; ++i) scenes.push_back(Scene::make("S" + std::to_string(i)));
    strip.timeline->setScenes(scenes);
    strip.view->setSelectedLiveScene(scenes.front());
    strip.view->reloadScenes();
    auto* collection = strip.view->collectionView();
    const auto shownTiles = [&] {
        int n = 0;
        for (auto* tile : collection->widget()->findChildren<SceneCollectionViewItem*>())
            n += tile->isVisibleTo(collection->widget());
        return n;
    };
    // A 700-point view holds five tiles; a view's width either side adds ten.
    ASSERT_TRUE(pumpUntil([&] { return strip.tile(0, 0) != nullptr; }));
    EXPECT_LE(collection->itemWidgetCount(), 20u);
    EXPECT_LE(shownTiles(), 20);
    EXPECT_TRUE(strip.tile(0, 0)->isSelected());
    EXPECT_EQ(strip.tile(0, 999), nullptr);
    EXPECT_EQ(strip.tile(1, 0), nullptr) << "the new-scene tile is far off";
    EXPECT_GE(collection->contentWidth(), 1000 * ScenesDrawerModel::tileWidth) << "every scene has its place";

    // Selecting the last scene scrolls there; its tile is made, selected.
    strip.view->setSelectedLiveScene(scenes.back());
    strip.view->reloadScenes();
    auto* last = strip.tile(0, 999);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->scene()->title(), "S999");
    EXPECT_TRUE(last->isSelected());
    EXPECT_NE(strip.tile(1, 0), nullptr);
    EXPECT_EQ(strip.tile(0, 0), nullptr);
    EXPECT_LE(collection->itemWidgetCount(), 20u);

    // The arrow keys walk the whole strip, making tiles as they go.
    QTest::keyClick(collection, Qt::Key_Left);
    drain();
    ASSERT_NE(strip.tile(0, 998), nullptr);
    EXPECT_EQ(strip.tile(0, 998)->scene()->title(), "S998");
    EXPECT_EQ(strip.presenter->selected, std::vector<std::string>{"S998"});
    // Scrolled back to the start, the first tiles are made again.
    collection->horizontalScrollBar()->setValue(0);
    ASSERT_NE(strip.tile(0, 0), nullptr);
    EXPECT_EQ(strip.tile(0, 0)->scene()->title(), "S0");
    EXPECT_FALSE(strip.tile(0, 0)->isSelected());
    EXPECT_EQ(strip.tile(0, 998), nullptr);
}

}  // namespace
}  // namespace sorven::composition
