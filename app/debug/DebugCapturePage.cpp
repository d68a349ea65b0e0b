/*
 * Shows capture sessions and phone vision managers in a table that a repeating timer keeps
 * current. Setting up the view only builds the table; its rows come from refresh, which reads both
 * sources anew and replaces every row.
 */
#include "app/debug/DebugCapturePage.h"

#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

namespace sorven::debugwindow {

DebugCapturePage::DebugCapturePage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

DebugCapturePage::~DebugCapturePage() { timer_.cancel(); }

void DebugCapturePage::setupView() {
    auto* layout = new QVBoxLayout(this);
    tableView = new QTableView(this);
    tableView->setObjectName("captureTableView");
    tableView->setModel(&model_);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView->verticalHeader()->hide();
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(tableView);
}

void DebugCapturePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends this event on each show, so a running timer is kept. Hiding doesn't stop it; only
    // the destructor cancels it.
    if (timer_.isActive()) return;
    timer_ = Timer::repeating(*environment_.main, environment_.captureRefreshInterval,
                              [page = QPointer<DebugCapturePage>(this)] {
                                  // The pointer turns null once the page is destroyed, so a late
                                  // tick does nothing.
                                  if (page) page->refresh();
                              });
}

void DebugCapturePage::refresh() {
    std::map<std::string, std::shared_ptr<CaptureSessionProtocol>> sessions;
    std::map<std::string, std::shared_ptr<VisionManager>> phones;
    // A source that isn't set contributes no rows.
    if (environment_.captureSessions) sessions = environment_.captureSessions();
    if (environment_.phoneVision) phones = environment_.phoneVision();
    model_.setRows(captureSessionRows(sessions, phones));
}

}  // namespace sorven::debugwindow
