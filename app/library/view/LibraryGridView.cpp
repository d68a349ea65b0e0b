/*
 * Shows the library's sections in a scrolling column and answers the item requests that need a
 * dialog. Each publication replaces all section widgets through rebuild(), while states_ carries
 * each path's LibraryItemState over to the new ones. relayout() then sets the column counts and
 * showVisibleItems() has the grids make the items in view, again on every scroll and resize.
 * setupView() must run before sections are set, since it creates the column they go into.
 */
#include "app/library/view/LibraryGridView.h"

#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "app/library/presenter/LibraryGridColumns.h"
#include "app/library/presenter/LibraryPresenter.h"
#include "app/library/view/FlowGrid.h"
#include "app/library/view/LibraryMultimediaItem.h"
#include "app/library/view/LibraryProjectItem.h"
#include "app/library/view/LibrarySectionHeader.h"
#include "app/model/uikit/CardStyle.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/TextHelpers.h"

namespace sorven::library {

namespace fs = std::filesystem;

namespace {

QSize cardSize(CardSize size) {
    const auto s = CardStyle::size(size);
    return {int(s.width), int(s.height)};
}

}  // namespace

LibraryGridView::LibraryGridView(Environment environment, QWidget* parent)
    : QScrollArea(parent), environment_(std::move(environment)) {}

// Cancelled while the members still exist: the sink's QPointer is cleared only when the base class
// destructor runs, by which time sections_ and states_ would be gone.
LibraryGridView::~LibraryGridView() { subscription_.cancel(); }

void LibraryGridView::setupView() {
    setObjectName("libraryGridView");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumSize(style::toQSize(style::libraryGrid.minimumSize));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Palette::background1()));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(palette);

    column_ = new QWidget;
    column_->setObjectName("libraryColumn");
    column_->setAutoFillBackground(false);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(style::toQMargins(style::libraryGrid.margins));
    columnLayout_->setSpacing(style::noSpacing);
    // The stretch stays the last entry and keeps short content at the top. rebuild() and
    // addSection() both count on it being there.
    columnLayout_->addStretch(1);
    setWidget(column_);
    // Scrolling is what brings further items into being, as the grids make only those in view.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showVisibleItems(); });

    if (!environment_.presenter) return;
    QPointer<LibraryGridView> self(this);
    // Subscribed last, because a publication ends in rebuild(), which uses columnLayout_.
    subscription_ = environment_.presenter->sectionsToDisplay.publisher().sink(
        [self](const std::vector<LibrarySectionModel>& sections) {
            // Publications come on the main loop, which is the GUI thread.
            if (self) self->setSections(sections);
        });
}

void LibraryGridView::setSections(std::vector<LibrarySectionModel> sections) {
    sections_ = std::move(sections);
    rebuild();
}

// Finds or makes the state of a path and never returns null. Entries with the same path share one
// state.
std::shared_ptr<LibraryItemState> LibraryGridView::stateFor(const std::string& path) {
    auto& state = states_[path];
    if (!state) state = std::make_shared<LibraryItemState>(path);
    return state;
}

void LibraryGridView::rebuild() {
    // The grids are children of the section boxes deleted below, so the list is emptied before
    // they go.
    grids_.clear();
    // Stops at one entry, leaving the stretch in place. takeAt() hands over the layout item but
    // does not delete its widget, so both are deleted here.
    while (columnLayout_->count() > 1) {
        auto* item = columnLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    // A path no longer listed gives up its state; an upload under way keeps
    // its own reference and finishes into nothing visible.
    std::map<std::string, std::shared_ptr<LibraryItemState>> kept;
    for (const auto& section : sections_) {
        for (const auto& p : section.projects) kept[p.id] = stateFor(p.id);
        for (const auto& v : section.videos) kept[v.id] = stateFor(v.id);
        for (const auto& i : section.images) kept[i.id] = stateFor(i.id);
    }
    // If a and b had states and the new sections list b and c, b keeps its object with any
    // progress in it, c gets a fresh one and a is dropped.
    states_ = std::move(kept);
    for (const auto& section : sections_) addSection(section);
    // The new grids start with one column and no items; this gives them their real column counts
    // and then fills the visible part.
    relayout();
}

void LibraryGridView::addSection(const LibrarySectionModel& section) {
    auto* box = new QWidget(column_);
    box->setObjectName(QString::fromStdString(section.title));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(style::toQMargins(style::libraryGrid.sectionMargins));
    layout->setSpacing(style::noSpacing);
    layout->addWidget(make<LibrarySectionHeader>(section.title, int(section.projects.size()),
                                                 int(section.videos.size()), int(section.images.size())));
    // An empty kind gets neither heading nor grid. The images flag is stored with the grid because
    // relayout() gives image grids their own column count.
    auto addGrid = [&](const char* label, QSize cell, std::vector<FlowGrid::Factory> items, bool images) {
        if (items.empty()) return;
        layout->addWidget(make<LibrarySubSectionHeader>(label));
        auto* grid = new FlowGrid(cell, std::move(items), box);
        layout->addWidget(grid);
        grids_.emplace_back(grid, images);
    };
    LibraryMultimediaItemDelegate* presenter = environment_.presenter.get();
    // Both are needed: the presenter opens and uploads but leaves deleteItem() and renameItem()
    // empty, and this view supplies those with their dialogs. The pointers are raw, so the items
    // do not keep the presenter alive; environment_ does.
    std::vector<LibraryMultimediaItemDelegate*> delegates{presenter, this};
    if (!presenter) delegates = {this};
    // Copied element by element, since a vector of derived pointers does not convert to a vector
    // of base pointers.
    std::vector<LibraryItemDelegate*> projectDelegates(delegates.begin(), delegates.end());

    std::vector<FlowGrid::Factory> projects, videos, images;
    // The factories run later, when a cell first comes into view, so each holds its own copy of
    // the model and a share of the state rather than references into the section.
    for (const auto& model : section.projects)
        projects.push_back([model, state = stateFor(model.id), projectDelegates](QWidget* parent) -> QWidget* {
            return make<LibraryProjectItem>(model, state, projectDelegates, parent);
        });
    for (const auto& model : section.videos)
        videos.push_back([this, model, state = stateFor(model.id), delegates](QWidget* parent) -> QWidget* {
            return make<LibraryMultimediaItem>(model, state, delegates, environment_.thumbnails, parent);
        });
    for (const auto& model : section.images)
        images.push_back([this, model, state = stateFor(model.id), delegates](QWidget* parent) -> QWidget* {
            return make<LibraryMultimediaItem>(model, state, delegates, environment_.thumbnails, parent);
        });
    addGrid("Projects", cardSize(CardSize::small), std::move(projects), false);
    addGrid("Exported Videos", cardSize(CardSize::large), std::move(videos), false);
    addGrid("Exported Images", cardSize(CardSize::medium), std::move(images), true);
    // Inserted just before the stretch: with two sections present the count is 3, so the third
    // goes in at index 2.
    columnLayout_->insertWidget(columnLayout_->count() - 1, box);
}

void LibraryGridView::relayout() {
    // Counted from the view's own width, so it has to be worked out again on every resize.
    const auto count = columns(width());
    for (auto& [grid, images] : grids_) grid->setColumns(images ? count.images : count.projectsAndVideos);
    column_->adjustSize();
    // Item rows move once the layout has settled.
    QTimer::singleShot(0, this, [self = QPointer<LibraryGridView>(this)] {
        if (self) self->showVisibleItems();
    });
}

void LibraryGridView::showVisibleItems() {
    // The part of the column in view, in the column's coordinates: the scroll value is its top
    // edge.
    const QRect visible(QPoint(0, verticalScrollBar()->value()), viewport()->size());
    for (auto& [grid, images] : grids_) {
        // Moved into the grid's coordinates. Scrolled to 500 with a viewport 600 high, a grid that
        // starts at 900 gets a rectangle from -400 to 200, so the items in its top 200 pixels are
        // made.
        const QRect inGrid(grid->mapFrom(column_, visible.topLeft()), visible.size());
        grid->showItemsIn(inGrid);
    }
}

void LibraryGridView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void LibraryGridView::track(const std::string& event, AnalyticsProperties properties) {
    if (environment_.events) environment_.events->track(event, std::move(properties));
}

// Only asks; the file is deleted from the button's callback. Without a dialog host nothing
// happens, so no file is deleted unconfirmed.
void LibraryGridView::deleteItem(const std::string& path) {
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = "Are you sure you want to delete?";
    options.message = "Deleting the file from the library will also delete the file from the disk.";
    // The callback may run after the view is gone, so it holds a guarded pointer and a copy of the
    // path.
    QPointer<LibraryGridView> self(this);
    options.buttons = {
        DialogButton::cancel(),
        DialogButton{"Delete",
                     [self, path] {
                         // Presenter and interactor are looked up at the click, not when the
                         // dialog opened.
                         if (!self || !self->environment_.presenter) return;
                         const auto& interactor = self->environment_.presenter->interactor();
                         if (!interactor) return;
                         interactor->deleteFile(path);
                         self->track("library_file_delete", {{"name", fs::path(path).filename().string()}});
                     },
                     // The movie leaves the disk: the keyboard starts on Cancel.
                     DialogButton::Role::destructivePrimary()}};
    environment_.dialogs->show(std::move(options));
}

void LibraryGridView::renameItem(const std::string& title, const std::string& path,
                                 const std::shared_ptr<LibraryItemState>& item) {
    if (!environment_.dialogs) return;
    // A draft from an earlier, cancelled dialog is not this one's answer.
    if (item) item->setDraftFileName(std::nullopt);
    DialogOptions options;
    options.title = "Rename the file";
    options.textField = true;
    options.textFieldInitialValue = title;
    // Checked on the sanitized text, so a name that sanitizes to nothing is not valid. Save
    // sanitizes the draft again, since the draft keeps the text as typed.
    options.isTextFieldValid = [](const std::string& text) { return !sanitized(text).empty(); };
    options.textFieldUpdateCallback = [item](const std::string& text) {
        if (item) item->setDraftFileName(text);
    };
    QPointer<LibraryGridView> self(this);
    options.buttons = {
        DialogButton::cancel(),
        DialogButton{"Save",
                     [self, title, path, item] {
                         // No draft means no edit was reported, so there is nothing to save.
                         if (!self || !item || !item->draftFileName()) return;
                         const auto name = sanitized(*item->draftFileName());
                         // A name that sanitizes to the old title, such as "Take 1" typed over
                         // "Take 1", neither renames the file nor sends an event.
                         if (name == title || !self->environment_.presenter) return;
                         const auto& interactor = self->environment_.presenter->interactor();
                         if (!interactor) return;
                         // Sent before the rename is attempted, while path still names the old
                         // file; it therefore counts attempts, not successes.
                         self->track("library_file_rename", {{"old_title", fileName(path)}, {"new_title", name}});
                         interactor->renameFile(path, name);
                     },
                     DialogButton::Role::primary()}};
    environment_.dialogs->show(std::move(options));
}

void LibraryGridView::showUploadFailedDialog(const std::string& path, const std::shared_ptr<LibraryItemState>& item) {
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = "The upload couldn't be completed";
    options.message = "Sorry, something went wrong. Please try again later.";
    // Held weakly so that an open dialog does not keep the presenter alive; if it is gone, Try
    // Again does nothing.
    std::weak_ptr<LibraryPresenter> presenter = environment_.presenter;
    options.buttons = {DialogButton::cancel(), DialogButton{"Try Again",
                                                            [presenter, path, item] {
                                                                if (auto p = presenter.lock())
                                                                    p->uploadVideo(path, item);
                                                            },
                                                            DialogButton::Role::primary()}};
    environment_.dialogs->show(std::move(options));
}

void LibraryGridView::showRenameFailedDialog() {
    // Tested now because the delayed call below uses dialogs without testing it again.
    if (!environment_.dialogs) return;
    DialogOptions options;
    options.title = "Couldn't rename the file";
    options.buttons = {DialogButton::ok()};
    // Shown from the next turn of the event loop, once the rename dialog
    // that asked for it has closed.
    QTimer::singleShot(0, this, [self = QPointer<LibraryGridView>(this), options = std::move(options)]() mutable {
        if (self) self->environment_.dialogs->show(std::move(options));
    });
}

}  // namespace sorven::library
