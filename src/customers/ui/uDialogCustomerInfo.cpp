/*
 * Runs the dialog that adds or edits a customer. Its inputs map to CustomerInfo columns through a
 * bound property and their object names. The bound children of the basic page and the custom field
 * editors, rebuilt from TCustomerRecord::LoadCustomFields on each showing, form one ordered list.
 * The column list and the values are both taken from that list. A show that is not spontaneous
 * runs FormShow, which clears the inputs for a new record (ID not above 0) or reads the record's
 * columns into the controls. OK runs FormCloseQuery, which checks dates, saves, calls
 * OnRecordChanged, and on save-and-continue clears the form instead of closing.
 */
#include "uDialogCustomerInfo.h"

#include "widgets/DialogButtons.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "core/uSchema.h"
#include "customers/ui/uFrameCustomField.h"
#include "widgets/DateTextEdit.h"
#include "widgets/DigitKeyFilter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Marks a control that stands for a CustomerInfo column named by its
// objectName after a three-letter prefix.
const char* const kBound = "bound";

// Marks a widget as standing for a column. Its name, for example edtName, later gives Name, which
// columnOf passes to schema::KnownColumn.
template <typename W> W* bound(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    w->setProperty(kBound, true);
    return w;
}

bool isBound(const QObject* o) {
    return o->property(kBound).toBool();
}

// A control whose name gives an empty result here is left out of boundControls, so it is neither
// saved nor loaded.
QString columnOf(const QWidget* w) {
    return schema::KnownColumn(QStringLiteral("CustomerInfo"), w->objectName().mid(3));
}

QString valueOf(const QWidget* w) {
    if (auto* frm = qobject_cast<const TFrmCustomField*>(w))
        return frm->GetValue();
    if (auto* date = qobject_cast<const TDateTextEdit*>(w))
        return date->Text();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(w)) {
        // The editor turns CR LF into LF and no-break spaces into blanks; an
        // untouched memo must go back exactly as it was stored.
        const QString shown = memo->toPlainText();
        // setValueOf sets both properties. If the shown text still equals what loading displayed,
        // the stored text, for example one containing CR LF, is returned instead.
        if (memo->property("loadedShown").toString() == shown && memo->property("loaded").isValid())
            return memo->property("loaded").toString();
        return shown;
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    return QString();
}

void setValueOf(QWidget* w, const QString& value) {
    if (auto* frm = qobject_cast<TFrmCustomField*>(w))
        frm->SetValue(value);
    else if (auto* date = qobject_cast<TDateTextEdit*>(w))
        date->SetText(value);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        memo->setPlainText(value);
        memo->setProperty("loaded", value);
        // Read back after setPlainText, since the editor may show the value altered, and valueOf
        // compares against this.
        memo->setProperty("loadedShown", memo->toPlainText());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(value);
}

} // namespace

TDlgCustomerInfo::TDlgCustomerInfo(TDataModule1& dm, IPrompter& prompter, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgCustomerInfo"));
    setWindowTitle(QStringLiteral("增加客户资料"));

    pcCustomer = new QTabWidget(this);
    pcCustomer->setObjectName(QStringLiteral("pcCustomer"));
    // The tab pages are created without a parent, and addTab reparents them to the tab widget.
    tsBasic = new QWidget;
    tsBasic->setObjectName(QStringLiteral("tsBasic"));
    tsCustom = new QWidget;
    tsCustom->setObjectName(QStringLiteral("tsCustom"));
    pcCustomer->addTab(tsBasic, QStringLiteral("基本信息"));
    pcCustomer->addTab(tsCustom, QStringLiteral("自定义信息"));

    // Created in column order: the list of columns follows the children.
    edtMobileNumber = bound(new QLineEdit(tsBasic), "edtMobileNumber");
    edtMobileNumber->setMaxLength(11);
    TDigitKeyFilter::Install(edtMobileNumber);
    edtName = bound(new QLineEdit(tsBasic), "edtName");
    edtAppellation = bound(new QLineEdit(tsBasic), "edtAppellation");
    // Hidden edit holding the sex code, 1 or 2. It is bound, so the code is saved and loaded like
    // any other column.
    edtSex = bound(new QLineEdit(tsBasic), "edtSex");
    edtSex->hide();
    ddtBirthday = bound(new TDateTextEdit(tsBasic), "ddtBirthday");
    edtFax = bound(new QLineEdit(tsBasic), "edtFax");
    edtTelephone = bound(new QLineEdit(tsBasic), "edtTelephone");
    edtEmail = bound(new QLineEdit(tsBasic), "edtEmail");
    edtQQ = bound(new QLineEdit(tsBasic), "edtQQ");
    edtCompany = bound(new QLineEdit(tsBasic), "edtCompany");
    edtPostCode = bound(new QLineEdit(tsBasic), "edtPostCode");
    edtAddress = bound(new QLineEdit(tsBasic), "edtAddress");
    memMemo = bound(new QPlainTextEdit(tsBasic), "memMemo");

    auto* sexBox = new QWidget(tsBasic);
    optMan = new QRadioButton(QStringLiteral("男"), sexBox);
    optMan->setObjectName(QStringLiteral("optMan"));
    optMale = new QRadioButton(QStringLiteral("女"), sexBox);
    optMale->setObjectName(QStringLiteral("optMale"));
    optMan->setChecked(true);
    // Set directly, because optMan is checked before the connections below exist, so its toggled
    // signal wrote nothing.
    edtSex->setText(QStringLiteral("1"));
    auto* sexRow = new QHBoxLayout(sexBox);
    sexRow->setContentsMargins(0, 0, 0, 0);
    sexRow->addWidget(optMan);
    sexRow->addWidget(optMale);
    sexRow->addStretch();
    // Only a button becoming selected writes the code, as a click on the
    // selected one changes nothing.
    for (QRadioButton* opt : {optMan, optMale})
        connect(opt, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                optManClick();
        });

    auto* grid = new QGridLayout(tsBasic);
    // Each pair takes two grid columns, with the label at col*2 and the widget at col*2+1. The
    // buddy lets checkDates find a date's caption.
    auto addPair = [&](int row, int col, const char* label, QWidget* w) {
        auto* l = new QLabel(QString::fromUtf8(label), tsBasic);
        l->setBuddy(w);
        grid->addWidget(l, row, col * 2, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(w, row, col * 2 + 1);
    };
    addPair(0, 0, "手机：", edtMobileNumber);
    addPair(0, 1, "姓名：", edtName);
    addPair(1, 0, "称呼：", edtAppellation);
    addPair(1, 1, "性别：", sexBox);
    addPair(2, 0, "生日：", ddtBirthday);
    addPair(2, 1, "传真：", edtFax);
    addPair(3, 0, "电话：", edtTelephone);
    addPair(3, 1, "Email：", edtEmail);
    addPair(4, 0, "QQ：", edtQQ);
    addPair(4, 1, "单位：", edtCompany);
    addPair(5, 0, "邮编：", edtPostCode);
    addPair(5, 1, "地址：", edtAddress);
    auto* memoLabel = new QLabel(QStringLiteral("备注："), tsBasic);
    memoLabel->setBuddy(memMemo);
    grid->addWidget(memoLabel, 6, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(memMemo, 6, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* scroll = new QScrollArea(tsCustom);
    scroll->setObjectName(QStringLiteral("sbCustomFields"));
    scroll->setWidgetResizable(true);
    pnlCustomFields = new QWidget;
    pnlCustomFields->setObjectName(QStringLiteral("pnlCustomFields"));
    m_customLayout = new QVBoxLayout(pnlCustomFields);
    m_customLayout->setContentsMargins(0, 0, 0, 0);
    m_customLayout->setSpacing(0);
    // The stretch stays last, because LoadCustomFields inserts editors at index 0, above it.
    m_customLayout->addStretch();
    scroll->setWidget(pnlCustomFields);
    btnFieldDefines = new QPushButton(QStringLiteral("字段定义"), tsCustom);
    btnFieldDefines->setObjectName(QStringLiteral("btnFieldDefines"));
    connect(btnFieldDefines, &QPushButton::clicked, this, [this] { btnFieldDefinesClick(); });
    auto* customButtons = new QHBoxLayout;
    customButtons->addStretch();
    customButtons->addWidget(btnFieldDefines);
    auto* customPage = new QVBoxLayout(tsCustom);
    customPage->addWidget(scroll, 1);
    customPage->addLayout(customButtons);

    chkSaveContinue = new QCheckBox(QStringLiteral("保存后继续添加"), this);
    chkSaveContinue->setObjectName(QStringLiteral("chkSaveContinue"));
    const TDialogButtons closing =
        AddDialogButtons(this, QStringLiteral("确定(O)"), {chkSaveContinue});
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcCustomer, 1);
    layout->addLayout(buttons);
    resize(560, 400);
}

TDlgCustomerInfo::~TDlgCustomerInfo() = default;

// Only layout items whose widget is a TFrmCustomField are returned, so the stretch is skipped. The
// order runs from top to bottom.
QList<TFrmCustomField*> TDlgCustomerInfo::CustomFieldEditors() const {
    QList<TFrmCustomField*> out;
    for (int i = 0; i < m_customLayout->count(); ++i)
        if (auto* frm = qobject_cast<TFrmCustomField*>(m_customLayout->itemAt(i)->widget()))
            out << frm;
    return out;
}

// Basic controls come first, in findChildren order, followed by the custom editors from top to
// bottom. BuildFieldList, values and FormShow each pair columns with values by this order.
QList<QWidget*> TDlgCustomerInfo::boundControls() const {
    QList<QWidget*> out;
    for (QWidget* w : tsBasic->findChildren<QWidget*>())
        if (isBound(w) && !columnOf(w).isEmpty())
            out << w;
    for (TFrmCustomField* frm : CustomFieldEditors())
        if (isBound(frm) && !columnOf(frm).isEmpty())
            out << frm;
    return out;
}

QString TDlgCustomerInfo::BuildFieldList() const {
    QStringList columns;
    for (const QWidget* w : boundControls())
        columns << columnOf(w);
    return columns.join(QLatin1Char(','));
}

TCustomerValues TDlgCustomerInfo::values() const {
    TCustomerValues out;
    for (const QWidget* w : boundControls())
        out.emplace_back(columnOf(w), valueOf(w));
    return out;
}

// Only bound basic controls are cleared here. The custom editors are cleared through their own
// note and date editors below.
void TDlgCustomerInfo::ClearInputs() {
    for (QWidget* w : tsBasic->findChildren<QWidget*>()) {
        if (!isBound(w))
            continue;
        if (auto* date = qobject_cast<TDateTextEdit*>(w))
            date->SetText(QString());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            memo->clear();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->clear();
    }
    optMan->setChecked(true);
    // The code was cleared above; the button may have been selected already.
    optManClick();
    for (TFrmCustomField* frm : CustomFieldEditors()) {
        frm->edtNote->clear();
        frm->dtNote->SetText(QString());
    }
}

void TDlgCustomerInfo::LoadCustomFields() {
    // The editors being replaced stay until the new ones have taken over
    // their input, so a date typed but not yet valid is not lost.
    std::vector<std::unique_ptr<TFrmCustomField>> replaced;
    QHash<QString, TFrmCustomField*> typed;
    // Each old editor leaves the layout and is hidden, but stays alive in replaced, which deletes
    // it when this method returns.
    for (TFrmCustomField* frm : CustomFieldEditors()) {
        m_customLayout->removeWidget(frm);
        frm->hide();
        typed.insert(frm->objectName(), frm);
        // Nameless and unmarked, so the new editor of the same name is the only one.
        frm->setObjectName(QString());
        frm->setProperty(kBound, false);
        // The unique_ptr takes ownership from the parent widget. On deletion the editor also
        // leaves its parent's children.
        replaced.emplace_back(frm);
    }
    // Highest ID first, each placed on top: ascending ID from the top.
    for (const TCustomFieldInfo& info : TCustomerRecord::LoadCustomFields(m_dm)) {
        const QString name = QStringLiteral("frm") + info.FieldName;
        auto* frm = new TFrmCustomField(pnlCustomFields);
        frm->setObjectName(name);
        frm->setProperty(kBound, true);
        frm->SetField(info.Title, info.IsDate);
        // Matching is by object name, frm plus the field name, so typed input carries over only to
        // a field with the same name.
        if (auto it = typed.constFind(name); it != typed.constEnd())
            frm->TakeValue(**it);
        m_customLayout->insertWidget(0, frm);
    }
    const QList<TFrmCustomField*> editors = CustomFieldEditors();
    // Every caption is aligned to the widest one. For example, caption widths 40 and 64 place
    // every editor at 64.
    int widest = 0;
    for (const TFrmCustomField* frm : editors)
        widest = std::max(widest, frm->CaptionWidth());
    for (TFrmCustomField* frm : editors)
        frm->SetPosition(widest);
}

void TDlgCustomerInfo::FormShow() {
    // FieldsChanged is reset for each showing, and btnFieldDefinesClick sets it.
    FieldsChanged = false;
    LoadCustomFields();
    pcCustomer->setCurrentIndex(0);
    // An ID of 0 or less means a new record, and only then is the save-and-continue box offered.
    if (ID <= 0) {
        chkSaveContinue->show();
        setWindowTitle(QStringLiteral("增加客户资料"));
        ClearInputs();
    } else {
        // Unchecked, so FormCloseQuery closes the dialog after an edit is saved.
        chkSaveContinue->setChecked(false);
        chkSaveContinue->hide();
        setWindowTitle(QStringLiteral("修改客户资料"));
        const QList<QWidget*> controls = boundControls();
        QStringList columns;
        for (const QWidget* w : controls)
            columns << columnOf(w);
        // A failed read leaves the controls as they were (and every value is
        // written on saving).
        m_loaded.clear();
        // Values are paired with controls by index, so columns and controls must come from the
        // same boundControls list. m_loaded keeps the values read here for Save.
        if (const std::optional<QStringList> row = TCustomerRecord::ReadColumns(m_dm, ID, columns))
            for (int i = 0; i < controls.size() && i < row->size(); ++i) {
                setValueOf(controls[i], row->at(i));
                m_loaded.emplace_back(columns[i], row->at(i));
            }
        // Selecting the button already selected keeps the loaded code.
        (edtSex->text() == QLatin1String("1") ? optMan : optMale)->setChecked(true);
    }
    edtMobileNumber->setFocus();
}

void TDlgCustomerInfo::optManClick() {
    // A checked optMan gives 1, otherwise 2. This is called from the toggled handlers and from
    // ClearInputs.
    edtSex->setText(optMan->isChecked() ? QStringLiteral("1") : QStringLiteral("2"));
}

void TDlgCustomerInfo::btnFieldDefinesClick() {
    // Custom fields are rebuilt only when ShowFieldDefines is set and returns true. Values already
    // typed survive through LoadCustomFields.
    if (!ShowFieldDefines || !ShowFieldDefines())
        return;
    FieldsChanged = true;
    LoadCustomFields();
}

bool TDlgCustomerInfo::checkDates() {
    for (QWidget* w : boundControls()) {
        auto* date = qobject_cast<TDateTextEdit*>(w);
        auto* frm = qobject_cast<TFrmCustomField*>(w);
        // A custom date field is checked through its dtNote editor. Other frames and non-date
        // controls are skipped.
        if (frm && frm->IsDateField())
            date = frm->dtNote;
        if (!date || date->CheckInput())
            continue;
        QString caption = frm ? frm->lblCaption->text() : QString();
        // A basic date takes its caption from the label whose buddy it is. For example, 生日：
        // becomes 生日 once the colon is cut.
        for (const QLabel* label : tsBasic->findChildren<QLabel*>())
            if (label->buddy() == date)
                caption = label->text();
        if (caption.endsWith(QStringLiteral("：")))
            caption.chop(1);
        MsgWarn(m_prompter,
                caption + QStringLiteral("不是有效的日期，请按 1990-05-12 的格式输入！"));
        // Only the first bad date is reported. Its page is shown and its text selected.
        pcCustomer->setCurrentWidget(frm ? tsCustom : tsBasic);
        if (frm)
            if (auto* scroll = tsCustom->findChild<QScrollArea*>(QStringLiteral("sbCustomFields")))
                scroll->ensureWidgetVisible(frm);
        date->setFocus();
        date->selectAll();
        return false;
    }
    return true;
}

bool TDlgCustomerInfo::SaveRecord() {
    // Text that is no date is never saved, nor read as some other date.
    if (!checkDates())
        return false;
    // For an edit, the values read at showing are passed along with the new ones, while a new
    // record passes none.
    const TCustomerSaveOutcome outcome =
        TCustomerRecord::Save(m_dm, ID, TypeId, values(), ID > 0 ? &m_loaded : nullptr);
    switch (outcome.Result) {
    case TCustomerSaveOutcome::Ok:
        return true;
    case TCustomerSaveOutcome::Warn:
        MsgWarn(m_prompter, outcome.Message);
        // A warning returns at once, without moving the focus.
        return false;
    case TCustomerSaveOutcome::Info:
        MsgInfo(m_prompter, outcome.Message);
        break;
    case TCustomerSaveOutcome::Err:
        MsgErr(m_prompter, outcome.Message);
        break;
    }
    // After an info or error message, a mobile number reported as not unique is selected for
    // correction.
    if (outcome.MobileNotUnique) {
        pcCustomer->setCurrentWidget(tsBasic);
        edtMobileNumber->setFocus();
        edtMobileNumber->selectAll();
    }
    return false;
}

bool TDlgCustomerInfo::FormCloseQuery() {
    if (!SaveRecord())
        return false;
    // The callback gets the dialog for an edit and null for a new record.
    if (OnRecordChanged)
        OnRecordChanged(ID > 0 ? static_cast<QObject*>(this) : nullptr);
    // Save-and-continue keeps the dialog open with cleared inputs and the same ID.
    if (chkSaveContinue->isChecked()) {
        ClearInputs();
        edtMobileNumber->setFocus();
        return false;
    }
    return true;
}

void TDlgCustomerInfo::done(int result) {
    // Only OK goes through saving, and any other result closes at once.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}

void TDlgCustomerInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored by the system is not a new showing.
    if (!event->spontaneous())
        FormShow();
}
