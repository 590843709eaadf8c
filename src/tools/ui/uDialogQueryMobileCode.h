#pragma once
// "手机号码归属地查询": the province, city and carrier of one mobile number,
// looked up at the location service.

#include <QDialog>

class QLineEdit;
class QPushButton;
class TDataModule1;
class TMessageBoxes;

class TDlgQueryMobileCode : public QDialog {
    Q_OBJECT
public:
    TDlgQueryMobileCode(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    QLineEdit* edtMobileNumber;
    QLineEdit* edtProvince;
    QLineEdit* edtCity;
    QLineEdit* edtSp;
    QPushButton* suiButton1;
    QPushButton* suiButton2;

    void edtMobileNumberChange();
    void suiButton1Click();

private:
    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
};
