/*
 * Builds the microphone buttons, menu and meter, then keeps them in step with the environment's
 * streams. Clicks only call setMuted or chooseInputDevice; the icon, meter and check marks change
 * when the new value comes back through a stream. Each microphone list rebuilds the menu from
 * scratch, and the enabled state of the mute button afterwards records whether there is a
 * microphone at all. setupView() has to run before the other methods, since it creates the widgets
 * they use.
 */
#include "app/streamui/AudioView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "app/model/shared/MainThread.h"
#include "app/model/shared/RunOnMain.h"
#include "app/streamui/AudioMenuItem.h"
#include "app/streamui/AudioMeterView.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/settings/SelectedAudioDevice.h"

// Compiled into this static library; a reference from code that is surely
// linked keeps the linker from dropping it.
static void registerStreamIcons() { Q_INIT_RESOURCE(streamui); }

namespace sorven::streamui {
namespace {

QIcon audioIcon(const QString& name) {
    // A function-local static, so the resources are registered once, before the first icon path is
    // looked up.
    static const bool registered = (registerStreamIcons(), true);
    (void)registered;
    return QIcon(":/streamui/icons/" + name + ".svg");
}

}  // namespace

AudioView::AudioView(AudioControlsEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

AudioView::~AudioView() {
    // Expires the weak owner references given to runOnMain before the subscriptions are cancelled.
    lifetime_.reset();
    cancellables_.cancelAll();
}

void AudioView::setupView() {
    setObjectName("viewAudio");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::audioView.spacing);
    buttonMicrophone_ = new QToolButton(this);
    buttonMicrophone_->setObjectName("buttonMicrophone");
    buttonMicrophone_->setAccessibleName("Microphone");
    buttonMicrophone_->setAutoRaise(true);
    buttonMicrophone_->setIconSize(QSize(style::audioView.microphoneIconSize, style::audioView.microphoneIconSize));
    buttonAudioSelection_ = new QToolButton(this);
    buttonAudioSelection_->setObjectName("buttonAudioSelection");
    buttonAudioSelection_->setAccessibleName("Microphone choice");
    buttonAudioSelection_->setAutoRaise(true);
    buttonAudioSelection_->setIcon(audioIcon("Icon-Chevron-Down"));
    buttonAudioSelection_->setIconSize(QSize(style::audioView.chevronIconSize, style::audioView.chevronIconSize));
    audioMeterView_ = new AudioMeterView(this);
    audioMeterView_->setupView();
    audioMeterView_->setFixedSize(style::toQSize(style::audioView.meterSize));
    // Hidden while muted without moving its neighbours.
    QSizePolicy keepRoom = audioMeterView_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    audioMeterView_->setSizePolicy(keepRoom);
    layout->addWidget(buttonMicrophone_);
    layout->addWidget(buttonAudioSelection_);
    layout->addWidget(audioMeterView_);
    contextMenu_ = new QMenu(this);
    contextMenu_->setAccessibleName("Microphone Menu");
    connect(buttonMicrophone_, &QToolButton::clicked, this, &AudioView::buttonMicrophoneClicked);
    connect(buttonAudioSelection_, &QToolButton::clicked, this, &AudioView::buttonAudioSelectionClicked);

    // Comes after the widgets and the menu exist, because a stream that publishes at once, as the
    // mute setting does, reaches handlers that use them.
    setupBindings();
    Executor& main = *environment_.main;
    cancellables_.insert(environment_.timelineState.receiveOn(main).sink([this](const TimelineState& state) {
        isEnabled_ = state != TimelineState::recording;
        buttonAudioSelection_->setEnabled(isEnabled_);
        auto* effect = buttonAudioSelection_->graphicsEffect();
        // The effect is made on the first state and reused after that; the button owns it. The
        // cast below relies on no other kind of effect being set on this button.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(buttonAudioSelection_);
            buttonAudioSelection_->setGraphicsEffect(effect);
        }
        static_cast<QGraphicsOpacityEffect*>(effect)->setOpacity(isEnabled_ ? 1.0 : 0.3);
    }));
}

void AudioView::setupBindings() {
    Executor& main = *environment_.main;
    // Subscriptions end with the view (cancelled in its destructor, on the
    // main loop), so deliveries on the main loop may use `this`.
    cancellables_.insert(environment_.audioInputs.receiveOn(main).sink(
        [this](const std::vector<CaptureDevice>& microphones) { microphonesChanged(microphones); }));
    const std::weak_ptr<int> owner = lifetime_;
    // Set up on the GUI thread, which pumps the main loop: a stream
    // publishing there is handled at once, any other thread's posts.
    auto mainThread = std::make_shared<MainThread>(&main);
    cancellables_.insert(
        environment_.inputDevice.sink([this, mainThread, owner](const std::optional<CaptureDevice>& device) {
            // An empty report leaves the check marks as they are; the next microphone list asks
            // for the current device again.
            if (!device) return;
            runOnMain(mainThread.get(), owner, [this, device] { checkCurrent(device); });
        }));
    // The level comes for every captured buffer; the throttle lets through about one per 66.7 ms
    // (1,000,000,000 / 15 = 66,666,666 ns), on the main loop.
    cancellables_.insert(environment_.averagePowerLevel.throttle(std::chrono::nanoseconds(1'000'000'000 / 15), main)
                             .sink([this](const std::optional<float>& level) {
                                 // No level falls back to the meter's initial one instead of
                                 // freezing the last bars.
                                 audioMeterView_->setCurrentDB(level.value_or(AudioMeterGeometry::initialDB));
                             }));
    cancellables_.insert(environment_.audioIsMuted.sink([this, mainThread, owner](const std::optional<bool>& value) {
        if (!value) return;
        runOnMain(mainThread.get(), owner, [this, muted = *value] {
            updateMuteState(muted);
            if (environment_.track) environment_.track("audio_mute", AnalyticsProperties{{"muted", muted}});
        });
    }));
}

// Without an isMuted function the microphone counts as not muted.
bool AudioView::muted() const { return environment_.isMuted && environment_.isMuted(); }

QString AudioView::microphoneIconName() const { return buttonMicrophone_->property("iconName").toString(); }

// The name is stored beside the icon as a dynamic property, which microphoneIconName() reads back;
// setting the icon elsewhere would let the two drift apart.
void AudioView::setMicrophoneIcon(const QString& name) {
    buttonMicrophone_->setIcon(audioIcon(name));
    buttonMicrophone_->setProperty("iconName", name);
}

void AudioView::updateMuteState(bool isMuted) {
    // The menu is empty until the first microphone list has come. After that the mute item is in
    // front, since rebuildMenu() adds it first; an item placed before it would be renamed here.
    if (!contextMenu_->actions().isEmpty()) contextMenu_->actions().front()->setText(isMuted ? "Unmute" : "Mute");
    // With no microphone the button keeps saying so.
    if (buttonMicrophone_->isEnabled()) setMicrophoneIcon(isMuted ? "Icon-Audio-Off" : "Icon-Audio-On");
    audioMeterView_->setVisible(!isMuted && buttonMicrophone_->isEnabled());
}

void AudioView::rebuildMenu(bool hasMicrophones) {
    // Deletes the old items too, as the menu is their parent, so no pointer to an item may be kept
    // across a rebuild.
    contextMenu_->clear();
    auto* mute = new AudioMenuItem(muted() ? "Unmute" : "Mute", std::nullopt, contextMenu_);
    // AudioMenuItem makes itself checkable, which suits the microphones but not this item or the
    // notice.
    mute->setCheckable(false);
    mute->setShortcut(QKeySequence("Ctrl+Shift+M"));
    // The window's keyboard handling owns the key; the menu only shows it.
    mute->setShortcutContext(Qt::WidgetShortcut);
    mute->setEnabled(hasMicrophones);
    if (hasMicrophones) connect(mute, &QAction::triggered, this, &AudioView::buttonMicrophoneClicked);
    contextMenu_->addAction(mute);
    contextMenu_->addSeparator();
    if (!hasMicrophones) {
        auto* none = new AudioMenuItem(noMicrophoneTitle, std::nullopt, contextMenu_);
        none->setCheckable(false);
        none->setEnabled(false);
        contextMenu_->addAction(none);
    }
}

void AudioView::microphonesChanged(const std::vector<CaptureDevice>& microphones) {
    if (microphones.empty()) {
        rebuildMenu(false);
        // updateMuteState() reads this flag: while it is false, a mute change neither replaces the
        // no-microphone icon nor shows the meter.
        buttonMicrophone_->setEnabled(false);
        audioMeterView_->setVisible(false);
        setMicrophoneIcon("Icon-No-Audio");
        return;
    }
    rebuildMenu(true);
    for (const CaptureDevice& microphone : microphones) {
        auto* item = new AudioMenuItem(QString::fromStdString(microphone.localizedName), microphone, contextMenu_);
        connect(item, &QAction::triggered, this, [this, item] { menuAudioItemClicked(item); });
        contextMenu_->addAction(item);
    }
    buttonMicrophone_->setEnabled(true);
    // Read afresh, because updateMuteState() skipped the icon for any change that came while there
    // was no microphone.
    const bool isMuted = muted();
    setMicrophoneIcon(isMuted ? "Icon-Audio-Off" : "Icon-Audio-On");
    audioMeterView_->setVisible(!isMuted);
    // The new items start unchecked and the router need not publish again when only the list
    // changes, so its current microphone is asked for.
    checkCurrent(environment_.currentInputDevice ? environment_.currentInputDevice() : std::nullopt);
}

void AudioView::checkCurrent(const std::optional<CaptureDevice>& device) {
    for (QAction* action : contextMenu_->actions()) {
        auto* item = qobject_cast<AudioMenuItem*>(action);
        // Passes over the separator, which is a plain QAction, and the items without a microphone.
        if (!item || !item->captureDevice()) continue;
        // Compares ids, not names, so two microphones of the same name stay apart. An empty device
        // unchecks them all.
        item->setChecked(device && item->captureDevice()->uniqueID == device->uniqueID);
    }
}

void AudioView::buttonMicrophoneClicked() {
    // Shared by the button and the mute item. Nothing is redrawn here; the audioIsMuted stream
    // brings the new value to updateMuteState().
    if (environment_.setMuted) environment_.setMuted(!muted());
}

void AudioView::buttonAudioSelectionClicked() {
    // geometry() is in the parent's coordinates, so the parent does the mapping; without a parent
    // the view maps its own corner. Either way the menu opens at the view's top left.
    const QPoint origin = parentWidget() ? parentWidget()->mapToGlobal(geometry().topLeft()) : mapToGlobal(QPoint());
    // popup() returns at once, so the main loop keeps delivering stream values while the menu is
    // open.
    contextMenu_->popup(origin);
}

void AudioView::menuAudioItemClicked(AudioMenuItem* item) {
    if (!item || !item->captureDevice()) return;
    const CaptureDevice& device = *item->captureDevice();
    if (environment_.chooseInputDevice) environment_.chooseInputDevice(device);
    const auto record = SelectedAudioDevice::make(device.uniqueID, device.localizedName);
    // The event carries the name from the record; when none could be made it says "unknown",
    // though the microphone was still passed on above.
    if (environment_.track)
        environment_.track("audio_select", AnalyticsProperties{{"name", record ? record->name : "unknown"}});
}

}  // namespace sorven::streamui
