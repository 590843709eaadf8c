/*
 * Builds the advanced search dialog. Its condition inputs are kept in m_bound in creation order,
 * so clearing and collecting walk the same list. Sex is chosen with radio buttons that write a
 * code into a hidden line edit, which is then read like any other condition. On OK, done builds
 * the search from the inputs, the all/any, fuzzy and scope options and TypeId, and it keeps the
 * dialog open while no condition is set. Search and Filter then read the stored result.
 */
#include "uDialogAdSearch.h"

#include "widgets/DialogButtons.h"

#include "core/uPrompter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TDlgAdSearch::TDlgAdSearch(IPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgAdSearch"));
    setWindowTitle(QStringLiteral("高级查找"));

    auto* conditions = new QGroupBox(QStringLiteral("查询条件"), this);
    auto* form = new QFormLayout(conditions);
    // Creates a labelled line edit in the conditions box and records it in m_bound. The object
    // name matters, because collect turns it into the column name.
    auto edit = [&](const char* name, const QString& label) {
        auto* e = new QLineEdit(conditions);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(label, e);
        m_bound.push_back(e);
        return e;
    };
    edtMobileNumber = edit("edtMobileNumber", QStringLiteral("手机："));
    edtName = edit("edtName", QStringLiteral("姓名："));
    edtAppellation = edit("edtAppellation", QStringLiteral("称呼："));
    edtFax = edit("edtFax", QStringLiteral("传真："));
    edtTelephone = edit("edtTelephone", QStringLiteral("电话："));
    edtEmail = edit("edtEmail", QStringLiteral("Email："));
    edtQQ = edit("edtQQ", QStringLiteral("QQ："));
    edtCompany = edit("edtCompany", QStringLiteral("单位："));
    edtPostCode = edit("edtPostCode", QStringLiteral("邮编："));
    edtAddress = edit("edtAddress", QStringLiteral("地址："));
    memMemo = new QPlainTextEdit(conditions);
    memMemo->setObjectName(QStringLiteral("memMemo"));
    memMemo->setMaximumHeight(60);
    form->addRow(QStringLiteral("备注："), memMemo);
    m_bound.push_back(memMemo);

    // The hidden edit carries the sex code, so collect treats it like the other bound inputs. Its
    // name yields the column Sex, and the empty text that 不限 sets adds no condition.
    edtSex = new QLineEdit(conditions);
    edtSex->setObjectName(QStringLiteral("edtSex"));
    edtSex->hide();
    m_bound.push_back(edtSex);
    optNoSex = new QRadioButton(QStringLiteral("不限"), conditions);
    optNoSex->setObjectName(QStringLiteral("optNoSex"));
    optMan = new QRadioButton(QStringLiteral("男"), conditions);
    optMan->setObjectName(QStringLiteral("optMan"));
    optMale = new QRadioButton(QStringLiteral("女"), conditions);
    optMale->setObjectName(QStringLiteral("optMale"));
    auto* sexRow = new QHBoxLayout;
    sexRow->addWidget(optNoSex);
    sexRow->addWidget(optMan);
    sexRow->addWidget(optMale);
    sexRow->addStretch();
    form->addRow(QStringLiteral("性别："), sexRow);
    // Only the button that becomes checked writes the code, so the unchecked signal from the
    // previous button cannot overwrite it.
    connect(optNoSex, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            edtSex->clear();
    });
    connect(optMan, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            edtSex->setText(QStringLiteral("1"));
    });
    connect(optMale, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            edtSex->setText(QStringLiteral("2"));
    });

    auto* options = new QGroupBox(this);
    optAnd = new QRadioButton(QStringLiteral("满足所有条件"), options);
    optAnd->setObjectName(QStringLiteral("optAnd"));
    optOr = new QRadioButton(QStringLiteral("满足任意条件"), options);
    optOr->setObjectName(QStringLiteral("optOr"));
    optAnd->setChecked(true);
    chkLike = new QCheckBox(QStringLiteral("模糊匹配"), options);
    chkLike->setObjectName(QStringLiteral("chkLike"));
    chkLike->setChecked(true);
    auto* scope = new QGroupBox(this);
    optCurrentType = new QRadioButton(QStringLiteral("当前分组"), scope);
    optCurrentType->setObjectName(QStringLiteral("optCurrentType"));
    optAllType = new QRadioButton(QStringLiteral("所有分组"), scope);
    optAllType->setObjectName(QStringLiteral("optAllType"));
    optCurrentType->setChecked(true);
    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->addWidget(optAnd);
    optionsLayout->addWidget(optOr);
    optionsLayout->addWidget(chkLike);
    auto* scopeLayout = new QHBoxLayout(scope);
    scopeLayout->addWidget(optCurrentType);
    scopeLayout->addWidget(optAllType);

    btnClear = new QPushButton(QStringLiteral("清除(&L)"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    connect(btnClear, &QPushButton::clicked, this, [this] { ClearConditions(); });
    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("确定(O)"), {btnClear});
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(conditions);
    layout->addWidget(options);
    layout->addWidget(scope);
    layout->addLayout(buttons);
    // Starts with every input empty and 不限 selected, so an untouched dialog holds no conditions.
    ClearConditions();
}

void TDlgAdSearch::ClearConditions() {
    for (QWidget* w : m_bound) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->clear();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            m->clear();
    }
    // Checking 不限 clears edtSex through its toggled handler. If it was already checked no signal
    // comes, but the loop above has already cleared edtSex.
    optNoSex->setChecked(true);
}

customerbook::TAdvancedSearch TDlgAdSearch::collect() const {
    customerbook::TAdvancedSearch s;
    for (QWidget* w : m_bound) {
        // The column is the control's name without its three-letter prefix.
        const QString column = w->objectName().mid(3);
        QString value;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            value = e->text();
        else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
            value = m->toPlainText();
        // Empty inputs are skipped, so a search holds only the filled conditions, in m_bound
        // order.
        if (!value.isEmpty())
            s.Conditions.push_back({column, value});
    }
    s.MatchAll = optAnd->isChecked();
    s.Like = chkLike->isChecked();
    s.CurrentTypeOnly = optCurrentType->isChecked();
    // TypeId is whatever the caller assigned before the dialog closes, and it is copied even when
    // all groups are selected.
    s.TypeId = TypeId;
    return s;
}

void TDlgAdSearch::done(int result) {
    if (result == QDialog::Accepted) {
        customerbook::TAdvancedSearch s = collect();
        // With no condition the dialog stays open and m_search keeps its previous value.
        if (s.Conditions.empty()) {
            MsgInfo(m_prompter, QStringLiteral("请设置查询条件！"));
            return;
        }
        m_search = std::move(s);
    }
    // Cancel and any other result close without touching m_search.
    QDialog::done(result);
}
