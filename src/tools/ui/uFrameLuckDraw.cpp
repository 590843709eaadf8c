/*
 * Runs a lucky draw over a list of phone numbers. The distinct numbers are recomputed each time
 * the list changes. Start checks the winner count against them and starts a 20 ms timer that
 * cycles the numbers through the large label. Stop halts the timer and draws the winners with an
 * engine from MakeEngine. The result is kept in full, shown in the box up to a length limit, and
 * saved as UTF-8 with a CR LF ending. setRunning keeps the buttons and the count field in step
 * with the timer.
 */
#include "uFrameLuckDraw.h"

#include "core/uSafeFile.h"
#include "core/ui/uMessageBoxes.h"
#include "tools/uLuckDraw.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/NumberListView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>


namespace {
QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TFrmLuckDraw::TFrmLuckDraw(TMessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), MakeEngine(&luckdraw::FreshEngine), m_boxes(boxes),
      m_roll(new QTimer(this)) {
    setObjectName(QStringLiteral("LuckDraw"));

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    btnImportNumbers = makeButton("btnImportNumbers", QStringLiteral("导入号码"), pnlTop);
    btnImportNumbers->setEnabled(false); // until an importer is given
    btnDo = makeButton("btnDo", QStringLiteral("开始抽奖"), pnlTop);
    btnStop = makeButton("btnStop", QStringLiteral("停止抽奖"), pnlTop);
    btnStop->hide();
    edtCount = new QLineEdit(QStringLiteral("5"), pnlTop);
    edtCount->setObjectName(QStringLiteral("edtCount"));
    edtCount->setMaxLength(11);
    edtCount->setMaximumWidth(120);
    TDigitKeyFilter::Install(edtCount);

    pnlDone = new QWidget(pnlTop);
    pnlDone->setObjectName(QStringLiteral("pnlDone"));
    lblStatus = new QLabel(pnlDone);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblNumberShow = new QLabel(pnlDone);
    lblNumberShow->setObjectName(QStringLiteral("lblNumberShow"));
    lblNumberShow->setAlignment(Qt::AlignCenter);
    QFont big = lblNumberShow->font();
    big.setPointSize(28);
    big.setBold(true);
    lblNumberShow->setFont(big);
    lblNumberShow->setMinimumHeight(56);
    edtResult = new QLineEdit(pnlDone);
    edtResult->setObjectName(QStringLiteral("edtResult"));
    edtResult->setReadOnly(true);
    btnSave = makeButton("btnSave", QStringLiteral("保存"), pnlDone);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(new QLabel(QStringLiteral("中奖号码："), pnlDone));
    resultRow->addWidget(edtResult, 1);
    resultRow->addWidget(btnSave);
    auto* done = new QVBoxLayout(pnlDone);
    done->addWidget(lblStatus);
    done->addWidget(lblNumberShow);
    done->addLayout(resultRow);
    // The result panel stays hidden until the first draw, and it is hidden again after each
    // import.
    pnlDone->hide();

    auto* controls = new QHBoxLayout;
    controls->addWidget(btnImportNumbers);
    controls->addWidget(btnDo);
    controls->addWidget(btnStop);
    controls->addSpacing(16);
    controls->addWidget(new QLabel(QStringLiteral("中奖号码个数："), pnlTop));
    controls->addWidget(edtCount);
    controls->addStretch();
    auto* top = new QVBoxLayout(pnlTop);
    top->addLayout(controls);
    top->addWidget(pnlDone);

    edtNumbers = new TNumberListView(this);
    edtNumbers->setObjectName(QStringLiteral("edtNumbers"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pnlTop);
    layout->addWidget(new QLabel(QStringLiteral("手机号码列表："), this));
    layout->addWidget(edtNumbers, 1);

    // The rolling display runs on a timer, so closing the window or the
    // program during a draw simply stops it.
    m_roll->setInterval(20);
    connect(m_roll, &QTimer::timeout, this, [this] { rollStep(); });
    // The distinct numbers are found once per list, not at every draw.
    connect(edtNumbers, &TNumberListView::changed, this,
            [this] { m_numbers = luckdraw::DistinctNumbers(edtNumbers->Lines()); });
    connect(btnImportNumbers, &QPushButton::clicked, this, [this] { btnImportNumbersClick(); });
    connect(btnDo, &QPushButton::clicked, this, [this] { btnDoClick(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
}

void TFrmLuckDraw::SetImporter(Importer importer) {
    m_importer = std::move(importer);
    // Import is enabled only when an importer has been given and no draw is running. setRunning
    // applies the same rule.
    btnImportNumbers->setEnabled(m_importer && !Running());
}

bool TFrmLuckDraw::Running() const {
    // The timer's activity is the only running flag, so stopping the timer is what ends a draw.
    return m_roll->isActive();
}

void TFrmLuckDraw::btnImportNumbersClick() {
    if (!m_importer || Running())
        return;
    // The importer receives the current lines. A nullopt result leaves the list as it was.
    const std::optional<QStringList> lines = m_importer(edtNumbers->Lines());
    if (!lines)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    edtNumbers->SetLines(*lines);
    QApplication::restoreOverrideCursor();
    // A shown result belongs to the previous list, so it is hidden once the list is replaced.
    pnlDone->hide();
}

void TFrmLuckDraw::setRunning(bool running) {
    edtCount->setEnabled(!running);
    btnImportNumbers->setEnabled(!running && m_importer);
    btnDo->setVisible(!running);
    btnStop->setVisible(running);
}

void TFrmLuckDraw::btnDoClick() {
    if (Running())
        return;
    if (m_numbers.isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("请导入要抽奖的手机号码！"));
        return;
    }
    const std::optional<int> n = luckdraw::ParseCount(edtCount->text());
    // A count that cannot be parsed, or that is zero or negative, is refused before anything
    // starts.
    if (!n || *n <= 0) {
        m_boxes.MsgInfo(QStringLiteral("请设定中奖号码个数！"));
        edtCount->setFocus();
        return;
    }
    // The count must be strictly less than the number of distinct numbers. For example, 5 distinct
    // numbers allow at most 4 winners.
    if (*n >= m_numbers.size()) {
        m_boxes.MsgInfo(QStringLiteral("中奖号码个数必须小于导入的号码个数！"));
        edtCount->setFocus();
        return;
    }
    // The count is fixed when the draw starts. edtCount is disabled while the draw runs, and
    // finishDraw uses m_count.
    m_count = *n;
    setRunning(true);
    pnlDone->show();
    lblStatus->setText(QStringLiteral("抽奖进行中..."));
    m_rollAt = 0;
    // The first number is shown at once instead of after the first 20 ms tick.
    rollStep();
    m_roll->start();
}

void TFrmLuckDraw::rollStep() {
    lblNumberShow->setText(m_numbers.value(m_rollAt));
    // The index wraps to 0 after the last number. With 3 numbers it goes 0, 1, 2, 0.
    m_rollAt = m_rollAt + 1 < m_numbers.size() ? m_rollAt + 1 : 0;
}

void TFrmLuckDraw::btnStopClick() {
    if (!Running())
        return;
    // The timer is stopped before finishDraw, so Running is already false when setRunning(false)
    // restores the controls.
    m_roll->stop();
    finishDraw();
}

void TFrmLuckDraw::finishDraw() {
    // The engine is made at the moment of the stop, so the program's default engine gives a new
    // seed for every draw.
    std::mt19937_64 engine = MakeEngine();
    const std::vector<int> winners =
        luckdraw::DrawIndices(static_cast<int>(m_numbers.size()), m_count, engine);
    m_result = luckdraw::JoinWinners(m_numbers, winners);
    // The box shows what a line can hold (laying out a million characters
    // would freeze the window); the full result is kept and saved.
    constexpr qsizetype kShown = 32767;
    if (m_result.size() <= kShown) {
        edtResult->setText(m_result);
    } else {
        // The shown text is cut at the last comma at or before kShown, so no number is split. If
        // no comma is found, the text is cut at exactly kShown characters.
        const qsizetype cut = m_result.lastIndexOf(QLatin1Char(','), kShown);
        edtResult->setText(m_result.left(cut > 0 ? cut : kShown));
    }
    // The cursor is moved to the start so that the box shows the first winners.
    edtResult->setCursorPosition(0);
    lblStatus->setText(QStringLiteral("抽奖结束"));
    setRunning(false);
}

void TFrmLuckDraw::btnSaveClick() {
    const QString file = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存中奖号码到文件..."), QStringLiteral("文本文件(*.txt)"),
        QStringLiteral("中奖号码.txt"), QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    // The full m_result is written, not the shortened text in the box.
    const QByteArray text = m_result.toUtf8() + "\r\n";
    QString error;
    if (!safefile::WriteFile(file, text, &error))
        m_boxes.MsgErr(QStringLiteral("保存失败>>") + error);
}
