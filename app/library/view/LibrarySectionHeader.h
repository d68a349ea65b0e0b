// The headers of the library grid: a period's title with its counts of
// projects, videos and snapshots over a divider, and the label of a
// sub-section ("Projects", "Exported Videos", "Exported Images").
//
// GUI thread only. Made with make<...>().
#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace sorven::library {

class LibrarySectionHeader : public QWidget {
    Q_OBJECT
public:
    LibrarySectionHeader(std::string dateLabel, int projectsCount, int videosCount, int snapshotsCount,
                         QWidget* parent = nullptr);
    virtual void setupView();

    // "1 Project", "0 Videos", "2 Snapshots".
    static std::string countText(int count, const std::string& singular);
    // The header's texts in reading order, separators included.
    QStringList texts() const;

private:
    std::string dateLabel_;
    int projectsCount_;
    int videosCount_;
    int snapshotsCount_;
};

class LibrarySubSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySubSectionHeader(std::string label, QWidget* parent = nullptr);
    virtual void setupView();
    QString label() const { return QString::fromStdString(label_); }

private:
    std::string label_;
};

}  // namespace sorven::library
