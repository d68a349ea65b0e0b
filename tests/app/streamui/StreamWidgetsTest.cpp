// The audio controls, the paste button, the log view and the geometry
// reader, offscreen, on stand-in streams (the microphones, the router's
// current one and the mute setting are ports of the controls).
#include <gtest/gtest.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <thread>

#include "app/model/uikit/Palette.h"
#include "app/streamui/AudioInputPicker.h"
#include "app/streamui/AudioMenuItem.h"
#include "app/streamui/AudioMeterView.h"
#include "app/streamui/AudioView.h"
#include "app/streamui/PasteButton.h"
#include "app/streamui/SingleAxisGeometryReader.h"
#include "app/streamui/TextViewAppender.h"
#include "app/streamui/model/VideoInputSelectionModel.h"
#include "app/support/QtPump.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "kit/core/Color.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Published.h"
#include "tests/support/TestSupport.h"

namespace sorven::streamui {
namespace {

using namespace std::chrono_literals;

using test::pumpUntil;

// Rows of column `x` painted in the meter's colour.
int paintedRows(const QImage& image, int x) {
    const QColor brand = toQColor(Palette::brand3());
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor pixel = image.pixelColor(x, y);
        // An alpha above 128 leaves out edge rows that smoothing covers less than half, and the
        // tolerance of 40 on red and green absorbs small colour shifts. Blue is not compared.
        if (pixel.alpha() > 128 && std::abs(pixel.red() - brand.red()) < 40 &&
            std::abs(pixel.green() - brand.green()) < 40)
            ++rows;
    }
    return rows;
}

TEST(AudioMeterView, PaintsBarsForTheLevel) {
    struct Case {
        int width, height;
        float db;
        std::array<int, 3> rows;
    };
    // Bars 7 wide at x 0, 10, 20; their middle columns are 3, 13 and 23.
    const Case cases[] = {
        {27, 60, -25, {18, 30, 18}},
        {27, 60, -5, {42, 60, 42}},
        {27, 60, AudioMeterGeometry::initialDB, {7, 7, 7}},
        // Flatter than a bar is wide: the bars fill the view and overflow it.
        {27, 4, -10, {4, 4, 4}},
    };
    // Each case gets a fresh meter, so the starting level is checked before it is set. The case
    // that sets initialDB again expects bars 7 rows high, as high as they are wide.
    for (const Case& c : cases) {
        AudioMeterView meter;
        meter.setupView();
        meter.resize(c.width, c.height);
        EXPECT_EQ(meter.currentDB(), AudioMeterGeometry::initialDB);
        meter.setCurrentDB(c.db);
        QImage image(meter.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so a pixel nobody painted keeps the
        // transparent fill and fails the alpha test in paintedRows.
        meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int bar = 0; bar < 3; ++bar)
            EXPECT_NEAR(paintedRows(image, 3 + 10 * bar), c.rows[bar], 1) << c.db << " dB, bar " << bar;
        // The first bar covers columns 0 to 6 and the second starts at 10, so column 8 lies in the
        // gap.
        EXPECT_EQ(paintedRows(image, 8), 0) << "the gap between bars";
    }
}

// Builds a device with just an ID, a name and the audio type. The selection model test also uses
// it for a camera, which works there because that test compares nothing but the ID.
CaptureDevice microphone(const std::string& id, const std::string& name) {
    CaptureDevice device;
    device.uniqueID = id;
    device.localizedName = name;
    device.mediaType = CaptureMediaType::audio;
    return device;
}

// Plays the router, the mute setting and the analytics for the controls. The environment's
// closures capture this object's address, so it must stay where it was built and outlive the views
// made from it; the tests declare it before the view for that reason.
struct AudioStandIns {
    AudioStandIns() {
        environment.main = &MainLoop::shared();
        environment.audioInputs = microphones.publisher();
        environment.currentAudioInputs = [this] { return microphones.get(); };
        environment.inputDevice = current.publisher();
        environment.currentInputDevice = [this] { return current.get(); };
        environment.averagePowerLevel = level.publisher();
        environment.audioIsMuted = muted.publisher();
        // An unset mute value reads as not muted.
        environment.isMuted = [this] { return muted.get().value_or(false); };
        // Writing goes to the same published value that the control observes, so a click on the
        // control comes back to it as a change of the setting.
        environment.setMuted = [this](bool value) { muted = value; };
        // Records the pick and then publishes it as the current device. A test that assigns
        // current directly imitates the router switching by itself, which leaves chosen untouched;
        // that is how picks and router changes are told apart.
        environment.chooseInputDevice = [this](const CaptureDevice& device) {
            chosen.push_back(device.uniqueID);
            current = device;
        };
        environment.timelineState = timeline.publisher();
        environment.track = [this](const std::string& event, const std::optional<AnalyticsProperties>& properties) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread()) << event << " sent off the GUI thread";
            std::lock_guard lock(mutex);
            // An event sent without properties is stored with an empty set, so the two cannot be
            // told apart later.
            events.emplace_back(event, properties.value_or(AnalyticsProperties{}));
        };
    }
    // Returns copies taken under the lock, in the order sent, so a result stays valid while
    // further events arrive.
    std::vector<std::pair<std::string, AnalyticsProperties>> eventsNamed(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::string, AnalyticsProperties>> out;
        for (const auto& event : events)
            if (event.first == name) out.push_back(event);
        return out;
    }

    Published<std::vector<CaptureDevice>> microphones{{}};
    Published<std::optional<CaptureDevice>> current{std::nullopt};
    Published<std::optional<float>> level{std::nullopt};
    Published<std::optional<bool>> muted{false};
    Published<TimelineState> timeline{TimelineState::live};
    // IDs handed to chooseInputDevice, in order and with repeats kept.
    std::vector<std::string> chosen;
    // Guards events and nothing else.
    std::mutex mutex;
    std::vector<std::pair<std::string, AnalyticsProperties>> events;
    AudioControlsEnvironment environment;
};

// A separator becomes "-", so one list comparison checks the titles, their order and where the
// separator stands.
QStringList menuTitles(const QMenu& menu) {
    QStringList titles;
    for (QAction* action : menu.actions()) titles << (action->isSeparator() ? "-" : action->text());
    return titles;
}

TEST(AudioView, MenuFollowsTheMicrophonesAndMuteSetting) {
    AudioStandIns stand;
    stand.microphones = std::vector{microphone("a", "Desk"), microphone("b", "Headset")};
    stand.current = microphone("b", "Headset");
    std::unique_ptr<AudioView> view(make<AudioView>(stand.environment));
    // The current setting is sent once during set-up.
    ASSERT_EQ(stand.eventsNamed("audio_mute").size(), 1u);
    EXPECT_EQ(stand.eventsNamed("audio_mute")[0].second, (AnalyticsProperties{{"muted", false}}));
    // Four entries are the mute item, the separator and one item for each of the two microphones,
    // which puts the microphones at indexes 2 and 3 below.
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions().size() == 4; }));
    EXPECT_EQ(menuTitles(*view->contextMenu()), (QStringList{"Mute", "-", "Desk", "Headset"}));
    EXPECT_EQ(view->contextMenu()->actions()[0]->shortcut(), QKeySequence("Ctrl+Shift+M"));
    EXPECT_FALSE(view->contextMenu()->actions()[2]->isChecked());
    EXPECT_TRUE(view->contextMenu()->actions()[3]->isChecked());
    EXPECT_EQ(view->microphoneIconName(), "Icon-Audio-On");

    // The router switches: the checks follow.
    stand.current = microphone("a", "Desk");
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions()[2]->isChecked(); }));
    EXPECT_FALSE(view->contextMenu()->actions()[3]->isChecked());

    // Muting through the button.
    view->buttonMicrophone()->click();
    // The first event came from set-up, so the click must add exactly one. The title, icon and
    // meter are then read without further pumping: they have to be up to date by the time the
    // event is seen.
    ASSERT_TRUE(pumpUntil([&] { return stand.eventsNamed("audio_mute").size() == 2; }));
    EXPECT_EQ(stand.eventsNamed("audio_mute")[1].second, (AnalyticsProperties{{"muted", true}}));
    EXPECT_EQ(view->contextMenu()->actions()[0]->text(), "Unmute");
    EXPECT_EQ(view->microphoneIconName(), "Icon-Audio-Off");
    // The view is never shown, so isVisible() would be false in any case; isHidden() tells whether
    // the meter itself was hidden.
    EXPECT_TRUE(view->audioMeterView()->isHidden());

    // No microphones, then one again: still muted, so the meter stays hidden.
    stand.microphones = std::vector<CaptureDevice>{};
    // With no devices the third entry is a disabled placeholder, and the mute item and button are
    // disabled too.
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions().size() == 3; }));
    EXPECT_EQ(menuTitles(*view->contextMenu()), (QStringList{"Unmute", "-", AudioView::noMicrophoneTitle}));
    EXPECT_FALSE(view->contextMenu()->actions()[0]->isEnabled());
    EXPECT_FALSE(view->contextMenu()->actions()[2]->isEnabled());
    EXPECT_FALSE(view->buttonMicrophone()->isEnabled());
    EXPECT_EQ(view->microphoneIconName(), "Icon-No-Audio");
    stand.microphones = std::vector{microphone("a", "Desk")};
    // The placeholder menu also has three entries, so the count alone would be met at once by the
    // old menu; the title shows that the new one is in place.
    ASSERT_TRUE(pumpUntil([&] {
        return view->contextMenu()->actions().size() == 3 && view->contextMenu()->actions()[2]->text() == "Desk";
    }));
    EXPECT_TRUE(view->buttonMicrophone()->isEnabled());
    EXPECT_EQ(view->microphoneIconName(), "Icon-Audio-Off");
    EXPECT_TRUE(view->audioMeterView()->isHidden());
    // The current device stayed "a" while the list was empty, so Desk is checked as soon as it
    // returns.
    EXPECT_TRUE(view->contextMenu()->actions()[2]->isChecked());
}

TEST(AudioView, ChoosingAMicrophoneRecordingAndTheLevel) {
    AudioStandIns stand;
    stand.microphones = std::vector{microphone("a", "Desk"), microphone("b", "Headset")};
    std::unique_ptr<AudioView> view(make<AudioView>(stand.environment));
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions().size() == 4; }));
    // No current microphone: nothing checked.
    EXPECT_FALSE(view->contextMenu()->actions()[2]->isChecked());
    EXPECT_FALSE(view->contextMenu()->actions()[3]->isChecked());

    // The action is fetched anew for each trigger instead of being kept, so the test does not
    // depend on the menu keeping its actions after a pick.
    view->contextMenu()->actions()[3]->trigger();
    view->contextMenu()->actions()[3]->trigger();  // the checked one again: still stored and sent
    // Read without pumping: a pick has to reach chooseInputDevice within the trigger itself.
    EXPECT_EQ(stand.chosen, (std::vector<std::string>{"b", "b"}));
    const auto selects = stand.eventsNamed("audio_select");
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_EQ(selects[0].second, (AnalyticsProperties{{"name", std::string("Headset")}}));
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions()[3]->isChecked(); }));

    // Recording locks the choice of microphone but leaves muting available.
    stand.timeline = TimelineState::recording;
    ASSERT_TRUE(pumpUntil([&] { return !view->buttonAudioSelection()->isEnabled(); }));
    EXPECT_TRUE(view->buttonMicrophone()->isEnabled());
    stand.timeline = TimelineState::live;
    ASSERT_TRUE(pumpUntil([&] { return view->buttonAudioSelection()->isEnabled(); }));

    // Levels arrive faster than the meter draws; the newest one wins.
    for (float db : {-30.0f, -20.0f, -12.5f}) stand.level = db;
    // -12.5 is exact in binary floating point, so comparing with == is sound here.
    ASSERT_TRUE(pumpUntil([&] { return view->audioMeterView()->currentDB() == -12.5f; }));
    // Losing the level puts the meter back to its resting value instead of freezing it at the last
    // one.
    stand.level = std::nullopt;
    ASSERT_TRUE(pumpUntil([&] { return view->audioMeterView()->currentDB() == AudioMeterGeometry::initialDB; }));
}

// The mute setting changes on a worker thread while the control shows it:
// every change reaches the control on the main loop (run under TSan).
TEST(AudioView, MuteToggledFromAWorkerThread) {
    AudioStandIns stand;
    stand.microphones = std::vector{microphone("a", "Desk")};
    std::unique_ptr<AudioView> view(make<AudioView>(stand.environment));
    constexpr int toggles = 200;
    std::thread worker([&] {
        // Starts with true on the unmuted setting and alternates, so each of the 200 writes is a
        // real change.
        for (int i = 1; i <= toggles; ++i) stand.muted = (i % 2 == 1);
    });
    // One event from set-up plus one per toggle makes 201: no change may be merged with another or
    // dropped.
    ASSERT_TRUE(pumpUntil([&] { return stand.eventsNamed("audio_mute").size() == toggles + 1; }));
    worker.join();
    // The last toggle (200, even) unmuted.
    ASSERT_TRUE(pumpUntil([&] { return view->contextMenu()->actions().size() == 3; }));
    EXPECT_EQ(view->contextMenu()->actions()[0]->text(), "Mute");
    EXPECT_EQ(view->microphoneIconName(), "Icon-Audio-On");
    view.reset();
    // Changes after the control is gone reach nobody.
    std::thread late([&] { stand.muted = true; });
    late.join();
    // Runs the loop for a while so that a delivery still queued for the destroyed control would
    // show up, either as an extra event or as a crash.
    MainLoop::shared().runFor(50ms);
    EXPECT_EQ(stand.eventsNamed("audio_mute").size(), toggles + 1u);
}

TEST(AudioInputPicker, ShowsTheRoutersMicrophoneAndSwitchesOnAPick) {
    AudioStandIns stand;
    stand.microphones = std::vector{microphone("a", "Desk"), microphone("b", "Headset")};
    stand.current = microphone("a", "Desk");
    std::unique_ptr<AudioInputPicker> picker(make<AudioInputPicker>(stand.environment));
    ASSERT_TRUE(pumpUntil([&] { return picker->currentText() == "Desk"; }));
    // The router's choice (a fallback, maybe) is shown, never stored: only
    // the user's pick is.
    stand.current = microphone("b", "Headset");
    ASSERT_TRUE(pumpUntil([&] { return picker->currentText() == "Headset"; }));
    EXPECT_TRUE(stand.chosen.empty());
    picker->activated(0);
    ASSERT_TRUE(pumpUntil([&] { return picker->currentText() == "Desk"; }));
    EXPECT_EQ(stand.chosen, std::vector<std::string>{"a"});
    // Unlike the menu of AudioView, the picker sends no selection event.
    EXPECT_TRUE(stand.eventsNamed("audio_select").empty());
    stand.microphones = std::vector{microphone("a", "Desk")};
    ASSERT_TRUE(pumpUntil([&] { return picker->count() == 1; }));
    EXPECT_EQ(picker->currentText(), "Desk");
}

TEST(PasteButton, ReplacesTheTextWithTheClipboardsLineFeedsRemoved) {
    // The button writes through a binding to this string, so the string is declared first and
    // outlives it.
    std::string text = "old";
    std::unique_ptr<PasteButton> button(make<PasteButton>(Binding<std::string>::to(text)));
    EXPECT_EQ(button->text(), "Paste");
    QClipboard& clipboard = *QGuiApplication::clipboard();
    struct Case {
        // No value stands for a clipboard holding an image and no text.
        std::optional<QString> clipboard;
        std::string expected;
    };
    // The cases share one string and depend on their order: the image must leave "a\r\tb" from the
    // case before it, while an empty text does replace it with nothing. Just line feeds are
    // removed, as in "one\ntwo\n" to "onetwo"; carriage returns and tabs stay.
    for (const Case& c : {Case{"a\nb", "ab"}, Case{"one\ntwo\n", "onetwo"}, Case{"a\r\tb", "a\r\tb"},
                          Case{std::nullopt, "a\r\tb"}, Case{"", ""}}) {
        if (c.clipboard) {
            clipboard.setText(*c.clipboard);
        } else {
            // The clipboard takes ownership of the data, so it is not deleted here.
            auto* image = new QMimeData;
            image->setImageData(QImage(4, 4, QImage::Format_RGB32));
            clipboard.setMimeData(image);
        }
        button->click();
        EXPECT_EQ(text, c.expected) << (c.clipboard ? c.clipboard->toStdString() : "an image");
    }

    // Pressed, the plate is darker.
    button->resize(button->sizeHint());
    const QPoint inside(4, button->height() / 2);
    const QColor released = button->grab().toImage().pixelColor(inside);
    // setDown() changes the look without a click, so nothing is pasted. Both grabs sample the same
    // point, which leaves the pressed state as the difference.
    button->setDown(true);
    const QColor pressed = button->grab().toImage().pixelColor(inside);
    EXPECT_LT(pressed.lightness(), released.lightness());
}

TEST(TextViewAppender, NewestLineOnTopCappedAndNothingAfterTheView) {
    // A plain owning pointer, because the view is deleted below while the appender is still in
    // use.
    auto* view = new QTextEdit;
    TextViewAppender appender(view);
    appender.message(StreamLogLevel::warn, "/src/RTMP/Connection", 42, "open()", "Connected");
    appender.formatted(StreamLogLevel::info, "Broadcaster.cpp", 7, "start", "bitrate %d", 4500);
    // Two entries and the empty block after the last one.
    ASSERT_TRUE(pumpUntil([&] { return view->document()->blockCount() == 3; }));
    EXPECT_EQ(view->document()->firstBlock().text(), "[Info] [Broadcaster.cpp:7] start > bitrate 4500");
    // The path is cut to its last component, "/src/RTMP/Connection" to "Connection", and the older
    // entry has moved below the newer one.
    EXPECT_EQ(view->document()->firstBlock().next().text(), "[Warn] [Connection:42] open() > Connected");
    // The header is dimmed, the body is not.
    const QTextBlock top = view->document()->firstBlock();
    QTextCursor header(top);
    // A cursor reports the format of the character before it, so it moves past the first character
    // to read the header; at the end of the block it reads the last character of the body.
    header.movePosition(QTextCursor::NextCharacter);
    QTextCursor body(top);
    body.movePosition(QTextCursor::EndOfBlock);
    EXPECT_NE(header.charFormat().foreground().color(), body.charFormat().foreground().color());

    for (int i = 0; i < streamLogMaxLines + 10; ++i)
        appender.message(StreamLogLevel::debug, "RtmpStream.cpp", 1, "f", "line ", i);
    const std::string newest = "[Debug] [RtmpStream.cpp:1] f > line " + std::to_string(streamLogMaxLines + 9);
    ASSERT_TRUE(pumpUntil([&] { return view->document()->firstBlock().text().toStdString() == newest; }));
    EXPECT_EQ(view->document()->blockCount(), streamLogMaxLines + 1);
    EXPECT_EQ(view->document()->lastBlock().previous().text().toStdString(), "[Debug] [RtmpStream.cpp:1] f > line 10");

    // An entry for a view that is gone is dropped, on any thread.
    delete view;
    std::thread worker([&] { appender.message(StreamLogLevel::error, "RtmpStream.cpp", 1, "f", "late"); });
    worker.join();
    // Runs whatever the late message may have queued for this thread; the test passes if nothing
    // touches the deleted view.
    QCoreApplication::processEvents();
}

TEST(SingleAxisGeometryReader, RebuildsItsContentForTheMeasuredExtent) {
    std::vector<double> built;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // Without margins the reader is as wide as the column, so the extents can be compared with the
    // widths set below.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* reader = make<SingleAxisGeometryReader>(
        Qt::Horizontal, Qt::AlignLeft,
        [&](double extent, QWidget* parent) {
            // Logs the extent of every build, which shows both the values and how often the
            // content was rebuilt.
            built.push_back(extent);
            return new QWidget(parent);
        },
        10.0);
    layout->addWidget(reader);
    column.resize(320, 40);
    column.show();
    ASSERT_TRUE(pumpUntil([&] { return reader->size() == 320; }));
    column.resize(480, 40);
    ASSERT_TRUE(pumpUntil([&] { return reader->size() == 480; }));
    // The first build uses the initial extent of 10 passed above, before any layout has measured
    // the reader.
    EXPECT_EQ(built.front(), 10.0);
    EXPECT_EQ(built.back(), 480.0);
    // A change on the other axis measures nothing new.
    const auto builds = built.size();
    // Only the height changes, so a horizontal reader must not rebuild.
    column.resize(480, 90);
    QCoreApplication::processEvents();
    EXPECT_EQ(built.size(), builds);
}

TEST(VideoInputSelectionModel, AnnouncesAChangeBeforeItIsStored) {
    VideoInputSelectionModel model;
    std::vector<std::optional<std::string>> seenBefore;
    // Reads the model from inside the announcement, so it records the value from before each
    // change: nothing when "cam" is being set, then "cam" when it is being cleared.
    auto subscription = model.objectWillChange().sink([&](const bool&) {
        seenBefore.push_back(model.selectedVideoDevice() ? std::optional(model.selectedVideoDevice()->uniqueID)
                                                         : std::nullopt);
    });
    model.setSelectedVideoDevice(microphone("cam", "Camera"));
    model.setSelectedVideoDevice(std::nullopt);
    EXPECT_EQ(seenBefore, (std::vector<std::optional<std::string>>{std::nullopt, "cam"}));
    EXPECT_FALSE(model.selectedVideoDevice());
}

}  // namespace
}  // namespace sorven::streamui
