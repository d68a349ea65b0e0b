/*
 * Puts a frameless line editor and an eye button in one row and paints the outline on the widget
 * around them. Typing goes out through text_; a press on the eye flips isSecured_, and refresh()
 * then brings both children in line with the bindings. setupView() has to run before refresh(),
 * which uses both children unchecked.
 */
#include "app/uikit/SorvenSecureTextField.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/model/uikit/Palette.h"
#include "app/uikit/FieldOutline.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/SorvenTextField.h"

namespace sorven {

namespace {

// The eye, drawn rather than taken from an icon theme, which a desktop may
// not have; struck through while the text is masked.
class EyeButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    void setStruck(bool struck) {
        struck_ = struck;
        update();
    }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = toQColor(Palette::foreground1());
        painter.setPen(QPen(color, 1.4));
        const QRectF area = QRectF(rect()).adjusted(2, 5, -2, -5);
        QPainterPath eye;
        eye.moveTo(area.left(), area.center().y());
        // A quadratic curve passes halfway between its chord and its control point. At 18 x 18 the
        // area spans y 5 to 13, the control point sits at 5 - 4.8 = 0.2 and the lid peaks at 4.6.
        eye.quadTo(area.center().x(), area.top() - area.height() * 0.6, area.right(), area.center().y());
        eye.quadTo(area.center().x(), area.bottom() + area.height() * 0.6, area.left(), area.center().y());
        painter.drawPath(eye);
        // Set only after the lids are drawn, so that the pupil is filled and the eye is not.
        painter.setBrush(color);
        painter.drawEllipse(area.center(), 2.0, 2.0);
        if (struck_) painter.drawLine(QPointF(3, 3), QPointF(width() - 3, height() - 3));
    }

private:
    bool struck_ = true;
};

}  // namespace

SorvenSecureTextField::SorvenSecureTextField(std::string placeholder, Binding<std::string> text,
                                             Binding<bool> isSecured, QWidget* parent)
    : QWidget(parent), placeholder_(std::move(placeholder)), text_(std::move(text)), isSecured_(std::move(isSecured)) {}

void SorvenSecureTextField::setupView() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(fieldInsetHorizontal, fieldInsetVertical, fieldInsetHorizontal, fieldInsetVertical);

    editor_ = new QLineEdit(this);
    styleFormFieldEditor(*editor_);
    editor_->setPlaceholderText(QString::fromStdString(placeholder_));
    // textEdited is sent for the user's edits but not for setText(), so refresh() does not write
    // back into the binding.
    connect(editor_, &QLineEdit::textEdited, this, [this](const QString& edited) { text_.set(edited.toStdString()); });
    layout->addWidget(editor_, 1, Qt::AlignVCenter);

    auto* eye = new EyeButton(this);
    eye->setCursor(Qt::PointingHandCursor);
    eye->setFocusPolicy(Qt::TabFocus);
    connect(eye, &QAbstractButton::clicked, this, [this] {
        isSecured_.set(!isSecured_.get());
        refresh();
    });
    eye_ = eye;
    layout->addWidget(eye_, 0, Qt::AlignVCenter);
    refresh();
}

void SorvenSecureTextField::refresh() {
    const bool secured = isSecured_.get();
    editor_->setEchoMode(secured ? QLineEdit::Password : QLineEdit::Normal);
    // The cast holds because setupView() stores nothing but an EyeButton in eye_.
    static_cast<EyeButton*>(eye_)->setStruck(secured);
    // Named for what a press does, as a screen reader reads it.
    eye_->setAccessibleName(secured ? QStringLiteral("Show Text") : QStringLiteral("Hide Text"));
    const QString value = QString::fromStdString(text_.get());
    // Setting an equal text would still move the cursor to the end and drop the undo history.
    if (value != editor_->text()) editor_->setText(value);
}

std::string SorvenSecureTextField::symbolName() const {
    // Read from the editor, not the binding, so it tells what the last refresh() showed; before
    // setupView() it is "eye".
    return editor_ && editor_->echoMode() == QLineEdit::Password ? "eye.slash" : "eye";
}

void SorvenSecureTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFieldOutline(painter, QRectF(rect()));
}

}  // namespace sorven
