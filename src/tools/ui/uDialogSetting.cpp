/*
 * System settings dialog with two tabs. On the base tab, controls bind to system parameters by
 * object name. Each bindable direct child of pnlBase maps to the parameter named by its object
 * name with the first three characters removed, and its "tag" property gives the default. The
 * send-rules tab is read through LoadSendRules and written under the SendRules parameter names.
 * Values are reloaded on every show. On OK, done calls FormCloseQuery, which checks the days to
 * keep and then saves every value in one call.
 */
#include "uDialogSetting.h"

#include "widgets/DialogButtons.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "gateway/uSmsInterface.h"
#include "sending/uSendChecks.h"
#include "widgets/DigitKeyFilter.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Property name for an integer that serves as the default value when loading and as the threshold
// below which FormCloseQuery asks for confirmation.
const char* const kTag = "tag";

// QDateTimeEdit is tested inside the spin-box branch, before the generic text, so dates and times
// are stored in one fixed format and not in their display format.
QString valueOf(const QWidget* w) {
    if (auto* c = qobject_cast<const QCheckBox*>(w))
        return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        if (auto* d = qobject_cast<const QDateTimeEdit*>(w))
            return d->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return s->text();
    }
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    return QString();
}

void showValue(QWidget* w, const QString& value) {
    // A checkbox is ticked only by "1". An empty value leaves a date edit unchanged. A spin box
    // given a non-number gets 0 from toInt.
    if (auto* c = qobject_cast<QCheckBox*>(w))
        c->setChecked(value == QLatin1String("1"));
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(value);
    else if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
        if (!value.isEmpty())
            d->setDateTime(TextToDateTime(value));
    } else if (auto* s = qobject_cast<QSpinBox*>(w))
        s->setValue(value.toInt());
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(value);
}

// This accepts exactly the widget kinds that valueOf can read.
bool isBindable(const QWidget* w) {
    return qobject_cast<const QCheckBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

} // namespace

TDlgSetting::TDlgSetting(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgSetting"));
    setWindowTitle(QStringLiteral("系统设置"));

    pcSetting = new QTabWidget(this);
    pcSetting->setObjectName(QStringLiteral("pcSetting"));
    // This has no parent yet; addTab reparents the panel into the tab widget.
    pnlBase = new QWidget;
    pnlBase->setObjectName(QStringLiteral("pnlBase"));
    pcSetting->addTab(pnlBase, QStringLiteral("系统参数"));

    auto check = [this](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, pnlBase);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    chkBackupDatabaseExit =
        check("chkBackupDatabaseExit", QStringLiteral("系统退出时自动备份数据库"));
    chkMinTrayIcon = check("chkMinTrayIcon", QStringLiteral("最小化显示在托盘中"));
    chkAutoDeleteRecords = check("chkAutoDeleteRecords", QStringLiteral("历史记录自动清除。保留"));
    edtRecordSaveDays = new QLineEdit(pnlBase);
    edtRecordSaveDays->setObjectName(QStringLiteral("edtRecordSaveDays"));
    // Missing setting loads as "30"; keeping fewer days than 30 asks for confirmation.
    edtRecordSaveDays->setProperty(kTag, 30);
    edtRecordSaveDays->setMaximumWidth(60);
    TDigitKeyFilter::Install(edtRecordSaveDays);
    auto* days = new QLabel(QStringLiteral("天"), pnlBase);

    // A grid keeps every control a direct child of the panel, as the binding
    // requires.
    auto* grid = new QGridLayout(pnlBase);
    grid->addWidget(chkBackupDatabaseExit, 0, 0, 1, 3);
    grid->addWidget(chkMinTrayIcon, 1, 0, 1, 3);
    grid->addWidget(chkAutoDeleteRecords, 2, 0);
    grid->addWidget(edtRecordSaveDays, 2, 1);
    grid->addWidget(days, 2, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(3, 1);

    pnlSendRules = new QWidget;
    pnlSendRules->setObjectName(QStringLiteral("pnlSendRules"));
    pcSetting->addTab(pnlSendRules, QStringLiteral("发送检查"));
    edtSmsSignature = new QLineEdit(pnlSendRules);
    edtSmsSignature->setObjectName(QStringLiteral("edtSmsSignature"));
    edtSmsSignature->setPlaceholderText(QStringLiteral("2到12个字，发送时写作【签名】"));
    edtSmsOptOutPhrase = new QLineEdit(pnlSendRules);
    edtSmsOptOutPhrase->setObjectName(QStringLiteral("edtSmsOptOutPhrase"));
    auto timeEdit = [this](const char* name) {
        auto* t = new QTimeEdit(pnlSendRules);
        t->setObjectName(QString::fromLatin1(name));
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        return t;
    };
    tmMarketingFrom = timeEdit("tmMarketingFrom");
    tmMarketingTo = timeEdit("tmMarketingTo");
    lstMarketingProducts = new QListWidget(pnlSendRules);
    lstMarketingProducts->setObjectName(QStringLiteral("lstMarketingProducts"));
    auto* rules = new QGridLayout(pnlSendRules);
    rules->addWidget(new QLabel(QStringLiteral("短信签名："), pnlSendRules), 0, 0);
    rules->addWidget(edtSmsSignature, 0, 1, 1, 3);
    rules->addWidget(new QLabel(QStringLiteral("退订用语："), pnlSendRules), 1, 0);
    rules->addWidget(edtSmsOptOutPhrase, 1, 1, 1, 3);
    rules->addWidget(new QLabel(QStringLiteral("营销短信发送时段："), pnlSendRules), 2, 0);
    rules->addWidget(tmMarketingFrom, 2, 1);
    rules->addWidget(new QLabel(QStringLiteral("至"), pnlSendRules), 2, 2);
    rules->addWidget(tmMarketingTo, 2, 3);
    rules->addWidget(new QLabel(QStringLiteral("营销产品（勾选）："), pnlSendRules), 3, 0, 1, 4);
    rules->addWidget(lstMarketingProducts, 4, 0, 1, 4);

    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("确定(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcSetting);
    layout->addLayout(buttons);
}

std::vector<TDlgSetting::Bound> TDlgSetting::boundControls() const {
    std::vector<Bound> out;
    // children() lists only direct children, so a control inside a nested widget would be missed.
    // Labels are skipped because they are not bindable.
    for (QObject* child : pnlBase->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // For example, edtRecordSaveDays becomes key "RecordSaveDays" with default "30", and
        // chkMinTrayIcon becomes "MinTrayIcon" with an empty default because its tag is 0. Names
        // of 3 characters or fewer are skipped, since they leave no key.
        if (!w || !isBindable(w) || w->objectName().size() <= 3)
            continue;
        const int tag = w->property(kTag).toInt();
        out.push_back({w, w->objectName().mid(3), tag > 0 ? QString::number(tag) : QString()});
    }
    return out;
}

void TDlgSetting::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Reloading on each show throws away edits from a dialog that was cancelled earlier.
    LoadParams();
}

void TDlgSetting::LoadParams() {
    for (const Bound& b : boundControls())
        showValue(b.Control, m_dm.GetSystemParamStr(b.Key, b.Default));
    loadSendRules();
}

void TDlgSetting::loadSendRules() {
    const auto& products = TSmsInterface::Products();
    // The same product list both feeds the rule loading and builds the check list, so ticks follow
    // the product IDs.
    const TSendRules rules = LoadSendRules(m_dm, products);
    edtSmsSignature->setText(rules.Signature);
    edtSmsOptOutPhrase->setText(rules.OptOutPhrase);
    tmMarketingFrom->setTime(rules.HoursFrom);
    tmMarketingTo->setTime(rules.HoursTo);
    lstMarketingProducts->clear();
    for (const TSmsProductInfo& p : products) {
        auto* item = new QListWidgetItem(p.Name, lstMarketingProducts);
        item->setData(Qt::UserRole, p.ID);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(rules.MarketingProducts.contains(p.ID) ? Qt::Checked : Qt::Unchecked);
    }
}

bool TDlgSetting::sendRuleValues(std::vector<std::pair<QString, QString>>& values) {
    const QString signature = edtSmsSignature->text().trimmed();
    const QString name = SignatureName(signature);
    // An empty signature is allowed. Only a non-empty one that SignatureName rejects stops the
    // save. The tab is switched and the field focused so the user sees the error.
    if (!signature.isEmpty() && name.isEmpty()) {
        pcSetting->setCurrentWidget(pnlSendRules);
        m_boxes.MsgInfo(QStringLiteral("短信签名须为2到12个字，且不含“【”或“】”！"));
        edtSmsSignature->setFocus();
        return false;
    }
    const QString phrase = edtSmsOptOutPhrase->text().trimmed();
    // A phrase the check would not take as an opt-out way would be added in vain.
    if (!HasOptOutWay(phrase)) {
        pcSetting->setCurrentWidget(pnlSendRules);
        m_boxes.MsgInfo(QStringLiteral("退订用语须含有“退订”或“拒收”！"));
        edtSmsOptOutPhrase->setFocus();
        return false;
    }
    // The stored signature is the name that SignatureName returns, not the raw text.
    values.emplace_back(SendRules::SignatureParam, name);
    values.emplace_back(SendRules::OptOutPhraseParam, phrase);
    values.emplace_back(SendRules::MarketingHoursParam,
                        HoursText(tmMarketingFrom->time(), tmMarketingTo->time()));
    // Without the account's products there is nothing to mark: keep the setting.
    if (lstMarketingProducts->count() > 0) {
        QStringList ids;
        for (int i = 0; i < lstMarketingProducts->count(); ++i) {
            const QListWidgetItem* item = lstMarketingProducts->item(i);
            if (item->checkState() == Qt::Checked)
                ids << item->data(Qt::UserRole).toString();
        }
        // For example, ticked products 3 and 7 give "3,7". With none ticked, the stored value is
        // empty.
        values.emplace_back(SendRules::MarketingProductsParam, ids.join(QLatin1Char(',')));
    }
    return true;
}

bool TDlgSetting::SaveParams() {
    std::vector<std::pair<QString, QString>> values;
    // Base values are collected first. A send-rule check failure then returns before anything is
    // written.
    for (const Bound& b : boundControls())
        values.emplace_back(b.Key, valueOf(b.Control));
    if (!sendRuleValues(values))
        return false;
    QString error;
    // All or nothing: clearing switched on without its days would empty the
    // history at the next login.
    if (m_dm.SaveSystemParams(values, &error))
        return true;
    m_boxes.MsgErr(QStringLiteral("保存失败>>") + error);
    return false;
}

bool TDlgSetting::FormCloseQuery() {
    // The days are checked only while auto-delete is on. An empty or non-numeric entry fails
    // toInt.
    if (chkAutoDeleteRecords->isChecked()) {
        bool ok = false;
        const int days = edtRecordSaveDays->text().toInt(&ok);
        if (!ok || days <= 0) {
            m_boxes.MsgInfo(QStringLiteral("历史记录保存天数无效！"));
            edtRecordSaveDays->setFocus();
            return false;
        }
        // For example, with the tag at 30, entering 7 asks for confirmation, while 30 or 90 goes
        // straight through.
        if (days < edtRecordSaveDays->property(kTag).toInt() &&
            !m_boxes.MsgConf(QStringLiteral("确认历史记录只保留") + edtRecordSaveDays->text() +
                             QStringLiteral("天？"))) {
            edtRecordSaveDays->setFocus();
            return false;
        }
    }
    return SaveParams();
}

void TDlgSetting::done(int result) {
    // Only an accepting close runs the checks and the save. A failure keeps the dialog open.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
