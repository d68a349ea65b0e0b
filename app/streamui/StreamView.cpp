/*
 * Builds the stream sheet's widgets and keeps them in step with StreamSheetModel. Edits and clicks
 * go to the model through bindings and slots; the model calls back into refresh(), which reads its
 * state and redraws the controls. Log lines take a path of their own, through a TextViewAppender
 * registered with the environment. The constructor makes only the model, so setupView() must run,
 * once, before anything that touches the widgets.
 */
#include "app/streamui/StreamView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/model/uikit/Palette.h"
#include "app/streamui/AudioInputPicker.h"
#include "app/streamui/PasteButton.h"
#include "app/streamui/TextViewAppender.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/SorvenButtonStyle.h"
#include "app/uikit/SorvenSecureTextField.h"
#include "app/uikit/SorvenTextField.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Color.h"

namespace sorven::streamui {
namespace {

// The label names `field` to assistive technology as it does to the eye.
QLabel* rowLabel(const char* text, QWidget* parent, QWidget* field) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    // One width for the labels lines up the fields of the three rows in a column.
    label->setFixedWidth(style::streamView.labelWidth);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(Palette::foreground1()));
    label->setPalette(palette);
    return label;
}

// The layout starts without a parent; the caller's addLayout() gives it an owner.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignVCenter);
    return layout;
}

void setWarningColour(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, toQColor(Palette::warning()));
    label->setPalette(palette);
}

}  // namespace

StreamView::StreamView(Environment environment, bool isLive, std::string streamKey, std::function<void()> onCancel,
                       QWidget* parent)
    : QDialog(parent), environment_(std::move(environment)), onCancel_(std::move(onCancel)) {
    // Reads the sheet part from the member, because the parameter has already been moved from in
    // the initialiser list.
    model_ = std::make_unique<StreamSheetModel>(environment_.sheet, isLive, std::move(streamKey));
}

// The log registration goes first, then the model with its callback into refresh(). Both go while
// the child widgets still exist, since QWidget's destructor deletes those only after this body.
StreamView::~StreamView() {
    logRegistration_.reset();
    model_.reset();
}

void StreamView::setupView() {
    setObjectName("streamView");
    setWindowTitle("Stream");
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(Palette::background1()));
    setPalette(palette);

    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(style::streamView.spacing);
    stack->setContentsMargins(style::toQMargins(style::streamView.margins));

    auto* urlRow = row(style::streamView.fieldRowSpacing);
    urlField_ =
        make<SorvenTextField>("", Binding<std::string>{[this] { return model_->streamURL(); },
                                                       [this](const std::string& url) { model_->setStreamURL(url); }});
    urlField_->setObjectName("streamURLField");
    urlField_->setAccessibleName("Stream URL");
    // Bound to the same model value as the field, so a paste takes the same way through
    // setStreamURL() as typing does.
    urlPaste_ = make<PasteButton>(Binding<std::string>{[this] { return model_->streamURL(); },
                                                       [this](const std::string& url) { model_->setStreamURL(url); }});
    urlPaste_->setObjectName("streamURLPaste");
    urlRow->addWidget(rowLabel("Stream URL", this, urlField_));
    urlRow->addWidget(urlField_, 1);
    urlRow->addWidget(urlPaste_);
    stack->addLayout(urlRow);

    auto* keyRow = row(style::streamView.fieldRowSpacing);
    const Binding<std::string> key{[this] { return model_->streamKey(); },
                                   [this](const std::string& text) { model_->setStreamKey(text); }};
    keyField_ = make<SorvenSecureTextField>(
        "", key,
        Binding<bool>{[this] { return model_->isStreamKeySecured(); },
                      [this](const bool& secured) { model_->setStreamKeySecured(secured); }});
    keyField_->setObjectName("streamKeyField");
    keyField_->setAccessibleName("Stream Key");
    // Focus by click only keeps the eye button out of the Tab order. The paste buttons and the log
    // are treated alike.
    keyField_->eyeButton()->setFocusPolicy(Qt::ClickFocus);
    keyPaste_ = make<PasteButton>(key);
    keyPaste_->setObjectName("streamKeyPaste");
    // The label's buddy is the editor inside the field, not the widget around it.
    keyRow->addWidget(rowLabel("Stream Key", this, keyField_->editor()));
    keyRow->addWidget(keyField_, 1);
    keyRow->addWidget(keyPaste_);
    stack->addLayout(keyRow);
    for (PasteButton* paste : {urlPaste_, keyPaste_}) {
        paste->setFocusPolicy(Qt::ClickFocus);
        // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one
        // would take Return away from the stream button.
        paste->setAutoDefault(false);
        // PasteButton calls this after it has written the binding, so refresh() finds the new text
        // in the model.
        paste->setPasted([this] {
            urlField_->refresh();
            keyField_->refresh();
        });
    }

    auto* audioRow = row(style::streamView.audioRowSpacing);
    picker_ = make<AudioInputPicker>(environment_.audio);
    audioRow->addWidget(rowLabel("Audio Input", this, picker_));
    audioRow->addWidget(picker_, 1);
    stack->addLayout(audioRow);

    // The symbol and the text sit in a widget of their own, not a bare layout, so that refresh()
    // can show or hide the row with one call.
    warning_ = new QWidget(this);
    warning_->setObjectName("audioWarning");
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(style::toQMargins(style::flush));
    auto* symbol = new QLabel(warning_);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    auto* warningText = new QLabel(audioWarning, warning_);
    setWarningColour(warningText);
    warningRow->addWidget(symbol);
    warningRow->addWidget(warningText, 1);
    stack->addWidget(warning_);

    message_ = new QLabel(this);
    message_->setObjectName("streamMessage");
    message_->setWordWrap(true);
    setWarningColour(message_);
    stack->addWidget(message_);

    log_ = new QTextEdit(this);
    log_->setObjectName("streamLog");
    log_->setReadOnly(true);
    log_->setFocusPolicy(Qt::ClickFocus);
    log_->setLineWrapMode(QTextEdit::NoWrap);
    log_->setFixedHeight(style::streamView.logHeight);
    QPalette logPalette = log_->palette();
    // The appender reads its colours from this palette at each insert: PlaceholderText for an
    // entry's header, Text for its body.
    logPalette.setColor(QPalette::Base, toQColor(Palette::background2()));
    logPalette.setColor(QPalette::Text, toQColor(Palette::foreground1()));
    logPalette.setColor(QPalette::PlaceholderText, toQColor(Palette::foreground2()));
    log_->setPalette(logPalette);
    stack->addWidget(log_);
    appender_ = std::make_shared<TextViewAppender>(log_);
    // The token is kept as a member, because letting go of it ends the log lines. Without a
    // register function the log view just stays empty.
    if (environment_.registerLogAppender) logRegistration_ = environment_.registerLogAppender(appender_);

    stack->addSpacing(style::streamView.buttonsSpacing);
    auto* buttons = row(style::streamView.buttonRowSpacing);
    buttons->addStretch(1);
    close_ = new QPushButton("Close", this);
    close_->setObjectName("buttonClose");
    SorvenButtonStyle::apply(close_, false);
    close_->setAutoDefault(false);
    stream_ = new QPushButton("Stream", this);
    stream_->setObjectName("buttonStream");
    SorvenButtonStyle::apply(stream_, true);
    stream_->setDefault(true);
    // refresh() casts the button's effect to this type without a check, so no other kind of effect
    // may be set on it. The effect also covers the progress bar, a child of the button.
    stream_->setGraphicsEffect(new QGraphicsOpacityEffect(stream_));
    progress_ = new QProgressBar(stream_);
    // A range of 0 to 0 makes the bar a busy indicator with no percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    const QSize bar = style::toQSize(style::streamView.progressSize);
    progress_->setFixedSize(bar);
    // No layout manages the bar, so it is centred by hand: on a button 120 wide, a bar of 80 would
    // start at (120 - 80) / 2 = 20.
    progress_->move((SorvenButtonStyle::width - bar.width()) / 2, (SorvenButtonStyle::height - bar.height()) / 2);
    buttons->addWidget(close_);
    buttons->addWidget(stream_);
    buttons->addStretch(1);
    stack->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &StreamView::closeClicked);
    // The Close key as well as Escape: the sheet closes as its Close does.
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    // The key works whichever control in the sheet's window has the focus.
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &StreamView::closeClicked);
    connect(stream_, &QPushButton::clicked, this, &StreamView::streamClicked);
    // Started last, as refresh() uses the widgets made above. The direct call after it draws the
    // first state without waiting for a change.
    model_->start([this] { refresh(); });
    refresh();
}

// The Close button, the Close key and, through reject(), Escape all end here. The model is told
// before the window hides and the host last, so the host's handler finds the sheet already hidden.
void StreamView::closeClicked() {
    model_->close();
    hide();
    if (onCancel_) onCancel_();
}

// QDialog calls this for Escape. The base version is not called, so rejected() and finished() are
// not emitted; the host learns of the closing through onCancel_.
void StreamView::reject() { closeClicked(); }

void StreamView::streamClicked() { model_->pressStream(); }

// Redraws the whole sheet from the model and keeps no state but the interruption count, so it can
// be called at any time after setupView().
void StreamView::refresh() {
    const StreamButtonLook look = model_->buttonLook();
    for (QWidget* field : std::initializer_list<QWidget*>{urlField_, keyField_, urlPaste_, keyPaste_})
        field->setEnabled(look.fieldsEnabled);
    urlField_->refresh();
    keyField_->refresh();
    // Progress covers the title, which keeps the button's size.
    stream_->setText(look.titleOpacity > 0 ? QString::fromStdString(look.title) : QString());
    // While the progress hides the title, the button keeps its name.
    stream_->setAccessibleName(QString::fromStdString(look.title));
    // Holds the title even while the visible text is blank: at a title opacity of 0, text() is
    // empty and this property still gives the title.
    stream_->setProperty("title", QString::fromStdString(look.title));
    stream_->setEnabled(look.enabled);
    static_cast<QGraphicsOpacityEffect*>(stream_->graphicsEffect())->setOpacity(look.opacity);
    progress_->setVisible(look.showsProgress);
    warning_->setVisible(!model_->hasAudioInput());
    message_->setText(QString::fromStdString(model_->message()));
    message_->setVisible(!model_->message().empty());
    // Showing or hiding the warning and the message changes the height the layout needs; the width
    // stays fixed.
    adjustSize();
    // A stream that ended on its own is said at once, wherever the user is.
    if (model_->interruptions() != shownInterruptions_) {
        // Noted before show(), so a refresh() set off by the showing does not raise the sheet
        // again. When the count goes from 1 to 2 the sheet comes up once; if the user then closes
        // it, further refreshes at 2 leave it hidden.
        shownInterruptions_ = model_->interruptions();
        show();
        raise();
    }
}

}  // namespace sorven::streamui
