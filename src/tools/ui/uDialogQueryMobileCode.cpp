/*
 * Looks up the province, city and carrier of one mobile number. Editing the number clears the
 * three result fields, so they never show an answer for another number. The query button checks
 * the number with IsMobileNo, asks the service at the base URL that the data module gives, and
 * shows whatever came back. A message follows when nothing was found or the query failed.
 */
#include "uDialogQueryMobileCode.h"

#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "tools/uMobileLocation.h"
#include "widgets/DigitKeyFilter.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDlgQueryMobileCode::TDlgQueryMobileCode(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgQueryMobileCode"));
    setWindowTitle(QStringLiteral("手机号码归属地查询"));

    auto* box = new QGroupBox(this);
    auto edit = [box](const char* name, bool readOnly) {
        auto* e = new QLineEdit(box);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(readOnly);
        e->setMinimumWidth(180);
        return e;
    };
    edtMobileNumber = edit("edtMobileNumber", false);
    // Together with the digit-only filter, this keeps input to at most 11 digits.
    edtMobileNumber->setMaxLength(11);
    TDigitKeyFilter::Install(edtMobileNumber);
    edtProvince = edit("edtProvince", true);
    edtCity = edit("edtCity", true);
    edtSp = edit("edtSp", true);
    auto* form = new QFormLayout(box);
    form->addRow(QStringLiteral("手机号码："), edtMobileNumber);
    form->addRow(QStringLiteral("归属所在省："), edtProvince);
    form->addRow(QStringLiteral("归属所在市："), edtCity);
    form->addRow(QStringLiteral("所属运营商："), edtSp);

    suiButton1 = new QPushButton(QStringLiteral("查询(&Q)"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton1->setDefault(true);
    suiButton2 = new QPushButton(QStringLiteral("关闭(&C)"), this);
    suiButton2->setObjectName(QStringLiteral("suiButton2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(suiButton1);
    buttons->addWidget(suiButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);

    // Any edit wipes the last answer.
    connect(edtMobileNumber, &QLineEdit::textChanged, this, [this] { edtMobileNumberChange(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
    connect(suiButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgQueryMobileCode::edtMobileNumberChange() {
    edtProvince->clear();
    edtCity->clear();
    edtSp->clear();
}

void TDlgQueryMobileCode::suiButton1Click() {
    const QString number = edtMobileNumber->text();
    if (!TDataModule1::IsMobileNo(number)) {
        m_boxes.MsgInfo(QStringLiteral("无效的手机号码！"));
        return;
    }
    // Old results are cleared before the query, so a failed lookup cannot leave them showing.
    edtMobileNumberChange();
    const TMobileLocation found = QueryMobileLocation(MobileLocationBaseUrl(m_dm), number);
    // The fields are filled on every outcome, with whatever the result holds, before the not-found
    // or failure message appears.
    edtProvince->setText(found.Province);
    edtCity->setText(found.City);
    edtSp->setText(found.Sp);
    if (found.Result == TMobileLocation::NotFound)
        m_boxes.MsgInfo(QStringLiteral("未查询到结果！"));
    else if (found.Result == TMobileLocation::Failed)
        m_boxes.MsgErr(QStringLiteral("查询失败！"));
}
