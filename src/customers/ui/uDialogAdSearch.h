#pragma once
// Advanced customer search: conditions on the standard fields, all or any,
// fuzzy or exact, in the current group or in all groups.

#include "customers/uCustomerBook.h"

#include <QDialog>

#include <vector>

class IPrompter;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TDlgAdSearch : public QDialog {
    Q_OBJECT
public:
    explicit TDlgAdSearch(IPrompter& prompter, QWidget* parent = nullptr);

    int TypeId = 0;
    // The search built when the dialog closed with OK.
    const customerbook::TAdvancedSearch& Search() const { return m_search; }
    // The filter as SQL text, values quoted.
    QString Filter() const { return customerbook::AdvancedFilterText(m_search); }

    void ClearConditions();
    void done(int result) override;

    QLineEdit* edtMobileNumber;
    QLineEdit* edtName;
    QLineEdit* edtAppellation;
    QLineEdit* edtFax;
    QLineEdit* edtTelephone;
    QLineEdit* edtEmail;
    QLineEdit* edtQQ;
    QLineEdit* edtCompany;
    QLineEdit* edtPostCode;
    QLineEdit* edtAddress;
    QPlainTextEdit* memMemo;
    QLineEdit* edtSex;
    QRadioButton* optNoSex;
    QRadioButton* optMan;
    QRadioButton* optMale;
    QRadioButton* optAnd;
    QRadioButton* optOr;
    QCheckBox* chkLike;
    QRadioButton* optCurrentType;
    QRadioButton* optAllType;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnClear;

private:
    customerbook::TAdvancedSearch collect() const;
    IPrompter& m_prompter;
    std::vector<QWidget*> m_bound; // condition inputs in control order
    customerbook::TAdvancedSearch m_search;
};
