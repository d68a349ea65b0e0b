#include "app/uikit/dialog/DialogView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/model/uikit/DialogLayout.h"
#include "app/model/uikit/Palette.h"
#include "app/model/uikit/WindowPlacement.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

namespace {

// The bar counts in tenths of a percent, so a slow download still moves.
constexpr int kProgressSteps = 1000;

QString toQString(const std::string& text) { return QString::fromStdString(text); }

// Set once the application quits, on the GUI thread.
bool applicationQuits = false;

}  // namespace

// The window: Return and Escape answer only the buttons with those roles
// (QDialog's own handling would accept or reject without any action), and
// closing it from the window manager counts as the cancel button.
class DialogView::Window final : public QDialog {
public:
    explicit Window(DialogView& owner) : owner_(&owner) {}
    // The view is going; the window only waits for its deferred deletion.
    void detach() { owner_ = nullptr; }

    // The keyboard belongs to the dialog while it shows: whenever the
    // window it blocks is activated (the window manager gives it back after
    // a menu closes, or the user clicks it), the dialog is activated
    // instead, or no key would reach either.
    void blockFor(QWidget* host) {
        if (host_) host_->removeEventFilter(this);
        host_ = host;
        if (host_) host_->installEventFilter(this);
        takeKeyboard();
    }
    void takeKeyboard() {
        if (!isVisible()) return;
        raise();
        activateWindow();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The Close key closes as the window manager's close button does.
        if (event->matches(QKeySequence::Close)) {
            close();
            event->accept();
            return;
        }
        CustomButton* target = nullptr;
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: target = owner_ ? owner_->defaultButton_.data() : nullptr; break;
            case Qt::Key_Escape:
                // A notice with one answer is only acknowledged: Escape
                // closes it too.
                if (owner_ && !owner_->cancelButton() && owner_->buttonCount_ == 1 && owner_->primaryButton()) {
                    close();
                    event->accept();
                    return;
                }
                target = owner_ ? owner_->cancelButton() : nullptr;
                break;
            default: QDialog::keyPressEvent(event); return;
        }
        if (target && target->isEnabled() && target->isVisible()) target->click();
        event->accept();
    }

    void closeEvent(QCloseEvent* event) override {
        // A closing the owner asked for, or the window going with the app.
        if (!owner_ || !owner_->isShowing()) {
            event->accept();
            return;
        }
        // The toolkit gives a quit up when any window refuses to close.
        if (applicationQuits) {
            owner_->giveWay();
            event->accept();
            return;
        }
        event->ignore();
        // A progress dialog without buttons is the owner's to close.
        if (auto* cancel = owner_->cancelButton()) {
            cancel->click();
        } else if (owner_->buttonsPresent_) {
            owner_->dismiss();
        }
    }

    // QDialog::reject would hide the window behind the module's back.
    void reject() override {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::WindowActivate && isVisible()) takeKeyboard();
        return QDialog::eventFilter(watched, event);
    }

    void hideEvent(QHideEvent* event) override {
        // Closed, not only minimised with its window.
        if (!event->spontaneous() && host_) {
            host_->removeEventFilter(this);
            host_ = nullptr;
        }
        QDialog::hideEvent(event);
    }

private:
    DialogView* owner_;
    QPointer<QWidget> host_;
};

namespace {

// The dialogs on screen now, oldest first. GUI thread.
std::vector<DialogView*>& openDialogs() {
    static std::vector<DialogView*> open;
    return open;
}

QPointer<QWidget>& mainWindow() {
    static QPointer<QWidget> window;
    return window;
}

// A window a dialog may open over: a plain window of the application on
// screen, neither a dialog nor a helper window without a frame (the tray
// icon's is one: a dialog over it lands in a corner of the screen).
bool canHost(const QWidget* window, const QWidget* self) {
    if (!window || window == self || !window->isVisible() || qobject_cast<const QDialog*>(window)) return false;
    const Qt::WindowFlags flags = window->windowFlags();
    return window->windowType() == Qt::Window && !(flags & Qt::FramelessWindowHint) &&
           !(flags & Qt::BypassWindowManagerHint);
}

Rect toRect(const QRect& r) { return Rect::make(r.x(), r.y(), r.width(), r.height()); }

}  // namespace

void DialogView::setMainWindow(QWidget* window) { mainWindow() = window; }

void DialogView::giveWayToQuit() {
    applicationQuits = true;
    // Answering one may close or open another: take them one at a time,
    // newest first, for as long as any is open. A dialog that an answer
    // opens gives way in its turn; the count only guards against a loop of
    // answers that open dialogs for ever.
    for (int turns = 0; turns < 64 && !openDialogs().empty(); ++turns) {
        const auto view = openDialogs().back()->shared_from_this();
        view->giveWay();
        if (view->isShowing_) view->close();
    }
}

void DialogView::giveWay() {
    if (!isShowing_) return;
    // Alive through the answer, which may let go of the last hold on it.
    auto self = shared_from_this();
    // A progress dialog's one button moves its work elsewhere: not an answer.
    const bool showsProgress = progressBar_ && progressBar_->isVisibleTo(dialog_);
    CustomButton* answer = cancelButton_ ? cancelButton_.data() : showsProgress ? nullptr : onlyButton_.data();
    if (answer && answer->isEnabled()) answer->click();
    // A progress dialog, a question without a cancel, a disabled answer.
    close();
}

// The window that asked; else the active one, or when that is itself a
// dialog (an action of one dialog opening the next) the window under it;
// else the main window.
QWidget* DialogView::presentingWindow() const {
    const QWidget* self = dialog_.data();
    if (canHost(host_, self)) return host_;
    QWidget* active = QApplication::activeWindow();
    while (active && (active == self || qobject_cast<QDialog*>(active)))
        active = active->parentWidget() ? active->parentWidget()->window() : nullptr;
    if (canHost(active, self)) return active;
    if (canHost(mainWindow(), self)) return mainWindow();
    // Without a main window (a screen on its own): the first plain window.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (canHost(widget, self)) return widget;
    return nullptr;
}

DialogView::DialogView(std::unique_ptr<DialogPresenter> presenter) : presenter_(std::move(presenter)) {}

DialogView::~DialogView() {
    std::erase(openDialogs(), this);
    if (presenter_) presenter_->setView(nullptr);
    if (dialog_) {
        isShowing_ = false;
        dialog_->detach();
        dialog_->hide();
        // Deferred: the last holder may let go from inside a click on one
        // of the dialog's own buttons.
        dialog_->deleteLater();
    }
}

QDialog* DialogView::dialog() const { return dialog_.data(); }
CustomButton* DialogView::primaryButton() const { return primaryButton_.data(); }
CustomButton* DialogView::cancelButton() const { return cancelButton_.data(); }
QProgressBar* DialogView::progressBar() const { return progressBar_.data(); }
QLineEdit* DialogView::textField() const { return textField_.data(); }

void DialogView::setupView() {
    if (didLoad_) return;
    dialog_ = new Window(*this);
    dialog_->setObjectName("DialogView");
    dialog_->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog_->setAutoFillBackground(true);
    QPalette palette = dialog_->palette();
    palette.setColor(QPalette::Window, toQColor(Palette::background1()));
    palette.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    palette.setColor(QPalette::Base, toQColor(Palette::background2()));
    palette.setColor(QPalette::Text, toQColor(Palette::foreground1()));
    palette.setColor(QPalette::Highlight, toQColor(Palette::brand1()));
    dialog_->setPalette(palette);

    auto* rows = new QVBoxLayout(dialog_);
    rows->setContentsMargins(style::toQMargins(style::dialog.margins));
    rows->setSpacing(style::dialog.rowSpacing);
    rows->setSizeConstraint(QLayout::SetFixedSize);

    imageView_ = new QLabel(dialog_);
    imageView_->setAlignment(Qt::AlignCenter);
    titleView_ = new QLabel(dialog_);
    titleView_->setAlignment(Qt::AlignCenter);
    QFont titleFont = titleView_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * style::dialog.titleScale);
    titleView_->setFont(titleFont);
    messageView_ = new QLabel(dialog_);
    messageView_->setAlignment(Qt::AlignCenter);
    messageView_->setWordWrap(true);
    messageView_->setMaximumWidth(style::dialog.messageMaximumWidth);
    messageView_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette secondary = messageView_->palette();
    secondary.setColor(QPalette::WindowText, toQColor(Palette::foreground2()));
    messageView_->setPalette(secondary);
    progressBar_ = new QProgressBar(dialog_);
    // Indeterminate until the first accepted value.
    progressBar_->setRange(0, 0);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedHeight(style::dialog.progressHeight);
    textField_ = new QLineEdit(dialog_);
    textField_->setMinimumWidth(style::dialog.textFieldMinimumWidth);

    rows->addWidget(imageView_, 0, Qt::AlignHCenter);
    rows->addWidget(titleView_);
    rows->addWidget(messageView_);
    rows->addWidget(progressBar_);
    rows->addWidget(textField_);
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    buttons->setSpacing(style::dialog.buttonSpacing);
    rows->addLayout(buttons);
    rows->setAlignment(buttons, Qt::AlignHCenter);
    buttonStack_ = buttons;

    QObject::connect(textField_, &QLineEdit::textEdited, dialog_, [this](const QString& text) {
        if (presenter_) presenter_->textDidChange(text.toStdString());
    });

    presenter_->setView(this);
    presenter_->viewDidLoad();
    didLoad_ = true;
    auto pending = std::move(pendingActions_);
    pendingActions_.clear();
    for (auto& action : pending) action();
}

void DialogView::setImage(const std::optional<std::string>& image) {
    QImage picture;
    if (image) picture.load(toQString(*image));
    imageView_->setVisible(!picture.isNull());
    if (!picture.isNull()) imageView_->setPixmap(QPixmap::fromImage(picture));
}

void DialogView::setTitle(const std::optional<std::string>& title) {
    titleView_->setVisible(title.has_value());
    if (title) titleView_->setText(toQString(*title));
}

void DialogView::setMessage(const std::optional<std::string>& message) {
    messageView_->setVisible(message.has_value());
    if (message) messageView_->setText(toQString(*message));
}

void DialogView::setProgressVisible(bool visible) { progressBar_->setVisible(visible); }

void DialogView::setTextField(bool visible, const std::optional<std::string>& initialValue) {
    textField_->setVisible(visible);
    if (visible && initialValue) textField_->setText(toQString(*initialValue));
}

void DialogView::setupButtons(const std::vector<DialogButton>& buttons) {
    const DialogButtonStack stack = dialogButtonStack(buttons.size());
    const auto defaultIndex = DialogButton::defaultIndex(buttons);
    buttonStack_->setDirection(stack.vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const DialogButton& spec = buttons[i];
        auto* button = make<CustomButton>(dialog_.data());
        button->setCornerRadius(stack.cornerRadius);
        const DialogButton::Look look = DialogButton::look(buttons, i);
        button->setBorderWidth(look.borderWidth);
        button->setBorderColor(look.border);
        button->setFixedSize(static_cast<int>(stack.buttonWidth), static_cast<int>(stack.buttonHeight));
        switch (spec.role.kind) {
            case DialogButton::Kind::primary: primaryButton_ = button; break;
            case DialogButton::Kind::cancel: cancelButton_ = button; break;
            case DialogButton::Kind::normal: break;
        }
        if (defaultIndex == i) defaultButton_ = button;
        if (buttons.size() == 1) onlyButton_ = button;
        button->setText(toQString(spec.title));
        button->setBackgroundColor(look.background);
        QObject::connect(button, &QAbstractButton::clicked, dialog_,
                         [this, action = spec.action] { buttonClicked(action); });
        buttonStack_->addWidget(button);
    }
    buttonsPresent_ = !buttons.empty();
    buttonCount_ = buttons.size();
}

void DialogView::fitToContent() { dialog_->adjustSize(); }

void DialogView::setPrimaryButtonEnabled(bool enabled) {
    if (primaryButton_) primaryButton_->setEnabled(enabled);
}

void DialogView::buttonClicked(const std::function<void()>& action) {
    // The view stays alive through the action, even one that lets go of
    // the last outside reference to it.
    auto self = shared_from_this();
    closing_ = true;
    if (action) action();
    closing_ = false;
    dismiss();
}

void DialogView::whenLoaded(std::function<void()> request) { pendingActions_.push_back(std::move(request)); }

void DialogView::show() {
    if (!didLoad_) {
        whenLoaded([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->present();
        });
        return;
    }
    present();
}

void DialogView::present() {
    if (isShowing_ || !dialog_) return;
    QWidget* host = presentingWindow();
    if (!host) return;
    dialog_->setParent(host, dialog_->windowFlags() | Qt::Dialog);
    place(host);
    presentedSelf_ = shared_from_this();
    isShowing_ = true;
    openDialogs().push_back(this);
    dialog_->open();
    focusDefault();
    dialog_->blockFor(host);
}

void DialogView::place(QWidget* host) {
    // Wide enough for a window manager to show its title whole, as the
    // toolkit gives it ("Exporting… — Sorven"), beside its buttons.
    QString title = dialog_->windowTitle();
    const QString product = QGuiApplication::applicationDisplayName();
    if (!title.isEmpty() && !product.isEmpty() && !title.contains(product))
        title += QStringLiteral(" \u2014 ") + product;
    if (!title.isEmpty())
        dialog_->setMinimumWidth(
            int(std::ceil(WindowPlacement::widthForTitle(dialog_->fontMetrics().horizontalAdvance(title)))));
    dialog_->adjustSize();
    std::vector<WindowPlacement::OpenDialog> open;
    for (const DialogView* other : openDialogs()) {
        // One whose button is being answered closes in a moment.
        if (other == this || other->closing_ || !other->dialog_ || !other->dialog_->isVisible()) continue;
        QRect buttons = other->buttonStack_ ? other->buttonStack_->geometry() : QRect();
        buttons.moveTopLeft(other->dialog_->mapToGlobal(buttons.topLeft()));
        open.push_back({toRect(other->dialog_->frameGeometry()), toRect(buttons)});
    }
    QScreen* screen = host->screen();
    const QRect available = screen ? screen->availableGeometry() : host->frameGeometry();
    // Until it has been on screen, the dialog's frame is taken to be as
    // thick as its window's.
    QSize size = dialog_->frameGeometry().size();
    if (!dialog_->testAttribute(Qt::WA_WState_Created) || size == dialog_->size())
        size = dialog_->size() + host->frameGeometry().size() - host->geometry().size();
    const Rect frame = WindowPlacement::dialogFrame(
        toRect(host->frameGeometry()), {double(size.width()), double(size.height())}, toRect(available), open);
    dialog_->move(QPoint(int(frame.minX()), int(frame.minY())));
}

void DialogView::focusDefault() {
    if (textField_ && textField_->isVisibleTo(dialog_))
        textField_->setFocus(Qt::ActiveWindowFocusReason);
    else if (defaultButton_)
        defaultButton_->setFocus(Qt::ActiveWindowFocusReason);
}

void DialogView::dismiss() {
    if (!didLoad_) {
        whenLoaded([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->close();
        });
        return;
    }
    close();
}

void DialogView::close() {
    if (!isShowing_) return;
    isShowing_ = false;
    std::erase(openDialogs(), this);
    if (dialog_) dialog_->hide();
    // Last: letting go of the presentation's hold may end this view.
    auto released = std::move(presentedSelf_);
}

void DialogView::setProgress(double percent) {
    if (!didLoad_) {
        whenLoaded([weak = weak_from_this(), percent] {
            if (auto self = weak.lock()) self->setProgress(percent);
        });
        return;
    }
    // The window goes with the window it was opened over.
    if (!isAcceptedProgress(percent) || !progressBar_) return;
    if (progressBar_->maximum() != kProgressSteps) progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(static_cast<int>(percent * (kProgressSteps / 100.0) + 0.5));
}

}  // namespace sorven
