#pragma once
// The editor of one spare customer column: a caption and either a text box
// or a date picker.

#include <QWidget>

class TDateTextEdit;
class QLabel;
class QLineEdit;

class TFrmCustomField : public QWidget {
    Q_OBJECT
public:
    explicit TFrmCustomField(QWidget* parent = nullptr);

    QLabel* lblCaption;
    QLineEdit* edtNote;
    TDateTextEdit* dtNote;

    // Shows the date picker for a date column, the text box otherwise.
    void SetField(const QString& caption, bool isdate);
    // Moves both inputs to w + the caption's left edge + 16, so editors whose
    // caption is narrower still line up after the widest one.
    void SetPosition(int w);
    // The text, or the date text (the stored one while untouched).
    QString GetValue() const;
    // A date column shows the parsed date, or no date for the empty text.
    void SetValue(const QString& value);
    // Takes over the input of old, an editor of the same column being
    // replaced: a date typed but not yet valid stays as typed.
    void TakeValue(const TFrmCustomField& old);
    // True when the date picker is the input.
    bool IsDateField() const;

    // Width of the caption as laid out, for SetPosition of a group of editors.
    int CaptionWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
