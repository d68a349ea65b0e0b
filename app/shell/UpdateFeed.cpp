/*
 * Polls an update feed over the network and reports whether it names a version newer than the
 * running one. An address has to pass the URL check before it is kept, and checks are made only
 * while the feed is on. Each check downloads the feed, hands the bytes to a parser that keeps the
 * highest version found, and passes the outcome to the log and the caller's callback. Nothing is
 * downloaded or installed beyond the feed itself.
 */
#include "app/shell/UpdateFeed.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QXmlStreamReader>

#include "kit/core/Log.h"

namespace sorven::shell {

UpdateFeed::UpdateFeed(QString currentVersion, QObject* parent)
    : QObject(parent), currentVersion_(std::move(currentVersion)) {
    timer_.setInterval(checkIntervalSeconds * 1000);
    connect(&timer_, &QTimer::timeout, this, [this] { check(); });
}

bool UpdateFeed::isAllowedFeedURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == "https") return true;
    return url.scheme() == "http" && QHostAddress(url.host()).isLoopback();
}

void UpdateFeed::setFeedURL(const std::optional<std::string>& url) {
    // Cleared first, so an absent, empty or refused address leaves no earlier feed in use.
    feed_ = QUrl();
    if (!url || url->empty()) return;
    const QUrl candidate(QString::fromStdString(*url), QUrl::StrictMode);
    if (!isAllowedFeedURL(candidate)) {
        Log::warning("The update feed is off: its address is not https");
        return;
    }
    feed_ = candidate;
}

void UpdateFeed::startBackgroundChecks() {
    if (!isOn()) return;
    timer_.start();
    // The timer first fires after a whole interval, so the first check is made here.
    check();
}

void UpdateFeed::check(std::function<void(Outcome)> done) {
    if (!isOn()) {
        if (done) done(Outcome{false, {}, "There is no update feed."});
        return;
    }
    QNetworkRequest request(feed_);
    // A redirect from https down to http fails the request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // Aborting still emits finished, so an oversized feed reaches the callback as an error.
        if (received > maximumFeedBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        Outcome outcome;
        if (reply->error() != QNetworkReply::NoError) {
            outcome.error = reply->errorString();
        } else {
            outcome = evaluate(reply->read(maximumFeedBytes), currentVersion_);
        }
        if (!outcome.ok)
            Log::warning("Update check failed: " + outcome.error.toStdString(), /*once=*/true);
        else if (!outcome.newerVersion.isEmpty())
            Log::warning("A newer version is available: " + outcome.newerVersion.toStdString(), /*once=*/true);
        if (done) done(outcome);
    });
}

UpdateFeed::Outcome UpdateFeed::evaluate(const QByteArray& feed, const QString& currentVersion) {
    QXmlStreamReader xml(feed);
    QString newest;
    auto consider = [&](const QString& version) {
        if (!version.isEmpty() && (newest.isEmpty() || compareVersions(version, newest) > 0)) newest = version;
    };
    auto isVersionName = [](QStringView name) { return name == u"shortVersionString" || name == u"version"; };
    int depth = 0;
    bool inItem = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > 32) return Outcome{false, {}, "The update feed is nested too deeply."};
            if (xml.name() == u"item") inItem = true;
            // Versions outside an item are not releases: the 2.0 in <rss version="2.0"> would
            // otherwise be taken for one.
            if (!inItem) continue;
            for (const auto& attribute : xml.attributes())
                if (isVersionName(attribute.name())) consider(attribute.value().toString().trimmed());
            // readElementText consumes the end tag, so the branch below never sees it and the
            // depth is lowered here.
            if (isVersionName(xml.name())) consider(xml.readElementText().trimmed()), --depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == u"item") inItem = false;
        }
    }
    // A feed cut short or malformed fails as a whole, even when a version was already found.
    if (xml.hasError()) return Outcome{false, {}, "The update feed is not readable: " + xml.errorString()};
    Outcome outcome{true, {}, {}};
    if (!newest.isEmpty() && compareVersions(newest, currentVersion) > 0) outcome.newerVersion = newest;
    return outcome;
}

// Compares part by part as numbers, so 1.10 is above 1.9; missing parts count as 0, so 1.2 equals
// 1.2.0.
int UpdateFeed::compareVersions(const QString& a, const QString& b) {
    const auto left = a.split('.');
    const auto right = b.split('.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? left[i].toInt() : 0;
        const int r = i < right.size() ? right[i].toInt() : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

}  // namespace sorven::shell
