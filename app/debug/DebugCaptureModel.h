// The "Capture" page's table: "ID", "Type", "Running", "Detecting Faces"
// and "Masking Person" for each capture session and each phone's vision
// manager, rebuilt as a whole on each refresh. GUI thread.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "app/debug/DebugTextTableModel.h"
#include "app/debug/model/CaptureSessionRows.h"

namespace sorven::debugwindow {

class DebugCaptureModel : public DebugTextTableModel {
    Q_OBJECT

public:
    explicit DebugCaptureModel(QObject* parent = nullptr)
        : DebugTextTableModel({std::begin(captureColumns), std::end(captureColumns)}, parent) {}

    void setRows(std::vector<CaptureSessionRow> rows);

protected:
    std::size_t rows() const override { return texts_.size(); }
    std::optional<std::string> cellText(std::size_t row, std::size_t column) const override {
        return texts_[row][column];
    }

private:
    std::vector<std::vector<std::string>> texts_;
};

}  // namespace sorven::debugwindow
