// The desktop's URL opener hands web addresses on and refuses the rest,
// since the addresses come from settings. Qt's per-scheme handlers stand in
// for the browser.
#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "app/uikit/DesktopUrlOpener.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

class UrlSink : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void openUrl(const QUrl& url) { opened << url.toString(); }
};

TEST(DesktopUrlOpener, OpensOnlyWebAddresses) {
    test::configureConstantsForTests();
    UrlSink sink;
    const QStringList schemes{"https", "http", "file", "sorven", "mailto"};
    for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &sink, "openUrl");

    DesktopUrlOpener opener;
    for (const char* url : {"https://sorven.co/release-notes", "HTTP://127.0.0.1:8080/", "file:///etc/passwd",
                            "sorven://login?token=x", "mailto:a@b.c", "not a url at all", ""})
        opener.open(url);
    EXPECT_EQ(sink.opened, (QStringList{"https://sorven.co/release-notes", "http://127.0.0.1:8080/"}));

    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
}

}  // namespace
}  // namespace sorven

#include "DesktopUrlOpenerTest.moc"
