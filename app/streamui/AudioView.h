// The microphone control: a mute button, a button that opens the audio menu
// (mute item, then one item per microphone with the router's current one
// checked, or "No microphone detected"), and the level meter. It follows
// the microphone list, the router's current microphone and level, the mute
// setting and the timeline (while recording the menu button is disabled;
// the mute button still works). Every value of the mute setting, the one
// at set-up included, is sent as "audio_mute"; a chosen microphone is
// stored, switched to and sent as "audio_select".
//
// GUI thread only; the streams may publish on any thread and are handled
// on the main loop. Made with make<AudioView>(environment, parent).
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/streamui/AudioControlsEnvironment.h"
#include "kit/platform/Cancellable.h"

class QMenu;
class QToolButton;

namespace sorven::streamui {

class AudioMenuItem;
class AudioMeterView;

class AudioView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* noMicrophoneTitle = "No microphone detected";

    explicit AudioView(AudioControlsEnvironment environment, QWidget* parent = nullptr);
    ~AudioView() override;
    virtual void setupView();

    AudioMeterView* audioMeterView() const { return audioMeterView_; }
    QToolButton* buttonMicrophone() const { return buttonMicrophone_; }
    QToolButton* buttonAudioSelection() const { return buttonAudioSelection_; }
    QMenu* contextMenu() const { return contextMenu_; }
    bool isControlEnabled() const { return isEnabled_; }
    // The asset name of the mute button's image.
    QString microphoneIconName() const;

    void buttonMicrophoneClicked();
    void buttonAudioSelectionClicked();
    void menuAudioItemClicked(AudioMenuItem* item);

private:
    void setupBindings();
    void updateMuteState(bool muted);
    void rebuildMenu(bool hasMicrophones);
    void microphonesChanged(const std::vector<CaptureDevice>& microphones);
    void checkCurrent(const std::optional<CaptureDevice>& device);
    void setMicrophoneIcon(const QString& name);
    bool muted() const;

    AudioControlsEnvironment environment_;
    AudioMeterView* audioMeterView_ = nullptr;
    QToolButton* buttonMicrophone_ = nullptr;
    QToolButton* buttonAudioSelection_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    bool isEnabled_ = true;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    CancellableSet cancellables_;
};

}  // namespace sorven::streamui
