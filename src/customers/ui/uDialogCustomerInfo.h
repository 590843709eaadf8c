#pragma once
// The editor of one customer record. Its SQL columns come from its own
// marked input controls, so the spare-column editors made at run time are
// read and saved like the fixed ones.

#include "customers/uCustomerRecord.h"

#include <QDialog>

#include <functional>

class IPrompter;
class QCheckBox;
class TDateTextEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class TDataModule1;
class TFrmCustomField;

class TDlgCustomerInfo : public QDialog {
    Q_OBJECT
public:
    TDlgCustomerInfo(TDataModule1& dm, IPrompter& prompter, QWidget* parent = nullptr);
    ~TDlgCustomerInfo() override;

    // Set by the caller before showing: ID <= 0 means a new customer, filed
    // under TypeId; TypeId is also where duplicate numbers are looked for.
    int ID = 0;
    int TypeId = 0;
    // The field definitions were changed from here; the caller reads and clears it.
    bool FieldsChanged = false;
    // After each successful save; sender is this dialog for an existing
    // customer and nullptr for a new one.
    std::function<void(QObject* sender)> OnRecordChanged;
    // Shows the field definition dialog; true when it closed with OK.
    std::function<bool()> ShowFieldDefines;

    QTabWidget* pcCustomer;
    QWidget* tsBasic;
    QWidget* tsCustom;
    QLineEdit* edtMobileNumber;
    QLineEdit* edtName;
    QLineEdit* edtAppellation;
    QLineEdit* edtSex;
    QRadioButton* optMan;
    QRadioButton* optMale;
    TDateTextEdit* ddtBirthday;
    QLineEdit* edtFax;
    QLineEdit* edtTelephone;
    QLineEdit* edtEmail;
    QLineEdit* edtQQ;
    QLineEdit* edtCompany;
    QLineEdit* edtPostCode;
    QLineEdit* edtAddress;
    QPlainTextEdit* memMemo;
    QWidget* pnlCustomFields;
    QPushButton* btnFieldDefines;
    QCheckBox* chkSaveContinue;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Comma-separated columns of the marked controls: the standard ones, then
    // the spare-column editors from top to bottom.
    QString BuildFieldList() const;
    void ClearInputs();
    // Rebuilds the spare-column editors from the field definitions, keeping
    // the values of editors that still exist.
    void LoadCustomFields();
    // Validates and writes the record; false (after a message) when it was
    // not saved: a date field holding no real date is refused first.
    bool SaveRecord();
    // Prepares the dialog for ID and TypeId; runs on every showing.
    void FormShow();

    void optManClick();
    void btnFieldDefinesClick();

    // The spare-column editors, top to bottom.
    QList<TFrmCustomField*> CustomFieldEditors() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool FormCloseQuery();
    // Marks every date field holding text that is no date; false (after a
    // message, with the first such field focused) when there is one.
    bool checkDates();
    // The marked controls in list order.
    QList<QWidget*> boundControls() const;
    TCustomerValues values() const;

    TDataModule1& m_dm;
    IPrompter& m_prompter;
    // The edited customer's values as stored when the editor opened: a save
    // writes only the values that differ from them.
    TCustomerValues m_loaded;
    QVBoxLayout* m_customLayout;
};
