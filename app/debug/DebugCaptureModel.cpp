#include "app/debug/DebugCaptureModel.h"

namespace sorven::debugwindow {

void DebugCaptureModel::setRows(std::vector<CaptureSessionRow> rows) {
    beginResetModel();
    texts_.clear();
    texts_.reserve(rows.size());
    // Read once per refresh: a session's state may change between the
    // view's calls, and a row must not mix two moments.
    for (const auto& row : rows) texts_.push_back(captureRowTexts(row));
    endResetModel();
}

}  // namespace sorven::debugwindow
