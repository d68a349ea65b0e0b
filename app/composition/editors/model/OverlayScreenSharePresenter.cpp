/*
 * Turns the current screen source and the desktop's displays and windows into the drawer's
 * sections, and passes the user's pick on to the delegate. viewDidLoad starts the flow: a
 * debounced change runs makeDataSource, then setDataSource stores the result and refreshes the
 * view. A pick doesn't touch the sections; the selection shown is read back from the interactor.
 * Building sections can itself notify or select through the delegate, so makeDataSource is more
 * than a conversion. The public entry points that act on this state run on the main thread.
 */
#include "app/composition/editors/model/OverlayScreenSharePresenter.h"

#include "app/model/uikit/Toast.h"
#include "kit/platform/reactive/CombineLatest.h"
#include "kit/platform/reactive/Operators.h"
#include "kit/platform/reactive/TimedOperators.h"

namespace sorven::editors {

OverlayScreenSharePresenter::OverlayScreenSharePresenter(std::shared_ptr<OverlayScreenShareInteractorInput> interactor,
                                                         Executor& main)
    : interactor_(std::move(interactor)), main_(main), mainThread_(&main) {}

ScreenCaptureSessionInputType OverlayScreenSharePresenter::currentSource() const {
    return interactor_ ? interactor_->currentSceneScreenOverlaySource() : ScreenCaptureSessionInputType::none();
}

void OverlayScreenSharePresenter::viewDidLoad() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!interactor_) return;
    // Needs a presenter already owned by a shared_ptr, or the weak pointer is empty and the sink
    // does nothing. A strong capture would form a cycle, since the presenter holds the
    // subscription.
    std::weak_ptr<OverlayScreenSharePresenter> weak = weak_from_this();
    // The source is read afresh when the sections are built; the pair only
    // says when to build them.
    cancellables_.insert(combineLatest(interactor_->currentSceneScreenOverlaySourcePublisher(),
                                       interactor_->displaysAndWindowsPublisher())
                             .debounce(rebuildDelay, main_)
                             .sink([weak](const std::tuple<ScreenCaptureSessionInputType, DisplaysAndWindows>& value) {
                                 auto self = weak.lock();
                                 if (!self) return;
                                 // The pair holds the displays first, while makeDataSource takes
                                 // the windows first.
                                 const auto& [displays, windows] = std::get<1>(value);
                                 self->setDataSource(self->makeDataSource(windows, displays));
                             }));
}

void OverlayScreenSharePresenter::setDataSource(ScreenShareSections sections) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    dataSource_ = std::move(sections);
    if (auto view = view_.lock()) {
        // Reloading makes the tiles afresh, so the selection has to be set after it.
        view->reloadData();
        view->select(currentSource());
    }
}

ScreenShareSections OverlayScreenSharePresenter::makeDataSource(const std::vector<WindowRecord>& windows,
                                                                const std::vector<std::uint32_t>& displays) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto current = currentSource();
    std::vector<WindowsOrDisplayItem> displayItems;
    // A current display that is no longer listed still gets a tile, ahead of the listed ones,
    // labelled with its bare id and without live pictures.
    if (const auto* display = current.asDisplay();
        display && std::find(displays.begin(), displays.end(), display->id) == displays.end()) {
        displayItems.push_back({std::to_string(display->id), current, std::nullopt});
        notifyMissing(current);
    }
    for (std::size_t i = 0; i < displays.size(); ++i) {
        auto source = ScreenCaptureSessionInputType::display(displays[i]);
        auto frames = interactor_ ? interactor_->videoOutputPublisher(source) : std::nullopt;
        // The display's id is the server's output number, which nobody knows
        // it by: its output's name, else its place in the list.
        auto name = interactor_ ? interactor_->displayName(displays[i]) : std::nullopt;
        // The number is the place in the list, counted from 1: a second display with id 70 and no
        // known name reads "Screen 2".
        auto label = name && !name->empty() ? std::move(*name) : "Screen " + std::to_string(i + 1);
        displayItems.push_back({std::move(label), std::move(source), std::move(frames)});
    }

    std::vector<WindowsOrDisplayItem> windowItems;
    if (const auto* window = current.asWindow()) {
        const bool listed = std::any_of(windows.begin(), windows.end(),
                                        [&](const WindowRecord& w) { return w.id() && *w.id() == window->id; });
        // The order of the two tests matters, because selectMatchingWindow makes a selection as it
        // succeeds; it must run only when the id is gone. If window 12 is re-created as 31 with
        // the same name and owner, 31 is selected and no missing tile is added.
        if (!listed && !selectMatchingWindow(window->name, window->ownerName, windows)) {
            windowItems.push_back({window->name, current, std::nullopt});
            notifyMissing(current);
        }
    }
    for (const auto& w : windows) {
        // A window lacking an id, name or owner gets no tile, as its source is built from all
        // three.
        if (!w.id() || !w.name() || !w.ownerName()) continue;
        const auto& b = w.bounds();
        auto source = ScreenCaptureSessionInputType::window(*w.id(), *w.name(), *w.ownerName(),
                                                            Rect::make(b.x, b.y, b.width, b.height));
        auto frames = interactor_ ? interactor_->videoOutputPublisher(source) : std::nullopt;
        windowItems.push_back({*w.name(), std::move(source), std::move(frames)});
    }

    // The first section is always the single "No screen" item. Empty groups are left out, so
    // section 1 holds the windows when there are no displays.
    ScreenShareSections sections{{{noScreenLabel, ScreenCaptureSessionInputType::none(), std::nullopt}}};
    if (!displayItems.empty()) sections.push_back(std::move(displayItems));
    if (!windowItems.empty()) sections.push_back(std::move(windowItems));
    return sections;
}

void OverlayScreenSharePresenter::notifyMissing(const ScreenCaptureSessionInputType& source) {
    // Rebuilds repeat while a source is missing, so only a source different from the last one
    // noticed is announced: A, A, B gives two notices.
    if (!notAvailableSource_ || !(*notAvailableSource_ == source)) {
        if (auto delegate = delegate_.lock()) {
            const auto toast = Toast::screenOverlaySourceNotAvailable(source);
            delegate->show({toast.title(), toast.imageName().value_or(missingSourceIcon)});
        }
    }
    // Remembered even if the delegate was gone and no notice was shown.
    notAvailableSource_ = source;
}

// The first match in list order wins. True means a match exists, even when no delegate was there
// to receive it, and the caller then adds no missing tile.
bool OverlayScreenSharePresenter::selectMatchingWindow(const std::string& name, const std::string& ownerName,
                                                       const std::vector<WindowRecord>& windows) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    for (const auto& w : windows) {
        // An absent name or owner compares unequal to any string, so such windows never match.
        if (!w.id() || w.name() != name || w.ownerName() != ownerName) continue;
        const auto& b = w.bounds();
        if (auto delegate = delegate_.lock())
            delegate->selectScreenSource(ScreenCaptureSessionInputType::window(
                *w.id(), name, ownerName, Rect::make(b.x, b.y, b.width, b.height)));
        return true;
    }
    return false;
}

void OverlayScreenSharePresenter::didSelectItem(std::size_t section, std::size_t item) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Indices that don't fit the present sections are ignored, since a rebuild may have shortened
    // them.
    if (section >= dataSource_.size() || item >= dataSource_[section].size()) return;
    // A copy, so it stays valid even if the sections are replaced during the delegate's call.
    const auto source = dataSource_[section][item].source;
    if (auto delegate = delegate_.lock()) delegate->selectScreenSource(source);
    if (interactor_) interactor_->setShouldRunAllScreenSessions(true);
}

// Marks the drawer closed and tells the delegate; stopping the sessions is left to willHideDrawer.
void OverlayScreenSharePresenter::buttonCloseDrawerCicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    isOpen_ = false;
    if (auto delegate = delegate_.lock()) delegate->screenShareDrawerDidClose();
}

void OverlayScreenSharePresenter::didShowDrawer() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (interactor_) interactor_->setShouldRunAllScreenSessions(true);
    isOpen_ = true;
}

// Withdraws the request made by didShowDrawer or by a pick, and leaves isOpen_ as it is.
void OverlayScreenSharePresenter::willHideDrawer() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (interactor_) interactor_->setShouldRunAllScreenSessions(false);
}

}  // namespace sorven::editors
