// The dialog every message, confirmation, progress and renaming of the
// application is shown in: a window-modal dialog over the active window
// (`QDialog::open()`), with the rows its presenter fills (picture, title,
// message, progress bar, text field) above a stack of styled buttons.
// Clicking a button runs its action, then closes the dialog; Return clicks
// the primary button, Escape the cancel button, and neither key does
// anything else.
//
// Callers build one through DialogWireFrame::createModule, keep the returned
// pointer as long as they need it (to update the progress or close it) and
// call show(). While shown, the dialog also keeps itself alive, so a caller
// may drop its pointer. Requests made before the view is built (setupView)
// wait in order and run once it is.
//
// GUI thread only: callers finishing work on other queues hop to the GUI
// thread before calling show(), dismiss() or setProgress().
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/model/uikit/DialogPresenter.h"

class QDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QBoxLayout;

namespace sorven {

class CustomButton;

class DialogView final : public DialogViewInterface, public std::enable_shared_from_this<DialogView> {
public:
    // Not built yet; DialogWireFrame builds it at once.
    explicit DialogView(std::unique_ptr<DialogPresenter> presenter);
    ~DialogView() override;
    DialogView(const DialogView&) = delete;
    DialogView& operator=(const DialogView&) = delete;

    // Builds the widgets, lets the presenter fill them, then runs the
    // requests that arrived before.
    void setupView();

    // Opens the dialog window-modally over the window it is about: the one
    // set with setHost, else the active window of the application (the one
    // under it when that is a dialog), else the main window; with none of
    // them showing nothing is shown and isShowing() stays false. It opens
    // centred over that window, on its screen, where it covers no other
    // open dialog (see WindowPlacement), and the keyboard starts on its
    // text field or its default button (DialogButton::defaultIndex).
    void show();
    void dismiss();
    // A percentage from 0 to 100; the first accepted value turns an
    // indeterminate bar determinate. Values out of range are ignored.
    void setProgress(double percent);

    // The window that asked for this dialog; before show().
    void setHost(QWidget* host) { host_ = host; }
    // The application's main window, which dialogs open over when no window
    // of the application is active; set once by the shell.
    static void setMainWindow(QWidget* window);
    // The application is ending: every open dialog gives way at once, newest
    // first, as its cancel button would (or its only button, when that is
    // all it has and it shows no progress); one without either, a progress
    // dialog among them, just goes. From now on a dialog that is asked to close (the toolkit closes
    // every window as it quits) gives way the same and never holds the quit.
    static void giveWayToQuit();

    bool isShowing() const { return isShowing_; }
    bool didLoad() const { return didLoad_; }

    // The dialog's window (null before setupView), for screenshots and tests.
    QDialog* dialog() const;
    // The last button with the primary role, if any.
    CustomButton* primaryButton() const;
    CustomButton* cancelButton() const;
    QProgressBar* progressBar() const;
    QLineEdit* textField() const;

    // DialogViewInterface, for the presenter.
    void setImage(const std::optional<std::string>& image) override;
    void setTitle(const std::optional<std::string>& title) override;
    void setMessage(const std::optional<std::string>& message) override;
    void setProgressVisible(bool visible) override;
    void setTextField(bool visible, const std::optional<std::string>& initialValue) override;
    void setupButtons(const std::vector<DialogButton>& buttons) override;
    void fitToContent() override;
    void setPrimaryButtonEnabled(bool enabled) override;

private:
    class Window;
    void buttonClicked(const std::function<void()>& action);
    void whenLoaded(std::function<void()> request);
    void present();
    void close();
    QWidget* presentingWindow() const;
    void place(QWidget* host);
    void focusDefault();
    // Answers as the cancel (or the only) button would, or just closes.
    void giveWay();

    std::unique_ptr<DialogPresenter> presenter_;
    QPointer<Window> dialog_;
    QPointer<QLabel> imageView_;
    QPointer<QLabel> titleView_;
    QPointer<QLabel> messageView_;
    QPointer<QProgressBar> progressBar_;
    QPointer<QLineEdit> textField_;
    QPointer<QBoxLayout> buttonStack_;
    QPointer<CustomButton> primaryButton_;
    QPointer<CustomButton> cancelButton_;
    QPointer<CustomButton> defaultButton_;
    // The button of a dialog that has just one.
    QPointer<CustomButton> onlyButton_;
    QPointer<QWidget> host_;
    bool buttonsPresent_ = false;
    std::size_t buttonCount_ = 0;
    bool isShowing_ = false;
    bool didLoad_ = false;
    // A button's action is running: the dialog closes right after it.
    bool closing_ = false;
    std::vector<std::function<void()>> pendingActions_;
    // Held while shown, so the dialog outlives a caller that let go of it.
    std::shared_ptr<DialogView> presentedSelf_;
};

}  // namespace sorven
