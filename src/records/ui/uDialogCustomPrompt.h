#pragma once
// "自动提醒设置": whether a date field reminds automatically, the reminder
// text, whether it opens with the recipient's form of address, and the
// product it is sent with. Made once and reused; the caller sets ID first.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class TDataModule1;
class TMessageBoxes;

class TDlgCustomPrompt : public QDialog {
    Q_OBJECT
public:
    TDlgCustomPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The FieldDefines.ID being edited.
    int ID = 0;

    QCheckBox* chkAutoRemind;
    QCheckBox* chkAutoRemindInsertAppellation;
    QComboBox* cmbSmsProduct;
    QPlainTextEdit* edtAutoRemindSmsNote;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // The products of the account logged in now, then the stored settings.
    void FormShow();
    void chkAutoRemindInsertAppellationClick();
    // True when the dialog may close with OK (the settings were saved).
    bool FormCloseQuery();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadSettings();
    bool SaveSettings();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
};
