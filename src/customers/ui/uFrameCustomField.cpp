/*
 * An editor row for one spare column: a caption on the left and, at one place, a line edit and a
 * date editor, with SetField showing exactly one of them. Reads and writes go to whichever input
 * is shown, and IsDateField tells which that is. SetPosition puts the inputs' left edge after a
 * caption width shared by the rows. resizeEvent keeps that edge and stretches only the width.
 */
#include "uFrameCustomField.h"

#include "widgets/DateTextEdit.h"

#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {

// Pixel sizes of the row. An input is never narrower than kMinInputWidth, even if it then overruns
// the frame.
constexpr int kMargin = 8;
constexpr int kHeight = 30;
constexpr int kInputTop = 4;
constexpr int kInputHeight = 22;
constexpr int kMinInputWidth = 160;

} // namespace

TFrmCustomField::TFrmCustomField(QWidget* parent) : QWidget(parent) {
    lblCaption = new QLabel(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->move(kMargin, kInputTop + 3);
    edtNote = new QLineEdit(this);
    edtNote->setObjectName(QStringLiteral("edtNote"));
    dtNote = new TDateTextEdit(this);
    dtNote->setObjectName(QStringLiteral("dtNote"));
    dtNote->hide();
    setFixedHeight(kHeight);
    SetPosition(0);
}

bool TFrmCustomField::IsDateField() const {
    // isHidden, not isVisible: the answer must not depend on whether the
    // dialog is on screen.
    return edtNote->isHidden();
}

void TFrmCustomField::SetField(const QString& caption, bool isdate) {
    lblCaption->setText(caption);
    lblCaption->resize(lblCaption->sizeHint());
    edtNote->setVisible(!isdate);
    dtNote->setVisible(isdate);
}

int TFrmCustomField::CaptionWidth() const {
    return lblCaption->sizeHint().width();
}

// Takes w as the caption width shared by the rows. For example, with the caption at x 8 and w 60,
// the inputs start at 84. A 300-wide frame gives them max(160, 300-84-8) = 208, and the frame's
// minimum width becomes 84+160+8 = 252.
void TFrmCustomField::SetPosition(int w) {
    const int x = w + lblCaption->x() + 16;
    const int width = std::max(kMinInputWidth, this->width() - x - kMargin);
    edtNote->setGeometry(x, kInputTop, width, kInputHeight);
    dtNote->setGeometry(x, kInputTop, width, kInputHeight);
    setMinimumWidth(x + kMinInputWidth + kMargin);
}

void TFrmCustomField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int x = edtNote->x();
    const int width = std::max(kMinInputWidth, this->width() - x - kMargin);
    edtNote->resize(width, kInputHeight);
    dtNote->resize(width, kInputHeight);
}

QString TFrmCustomField::GetValue() const {
    if (!IsDateField())
        return edtNote->text();
    return dtNote->Text();
}

void TFrmCustomField::SetValue(const QString& value) {
    if (!IsDateField()) {
        edtNote->setText(value);
        return;
    }
    dtNote->SetText(value);
}

// Between two date fields, TakeInput copies straight from the old date editor. In any other case
// the value passes through its text, so a field that changes kind keeps that text.
void TFrmCustomField::TakeValue(const TFrmCustomField& old) {
    if (IsDateField() && old.IsDateField())
        dtNote->TakeInput(*old.dtNote);
    else
        SetValue(old.GetValue());
}
