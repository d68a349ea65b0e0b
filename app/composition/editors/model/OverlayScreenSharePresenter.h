// The screen-share drawer's rules: the sections it shows (rebuilt 0.25 s
// after the current scene's screen source or the displays and windows
// last changed), the tile of a source that went away with one notice per
// missing source, following a window re-created under a new number with
// the same title and owner, the user's pick, and running every screen
// session while the drawer is shown.
//
// Owned by its view; holds the view and the delegate weakly. Main loop.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "app/composition/editors/model/OverlayScreenShareInteractor.h"
#include "app/model/shared/MainThread.h"
#include "app/model/shared/OverlayScreenShareDelegate.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"

namespace sorven::editors {

class OverlayScreenShareViewProtocol {
public:
    virtual ~OverlayScreenShareViewProtocol() = default;
    // The sections changed: the tiles are made afresh.
    virtual void reloadData() = 0;
    virtual void select(const ScreenCaptureSessionInputType& source) = 0;
};

class OverlayScreenSharePresenter final : public std::enable_shared_from_this<OverlayScreenSharePresenter> {
public:
    static constexpr Duration rebuildDelay = std::chrono::milliseconds(250);
    static constexpr const char* noScreenLabel = "No screen";
    static constexpr const char* missingSourceIcon = "Icon-Canvas-No-Screen";

    OverlayScreenSharePresenter(std::shared_ptr<OverlayScreenShareInteractorInput> interactor, Executor& main);

    void setView(std::weak_ptr<OverlayScreenShareViewProtocol> view) { view_ = std::move(view); }
    void setDelegate(std::weak_ptr<OverlayScreenShareDelegate> delegate) { delegate_ = std::move(delegate); }

    void viewDidLoad();
    const ScreenShareSections& dataSource() const { return dataSource_; }
    bool isOpen() const { return isOpen_; }

    ScreenShareSections makeDataSource(const std::vector<WindowRecord>& windows,
                                       const std::vector<std::uint32_t>& displays);
    void didSelectItem(std::size_t section, std::size_t item);
    bool selectMatchingWindow(const std::string& name, const std::string& ownerName,
                              const std::vector<WindowRecord>& windows);

    // The drawer's own calls.
    void buttonCloseDrawerCicked();
    void didShowDrawer();
    void willHideDrawer();

private:
    ScreenCaptureSessionInputType currentSource() const;
    void notifyMissing(const ScreenCaptureSessionInputType& source);
    void setDataSource(ScreenShareSections sections);

    std::shared_ptr<OverlayScreenShareInteractorInput> interactor_;
    Executor& main_;
    MainThread mainThread_;
    std::weak_ptr<OverlayScreenShareViewProtocol> view_;
    std::weak_ptr<OverlayScreenShareDelegate> delegate_;
    ScreenShareSections dataSource_;
    std::optional<ScreenCaptureSessionInputType> notAvailableSource_;
    bool isOpen_ = false;
    CancellableSet cancellables_;
};

}  // namespace sorven::editors
