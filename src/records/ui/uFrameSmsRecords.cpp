/*
 * Builds the SMS records page. It has a tab bar with five views (sends, timed sends, number
 * search, replies, sums), a query bar for each view, a records grid with a details grid beside it
 * that starts hidden, a bar chart for sums, context menus and an export progress panel. A tab
 * change or a query button runs Load, which rebuilds the records query, sizes the columns from the
 * tab's column table and selects the first row. Moving the current row reloads the details and the
 * message text. Book changes run the same query again and keep the grid's place. Exports write the
 * shown columns, in shown order, to an xlsx workbook.
 */
#include "uFrameSmsRecords.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uBookRefresh.h"
#include "core/ui/uMessageBoxes.h"
#include "customers/uDataExport.h"
#include "gateway/uSmsInterface.h"
#include "records/uGroupedRowsModel.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"
#include "records/ui/uDialogReconcile.h"
#include "sending/uMobileNoFilter.h"
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One grid column: the query field it shows, its header caption, its default width in pixels and
// whether it is shown.
struct Column {
    const char* Field;
    const char* Title;
    int Width;
    bool Visible;
    // The longest text the column shows ("yyyy-MM-dd HH:mm:ss", a mobile
    // number): it is made wide enough for it in the grid's font, whatever
    // the font.
    const char* Fits = nullptr;
};

// These are sample shapes for Fits. Only their layout matters, because FittedWidth turns every
// letter and digit into the widest digit.
const char kTimeText[] = "yyyy-MM-dd HH:mm:ss";
const char kDateText[] = "yyyy-MM-dd";
const char kMobileText[] = "00000000000";

// The columns of each tab, in grid order.
const std::vector<Column>& TabColumns(int tab) {
    // Indexed by tab, in the tab order buildLayout creates: sends, timed, number search, replies,
    // sums. Load matches grid column i to entry i, so each table must list the columns in the
    // order the tab's query returns them.
    static const std::vector<Column> tables[] = {
        {{"SendType", "发送类型", 60, true},
         {"SendTime", "发送时间", 130, true, kTimeText},
         {"SendCount", "已发送", 60, true},
         {"FailCount", "发送失败", 60, true},
         {"SmsNote", "短信内容", 300, true}},
        {{"SendType", "发送类型", 60, true},
         {"SendTime", "提交时间", 130, true, kTimeText},
         {"TimerTime", "定时时间", 130, true, kTimeText},
         {"SendCount", "已提交", 60, true},
         {"FailCount", "提交失败", 60, true},
         {"SmsNote", "短信内容", 300, true}},
        {{"ID", "编号", 60, true},
         {"SendType", "发送类型", 60, true},
         {"SendDate", "发送日期", 60, false},
         {"SendTime", "发送时间", 130, true, kTimeText},
         {"MobileNumber", "手机号码", 80, true, kMobileText},
         {"Success", "发送状态", 60, true},
         {"SmsNote", "短信内容", 300, true}},
        {{"Checked", "", 60, true},
         {"MobileNumber", "手机号码", 120, true, kMobileText},
         {"FromNumber", "接入号", 130, true},
         {"SendTime", "接收时间", 160, true, kTimeText},
         {"SmsNote", "接收内容", 200, true},
         {"OptOut", "退订", 70, true}},
        {{"SendTime", "发送时间", 130, true, kDateText},
         {"TotalCount", "发送总数", 60, true},
         {"SendCount", "成功合计", 60, true},
         {"FailCount", "失败合计", 60, true}},
    };
    return tables[tab];
}

const std::vector<Column>& DetailColumns() {
    // The details columns by query position. Column 0, the status, is replaced by text in
    // DisplayText and in the export. Column 2, the timed time, is hidden except on the timed tab
    // and shows blank for values IsNoTimer flags.
    static const std::vector<Column> columns = {
        {"Success", "发送状态", 60, true},
        {"SendTime", "发送时间", 130, true, kTimeText},
        {"TimerTime", "定时时间", 130, false, kTimeText},
        {"SmsCount", "拆分条数", 60, true},
        {"Name", "姓名", 80, true},
        {"MobileNumber", "手机号码", 100, true, kMobileText},
        {"Note", "短信内容", 300, true},
    };
    return columns;
}

// The details' columns as the grid shows them: the number and the name right
// after the status, so that a half-page panel shows whom a row is for.
const std::vector<int>& DetailColumnOrder() {
    // The visual order given as logical indexes: status, mobile number, name, send time, timed
    // time, split count, content.
    static const std::vector<int> order = {0, 5, 4, 1, 2, 3, 6};
    return order;
}

// Width enough in a cell of grid for a text like fits whose digits are all
// the font's widest.
int FittedWidth(const QTableView& grid, const char* fits) {
    // Picks the widest of the digits 0 to 9 in the grid's current font, so the result holds for
    // whatever font the grid has.
    const QFontMetrics metrics(grid.font());
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    // Every letter and digit becomes that digit while the dashes, spaces and colons stay. For
    // example, "yyyy-MM-dd HH:mm:ss" is measured as 14 widest digits plus its separators.
    QString text = QString::fromLatin1(fits);
    for (QChar& c : text)
        if (c.isLetterOrNumber())
            c = widest;
    // The item's text margins, the grid line and a little air.
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    // Adds both side margins, one pixel for the grid line and four pixels of air. For example, a
    // 120 px text with a focus-frame metric of 2 gives a margin of 3 and a width of 120 + 6 + 1 +
    // 4 = 131.
    return metrics.horizontalAdvance(text) + 2 * margin + 1 + 4;
}

void SizeColumn(QTableView& grid, int index, const Column& column) {
    // A fitted column is never narrower than its table Width; unfitted columns take Width as it
    // is.
    grid.setColumnWidth(index, column.Fits ? std::max(column.Width, FittedWidth(grid, column.Fits))
                                           : column.Width);
}

// The entry at combo index i stands for month i + 1, which sumsFilter relies on.
const QStringList kMonths = {"一月", "二月", "三月", "四月", "五月",   "六月",
                             "七月", "八月", "九月", "十月", "十一月", "十二月"};

// Grids select one whole row at a time and are read-only. Load makes the replies grid editable
// again so its check column can be toggled.
QTableView* makeGrid(const char* name, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(true);
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setContextMenuPolicy(Qt::DefaultContextMenu);
    return grid;
}

// Day headers of the number search stand out from the rows under them.
class GroupHeaderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Group header rows, marked by GroupRole, are drawn bold; all other rows keep the default
    // font.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(TGroupedRowsModel::GroupRole).toBool())
            option->font.setBold(true);
    }
};

template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TFrmSmsRecords::TFrmSmsRecords(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("SmsRecords"));
    // The records grid shows MemTableEh1Groups, a view over MemTableEh1. The details grid shows
    // MemTableEhDetail. Rows are mapped back to the query through SourceRow and RowOf.
    MemTableEh1 = new TLazyQueryModel(dm.UniConnection1, this);
    MemTableEh1Groups = new TGroupedRowsModel(*MemTableEh1, this);
    MemTableEhDetail = new TLazyQueryModel(dm.UniConnection1, this);
    buildLayout();

    const QDate today = Clock::Today();
    // The range starts on the first day of last month at midnight. Taking the 15th of a month as
    // today, addMonths(-1) gives the 15th of the month before, and adding 1 - 15 days gives its
    // 1st.
    dtStart->setDateTime(
        QDateTime(today.addMonths(-1).addDays(1 - today.addMonths(-1).day()), QTime(0, 0)));
    dtEnd->setDateTime(Clock::Now());
    fillYears();
    // Selects the current month in the month combo.
    cmbMonth->setCurrentIndex(today.month() - 1);
    // The bar already sits at tab 0, so setCurrentIndex(0) emits no change. The direct call runs
    // the first Load.
    suiTabControl1->setCurrentIndex(0);
    suiTabControl1Change();

    // Changes to records, details or batches lead to applyBookChanges, which keeps the grid's
    // place while it reloads.
    m_bookRefresh =
        new TBookRefresh(this, dm.UniConnection1,
                         TBookWatcher::Records | TBookWatcher::Details | TBookWatcher::Batches,
                         [this](TBookWatcher::Kinds) { applyBookChanges(); });
}

void TFrmSmsRecords::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);
    suiTabControl1 = named(new QTabBar(this), "suiTabControl1");
    // Tab indexes follow this order and are the indexes TabColumns and RecordsQuery receive.
    for (const char* caption : {"发送记录", "定时记录", "记录查询", "回复记录", "记录统计"})
        suiTabControl1->addTab(QString::fromUtf8(caption));
    root->addWidget(suiTabControl1);

    auto* bars = new QHBoxLayout;
    root->addLayout(bars);
    pnlQueryNormal = named(new QWidget(this), "pnlQueryNormal");
    {
        auto* l = new QHBoxLayout(pnlQueryNormal);
        l->setContentsMargins(4, 2, 4, 2);
        l->addWidget(new QLabel(QStringLiteral("日期："), pnlQueryNormal));
        dtStart = named(new QDateTimeEdit(pnlQueryNormal), "dtStart");
        dtEnd = named(new QDateTimeEdit(pnlQueryNormal), "dtEnd");
        for (QDateTimeEdit* d : {dtStart, dtEnd}) {
            d->setCalendarPopup(true);
            d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        }
        l->addWidget(dtStart);
        l->addWidget(new QLabel(QStringLiteral("至"), pnlQueryNormal));
        l->addWidget(dtEnd);
        suiButton1 = named(new QPushButton(QStringLiteral("查询"), pnlQueryNormal), "suiButton1");
        l->addWidget(suiButton1);
        l->addStretch();
    }
    bars->addWidget(pnlQueryNormal);
    pnlQueryNumber = named(new QWidget(this), "pnlQueryNumber");
    {
        auto* l = new QHBoxLayout(pnlQueryNumber);
        l->setContentsMargins(4, 2, 4, 2);
        l->addWidget(new QLabel(QStringLiteral("手机号码："), pnlQueryNumber));
        edtSearchNumber = named(new QLineEdit(pnlQueryNumber), "edtSearchNumber");
        l->addWidget(edtSearchNumber);
        btnQueryNumber =
            named(new QPushButton(QStringLiteral("查询"), pnlQueryNumber), "btnQueryNumber");
        l->addWidget(btnQueryNumber);
        l->addStretch();
    }
    bars->addWidget(pnlQueryNumber);
    pnlQuerySum = named(new QWidget(this), "pnlQuerySum");
    {
        auto* l = new QHBoxLayout(pnlQuerySum);
        l->setContentsMargins(4, 2, 4, 2);
        optMonth = named(new QRadioButton(QStringLiteral("按月统计"), pnlQuerySum), "optMonth");
        optYear = named(new QRadioButton(QStringLiteral("按年统计"), pnlQuerySum), "optYear");
        optMonth->setChecked(true);
        cmbYear = named(new QComboBox(pnlQuerySum), "cmbYear");
        cmbMonth = named(new QComboBox(pnlQuerySum), "cmbMonth");
        cmbMonth->addItems(kMonths);
        btnSum = named(new QPushButton(QStringLiteral("统计"), pnlQuerySum), "btnSum");
        // Hidden, but still connected to btnSumClick. On the sums tab, the radio buttons reload
        // through optMonthClick.
        btnSum->setVisible(false);
        btnReconcile = named(new QPushButton(QStringLiteral("对账"), pnlQuerySum), "btnReconcile");
        btnReconcile->setToolTip(QStringLiteral("把记录的每日计费条数和网关的帐单对照"));
        btnSaveChart =
            named(new QPushButton(QStringLiteral("保存图表"), pnlQuerySum), "btnSaveChart");
        for (QWidget* w : std::initializer_list<QWidget*>{optMonth, optYear, cmbYear, cmbMonth,
                                                          btnSum, btnReconcile, btnSaveChart})
            l->addWidget(w);
        l->addStretch();
    }
    bars->addWidget(pnlQuerySum);

    Splitter1 = named(new QSplitter(Qt::Horizontal, this), "Splitter1");
    root->addWidget(Splitter1, 1);
    pnlRecords = named(new QWidget(Splitter1), "pnlRecords");
    {
        auto* l = new QHBoxLayout(pnlRecords);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        DBGridEh1 = makeGrid("DBGridEh1", pnlRecords);
        DBGridEh1->setModel(MemTableEh1Groups);
        DBGridEh1->setItemDelegate(new GroupHeaderDelegate(DBGridEh1));
        l->addWidget(DBGridEh1, 1);
        SumChart = named(new TBarChart(pnlRecords), "SumChart");
        SumChart->hide();
        l->addWidget(SumChart, 1);
        pnlShowDetail = named(new QWidget(pnlRecords), "pnlShowDetail");
        // A 12 px strip holding the arrow label. Clicks on it reach lblShowDetailClick through
        // eventFilter.
        pnlShowDetail->setFixedWidth(12);
        auto* sl = new QVBoxLayout(pnlShowDetail);
        sl->setContentsMargins(0, 0, 0, 0);
        lblShowDetail = named(new QLabel(QStringLiteral("<"), pnlShowDetail), "lblShowDetail");
        lblShowDetail->setToolTip(QStringLiteral("显示详细记录"));
        lblShowDetail->setCursor(Qt::PointingHandCursor);
        lblShowDetail->installEventFilter(this);
        sl->addWidget(lblShowDetail, 0, Qt::AlignCenter);
        l->addWidget(pnlShowDetail);
        // A child of the records grid, so it floats over the grid. suiTabControl1Change places it
        // and shows it on the replies tab only.
        chkCheckAll = named(new QCheckBox(DBGridEh1), "chkCheckAll");
        chkCheckAll->setText(QStringLiteral("全选"));
        chkCheckAll->hide();
    }
    pnlDetail = named(new QWidget(Splitter1), "pnlDetail");
    {
        auto* l = new QVBoxLayout(pnlDetail);
        l->setContentsMargins(0, 0, 0, 0);
        DBGridEhDetail = makeGrid("DBGridEhDetail", pnlDetail);
        DBGridEhDetail->setModel(MemTableEhDetail);
        l->addWidget(DBGridEhDetail, 1);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel(QStringLiteral("手机号码："), pnlDetail));
        edtMobileNumberDetail = named(new QLineEdit(pnlDetail), "edtMobileNumberDetail");
        bar->addWidget(edtMobileNumberDetail);
        btnQueryDetail =
            named(new QPushButton(QStringLiteral("查询"), pnlDetail), "btnQueryDetail");
        bar->addWidget(btnQueryDetail);
        bar->addStretch();
        l->addLayout(bar);
    }
    pnlDetail->hide();
    // Only the records side grows with the splitter. lblShowDetailClick sets both sizes when the
    // details open.
    Splitter1->setStretchFactor(0, 1);

    // Never shown; it holds the current send's text for mnuCopySmsNoteClick.
    memSmsNote = named(new QPlainTextEdit(this), "memSmsNote");
    memSmsNote->hide();
    // Over the grids, as the send and the customer export show theirs.
    pnlProgress = named(new QFrame(this), "pnlProgress");
    pnlProgress->setStyleSheet(
        QStringLiteral("#pnlProgress { background: #fff8d0; border: 1px solid #c8a000; }"));
    {
        auto* l = new QVBoxLayout(pnlProgress);
        l->setContentsMargins(16, 16, 16, 16);
        lblProgress = named(new QLabel(pnlProgress), "lblProgress");
        lblProgress->setAlignment(Qt::AlignCenter);
        barProgress = named(new QProgressBar(pnlProgress), "barProgress");
        barProgress->setTextVisible(false);
        barProgress->setMinimumWidth(240);
        l->addWidget(lblProgress);
        l->addWidget(barProgress);
    }
    pnlProgress->hide();

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    mnuCopySmsNote = named(PopupMenu1->addAction(QStringLiteral("拷贝内容")), "mnuCopySmsNote");
    mnuResendSms = named(PopupMenu1->addAction(QStringLiteral("短信重发")), "mnuResendSms");
    mnuDeleteRecord = named(PopupMenu1->addAction(QStringLiteral("删除记录")), "mnuDeleteRecord");
    mnuConfirmOptOut = named(PopupMenu1->addAction(QStringLiteral("确认退订")), "mnuConfirmOptOut");
    mnuExportRecords = named(PopupMenu1->addAction(QStringLiteral("导出记录")), "mnuExportRecords");
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    mnuExportDetails =
        named(PopupMenu2->addAction(QStringLiteral("导出明细记录")), "mnuExportDetails");
    // Right clicks on either grid's viewport reach eventFilter, which opens that grid's menu.
    DBGridEh1->viewport()->installEventFilter(this);
    DBGridEhDetail->viewport()->installEventFilter(this);

    connect(suiTabControl1, &QTabBar::currentChanged, this, [this] { suiTabControl1Change(); });
    // All three query buttons, and Enter in the number field, run btnSumClick, which checks the
    // date order first.
    for (QPushButton* b : {suiButton1, btnQueryNumber, btnSum})
        connect(b, &QPushButton::clicked, this, [this] { btnSumClick(); });
    for (QRadioButton* r : {optMonth, optYear})
        connect(r, &QRadioButton::clicked, this, [this] { optMonthClick(); });
    connect(edtSearchNumber, &QLineEdit::returnPressed, this, [this] { btnSumClick(); });
    connect(btnQueryDetail, &QPushButton::clicked, this, [this] { btnQueryDetailClick(); });
    connect(btnReconcile, &QPushButton::clicked, this, [this] { btnReconcileClick(); });
    connect(btnSaveChart, &QPushButton::clicked, this, [this] { btnSaveChartClick(); });
    connect(DBGridEh1, &QTableView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    connect(chkCheckAll, &QCheckBox::clicked, this, [this] { chkCheckAllClick(); });
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(mnuCopySmsNote, &QAction::triggered, this, [this] { mnuCopySmsNoteClick(); });
    connect(mnuResendSms, &QAction::triggered, this, [this] { mnuResendSmsClick(); });
    connect(mnuDeleteRecord, &QAction::triggered, this, [this] { mnuDeleteRecordClick(); });
    connect(mnuConfirmOptOut, &QAction::triggered, this, [this] { mnuConfirmOptOutClick(); });
    connect(mnuExportRecords, &QAction::triggered, this, [this] { mnuExportRecordsClick(); });
    connect(mnuExportDetails, &QAction::triggered, this, [this] { mnuExportDetailsClick(); });
    // Each change of the current row reloads the message text and, when the details are visible,
    // the details.
    connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { MemTableEh1AfterScroll(); });
    connect(DBGridEh1, &QTableView::clicked, this, [this](const QModelIndex& index) {
        MemTableEh1Groups->ToggleGroup(MemTableEh1Groups->GroupAt(index.row()));
    });
    // Header rows move with every reset, insert and remove, so the spans are cleared and set again
    // each time.
    connect(MemTableEh1Groups, &QAbstractItemModel::modelReset, this,
            [this] { spanGroupHeaders(); });
    connect(MemTableEh1Groups, &QAbstractItemModel::rowsInserted, this,
            [this] { spanGroupHeaders(); });
    connect(MemTableEh1Groups, &QAbstractItemModel::rowsRemoved, this,
            [this] { spanGroupHeaders(); });

    // These overrides change only the shown text, not the values. Details column 0 shows status
    // text from MemTableEhDetailSuccessGetText, and column 2 is blank where IsNoTimer holds. The
    // records grid blanks column 2 only on the timed tab.
    MemTableEhDetail->DisplayText = [this](int row, int column, const QString& value) {
        if (column == 0)
            return MemTableEhDetailSuccessGetText(row);
        if (column == 2 && IsNoTimer(value))
            return QString();
        return value;
    };
    MemTableEh1->DisplayText = [this](int, int column, const QString& value) {
        if (suiTabControl1->currentIndex() == tabTimed && column == 2 && IsNoTimer(value))
            return QString();
        return value;
    };
}

bool TFrmSmsRecords::eventFilter(QObject* watched, QEvent* event) {
    // A release on the arrow label toggles the details and is consumed.
    if (watched == lblShowDetail && event->type() == QEvent::MouseButtonRelease) {
        lblShowDetailClick();
        return true;
    }
    // A context menu on either grid's viewport opens that grid's menu at the cursor and is
    // consumed. Every other event goes on to QWidget.
    if (event->type() == QEvent::ContextMenu) {
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        if (watched == DBGridEh1->viewport()) {
            PopupMenu1->popup(at);
            return true;
        }
        if (watched == DBGridEhDetail->viewport()) {
            PopupMenu2->popup(at);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmSmsRecords::fillYears() {
    const QString kept = cmbYear->currentText();
    cmbYear->clear();
    // Lists the user's record years for the current year and selects the first entry. The earlier
    // selection is not kept.
    cmbYear->addItems(RecordYears(m_dm, m_dm.UserId, Clock::Today().year()));
    cmbYear->setCurrentIndex(0);
    Q_UNUSED(kept);
}

void TFrmSmsRecords::InitUserDatas() {
    // Nothing of the user before stays in view, on whatever tab.
    SumChart->Clear();
    fillYears();
    // Replies belong to the account that fetched them.
    m_dm.UniConnection1.exec(QStringLiteral("delete from tmpQueryReply"));
    chkCheckAll->setChecked(false);
    Load();
}

int TFrmSmsRecords::currentRow() const {
    const QModelIndex index = DBGridEh1->currentIndex();
    // Returns -1 when no cell is current. Otherwise the grid row, which counts group header rows,
    // is mapped to the query row.
    return index.isValid() ? MemTableEh1Groups->SourceRow(index.row()) : -1;
}

void TFrmSmsRecords::spanGroupHeaders() {
    // Each header row spans every column so its text is not cut off at the first column. Nothing
    // spans when the model is ungrouped or has a single column.
    DBGridEh1->clearSpans();
    const int columns = MemTableEh1Groups->columnCount();
    if (MemTableEh1Groups->Grouped() && columns > 1)
        for (int row : MemTableEh1Groups->HeaderRows())
            DBGridEh1->setSpan(row, 0, 1, columns);
}

int TFrmSmsRecords::CurrentRecordId() const {
    const int tab = suiTabControl1->currentIndex();
    // Only the sends and timed tabs carry send IDs. The 0 returned elsewhere counts as no send,
    // since callers test for > 0.
    if (tab != tabSends && tab != tabTimed)
        return 0;
    return MemTableEh1->Value(currentRow(), QStringLiteral("ID")).toInt();
}

void TFrmSmsRecords::suiTabControl1Change() {
    const int tab = suiTabControl1->currentIndex();
    // The details belong to the old tab's send, so they are emptied and marked stale, and the
    // panel is hidden.
    MemTableEhDetail->Clear();
    m_detailsStale = true;
    pnlShowDetail->hide();
    pnlQueryNumber->hide();
    chkCheckAll->hide();
    setDetailVisible(false);
    pnlQueryNormal->setVisible(tab == tabSends || tab == tabTimed || tab == tabReplies);
    pnlQuerySum->setVisible(tab == tabSums);
    SumChart->setVisible(tab == tabSums);
    pnlQueryNumber->setVisible(tab == tabNumber);
    pnlShowDetail->setVisible(tab == tabSends || tab == tabTimed);
    // Rows are grouped only on the number search tab, which is where GroupHeaderDelegate and the
    // spans take effect.
    MemTableEh1Groups->SetGrouped(tab == tabNumber);
    if (tab == tabSends || tab == tabTimed) {
        MemTableEhDetail->SetTitles(QStringList());
        // Details column 2, the timed time, shows only on the timed tab.
        DBGridEhDetail->setColumnHidden(2, tab == tabSends);
    }
    if (tab == tabReplies) {
        // Placed near the grid's top-left corner over the check column. raise() keeps it above the
        // grid's viewport.
        chkCheckAll->move(24, 4);
        chkCheckAll->show();
        chkCheckAll->raise();
    }
    Load();
}

void TFrmSmsRecords::Load() {
    TWaitCursor wait;
    const int tab = suiTabControl1->currentIndex();
    // Starts from the sums filter (year, month, by month) and adds the date range and the number,
    // so one filter serves every tab's query.
    TRecordsFilter filter = sumsFilter();
    filter.Start = dtStart->date();
    filter.End = dtEnd->date();
    filter.Number = edtSearchNumber->text();
    // Clears the details before the query runs, because their send row is about to change.
    MemTableEh1BeforeOpen();
    const std::vector<Column>& columns = TabColumns(tab);
    QStringList titles;
    for (const Column& c : columns)
        titles << QString::fromUtf8(c.Title);
    MemTableEh1->SetTitles(titles);
    MemTableEh1->Run(RecordsQuery(tab, filter, m_dm.UserId));
    MemTableEh1->SetTitles(titles);
    // Only replies have a check column. Their grid takes every edit trigger so a click can toggle
    // it, and the other tabs stay read-only.
    MemTableEh1->SetCheckField(tab == tabReplies ? QStringLiteral("Checked") : QString());
    if (tab == tabReplies)
        DBGridEh1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    else
        DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Any column the query returns beyond the tab's table is hidden and keeps its width. Columns
    // inside the table follow their Visible flag and width.
    for (int i = 0; i < MemTableEh1->columnCount(); ++i) {
        const bool known = i < static_cast<int>(columns.size());
        DBGridEh1->setColumnHidden(i, !known || !columns[i].Visible);
        if (known)
            SizeColumn(*DBGridEh1, i, columns[i]);
    }
    // Stretches the last visible column into the free width.
    pnlRecordsResize();
    // The chart is drawn from the rows just loaded, so it always shows what the grid shows.
    if (tab == tabSums)
        updateSumChart();
    // Selecting the first row reaches MemTableEh1AfterScroll through currentRowChanged. An empty
    // result calls it directly so the text and details are cleared.
    if (MemTableEh1Groups->rowCount() > 0)
        DBGridEh1->setCurrentIndex(MemTableEh1Groups->index(0, 0));
    else
        MemTableEh1AfterScroll();
}

void TFrmSmsRecords::MemTableEh1BeforeOpen() {
    // Clears the details and their number filter, which belonged to the send shown before.
    MemTableEhDetail->Clear();
    m_detailsStale = true;
    edtMobileNumberDetail->clear();
}

void TFrmSmsRecords::MemTableEh1AfterScroll() {
    // Skipped while applyBookChanges runs the query again and restores the row. applyBookChanges
    // decides about the details afterwards.
    if (m_keepingPlace)
        return;
    const int tab = suiTabControl1->currentIndex();
    if (tab == tabSends || tab == tabTimed) {
        edtMobileNumberDetail->clear();
        m_detailsStale = true;
        // Details reload only while visible. While hidden they stay stale until lblShowDetailClick
        // shows them.
        if (!pnlDetail->isHidden())
            LoadDetails();
        memSmsNote->setPlainText(MemTableEh1->Value(currentRow(), QStringLiteral("SmsNote")));
    } else {
        memSmsNote->clear();
    }
}

void TFrmSmsRecords::BookChanged(TBookWatcher::Kinds kinds) {
    m_bookRefresh->Add(kinds);
}

namespace {

// Where a grid is: its current row's key and column, its scroll bars and its
// columns as the operator left them.
struct GridPlace {
    // The query key of the current row, 0 when no row was current.
    qint64 Key = 0;
    int Column = 0;
    int Top = 0;
    int Left = 0;
    QByteArray Header;
};

GridPlace placeOf(const QTableView& grid, qint64 key) {
    // The column falls back to 0 when no cell is current, because currentIndex().column() is -1
    // then.
    return {key, std::max(grid.currentIndex().column(), 0), grid.verticalScrollBar()->value(),
            grid.horizontalScrollBar()->value(), grid.horizontalHeader()->saveState()};
}

int rowOfKey(const TLazyQueryModel& model, qint64 key) {
    // Key 0 stands for no row and is never searched. Otherwise the rows are searched linearly,
    // which costs one pass over the loaded rows.
    if (key == 0)
        return -1;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.KeyAt(row) == key)
            return row;
    return -1;
}

void putBack(QTableView& grid, const GridPlace& place) {
    // The header state goes back first and the items are laid out again, so the scroll ranges
    // match the restored columns. Only then are the scroll values set, because a scroll bar clamps
    // values to its current range.
    grid.horizontalHeader()->restoreState(place.Header);
    grid.doItemsLayout();
    grid.verticalScrollBar()->setValue(place.Top);
    grid.horizontalScrollBar()->setValue(place.Left);
}

} // namespace

void TFrmSmsRecords::applyBookChanges() {
    const int tab = suiTabControl1->currentIndex();
    // The replies tab and a grid that has never run a query are left as they are.
    if (tab == tabReplies || MemTableEh1->Query().IsEmpty())
        return;
    // The send ID and place are recorded before the query runs again, because the new rows may
    // come in another order.
    const int shownId = CurrentRecordId();
    const int sourceRow = currentRow();
    const GridPlace place = placeOf(*DBGridEh1, sourceRow >= 0 ? MemTableEh1->KeyAt(sourceRow) : 0);

    {
        TWaitCursor wait;
        m_keepingPlace = true;
        MemTableEh1->Run(MemTableEh1->Query());
        // Uses m_shownSums, the filter of the chart on screen, not whatever the combos show now.
        if (tab == tabSums)
            SumChart->SetData(SumChartData(SumSeriesOf(*MemTableEh1, m_shownSums)));
        const int again = rowOfKey(*MemTableEh1, place.Key);
        // The query row is mapped to its grid row, which may have moved among the group headers.
        const int viewRow = again >= 0 ? MemTableEh1Groups->RowOf(again) : -1;
        // The remembered row and column come back if the key still exists; otherwise the first row
        // is chosen. m_keepingPlace stops MemTableEh1AfterScroll from running during this.
        if (viewRow >= 0)
            DBGridEh1->selectionModel()->setCurrentIndex(
                MemTableEh1Groups->index(viewRow, place.Column),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else if (MemTableEh1Groups->rowCount() > 0)
            DBGridEh1->setCurrentIndex(MemTableEh1Groups->index(0, 0));
        m_keepingPlace = false;
        putBack(*DBGridEh1, place);
    }
    // If the same send is still current, the details refresh and keep their own place. If not,
    // MemTableEh1AfterScroll loads the details of the new current row.
    if (CurrentRecordId() == shownId && shownId > 0)
        refreshDetailsInPlace();
    else
        MemTableEh1AfterScroll(); // the send shown is gone
}

void TFrmSmsRecords::refreshDetailsInPlace() {
    // Hidden details are only marked stale; they load when lblShowDetailClick next shows them.
    if (pnlDetail->isHidden()) {
        m_detailsStale = true;
        return;
    }
    const QModelIndex current = DBGridEhDetail->currentIndex();
    const GridPlace place =
        placeOf(*DBGridEhDetail, current.isValid() ? MemTableEhDetail->KeyAt(current.row()) : 0);
    // The outcome ranges are read again before the refresh, because each row's status text is
    // worked out from them as it is displayed.
    m_outcomeRanges = DetailOutcomeRanges(m_dm, CurrentRecordId(), m_dm.UserId);
    MemTableEhDetail->Refresh();
    if (const int row = rowOfKey(*MemTableEhDetail, place.Key); row >= 0)
        DBGridEhDetail->setCurrentIndex(MemTableEhDetail->index(row, place.Column));
    putBack(*DBGridEhDetail, place);
    m_detailsStale = false;
}

void TFrmSmsRecords::LoadDetails() {
    const int id = CurrentRecordId();
    // Cleared first, so a tab without sends also counts as loaded.
    m_detailsStale = false;
    if (id <= 0) {
        MemTableEhDetail->Clear();
        m_outcomeRanges.clear();
        return;
    }
    m_outcomeRanges = DetailOutcomeRanges(m_dm, id, m_dm.UserId);
    // The number filter is trimmed, so a number typed with spaces still matches.
    MemTableEhDetail->Run(DetailsQuery(id, edtMobileNumberDetail->text().trimmed(), m_dm.UserId));
    QStringList titles;
    for (const Column& c : DetailColumns())
        titles << QString::fromUtf8(c.Title);
    if (suiTabControl1->currentIndex() == tabTimed)
        titles[1] = QStringLiteral("提交时间");
    MemTableEhDetail->SetTitles(titles);
    const auto& columns = DetailColumns();
    for (int i = 0; i < MemTableEhDetail->columnCount(); ++i) {
        const bool known = i < static_cast<int>(columns.size());
        DBGridEhDetail->setColumnHidden(
            i, !known || (i == 2 ? suiTabControl1->currentIndex() != tabTimed : false));
        if (known)
            SizeColumn(*DBGridEhDetail, i, columns[i]);
    }
    QHeaderView* header = DBGridEhDetail->horizontalHeader();
    const std::vector<int>& order = DetailColumnOrder();
    // Puts the logical columns in the order DetailColumnOrder gives, from left to right. Each move
    // uses the column's current visual index, so the result is the same whatever order the header
    // had. For example, logical 5 lands at visual 1. Columns the query lacks are skipped.
    for (int visual = 0; visual < static_cast<int>(order.size()); ++visual)
        if (order[visual] < header->count())
            header->moveSection(header->visualIndex(order[visual]), visual);
}

QString TFrmSmsRecords::MemTableEhDetailSuccessGetText(int row) const {
    const int tab = suiTabControl1->currentIndex();
    // Returns blank when there are no detail rows or on tabs without sends.
    if (MemTableEhDetail->rowCount() == 0 || (tab != tabSends && tab != tabTimed))
        return QString();
    // The status is worked out from whether the tab is timed, whether column 0 holds "1", column
    // 2's timed time, and the outcome range that holds this row's key.
    return DetailStatusText(tab == tabTimed, MemTableEhDetail->Value(row, 0) == QLatin1String("1"),
                            MemTableEhDetail->Value(row, 2),
                            DetailOutcomeOf(m_outcomeRanges, MemTableEhDetail->KeyAt(row)));
}

void TFrmSmsRecords::btnSumClick() {
    // Compares whole days only, so a start and an end on the same day pass.
    if (dtStart->date() > dtEnd->date()) {
        m_boxes.MsgInfo(DateOrderRefusal());
        return;
    }
    if (suiTabControl1->currentIndex() == tabReplies) {
        // A ticked select-all is cleared first through chkCheckAllClick, which unticks every reply
        // and reloads before the fetch.
        if (chkCheckAll->isChecked()) {
            chkCheckAll->setChecked(false);
            chkCheckAllClick();
        }
        // An empty result means the fetch worked. Any other text is the error, and the grid is not
        // reloaded.
        const QString result = TSmsInterface::QueryReply(dtStart->dateTime(), dtEnd->dateTime());
        if (!result.isEmpty()) {
            m_boxes.MsgInfo(QStringLiteral("获取回复短信失败>>") + result);
            return;
        }
        // Opt-out marks are applied to the fetched replies before Load shows them.
        ApplyReplyOptOut(m_dm);
    }
    Load();
}

void TFrmSmsRecords::optMonthClick() {
    // The month combo matters only for by-month sums, so it is hidden for by-year sums.
    cmbMonth->setVisible(optMonth->isChecked());
    Load();
}

void TFrmSmsRecords::btnQueryDetailClick() {
    // Reloads only when a number is typed and a send is current. An empty field does not reload.
    if (!edtMobileNumberDetail->text().trimmed().isEmpty() && CurrentRecordId() > 0)
        LoadDetails();
}

void TFrmSmsRecords::setDetailVisible(bool visible) {
    pnlDetail->setVisible(visible);
    lblShowDetail->setText(visible ? QStringLiteral(">") : QStringLiteral("<"));
    lblShowDetail->setToolTip(visible ? QStringLiteral("隐藏详细记录")
                                      : QStringLiteral("显示详细记录"));
}

void TFrmSmsRecords::lblShowDetailClick() {
    const int tab = suiTabControl1->currentIndex();
    if (tab != tabSends && tab != tabTimed)
        return;
    const bool show = pnlDetail->isHidden();
    setDetailVisible(show);
    if (show) {
        // The details get half the page's width and the records get the rest of the splitter. For
        // example, a 1000 px page with a 990 px splitter gives 490 px for records and 500 px for
        // details.
        const int half = width() / 2;
        Splitter1->setSizes({Splitter1->width() - half, half});
        // Loads only if something marked the details stale while they were hidden.
        if (m_detailsStale)
            LoadDetails();
    }
    pnlRecordsResize();
}

void TFrmSmsRecords::DBGridEh1DblClick() {
    if (pnlDetail->isHidden())
        lblShowDetailClick();
}

void TFrmSmsRecords::pnlRecordsResize() {
    const int tab = suiTabControl1->currentIndex();
    // Runs only on tabs up to the number search, and only while the details are hidden. Otherwise
    // the widths stay as they were set.
    if (tab > tabNumber || !pnlDetail->isHidden())
        return;
    const int columns = MemTableEh1->columnCount();
    int last = -1;
    int others = 0;
    // Adds up the widths of the visible columns before the last visible one. The last column gets
    // the rest of the viewport less 32 px. For example, a viewport of 800 px with 410 px of other
    // columns gives 358 px. A result under 41 px leaves the width as it was.
    for (int i = 0; i < columns; ++i) {
        if (DBGridEh1->isColumnHidden(i))
            continue;
        if (last >= 0)
            others += DBGridEh1->columnWidth(last);
        last = i;
    }
    if (last >= 0) {
        const int w = DBGridEh1->viewport()->width() - others - 32;
        if (w > 40)
            DBGridEh1->setColumnWidth(last, w);
    }
}

void TFrmSmsRecords::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pnlRecordsResize();
    centreProgress();
}

void TFrmSmsRecords::chkCheckAllClick() {
    // Sets Checked on every reply at once and reloads the grid to show it.
    db::Statement q(m_dm.UniConnection1, QStringLiteral("update tmpQueryReply set Checked=?"));
    q.bind(1, chkCheckAll->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    q.exec();
    Load();
}

void TFrmSmsRecords::PopupMenu1Popup() {
    const int tab = suiTabControl1->currentIndex();
    const bool sends = tab == tabSends || tab == tabTimed;
    mnuCopySmsNote->setVisible(sends);
    // On replies this item sends a new SMS to the checked numbers. On the two sends tabs it
    // resends the current send.
    mnuResendSms->setVisible(sends || tab == tabReplies);
    mnuResendSms->setText(tab == tabReplies ? QStringLiteral("发送短信")
                                            : QStringLiteral("短信重发"));
    // Always enabled on replies. Elsewhere it is enabled only when the current row's SendTypeA is
    // "1".
    mnuResendSms->setEnabled(
        tab == tabReplies ||
        (MemTableEh1->rowCount() > 0 &&
         MemTableEh1->Value(currentRow(), QStringLiteral("SendTypeA")) == QLatin1String("1")));
    mnuDeleteRecord->setVisible(sends);
    // Shown only on replies, with rows present, when the current row's OptOut text equals the
    // "possible" opt-out text.
    mnuConfirmOptOut->setVisible(tab == tabReplies && MemTableEh1->rowCount() > 0 &&
                                 MemTableEh1->Value(currentRow(), QStringLiteral("OptOut")) ==
                                     ReplyOptOutText(QStringLiteral("possible")));
}

void TFrmSmsRecords::mnuConfirmOptOutClick() {
    if (suiTabControl1->currentIndex() != tabReplies || MemTableEh1->rowCount() == 0)
        return;
    QString error;
    // The current reply is identified by its query key. A failure shows the error and keeps the
    // grid as it is.
    if (!ConfirmReplyOptOut(m_dm, MemTableEh1->KeyAt(currentRow()), &error)) {
        m_boxes.MsgErr(QStringLiteral("加入退订名单失败>>") + error);
        return;
    }
    Load();
}

void TFrmSmsRecords::mnuCopySmsNoteClick() {
    QApplication::clipboard()->setText(memSmsNote->toPlainText());
}

void TFrmSmsRecords::mnuResendSmsClick() {
    if (MemTableEh1->rowCount() == 0)
        return;
    if (suiTabControl1->currentIndex() != tabReplies) {
        // Sends tabs pass the current send ID to the owner, which may be 0 on other tabs.
        if (OnResendSms)
            OnResendSms(CurrentRecordId());
        return;
    }
    // Each number once, in the order listed.
    QStringList numbers;
    TMobileNoDict seen;
    const int column = MemTableEh1->FieldIndex(QStringLiteral("MobileNumber"));
    for (int row = 0; row < MemTableEh1->rowCount(); ++row) {
        // On the replies tab column 0 is the Checked column, so only checked rows are taken.
        if (MemTableEh1->Value(row, 0).toInt() <= 0)
            continue;
        const QString number = MemTableEh1->Value(row, column);
        // insert reports true only the first time a number is seen, so duplicates drop out and the
        // first order is kept.
        if (seen.insert(number))
            numbers << number;
    }
    if (numbers.isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("请选择要发送短信的记录！"));
        return;
    }
    if (OnSendSms)
        OnSendSms(numbers.join(QStringLiteral("\r\n")));
}

void TFrmSmsRecords::mnuDeleteRecordClick() {
    const int id = CurrentRecordId();
    if (id <= 0)
        return;
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除当前记录吗？")))
        return;
    QString error;
    // Deletion is limited to the logged-in user. After a success the grid reloads.
    if (!DeleteSmsRecord(m_dm, id, m_dm.UserId, &error)) {
        m_boxes.MsgErr(QStringLiteral("删除失败>>") + error);
        return;
    }
    Load();
}

void TFrmSmsRecords::showExportProgress(qint64 rows, qint64 total) {
    lblProgress->setText(QStringLiteral("正在导出记录，请稍候... %1/%2").arg(rows).arg(total));
    // The range is at least 0 to 1, so a zero total never gives a 0–0 range, which QProgressBar
    // shows as busy. The value is capped at the total.
    barProgress->setRange(0, static_cast<int>(std::max<qint64>(total, 1)));
    barProgress->setValue(static_cast<int>(std::min(rows, total)));
    // Resized before centring, because the label's text and width change with every call.
    pnlProgress->adjustSize();
    centreProgress();
    pnlProgress->raise();
}

void TFrmSmsRecords::centreProgress() {
    // Centred over the splitter in this widget's coordinates, so the panel sits over both grids.
    const QPoint at = Splitter1->geometry().topLeft();
    pnlProgress->move(at.x() + (Splitter1->width() - pnlProgress->width()) / 2,
                      at.y() + (Splitter1->height() - pnlProgress->height()) / 2);
}

void TFrmSmsRecords::exportGrid(TLazyQueryModel& model, QTableView& grid, const QString& suggested,
                                const QString& title, const QString& sheet,
                                const std::vector<std::pair<int, TGridExport::ShownText>>& shown) {
    if (model.rowCount() == 0) {
        m_boxes.MsgWarn(QStringLiteral("无记录可导出！"));
        return;
    }
    // An empty file name means the user cancelled, and nothing is written.
    const QString file = m_boxes.Prompter().SaveFileName(title, QStringLiteral("Excel文件(*.xlsx)"),
                                                         suggested, QStringLiteral("xlsx"));
    if (file.isEmpty())
        return;
    // The columns the grid shows, in the order it shows them.
    TGridExport layout;
    const QHeaderView* header = grid.horizontalHeader();
    // Walks the header in visual order and maps each position to its logical column. Hidden
    // columns and columns beyond the model are skipped, so the workbook matches what the grid
    // shows.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int i = header->logicalIndex(visual);
        if (i >= model.columnCount() || grid.isColumnHidden(i))
            continue;
        layout.Columns << i;
        layout.Titles << model.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    layout.SheetName = sheet;
    layout.Shown = shown;
    const qint64 total = model.rowCount();
    // Each progress report updates the panel with the total fixed at the start.
    layout.Progress = [this, total](qint64 rows) { showExportProgress(rows, total); };
    showExportProgress(0, total);
    pnlProgress->show();
    TWaitCursor wait;
    QString error;
    const bool ok = ExportModelToWorkbook(model, layout, file, &error);
    // The panel is hidden whether the export worked or failed, before the result message.
    pnlProgress->hide();
    if (ok)
        m_boxes.MsgInfo(ExportDoneText());
    else
        m_boxes.MsgErr(SaveFileFailedText(error)); // e.g. the database file refused
}

QString TFrmSmsRecords::tabCaption() const {
    return suiTabControl1->tabText(suiTabControl1->currentIndex());
}

void TFrmSmsRecords::mnuExportRecordsClick() {
    exportGrid(*MemTableEh1, *DBGridEh1, QStringLiteral("短信记录.xlsx"),
               QStringLiteral("保存短信记录到文件..."), tabCaption(), {});
}

void TFrmSmsRecords::mnuExportDetailsClick() {
    // Stale details are loaded first, so the export holds the current send's rows.
    if (m_detailsStale)
        LoadDetails();
    const int tab = suiTabControl1->currentIndex();
    std::vector<std::pair<int, TGridExport::ShownText>> shown;
    if (tab == tabSends || tab == tabTimed)
        shown.emplace_back(0, DetailStatusShown(tab == tabTimed, m_outcomeRanges));
    exportGrid(*MemTableEhDetail, *DBGridEhDetail, QStringLiteral("短信详细记录.xlsx"),
               QStringLiteral("保存短信详细记录到文件..."), tabCaption() + QStringLiteral("明细"),
               shown);
}

void TFrmSmsRecords::QueryToday() {
    // Both ends are set to now. Queries take only the dates, so this selects today.
    dtStart->setDateTime(Clock::Now());
    dtEnd->setDateTime(Clock::Now());
    // Moving to tab 0 from another tab reaches Load through suiTabControl1Change. Already on the
    // sends tab, Load is called directly.
    if (suiTabControl1->currentIndex() != tabSends)
        suiTabControl1->setCurrentIndex(0);
    else
        Load();
}

TBarChartData SumChartData(const TSumSeries& series) {
    TBarChartData data;
    data.Title = series.Title + QStringLiteral("发送统计");
    data.XTitle = series.ByMonth ? QStringLiteral("日期（日）") : QStringLiteral("月份");
    data.YTitle = QStringLiteral("计费条数");
    data.Stacks = {QStringLiteral("发送成功"), QStringLiteral("发送失败"),
                   QStringLiteral("结果未知")};
    data.Colors = {QColor(0x43, 0xa0, 0x47), QColor(0xe5, 0x39, 0x35), QColor(0xff, 0xa0, 0x00)};
    for (const TSumBar& bar : series.Bars) {
        // Periods split on '-' into year, month and, for by-month sums, day. For example, parts Y,
        // "03" and "07" give the tip Y年3月7日, since toInt drops the leading zeros.
        const QStringList parts = bar.Period.split(QLatin1Char('-'));
        const int month = parts.value(1).toInt();
        data.Labels << (series.ByMonth ? bar.Label : bar.Label + QStringLiteral("月"));
        data.Tips << (series.ByMonth ? QStringLiteral("%1年%2月%3日")
                                           .arg(parts.value(0))
                                           .arg(month)
                                           .arg(parts.value(2).toInt())
                                     : QStringLiteral("%1年%2月").arg(parts.value(0)).arg(month));
        // Each bar has three values in the order of Stacks and Colors: success, failure, unknown.
        data.Values.push_back({bar.Accepted, bar.Failed, bar.Unknown});
    }
    return data;
}

TRecordsFilter TFrmSmsRecords::sumsFilter() const {
    TRecordsFilter filter;
    filter.Year = cmbYear->currentText();
    // Month index 0 stands for month 1.
    filter.Month = cmbMonth->currentIndex() + 1;
    filter.ByMonth = optMonth->isChecked();
    return filter;
}

void TFrmSmsRecords::updateSumChart() {
    // The grid's own rows: the chart shows what the table says.
    m_shownSums = sumsFilter();
    SumChart->SetData(SumChartData(SumSeriesOf(*MemTableEh1, m_shownSums)));
}

void TFrmSmsRecords::btnSaveChartClick() {
    if (!SumChart->HasBars()) {
        m_boxes.MsgWarn(QStringLiteral("没有可保存的图表！"));
        return;
    }
    const QString file = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存图表"), QStringLiteral("PNG图片(*.png)"),
        SumChart->Data().Title + QStringLiteral(".png"), QStringLiteral("png"));
    if (file.isEmpty())
        return;
    QString error;
    if (SumChart->SavePng(file, &error))
        m_boxes.MsgInfo(QStringLiteral("图表已保存。"));
    else
        m_boxes.MsgErr(SaveFileFailedText(error));
}

void TFrmSmsRecords::btnReconcileClick() {
    const TRecordsFilter& filter = m_shownSums;
    const int year = filter.Year.toInt();
    // An empty or non-numeric year becomes 0, which QDate rejects, and the method returns with no
    // message.
    const QDate from = filter.ByMonth ? QDate(year, filter.Month, 1) : QDate(year, 1, 1);
    if (!from.isValid())
        return;
    // The last day of the month is the first of the next month less one day; a year ends on 31
    // December.
    const QDate to = filter.ByMonth ? from.addMonths(1).addDays(-1) : QDate(year, 12, 31);
    std::vector<TReconcileDay> days;
    QString error;
    {
        TWaitCursor wait;
        // Reconcile returns an empty string on success and error text otherwise.
        error = Reconcile(m_dm, m_dm.UserId, from, to, &days);
    }
    if (!error.isEmpty()) {
        m_boxes.MsgErr(QStringLiteral("查询失败>>") + error);
        return;
    }
    // The dialog is created once and then reused. It is modeless, so show and raise bring it
    // forward.
    if (!DlgReconcile)
        DlgReconcile = new TDlgReconcile(this);
    DlgReconcile->SetDays(filter.ByMonth ? QStringLiteral("%1年%2月").arg(year).arg(filter.Month)
                                         : QStringLiteral("%1年").arg(year),
                          days);
    DlgReconcile->show();
    DlgReconcile->raise();
}
