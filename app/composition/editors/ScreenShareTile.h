// One tile of the screen-share drawer: the source's live thumbnail (frames
// go through the preview's latest-frame mailbox, from the thread the
// capture sessions publish on) and its title, with a brand2 border while
// selected. A click tells the drawer. GUI thread, except the frames.
#pragma once

#include <QWidget>
#include <functional>

#include "app/composition/editors/model/WindowsOrDisplayItem.h"
#include "kit/platform/Cancellable.h"

class QLabel;

namespace sorven {
class SampleBufferDisplayView;
}

namespace sorven::editors {

class ScreenShareTile final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileWidth = 130;
    static constexpr int tileHeight = 95;

    explicit ScreenShareTile(QWidget* parent = nullptr);

    void configure(const WindowsOrDisplayItem& item);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }

    QString title() const;
    SampleBufferDisplayView* preview() const { return preview_; }
    bool hasFrames() const { return hasFrames_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateSelectionBorder();

    QWidget* previewFrame_ = nullptr;
    SampleBufferDisplayView* preview_ = nullptr;
    QLabel* textFieldScreenName_ = nullptr;
    std::function<void()> clicked_;
    QString title_;
    bool selected_ = false;
    bool hasFrames_ = false;
    // Ends the frame subscription of the tile's current use.
    Cancellable frames_;
};

}  // namespace sorven::editors
