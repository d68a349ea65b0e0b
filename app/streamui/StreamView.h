// The stream set-up sheet: the RTMP server address and key (each with a
// paste button), the microphone picker with a warning when there is none,
// the Close and Stream / End Stream buttons, and the broadcaster's log.
// The rules are StreamSheetModel's; this draws them and forwards the
// controls. Escape is Close, Return the stream button. A start that fails
// or gets no answer leaves a message above the buttons.
//
// GUI thread only. The host builds it once and shows it window-modal;
// closing only hides it, so its state lasts between showings. Made with
// make<StreamView>(environment, isLive, streamKey, onCancel, parent).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/streamui/AudioControlsEnvironment.h"
#include "app/streamui/model/StreamSheetModel.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace sorven {
class SorvenSecureTextField;
class SorvenTextField;
}  // namespace sorven

namespace sorven::streamui {

class AudioInputPicker;
class PasteButton;
class TextViewAppender;

class StreamView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 533;
    static constexpr const char* audioWarning = "Some live-streaming platforms require an audio stream";

    struct Environment {
        StreamSheetModel::Environment sheet;
        AudioControlsEnvironment audio;
        // Keeps the RTMP client's log lines coming to `appender` until the
        // returned token is released; nothing when no log is shown.
        std::function<std::shared_ptr<void>(std::shared_ptr<TextViewAppender> appender)> registerLogAppender;

        static Environment standard(const StreamServices& services);
    };

    StreamView(Environment environment, bool isLive, std::string streamKey, std::function<void()> onCancel,
               QWidget* parent = nullptr);
    ~StreamView() override;
    virtual void setupView();

    // The sheet on the application's parts, for the main window.
    static StreamView* makeStandard(const StreamServices& services, QWidget* parent, bool isLive);

    const StreamSheetModel& model() const { return *model_; }
    SorvenTextField* urlField() const { return urlField_; }
    SorvenSecureTextField* keyField() const { return keyField_; }
    PasteButton* urlPasteButton() const { return urlPaste_; }
    PasteButton* keyPasteButton() const { return keyPaste_; }
    AudioInputPicker* audioInputPicker() const { return picker_; }
    QWidget* audioWarningRow() const { return warning_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* streamButton() const { return stream_; }
    QProgressBar* progress() const { return progress_; }
    QTextEdit* logView() const { return log_; }

    void closeClicked();
    void streamClicked();

public slots:
    void reject() override;

private:
    void refresh();

    Environment environment_;
    std::function<void()> onCancel_;
    std::unique_ptr<StreamSheetModel> model_;
    // The model's interruptions the sheet has shown itself for.
    std::uint64_t shownInterruptions_ = 0;
    SorvenTextField* urlField_ = nullptr;
    SorvenSecureTextField* keyField_ = nullptr;
    PasteButton* urlPaste_ = nullptr;
    PasteButton* keyPaste_ = nullptr;
    AudioInputPicker* picker_ = nullptr;
    QWidget* warning_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* stream_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTextEdit* log_ = nullptr;
    std::shared_ptr<TextViewAppender> appender_;
    std::shared_ptr<void> logRegistration_;
};

}  // namespace sorven::streamui
