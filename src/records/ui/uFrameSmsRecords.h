#pragma once
// The records page: sends, timed sends, a search by number, the replies and
// the sums, in five tabs over one grid, with the recipients of a send in a
// panel beside it.

#include "core/uBookWatcher.h"
#include "records/uRecordSums.h"
#include "records/uSmsRecords.h"
#include "widgets/BarChart.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabBar;
class QTableView;
class TBookRefresh;
class TDataModule1;
class TDlgReconcile;
class TGroupedRowsModel;
class TLazyQueryModel;
class TMessageBoxes;

// The sums chart's bars: accepted, failed and of unknown outcome, in billed
// parts, labelled in Chinese.
TBarChartData SumChartData(const TSumSeries& series);

class TFrmSmsRecords : public QWidget {
    Q_OBJECT
public:
    TFrmSmsRecords(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // Runs the query of the current tab.
    void Load();
    // Today's sends on tab 0.
    void QueryToday();
    // After a login: the year list of this user, no replies of the one before.
    void InitUserDatas();

    // Another seat changed sends, their recipients or their journal: the
    // grid and the details are read again once the page is shown and no
    // dialog is open, the current send and row and the scroll positions
    // kept. The replies tab holds what the gateway gave this seat only.
    void BookChanged(TBookWatcher::Kinds kinds);

    // What the page asks the main window to do.
    std::function<void(int id)> OnResendSms;
    std::function<void(const QString& numbers)> OnSendSms;

    QTabBar* suiTabControl1;
    QWidget* pnlQueryNormal;
    QDateTimeEdit* dtStart;
    QDateTimeEdit* dtEnd;
    QPushButton* suiButton1;
    QWidget* pnlQueryNumber;
    QLineEdit* edtSearchNumber;
    QPushButton* btnQueryNumber;
    QWidget* pnlQuerySum;
    QRadioButton* optMonth;
    QRadioButton* optYear;
    QComboBox* cmbYear;
    QComboBox* cmbMonth;
    QPushButton* btnSum;
    QPushButton* btnReconcile;
    QPushButton* btnSaveChart;
    // Beside the sums grid, from its rows.
    TBarChart* SumChart;
    TDlgReconcile* DlgReconcile = nullptr; // made on first use
    QCheckBox* chkCheckAll;
    QSplitter* Splitter1;
    QWidget* pnlRecords;
    QTableView* DBGridEh1;
    QWidget* pnlShowDetail;
    QLabel* lblShowDetail;
    QWidget* pnlDetail;
    QTableView* DBGridEhDetail;
    QLineEdit* edtMobileNumberDetail;
    QPushButton* btnQueryDetail;
    QPlainTextEdit* memSmsNote;
    QWidget* pnlProgress;
    QLabel* lblProgress;
    QProgressBar* barProgress;
    QMenu* PopupMenu1;
    QAction* mnuCopySmsNote;
    QAction* mnuResendSms;
    QAction* mnuDeleteRecord;
    QAction* mnuConfirmOptOut; // a reply marked "可能退订" put on the opt-out list
    QAction* mnuExportRecords;
    QMenu* PopupMenu2;
    QAction* mnuExportDetails;
    TLazyQueryModel* MemTableEh1;
    // What the records grid shows: MemTableEh1's rows, by day on tab 2.
    TGroupedRowsModel* MemTableEh1Groups;
    TLazyQueryModel* MemTableEhDetail;

    // Handlers.
    void suiTabControl1Change();
    void btnSumClick();
    void optMonthClick();
    void btnQueryDetailClick();
    void lblShowDetailClick();
    void DBGridEh1DblClick();
    void chkCheckAllClick();
    void PopupMenu1Popup();
    void mnuCopySmsNoteClick();
    void mnuResendSmsClick();
    void mnuDeleteRecordClick();
    void mnuConfirmOptOutClick();
    void mnuExportRecordsClick();
    void mnuExportDetailsClick();
    void btnReconcileClick();
    void btnSaveChartClick();

    // The display text of a recipient's Success value on the current tab.
    QString MemTableEhDetailSuccessGetText(int row) const;
    // The send shown in the details (0 when none).
    int CurrentRecordId() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void MemTableEh1BeforeOpen();
    void MemTableEh1AfterScroll();
    void LoadDetails();
    void pnlRecordsResize();
    void setDetailVisible(bool visible);
    void fillYears();
    TRecordsFilter sumsFilter() const;
    void updateSumChart();
    // A day's header row spans the grid.
    void spanGroupHeaders();
    void exportGrid(TLazyQueryModel& model, QTableView& grid, const QString& suggested,
                    const QString& title, const QString& sheet,
                    const std::vector<std::pair<int, TGridExport::ShownText>>& shown);
    void showExportProgress(qint64 rows, qint64 total);
    void centreProgress();
    QString tabCaption() const;
    int currentRow() const;
    void applyBookChanges();
    void refreshDetailsInPlace();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    // The details panel shows the send it last read; while it is hidden a
    // change of send only marks them stale.
    bool m_detailsStale = true;
    // What the journal says of the shown send's rows not accepted.
    std::vector<TDetailRange> m_outcomeRanges;
    // The period the sums grid and its chart show; "对账" asks for it, not for
    // a choice made since and not yet run.
    TRecordsFilter m_shownSums;
    TBookRefresh* m_bookRefresh;
    // A refresh puts the current row back itself.
    bool m_keepingPlace = false;
};
