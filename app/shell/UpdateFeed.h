// The software-update check: reads the release feed (an RSS document whose
// items name their version in a "version" or "shortVersionString" element
// or enclosure attribute) and tells whether a newer version than the running
// one is out. It never downloads or runs anything else; the user installs
// updates the way they installed the application. No feed address, or one
// that is not https (plain http only to loopback), switches it off.
//
// GUI thread.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

namespace sorven::shell {

class UpdateFeed : public QObject {
    Q_OBJECT

public:
    static constexpr int checkIntervalSeconds = 3600;
    static constexpr qint64 maximumFeedBytes = 1 << 20;

    struct Outcome {
        bool ok = false;
        QString newerVersion;  // empty: up to date
        QString error;
    };

    UpdateFeed(QString currentVersion, QObject* parent = nullptr);

    // Nothing or an unusable address leaves the feed off.
    void setFeedURL(const std::optional<std::string>& url);
    bool isOn() const { return feed_.isValid() && !feed_.isEmpty(); }
    // Checks every interval from now on, the first time at once.
    void startBackgroundChecks();
    void check(std::function<void(Outcome)> done = nullptr);

    // The newest version the feed names, compared with `currentVersion`.
    static Outcome evaluate(const QByteArray& feed, const QString& currentVersion);
    // <0, 0, >0 as dotted numeric versions compare.
    static int compareVersions(const QString& a, const QString& b);
    static bool isAllowedFeedURL(const QUrl& url);

private:
    QString currentVersion_;
    QUrl feed_;
    QNetworkAccessManager network_;
    QTimer timer_;
};

}  // namespace sorven::shell
