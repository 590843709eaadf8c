#pragma once
// "短语内容": the editor of one phrase.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TDlgSmsNote : public QDialog {
    Q_OBJECT
public:
    explicit TDlgSmsNote(QWidget* parent = nullptr);

    QPlainTextEdit* edtNote;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // The text to edit, and the text as edited: an untouched text comes back
    // exactly as it was given (the editor would turn CR LF into LF).
    void SetNote(const QString& text);
    QString Note() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_given;
    QString m_givenShown;
};
