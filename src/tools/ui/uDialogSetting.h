#pragma once
// "系统设置": the operator's preferences. Every control placed directly on
// pnlBase stands for the system parameter named after it without its
// three-letter prefix; the dialog loads them all when shown and saves them all
// on OK.

#include <QDialog>

#include <utility>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class TDataModule1;
class TMessageBoxes;

class TDlgSetting : public QDialog {
    Q_OBJECT
public:
    TDlgSetting(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    QTabWidget* pcSetting;
    QWidget* pnlBase;
    QCheckBox* chkBackupDatabaseExit;
    QCheckBox* chkMinTrayIcon;
    QCheckBox* chkAutoDeleteRecords;
    QLineEdit* edtRecordSaveDays;
    // "发送检查": kept apart from pnlBase, their values are checked and shaped.
    QWidget* pnlSendRules;
    QLineEdit* edtSmsSignature;
    QLineEdit* edtSmsOptOutPhrase;
    QTimeEdit* tmMarketingFrom;
    QTimeEdit* tmMarketingTo;
    QListWidget* lstMarketingProducts; // checked: marketing; item data: product ID
    QPushButton* btnOk;
    QPushButton* btnCancel;

    void LoadParams();
    // True when the dialog may close with OK (the values were saved).
    bool FormCloseQuery();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The bound controls in panel order with their keys and defaults.
    struct Bound {
        QWidget* Control;
        QString Key;
        QString Default;
    };
    std::vector<Bound> boundControls() const;
    bool SaveParams();
    void loadSendRules();
    // The send-check values to save; false when one is refused (told).
    bool sendRuleValues(std::vector<std::pair<QString, QString>>& values);

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
};
