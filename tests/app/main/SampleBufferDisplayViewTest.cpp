// The live preview with real NV12 pictures, converted by libyuv (checked
// against libswscale) and read back from the view's own rendering. Where the order of conversions
// matters, a virtual executor stands in for the conversion queue so the test
// decides when it runs.
#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/canvas/preview/PictureConverter.h"
#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "kit/media/ColorConversion.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

// A '420f' picture, BT.709 full range as every live frame: the left half in
// `left`, the right half in `right`.
PixelBuffer nv12Picture(int width, int height, QColor left, QColor right) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = x < width / 2 ? left : right;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(c.red());
            p[1] = static_cast<std::uint8_t>(c.green());
            p[2] = static_cast<std::uint8_t>(c.blue());
            p[3] = 255;
        }
    }
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, width, height);
    EXPECT_TRUE(picture);
    const PackedRGB source{rgba.data(), static_cast<std::size_t>(width) * 4, width, height, 0, 1, 2};
    EXPECT_TRUE(convertToNV12FullRange(source, *picture));
    return *picture;
}

PixelBuffer solid(int width, int height, QColor color) { return nv12Picture(width, height, color, color); }

SampleBuffer sampleOf(PixelBuffer picture) { return *SampleBuffer::wrap(std::move(picture), SampleTimingInfo{}); }

void expectColorNear(const QColor& actual, const QColor& expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

// A view on a queue the test runs by hand.
struct ManualPreview {
    std::shared_ptr<VirtualExecutor> queue = std::make_shared<VirtualExecutor>();
    SampleBufferDisplayView view{nullptr, queue};

    ManualPreview() {
        view.resize(320, 180);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Runs the conversions waiting, then the GUI side of their delivery.
    void convert() {
        queue->runPending();
        QCoreApplication::processEvents();
    }
    QColor centre() { return view.grab().toImage().pixelColor(160, 90); }
};

TEST(SampleBufferDisplayView, KeepsOnlyTheNewestOfABurst) {
    ManualPreview preview;
    preview.view.enqueue(sampleOf(solid(64, 36, Qt::red)));
    preview.view.enqueue(sampleOf(solid(64, 36, Qt::green)));
    preview.view.enqueue(solid(64, 36, Qt::blue));
    // One conversion is scheduled for the burst, not one per picture.
    EXPECT_EQ(preview.queue->pendingCount(), 1u);
    preview.convert();
    EXPECT_EQ(preview.view.shownCount(), 1u);
    expectColorNear(preview.centre(), Qt::blue, 4);
    EXPECT_EQ(preview.queue->pendingCount(), 0u);

    // The mailbox is open again for the next picture.
    preview.view.enqueue(solid(64, 36, Qt::red));
    EXPECT_EQ(preview.queue->pendingCount(), 1u);
    preview.convert();
    EXPECT_EQ(preview.view.shownCount(), 2u);
    expectColorNear(preview.centre(), Qt::red, 4);
}

TEST(SampleBufferDisplayView, APictureArrivingBeforeTheLastIsShownWaitsInsteadOfBeingConvertedUnseen) {
    ManualPreview preview;
    preview.view.enqueue(solid(64, 36, Qt::red));
    preview.queue->runPending();  // converted; the GUI thread has not taken it yet
    preview.view.enqueue(solid(64, 36, Qt::green));
    preview.view.enqueue(solid(64, 36, Qt::blue));
    EXPECT_EQ(preview.queue->pendingCount(), 0u);

    QCoreApplication::sendPostedEvents(&preview.view, QEvent::MetaCall);  // red is taken, not yet painted
    EXPECT_EQ(preview.view.shownCount(), 1u);
    // The newest waiting one is converted once red is painted, not before: a
    // display slower than the source converts only what it paints.
    EXPECT_EQ(preview.queue->pendingCount(), 0u);
    preview.view.repaint();
    EXPECT_EQ(preview.queue->pendingCount(), 1u);
    preview.convert();
    EXPECT_EQ(preview.view.shownCount(), 2u);
    expectColorNear(preview.centre(), Qt::blue, 4);
}

TEST(SampleBufferDisplayView, NothingIsConvertedOffScreenAndOnlyTheNewestPictureWhenItShowsAgain) {
    QWidget window;  // outlives the preview it will hold
    window.resize(320, 180);
    ManualPreview preview;
    // Pictures come while the view is off screen: none is converted; the
    // newest is, once it shows again.
    const auto offScreenThenBack = [&](const char* how, const std::function<void()>& away,
                                       const std::function<void()>& back, QColor colour) {
        const auto before = preview.view.shownCount();
        away();
        preview.view.enqueue(solid(64, 36, Qt::green));
        preview.view.enqueue(solid(64, 36, colour));
        EXPECT_EQ(preview.queue->pendingCount(), 0u) << how;
        back();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preview.view.window())) << how;
        EXPECT_EQ(preview.queue->pendingCount(), 1u) << how;
        preview.convert();
        EXPECT_EQ(preview.view.shownCount(), before + 1) << how;
        expectColorNear(preview.centre(), colour, 4);
    };
    offScreenThenBack(
        "hidden", [&] { preview.view.hide(); }, [&] { preview.view.show(); }, Qt::red);
    offScreenThenBack(
        "minimised", [&] { preview.view.setWindowState(Qt::WindowMinimized); },
        [&] { preview.view.setWindowState(Qt::WindowNoState); }, Qt::blue);
    offScreenThenBack(
        "in a hidden window", [&] { preview.view.setParent(&window); },
        [&] {
            window.show();
            preview.view.show();
        },
        Qt::red);
    preview.view.setParent(nullptr);
}

TEST(SampleBufferDisplayView, ConvertsNV12ToTheRightColourAspectFitWithBlackBars) {
    SampleBufferDisplayView view;
    view.resize(400, 400);
    view.show();
    QSignalSpy shown(&view, &SampleBufferDisplayView::pictureShown);
    const QColor colour(40, 180, 90);
    view.sink()(sampleOf(solid(320, 180, colour)));
    ASSERT_TRUE(shown.wait(5000));

    // Converted at the view's size: 400 × 225, centred between two bars.
    EXPECT_EQ(view.currentImage().size(), QSize(400, 225));
    const QImage shot = view.grab().toImage();
    expectColorNear(shot.pixelColor(200, 200), colour, 4);
    expectColorNear(shot.pixelColor(5, 90), colour, 4);
    for (const QPoint bar : {QPoint(200, 10), QPoint(200, 390), QPoint(0, 0), QPoint(399, 399)})
        EXPECT_EQ(shot.pixelColor(bar), QColor(Qt::black)) << bar.x() << "," << bar.y();
    // Just inside the picture's edges, not black.
    EXPECT_GT(shot.pixelColor(200, 88 + 2).green(), 100);
    EXPECT_GT(shot.pixelColor(200, 312 - 2).green(), 100);
}

// The fast road (libyuv) against libswscale, the preview's reference, on a
// picture that changes everywhere (gradients under a soft wave; at hard
// edges the two scaling filters differ by design), for each range and
// matrix a picture may carry, at its own size and shrunk to a canvas.
TEST(PictureConverter, MatchesLibswscaleInColourAndScale) {
    constexpr int width = 640, height = 360;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(x / 23.0) * std::cos(y / 17.0));
            p[3] = 255;
        }
    const PackedRGB source{rgba.data(), static_cast<std::size_t>(width) * 4, width, height, 0, 1, 2};
    struct Case {
        const char* name;
        PixelFormat format;
        ColorDescription color;
    };
    const Case cases[] = {
        {"full-range BT.709", PixelFormat::nv12FullRange, {ColorRange::full, ColorMatrix::bt709}},
        {"video-range BT.709", PixelFormat::nv12FullRange, {ColorRange::video, ColorMatrix::bt709}},
        {"full-range BT.601", PixelFormat::nv12FullRange, {ColorRange::full, ColorMatrix::bt601}},
    };
    for (const Case& c : cases) {
        auto picture = PixelBuffer::create(c.format, width, height);
        ASSERT_TRUE(picture);
        // The same planes whatever the description says: only the reading
        // differs, and the converters read the description.
        ASSERT_TRUE(convertToNV12FullRange(source, *picture));
        picture->setColorDescription(c.color);
        for (const QSize size : {QSize(width, height), QSize(280, 158)}) {
            const auto converted = [&](PictureConverter::Backend backend) {
                QImage image(size, QImage::Format_RGB32);
                PictureConverter converter(backend);
                EXPECT_TRUE(converter.convert(*picture, image.bits(), static_cast<std::size_t>(image.bytesPerLine()),
                                              size.width(), size.height()));
                return image;
            };
            const QImage fast = converted(PictureConverter::Backend::fastest);
            const QImage reference = converted(PictureConverter::Backend::swscale);
            double total = 0;
            int worst = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb a = fast.pixel(x, y), b = reference.pixel(x, y);
                    EXPECT_EQ(qAlpha(a), 255);
                    for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                        total += std::abs(d);
                        worst = std::max(worst, std::abs(d));
                    }
                }
            const double mean = total / (3.0 * size.width() * size.height());
            // Rounding, the chroma's upsampling and the filters differ by a
            // few levels (more where video range stretches them and clips);
            // a wrong matrix or range moves the mean by several.
            EXPECT_LT(mean, 2.5) << c.name << " at " << size.width() << "x" << size.height();
            EXPECT_LE(worst, 24) << c.name << " at " << size.width() << "x" << size.height();
        }
    }
}

TEST(SampleBufferDisplayView, APictureThatCannotBeConvertedIsDroppedAndTheNextIsShown) {
    ManualPreview preview;
    // Planes the CPU cannot reach, as a GPU-only picture has.
    PixelBuffer::Description unreachable;
    unreachable.format = PixelFormat::nv12FullRange;
    unreachable.width = 64;
    unreachable.height = 36;
    preview.view.enqueue(*PixelBuffer::wrap(unreachable, nullptr));
    preview.convert();
    EXPECT_EQ(preview.view.shownCount(), 0u);

    preview.view.enqueue(solid(64, 36, Qt::green));
    preview.convert();
    EXPECT_EQ(preview.view.shownCount(), 1u);
    expectColorNear(preview.centre(), Qt::green, 4);

    // A picture of another shape needs another scaler; it is still right,
    // now with bars at the sides.
    preview.view.enqueue(solid(36, 64, Qt::red));
    preview.convert();
    const QImage shot = preview.view.grab().toImage();
    expectColorNear(shot.pixelColor(160, 90), Qt::red, 4);
    EXPECT_EQ(shot.pixelColor(20, 90), QColor(Qt::black));
}

TEST(SampleBufferDisplayView, MirroringTakesEffectWithTheNextPicture) {
    ManualPreview preview;
    const PixelBuffer picture = nv12Picture(64, 36, Qt::red, Qt::blue);
    preview.view.enqueue(picture);
    preview.convert();
    expectColorNear(preview.view.grab().toImage().pixelColor(40, 90), Qt::red, 4);

    preview.view.setMirrored(true);
    EXPECT_FALSE(preview.view.isMirrored());
    preview.view.enqueue(picture);
    preview.convert();
    EXPECT_TRUE(preview.view.isMirrored());
    const QImage shot = preview.view.grab().toImage();
    expectColorNear(shot.pixelColor(40, 90), Qt::blue, 4);
    expectColorNear(shot.pixelColor(280, 90), Qt::red, 4);
}

TEST(SampleBufferDisplayView, ScreenChangeClearsThePictureUntilTheNextOne) {
    ManualPreview preview;
    preview.view.enqueue(solid(64, 36, Qt::green));
    preview.convert();
    preview.view.screenChanged();
    EXPECT_TRUE(preview.view.currentImage().isNull());
    EXPECT_EQ(preview.centre(), QColor(Qt::black));
    preview.view.enqueue(solid(64, 36, Qt::red));
    preview.convert();
    expectColorNear(preview.centre(), Qt::red, 4);
}

// Before its first picture (the scene's phone not there yet) the preview
// shows the pause picture, aspect-fit, as the virtual camera does; the first
// picture takes its place.
TEST(SampleBufferDisplayView, ThePausePictureShowsUntilTheFirstPicture) {
    ManualPreview preview;
    EXPECT_EQ(preview.centre(), QColor(Qt::black));
    QImage pause(160, 90, QImage::Format_RGB32);
    pause.fill(QColor(200, 40, 120));
    preview.view.setPlaceholder(pause);
    EXPECT_TRUE(preview.view.showsPlaceholder());
    expectColorNear(preview.centre(), QColor(200, 40, 120), 2);
    preview.view.enqueue(solid(64, 36, Qt::green));
    preview.convert();
    EXPECT_FALSE(preview.view.showsPlaceholder());
    expectColorNear(preview.centre(), QColor(0, 255, 0), 8);
}

TEST(SampleBufferDisplayView, ASinkOutlivingTheViewDropsWhatItGets) {
    std::function<void(const SampleBuffer&)> sink;
    {
        SampleBufferDisplayView view;
        view.resize(64, 36);
        view.show();
        sink = view.sink();
    }
    const PixelBuffer picture = solid(64, 36, Qt::green);
    sink(sampleOf(picture));
    QCoreApplication::processEvents();
    // Nothing kept it: a pooled picture would be back in its pool.
    EXPECT_EQ(picture.useCount(), 1);
}

}  // namespace
}  // namespace sorven
