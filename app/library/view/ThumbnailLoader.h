// Decodes the pictures of the library's items off the GUI thread: an image
// file as it is, a movie's frame at the asked time through the asset
// reader. Pictures are scaled to the size asked for and kept in a small
// cache, so scrolling back or a new publication of the sections does not
// decode them again.
//
// GUI thread only; decoding runs on the loader's own thread pool.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QThreadPool>
#include <functional>

#include "app/library/presenter/LibraryItemModels.h"

namespace sorven::library {

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // `done` runs on the GUI thread with the picture (null when it cannot be
    // read), unless `receiver` is gone by then.
    void request(const ThumbnailSource& source, QSize size, QObject* receiver, std::function<void(const QImage&)> done);
    // Waits for the decodes under way.
    void waitForDone() { pool_.waitForDone(); }

    static QImage decode(const ThumbnailSource& source, QSize size);

private:
    static QString key(const ThumbnailSource& source, QSize size);

    QThreadPool pool_;
    QCache<QString, QImage> cache_;
};

}  // namespace sorven::library
