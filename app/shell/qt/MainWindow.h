// The main window, as thin as the shell needs it: the menu bar, the program
// picture's preview and a title naming the open project. The main screen's
// own controls come with the main screen.
//
// GUI thread.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/presenter/DialogPresenter.h"
#include "app/main/presenter/HotKeys.h"
#include "app/main/presenter/MainViewProtocol.h"
#include "app/main/presenter/UrlOpener.h"

namespace sorven::shell {

class MainMenuBar;

// The main screen's view while the window holds only the preview: the
// program picture reaches the preview through its mailbox; the canvas's
// controls, panels and toasts do not exist yet, so what the presenter asks
// of them changes nothing. GUI thread (the main loop's), except the sink.
class MainWindowCanvas final : public mainscreen::MainViewProtocol, private mainscreen::ScenesDrawerProtocol {
public:
    explicit MainWindowCanvas(mainscreen::ProgramPictureSink preview) : preview_(std::move(preview)) {}

    void setPresenter(std::shared_ptr<mainscreen::MainPresenterProtocol> presenter) override {
        presenter_ = std::move(presenter);
    }
    void loadView() override {
        if (presenter_) presenter_->viewDidLoad();
    }
    void toggleAlwaysOnTop() {
        if (presenter_) presenter_->toggleAlwaysOnTop();
    }
    mainscreen::ProgramPictureSink programPictureSink() override { return preview_; }
    mainscreen::ScenesDrawerProtocol& scenesDrawer() override { return *this; }
    mainscreen::TimelineViewProtocol* timelineView() override { return nullptr; }

    void showCameraDrawer(const std::vector<Camera>&, const std::vector<Camera>&,
                          const std::optional<Camera>&) override {}
    void hideCameraDrawer() override {}
    void reloadCameraDrawer(const std::vector<Camera>&, const std::vector<Camera>&,
                            const std::optional<Camera>&) override {}
    void showImageEditor(const std::vector<std::shared_ptr<OverlayImage>>&, std::function<void()>) override {}
    void hideImageEditor() override {}
    void showTextEditor(const std::vector<std::shared_ptr<OverlayText>>&, std::function<void()>) override {}
    void hideTextEditor() override {}
    void showFilterDrawer(const std::vector<Theme>&, const Theme&) override {}
    void hideFilterDrawer() override {}
    void showScreenShareDrawer() override {}
    void hideScreenShareDrawer() override {}
    void setAddToSceneHidden(bool) override {}
    void setAddButtonsSelected(bool, bool, bool) override {}
    void showCanvasMenu() override {}
    void hideCanvasMenu() override {}
    void scheduleCanvasMenuHide(Duration) override {}
    void collapseExpandableControls(std::optional<mainscreen::CanvasControl>) override {}
    void showCameraControls() override {}
    void hideCameraControls() override {}
    void updateLayerIndicators(bool, bool, bool, bool, bool) override {}
    void updateAutoFramingControls(bool, const AutoFrameSettings&) override {}
    void enableAutoFramingAdjustments() override {}
    void disableAutoFramingAdjustments() override {}
    void showAutoFrameUnavailable() override {}
    void enableBlurButton() override {}
    void disableBlurButton(const std::string&) override {}
    void setBlurButtonOn() override {}
    void setBlurButtonOff() override {}
    void enableFilterButton() override {}
    void disableFilterButton() override {}
    void showGrid() override {}
    void hideGrid() override {}
    void flashCanvas() override {}
    void setSnapshotButtonHidden(bool) override {}
    void showToast(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                   const std::optional<std::string>&, Duration) override {}
    void showProgressToast(const std::string&, const std::optional<std::string>&) override {}
    void showTimeline() override {}
    void hideTimeline() override {}
    int recordingDurationSeconds() const override { return 0; }

private:
    void setSelectedLiveScene(const std::shared_ptr<Scene>&) override {}
    void reloadScenes() override {}
    void reloadScene(const std::shared_ptr<Scene>&) override {}
    void showSources(const ClipPtr&) override {}

    mainscreen::ProgramPictureSink preview_;
    std::shared_ptr<mainscreen::MainPresenterProtocol> presenter_;
};

// The main screen's ports on the desktop: the dialog module, the desktop's
// URL handler, and the scene hot keys, kept by name until shortcuts are
// recorded for them (no key is bound before). GUI thread.
class MainScreenDesktop final : public mainscreen::DialogPresenter,
                                public mainscreen::UrlOpener,
                                public mainscreen::HotKeys {
public:
    std::shared_ptr<mainscreen::ShownDialog> show(DialogOptions options) override;
    void open(const std::string& url) override;
    void onKeyDown(const std::string& name, std::function<void()> handler) override;

private:
    std::map<std::string, std::vector<std::function<void()>>> handlers_;
};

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

    // The main screen module around the preview; the window keeps its view.
    void setMainScreen(std::shared_ptr<MainWindowCanvas> canvas) { canvas_ = std::move(canvas); }
    // The floating item was switched: the main screen stores it and says so.
    void floatingModeToggled() {
        if (canvas_) canvas_->toggleAlwaysOnTop();
    }
    MainScreenDesktop& desktop() { return desktop_; }

private:
    MainMenuBar* menu_;
    QWidget* previewArea_;
    MainScreenDesktop desktop_;
    std::shared_ptr<MainWindowCanvas> canvas_;
};

}  // namespace sorven::shell
