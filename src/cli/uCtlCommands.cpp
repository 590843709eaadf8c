/*
 * Runs each smsctl subcommand on the session a TCtl holds: read its options from the parser, call
 * the program's own workflow, send messages through the prompter, write result lines with Out and
 * fields into Result, and return an exit code. A send builds its input from the options and lets
 * TCtlSendChecks answer the pre-send questions from flags. TCtlSendView turns the workflow's
 * callbacks into progress lines and keeps the summary, and sendExit maps the outcome to a code.
 * The flag g_stop is shared by TStopOnSignal's handler and the view, which reads it between
 * requests and while waiting for the database. db-copy opens its own two databases instead of
 * using the session.
 */
#include "uCtl.h"

#include "core/uAppEnv.h"
#include "core/uBookCopy.h"
#include "core/uClock.h"
#include "core/uSafeFile.h"
#include "customers/uCustomerImport.h"
#include "customers/uCustomerType.h"
#include "customers/uDataExport.h"
#include "files/uVelkTextReader.h"
#include "files/uWorkbookReader.h"
#include "gateway/uSmsInterface.h"
#include "records/uReconcile.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uNormalSend.h"
#include "sending/uOptOutList.h"
#include "sending/uSendChecks.h"
#include "sending/uSendJournal.h"
#include "sending/uVarSend.h"
#include "tools/uNumberImport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// ---- sends -----------------------------------------------------------------

volatile std::sig_atomic_t g_stop = 0;

// While a send runs, the first SIGINT or SIGTERM (a timer's time limit) stops
// it before its next request, the first one too (a signal during the balance
// check sends nothing); a second one ends the program at once.
class TStopOnSignal {
public:
    // g_stop is cleared before the handler goes in, so a stop from an earlier send in the same
    // process cannot end this one at once. SA_RESETHAND puts the default action back after the
    // first signal, so a second SIGINT or SIGTERM ends the program. The capture-less lambda
    // converts to the plain function pointer sa_handler needs, and it writes only the sig_atomic_t
    // flag. The actions in place before are saved for the destructor.
    TStopOnSignal() {
        g_stop = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { g_stop = 1; };
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_int);
        sigaction(SIGTERM, &action, &m_term);
    }
    // Puts back the actions saved at construction, so the handler lasts only as long as this
    // object's scope, which in CtlSend and CtlSendVar ends with the function.
    ~TStopOnSignal() {
        sigaction(SIGINT, &m_int, nullptr);
        sigaction(SIGTERM, &m_term, nullptr);
    }
    // A copy would restore the saved actions a second time, when it is destroyed.
    TStopOnSignal(const TStopOnSignal&) = delete;
    TStopOnSignal& operator=(const TStopOnSignal&) = delete;

private:
    // Filled by sigaction's third argument with whatever handled the signal before; the destructor
    // restores it.
    struct sigaction m_int {};
    struct sigaction m_term {};
};

// The send page for a script: checks and failures through the prompter,
// batches as progress lines, the summary kept for standard output.
class TCtlSendView : public INormalSendView {
public:
    // The limit is kept in milliseconds because WaitForBook compares it with lostMs; for example
    // --db-wait 60 gives 60000.
    TCtlSendView(IPrompter& prompter, int bookWaitSeconds)
        : m_prompter(prompter), m_bookWaitMs(qint64(bookWaitSeconds) * 1000) {}

    void Warn(const QString& text, TNormalSendFocus) override { MsgWarn(m_prompter, text); }
    // Each Info after Refreshed replaces Summary, so only the last one is kept.
    void Info(const QString& text, TNormalSendFocus) override {
        // After the status bar is refreshed the workflow shows its summary.
        if (m_refreshed)
            Summary = text;
        else
            MsgInfo(m_prompter, text);
    }
    void Err(const QString& text) override { MsgErr(m_prompter, text); }
    void ShowProgress(bool) override {}
    // Once set the flag stays set; each send builds its own view, so it never carries over to
    // another send.
    void Refreshed() override { m_refreshed = true; }
    // The batch numbers are the workflow's own, printed as for example 2/5.
    void BatchStarting(int batch, int batches) override {
        TCtl::Progress(QStringLiteral("正在发送第%1/%2批...").arg(batch).arg(batches));
    }
    // Checked by the workflow before each request; set only by TStopOnSignal's handler.
    bool StopRequested() override { return g_stop != 0; }
    // No one to ask: waits a bounded time, a signal ending the wait at once.
    bool WaitForBook(qint64 lostMs) override {
        // m_nextNoticeMs starts at 0, so the first call prints at once, then at most once every 10
        // s of outage. Example: a call at lostMs 0 prints and moves the next notice to 10000; a
        // call at 4000 prints nothing; a call at 10500 prints 10 s waited and moves it to 20500.
        // With --db-wait 0 the first call prints and returns false, since 0 < 0 fails.
        if (lostMs >= m_nextNoticeMs) {
            TCtl::Progress(QStringLiteral("与数据库服务器的连接中断，正在重新连接...（已等待%1秒，"
                                          "最多等待%2秒）")
                               .arg(lostMs / 1000)
                               .arg(m_bookWaitMs / 1000));
            m_nextNoticeMs = lostMs + 10000;
        }
        return g_stop == 0 && lostMs < m_bookWaitMs;
    }
    // Resets the throttle so a later outage is announced on its first call.
    void BookBack() override {
        m_nextNoticeMs = 0;
        TCtl::Progress(QStringLiteral("与数据库服务器的连接已恢复，继续发送。"));
    }

    // Stays empty unless Info came after Refreshed; sendExit prints and stores it only when it is
    // not empty.
    QString Summary;

private:
    IPrompter& m_prompter;
    qint64 m_bookWaitMs;
    qint64 m_nextNoticeMs = 0;
    bool m_refreshed = false;
};

// --db-wait: seconds, 60 when not given; false (told) when not a count.
bool bookWait(TCtl& ctl, int& seconds) {
    // The default is set before the check so seconds is defined on every path. On a bad value it
    // holds what toInt gave, which is 0 for text that is no number. Examples: "90" gives 90 and
    // true; "-1", "86401" or "abc" give false, and the send returns ctlRefused.
    seconds = 60;
    if (!ctl.Args().isSet(QStringLiteral("db-wait")))
        return true;
    bool ok = false;
    seconds = ctl.Args().value(QStringLiteral("db-wait")).toInt(&ok);
    if (ok && seconds >= 0 && seconds <= 86400)
        return true;
    MsgWarn(ctl.Prompter(), QStringLiteral("--db-wait 应为 0 到 86400 之间的秒数"));
    return false;
}

// The checks before sending in a script: no one to ask, so a fault is refused
// with its question unless a flag takes the fix. A text without a signature
// when none is set only warns, as the page lets the operator go on. Outside
// the marketing hours nothing is moved: --at must name a time inside them.
class TCtlSendChecks : public ISendCheckAsker {
public:
    // The flags are read once, so every question of one send gets the same answer.
    TCtlSendChecks(TCtl& ctl)
        : m_ctl(ctl), m_addSignature(ctl.Args().isSet(QStringLiteral("add-signature"))),
          m_addOptOut(ctl.Args().isSet(QStringLiteral("add-optout"))) {}

    // Returning true lets the workflow apply the fix it asked about. AddSignature and AddOptOut
    // need their flag, NoSignature only warns and goes on, and ScheduleInHours is always refused
    // with a pointer to --at. The return after the switch covers a value outside the listed cases.
    bool Ask(TSendAsk ask, const QString& question) override {
        switch (ask) {
        case TSendAsk::AddSignature:
            if (m_addSignature)
                return true;
            return refuse(question, QStringLiteral("--add-signature"));
        case TSendAsk::AddOptOut:
            if (m_addOptOut)
                return true;
            return refuse(question, QStringLiteral("--add-optout"));
        case TSendAsk::NoSignature:
            MsgWarn(m_ctl.Prompter(), question);
            return true;
        case TSendAsk::ScheduleInHours:
            return refuse(question, QStringLiteral("--at"));
        }
        return false;
    }
    // The workflow's own refusals have no flag that lifts them, so they are only printed as
    // warnings.
    void Refuse(const QString& text) override { MsgWarn(m_ctl.Prompter(), text); }

private:
    // Adds a hint naming the flag that would have allowed the change, and returns false so Ask can
    // return its result directly.
    bool refuse(const QString& question, const QString& flag) {
        MsgWarn(m_ctl.Prompter(), question + QStringLiteral("\n（未发送：请用 %1）").arg(flag));
        return false;
    }
    TCtl& m_ctl;
    bool m_addSignature;
    bool m_addOptOut;
};

// The value of the JSON field "end". NotRecorded and any value outside the listed cases both give
// "not_recorded".
QString endName(TSendEnd end) {
    switch (end) {
    case TSendEnd::NotSaved:
        return QStringLiteral("not_saved");
    case TSendEnd::Completed:
        return QStringLiteral("completed");
    case TSendEnd::Failed:
        return QStringLiteral("failed");
    case TSendEnd::Unknown:
        return QStringLiteral("unknown");
    case TSendEnd::Stopped:
        return QStringLiteral("stopped");
    case TSendEnd::NotRecorded:
        break;
    }
    return QStringLiteral("not_recorded");
}

// One object per product TSmsInterface currently lists, with its id, name and balance as held
// there.
QJsonArray productsJson() {
    QJsonArray products;
    for (const TSmsProductInfo& p : TSmsInterface::Products())
        products.append(QJsonObject{{QStringLiteral("id"), p.ID},
                                    {QStringLiteral("name"), p.Name},
                                    {QStringLiteral("balance"), p.Balance}});
    return products;
}

// The exit code of a send that went through the workflow.
int sendExit(TCtl& ctl, const TNormalSendResult& r, const TCtlSendView& view) {
    // Also on a refusal: a list of listed numbers only is refused.
    ctl.Result.insert(QStringLiteral("skippedOptOut"), r.SkippedOptOut);
    // skippedOptOut is inserted before these returns, so even a refused send reports it. NoBalance
    // counts as a gateway failure, not a refusal.
    if (r.Check == TSendCheck::Refused)
        return ctlRefused;
    if (r.Check == TSendCheck::NoBalance)
        return ctlGateway;
    // A nonzero RecordId means the send wrote a history record; only then are the counts reported.
    // Example: Total 100 and Accepted 60 give failed 40 and not_sent 0, but after a stop they give
    // failed 0 and not_sent 40.
    if (r.RecordId != 0) {
        ctl.Result.insert(QStringLiteral("record_id"), r.RecordId);
        ctl.Result.insert(QStringLiteral("total"), r.Total);
        ctl.Result.insert(QStringLiteral("accepted"), r.Accepted);
        // A stopped send failed nothing: what it did not request is not sent.
        const bool stopped = r.End == TSendEnd::Stopped;
        ctl.Result.insert(QStringLiteral("failed"), stopped ? 0 : r.Total - r.Accepted);
        ctl.Result.insert(QStringLiteral("not_sent"), stopped ? r.Total - r.Accepted : 0);
        ctl.Result.insert(QStringLiteral("numbers"), r.Recipients);
        ctl.Result.insert(QStringLiteral("accepted_numbers"), r.AcceptedRecipients);
        ctl.Result.insert(QStringLiteral("end"), endName(r.End));
        ctl.Result.insert(QStringLiteral("products"), productsJson());
    }
    // CRLF becomes LF so the text output and the JSON carry the same line breaks.
    if (!view.Summary.isEmpty()) {
        const QString summary =
            QString(view.Summary).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        ctl.Result.insert(QStringLiteral("summary"), summary);
        ctl.Out(summary);
    }
    // Completed gives 0, Failed 2 and Unknown 3. NotSaved, Stopped, NotRecorded and any other
    // value fall through to ctlLocal, so a send stopped by a signal exits with 4.
    switch (r.End) {
    case TSendEnd::Completed:
        return ctlDone;
    case TSendEnd::Failed:
        return ctlGateway;
    case TSendEnd::Unknown:
        return ctlUnknown;
    case TSendEnd::NotSaved:
    case TSendEnd::Stopped:
    case TSendEnd::NotRecorded:
        break;
    }
    return ctlLocal;
}

// The whole of a text file as the readers of the program take it.
bool readTextFile(TCtl& ctl, const QString& path, QString& text) {
    // On a failed open the message carries the reader's reason.
    TVelkTextReader reader(path);
    if (!reader.Open()) {
        MsgErr(ctl.Prompter(),
               WithReason(QStringLiteral("无法打开文件“%1”！").arg(path), reader.Error()));
        return false;
    }
    // Lines are collected first, so a read error partway through discards everything read and
    // leaves text unchanged.
    QStringList lines;
    QString line;
    while (reader.ReadLine(line))
        lines << line;
    if (!reader.Error().isEmpty()) {
        MsgErr(ctl.Prompter(), NumberFileReadText(TNumberFileRead::ReadFailed, reader.Error()));
        return false;
    }
    // The lines are joined with LF, and no LF is added after the last one.
    text = lines.join(QLatin1Char('\n'));
    return true;
}

// The text of --name or of --name-file; false when the file failed.
bool textOption(TCtl& ctl, const QString& name, QString& text) {
    // When both are given, the -file form wins; for example "message" looks for "message-file"
    // first.
    const QString file = name + QStringLiteral("-file");
    if (ctl.Args().isSet(file))
        return readTextFile(ctl, ctl.Args().value(file), text);
    text = ctl.Args().value(name);
    return true;
}

// The product, timer and survey options; what they lack the send's checks tell.
void readSendOptions(TCtl& ctl, TSendOptions& options) {
    // Unknown options are not rejected here. Each one turns into a value that the send's checks
    // refuse later.
    QCommandLineParser& args = ctl.Args();
    const auto& products = TSmsInterface::Products();
    if (args.isSet(QStringLiteral("product"))) {
        const QString id = args.value(QStringLiteral("product"));
        const auto found = std::find_if(products.cbegin(), products.cend(),
                                        [&id](const TSmsProductInfo& p) { return p.ID == id; });
        // An unknown product is no product: the send's own check says so.
        options.ProductIndex = found == products.cend() ? -1 : int(found - products.cbegin());
    } else {
        // With no --product the first listed product is used, or -1 when the list is empty.
        options.ProductIndex = products.empty() ? -1 : 0;
    }
    if (args.isSet(QStringLiteral("at"))) {
        // The format is exact, with seconds, and is parsed in local time.
        options.Timer = true;
        // A text that is no time stays invalid, and the send's check refuses it.
        options.TimerAt = QDateTime::fromString(args.value(QStringLiteral("at")),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // The text of --survey becomes the survey replies and also turns the survey on.
    if (args.isSet(QStringLiteral("survey"))) {
        options.Invest = true;
        options.InvestReplys = args.value(QStringLiteral("survey"));
    }
}

// The case of the suffix does not matter, so "a.XLSX" counts; every other suffix is read as a text
// file.
bool isWorkbookName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls");
}

// The numbers of a text file, or of the first column of a workbook's first
// sheet that holds a number under its header, as the number import reads them.
int readNumbers(TCtl& ctl, const QString& path, QStringList& numbers) {
    // The same dict goes to whichever collector runs. Numbers are appended to the caller's list,
    // and the result is ctlDone or an exit code with its message already shown.
    TMobileNoDict dict;
    QString error;
    if (!isWorkbookName(path)) {
        const TNumberFileRead read = CollectNumbersFromTextFile(path, numbers, dict, &error);
        if (read == TNumberFileRead::Read)
            return ctlDone;
        // Only a file that cannot be opened gets a warning with its reason; every other text-file
        // result is reported as an error, and both exit ctlLocal.
        if (read == TNumberFileRead::CannotOpen)
            return ctl.Warn(ctlLocal, WithReason(NumberFileReadText(read, error), error));
        return ctl.Err(ctlLocal, NumberFileReadText(read, error));
    }
    TWorkbookReader book;
    if (!book.Open(path))
        return ctl.Err(ctlLocal, NumberFileReadText(TNumberFileRead::ReadFailed, book.Error()));
    // A workbook with no sheets yields an empty list of columns instead of calling SheetColumns on
    // sheet 0; nullopt means SheetColumns itself failed.
    const std::optional<QList<TSheetColumn>> columns =
        book.SheetNames().isEmpty() ? std::optional<QList<TSheetColumn>>(QList<TSheetColumn>())
                                    : SheetColumns(book, 0);
    if (!columns)
        return ctl.Err(ctlLocal, NumberFileReadText(TNumberFileRead::ReadFailed, book.Error()));
    QList<int> all;
    for (const TSheetColumn& c : *columns)
        all << c.Column;
    // Every column of the first sheet is offered, and the first that holds a number under its
    // header is read. When none does (column < 0), the result is ctlDone with no numbers added.
    const int column = FirstColumnWithNumber(book, 0, all);
    if (column >= 0 && !CollectNumbersFromSheet(book, 0, {column}, numbers, dict, &error))
        return ctl.Err(ctlLocal, NumberFileReadText(TNumberFileRead::ReadFailed, error));
    return ctlDone;
}

// ---- customers ---------------------------------------------------------------

// The user's group named by its path of titles ("客户/VIP"); 0 after a message
// when there is no such group or more than one.
int groupByPath(TCtl& ctl, const QString& path) {
    // For each node the titles are gathered by walking Parent links up to a negative index, and
    // then compared with the wanted path. Example: nodes[0] "客户" with Parent -1 and nodes[1] "VIP"
    // with Parent 0 give ["客户","VIP"] for node 1. SkipEmptyParts makes "/客户//VIP/" match that too.
    std::vector<TCustomerTypeNode> nodes;
    if (!TCustomerType::LoadTypesToTree(ctl.Dm(), nodes)) {
        MsgErr(ctl.Prompter(), QStringLiteral("无法读取客户分组！"));
        return 0;
    }
    const QStringList wanted = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<int> found;
    for (size_t i = 0; i < nodes.size(); ++i) {
        QStringList titles;
        for (int at = int(i); at >= 0; at = nodes[size_t(at)].Parent)
            titles.prepend(nodes[size_t(at)].Title);
        if (titles == wanted)
            found.push_back(nodes[i].ID);
    }
    // 0 is the failure value both import and export test. A path matched by two groups is refused,
    // not resolved.
    if (found.size() == 1)
        return found.front();
    MsgWarn(ctl.Prompter(),
            found.empty() ? QStringLiteral("找不到客户分组“%1”！").arg(path)
                          : QStringLiteral("有多个客户分组叫“%1”，无法确定导入哪一个！").arg(path));
    return 0;
}

// A file name for the refused rows beside the imported file that names no
// file there yet.
QString refusedRowsPath(const QString& source, TTableFileKind kind) {
    // The name proposed for the source's base name is tried first. If a file exists there, a
    // timestamp such as _yyyyMMddHHmmss from Clock::Now is appended to the base name.
    const QString dir = QFileInfo(source).absolutePath() + QLatin1Char('/');
    const QString base = RefusedRowsBaseName(source);
    QString path = dir + TDataExport::ProposedFileName(base, kind);
    if (QFileInfo::exists(path))
        path = dir + TDataExport::ProposedFileName(
                         base + Clock::Now().toString(QStringLiteral("_yyyyMMddHHmmss")), kind);
    return path;
}

// Rows read so far, on standard error about once a second.
std::function<void(qint64)> rowProgress(const QString& what) {
    // The timer sits in a shared_ptr, so every copy of the returned function throttles on the same
    // clock. The first line appears only after a full second, and each line fills %1 of what with
    // the row count.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer, what](qint64 rows) {
        if (timer->elapsed() < 1000)
            return;
        timer->restart();
        TCtl::Progress(what.arg(rows));
    };
}

// ---- history -----------------------------------------------------------------

QString oneLine(QString text) {
    // CRLF is replaced first so it becomes one space, not two: "a\r\nb" gives "a b". Replacing
    // tabs keeps the tab-separated columns of the text output aligned. A lone CR is left as it is.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

// An absent option leaves date at the caller's default and succeeds; a given one must match
// yyyy-MM-dd exactly, or it is warned about and false is returned.
bool readDate(TCtl& ctl, const QString& name, QDate& date) {
    if (!ctl.Args().isSet(name))
        return true;
    date = QDate::fromString(ctl.Args().value(name), QStringLiteral("yyyy-MM-dd"));
    if (date.isValid())
        return true;
    MsgWarn(ctl.Prompter(),
            QStringLiteral("日期“%1”无效，格式为 yyyy-MM-dd！").arg(ctl.Args().value(name)));
    return false;
}

// A text that is no number and an id of another user's record get the same answer, so neither
// reveals whether the record exists.
int historyDetails(TCtl& ctl, const QString& idText) {
    TDataModule1& dm = ctl.Dm();
    bool isNumber = false;
    const int id = idText.toInt(&isNumber);
    if (!isNumber || !IsUserSmsRecord(dm, id, dm.UserId))
        return ctl.Warn(ctlRefused, QStringLiteral("找不到短信记录“%1”！").arg(idText));
    TLazyQueryModel model(dm.UniConnection1);
    if (!model.Run(DetailsQuery(id, QString(), dm.UserId)))
        return ctl.Err(ctlLocal, model.Error());
    // The outcome ranges are read once for the record and looked up per row by the row's key.
    const std::vector<TDetailRange> outcomes = DetailOutcomeRanges(dm, id, dm.UserId);
    QJsonArray rows;
    ctl.Out(QStringLiteral("状态\t发送时间\t手机号码\t条数\t姓名\t内容"));
    for (int row = 0; row < model.rowCount(); ++row) {
        // A row stored as a success is Recorded without a lookup; only the other rows take their
        // outcome from the ranges.
        const bool success = model.Value(row, QStringLiteral("Success")) == QLatin1String("1");
        const TDetailOutcome outcome =
            success ? TDetailOutcome::Recorded : DetailOutcomeOf(outcomes, model.KeyAt(row));
        const QString timer = model.Value(row, QStringLiteral("TimerTime"));
        const QString status = DetailStatusText(!IsNoTimer(timer), success, timer, outcome);
        const QString sendTime = model.Value(row, QStringLiteral("SendTime"));
        const QString number = model.Value(row, QStringLiteral("MobileNumber"));
        const QString parts = model.Value(row, QStringLiteral("SmsCount"));
        const QString name = model.Value(row, QStringLiteral("Name"));
        const QString note = model.Value(row, QStringLiteral("Note"));
        // The text line flattens the name and the note with oneLine, while the JSON below keeps
        // them as stored.
        ctl.Out(QStringList{status, sendTime, number, parts, oneLine(name), oneLine(note)}.join(
            QLatin1Char('\t')));
        rows.append(QJsonObject{{QStringLiteral("status"), status},
                                {QStringLiteral("send_time"), sendTime},
                                {QStringLiteral("mobile"), number},
                                {QStringLiteral("parts"), parts.toInt()},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("text"), note},
                                {QStringLiteral("success"), success},
                                {QStringLiteral("unknown"), outcome == TDetailOutcome::Unknown},
                                {QStringLiteral("not_sent"), outcome == TDetailOutcome::NotSent}});
    }
    // The three counts come from the record's number lists, apart from the rows of the detail
    // query.
    const TRecordNumbers numbers = GetSmsRecordNumbers(dm, id);
    ctl.Result.insert(QStringLiteral("record_id"), id);
    ctl.Result.insert(QStringLiteral("details"), rows);
    ctl.Result.insert(QStringLiteral("accepted_numbers"), int(numbers.Accepted.size()));
    ctl.Result.insert(QStringLiteral("unknown_numbers"), int(numbers.Unknown.size()));
    ctl.Result.insert(QStringLiteral("never_sent_numbers"), int(numbers.NeverSent.size()));
    return ctlDone;
}

} // namespace

// Files and options are all read before TStopOnSignal is in place, so a signal during that reading
// has its default effect. Without --numbers the list stays empty.
int CtlSend(TCtl& ctl) {
    QStringList numbers;
    if (ctl.Args().isSet(QStringLiteral("numbers"))) {
        const int read = readNumbers(ctl, ctl.Args().value(QStringLiteral("numbers")), numbers);
        if (read != ctlDone)
            return read;
    }
    TNormalSendInput input;
    if (!textOption(ctl, QStringLiteral("message"), input.Message))
        return ctlLocal;
    int waitSeconds = 0;
    // A bad --db-wait is a refusal, not a local failure.
    if (!bookWait(ctl, waitSeconds))
        return ctlRefused;
    readSendOptions(ctl, input);
    input.Numbers = std::move(numbers);
    TCtlSendChecks checks(ctl);
    input.Checks = &checks;
    TCtlSendView view(ctl.Prompter(), waitSeconds);
    // Installed just before the workflow and removed when the function returns, after sendExit.
    TStopOnSignal stop;
    const TNormalSendResult result = RunNormalSend(ctl.Dm(), input, view);
    return sendExit(ctl, result, view);
}

int CtlSendVar(TCtl& ctl) {
    TVarSendInput input;
    if (!textOption(ctl, QStringLiteral("template"), input.Message))
        return ctlLocal;
    int waitSeconds = 0;
    if (!bookWait(ctl, waitSeconds))
        return ctlRefused;
    input.Table = VarSms::ExcelTable;
    TDataModule1& dm = ctl.Dm();
    // A loaded sheet fills the variable table. Failed is a local failure; any other result except
    // Loaded is a refusal of the file's content.
    if (ctl.Args().isSet(QStringLiteral("sheet"))) {
        QString error;
        const TVarExcelLoad load =
            LoadSmsVarExcel(dm, ctl.Args().value(QStringLiteral("sheet")), input.Vars, &error);
        if (load == TVarExcelLoad::Failed)
            return ctl.Err(ctlLocal, VarExcelLoadText(load, error));
        if (load != TVarExcelLoad::Loaded)
            return ctl.Warn(ctlRefused, VarExcelLoadText(load, error));
    } else if (!dm.CreateSmsVarTempTable(VarSms::ExcelTable, {})) {
        return ctl.Err(ctlLocal, dm.UniConnection1.lastError());
    }
    readSendOptions(ctl, input);
    TCtlSendChecks checks(ctl);
    input.Checks = &checks;
    TCtlSendView view(ctl.Prompter(), waitSeconds);
    TStopOnSignal stop;
    const TNormalSendResult result = RunVarSend(dm, input, view);
    return sendExit(ctl, result, view);
}

// The layout must be one of the two standard names; any other value, an absent one included, is
// refused before the group is looked up.
int CtlImportCustomers(TCtl& ctl) {
    QCommandLineParser& args = ctl.Args();
    const QString layout = args.value(QStringLiteral("layout"));
    TImportRequest request;
    if (layout == QLatin1String("std-excel"))
        request.Form = TImportForm::StdExcel;
    else if (layout == QLatin1String("std-text"))
        request.Form = TImportForm::StdText;
    else
        return ctl.Warn(ctlRefused, QStringLiteral("请用 --layout 指定文件格式：std-excel 或 "
                                                   "std-text！"));
    if (!args.isSet(QStringLiteral("group")))
        return ctl.Warn(ctlRefused, QStringLiteral("请用 --group 指定导入到的客户分组！"));
    // groupByPath has already shown its message when it returns 0.
    request.TypeId = groupByPath(ctl, args.value(QStringLiteral("group")));
    if (request.TypeId == 0)
        return ctlRefused;
    request.FileName = args.positionalArguments().front();
    // The standard layouts have a header row.
    request.StartRow = 1;

    QElapsedTimer timer;
    timer.start();
    const TImportResult result =
        ImportCustomers(ctl.Dm(), request, rowProgress(QStringLiteral("已读取%1条记录")));
    // Missing fields or a missing mobile column are refusals; a file that cannot be opened or an
    // import that failed are local failures.
    switch (result.Result) {
    case TImportResult::Succeeded:
        break;
    case TImportResult::NoFields:
    case TImportResult::NoMobileColumn:
        return ctl.Warn(ctlRefused, ImportFailureText(result));
    case TImportResult::NoData:
        // An empty feed is no good one: a script must see it.
        MsgInfo(ctl.Prompter(), ImportFailureText(result));
        return ctlRefused;
    case TImportResult::CannotOpen:
    case TImportResult::Failed:
        return ctl.Err(ctlLocal, ImportFailureText(result));
    }
    ctl.Out(ImportSuccessText(result, ImportDurationText(timer.elapsed())));
    ctl.Result.insert(QStringLiteral("imported"), result.Imported);
    ctl.Result.insert(QStringLiteral("total"), result.Total);
    ctl.Result.insert(QStringLiteral("invalid"), result.Invalid);
    ctl.Result.insert(QStringLiteral("duplicates"), result.Duplicates);
    // The refused rows are written only when there are any, to --refused if given or beside the
    // source otherwise.
    if (!result.Refused || result.Refused->Count() == 0)
        return ctlDone;

    const QString target = args.isSet(QStringLiteral("refused"))
                               ? args.value(QStringLiteral("refused"))
                               : refusedRowsPath(request.FileName, result.Refused->Kind());
    QString error;
    // A target that is the database file itself is refused before anything is written.
    if (TDataExport::IsDatabaseFile(ctl.Dm(), target))
        error = DatabaseFileRefusal();
    else if (result.Refused->Save(target, &error)) {
        ctl.Out(QStringLiteral("未导入的记录已保存到：") + target);
        ctl.Result.insert(QStringLiteral("refused_file"), target);
        return ctlDone;
    }
    // The import itself stands; only the list of refused rows is missing.
    return ctl.Err(ctlLocal, SaveFileFailedText(error));
}

// Only .txt and .xlsx are accepted; .xls is refused here, though readNumbers reads it.
int CtlExportCustomers(TCtl& ctl) {
    QCommandLineParser& args = ctl.Args();
    const QString file = args.positionalArguments().front();
    const QString suffix = QFileInfo(file).suffix().toLower();
    TTableFileKind kind = TTableFileKind::Workbook;
    if (suffix == QLatin1String("txt"))
        kind = TTableFileKind::Text;
    else if (suffix != QLatin1String("xlsx"))
        return ctl.Warn(ctlRefused, QStringLiteral("导出文件的名称须以 .xlsx 或 .txt 结尾！"));
    int typeId = 0;
    // Without --group typeId stays 0 and is passed on like that.
    if (args.isSet(QStringLiteral("group"))) {
        typeId = groupByPath(ctl, args.value(QStringLiteral("group")));
        if (typeId == 0)
            return ctlRefused;
    }
    // nullopt means the field definitions could not be read; nothing is written then.
    const std::optional<TExportColumns> columns = TDataExport::StandardColumns(ctl.Dm(), kind);
    if (!columns)
        return ctl.Err(ctlLocal, SaveFileFailedText(QStringLiteral("无法读取字段定义")));
    QString error;
    if (!TDataExport::ExportToFile(ctl.Dm(), typeId, *columns, file, kind, &error,
                                   rowProgress(QStringLiteral("已导出%1条记录"))))
        return ctl.Err(ctlLocal, SaveFileFailedText(error));
    ctl.Out(ExportDoneText());
    ctl.Result.insert(QStringLiteral("file"), file);
    return ctlDone;
}

int CtlHistory(TCtl& ctl) {
    if (ctl.Args().isSet(QStringLiteral("details")))
        return historyDetails(ctl, ctl.Args().value(QStringLiteral("details")));
    // The records page's range: from the first of last month to today.
    const QDate today = Clock::Today();
    TRecordsFilter filter;
    // addMonths(-1) keeps the day number and addDays goes back to day 1: on the 15th, the 15th of
    // last month minus 14 days gives its 1st.
    filter.Start = today.addMonths(-1).addDays(1 - today.addMonths(-1).day());
    filter.End = today;
    if (!readDate(ctl, QStringLiteral("from"), filter.Start) ||
        !readDate(ctl, QStringLiteral("to"), filter.End))
        return ctlRefused;
    // The order is checked after both dates are read, so it also holds for defaults mixed with
    // given dates.
    if (filter.Start > filter.End)
        return ctl.Warn(ctlRefused, DateOrderRefusal());

    // SendTime and Id are kept apart from the output for sorting.
    struct Row {
        QString SendTime;
        int Id;
        QJsonObject Json;
        QString Line;
    };
    std::vector<Row> rows;
    TDataModule1& dm = ctl.Dm();
    // Both the sends and the timed tabs run the same filter; only timed rows get a timer time.
    for (const int tab : {int(tabSends), int(tabTimed)}) {
        TLazyQueryModel model(dm.UniConnection1);
        if (!model.Run(RecordsQuery(tab, filter, dm.UserId)))
            return ctl.Err(ctlLocal, model.Error());
        for (int r = 0; r < model.rowCount(); ++r) {
            auto value = [&](const char* field) {
                return model.Value(r, QString::fromLatin1(field));
            };
            const int id = value("ID").toInt();
            const QString timer = tab == tabTimed ? value("TimerTime") : QString();
            const QString type = value("SendType");
            QJsonObject json{{QStringLiteral("id"), id},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("send_type"), value("SendTypeA")},
                             {QStringLiteral("send_time"), value("SendTime")},
                             {QStringLiteral("timer_time"), timer},
                             {QStringLiteral("accepted"), value("SendCount").toInt()},
                             {QStringLiteral("failed"), value("FailCount").toInt()},
                             {QStringLiteral("text"), value("SmsNote")}};
            const QString line = QStringList{QString::number(id),      type,
                                             value("SendTime"),        timer,
                                             value("SendCount"),       value("FailCount"),
                                             oneLine(value("SmsNote"))}
                                     .join(QLatin1Char('\t'));
            rows.push_back({value("SendTime"), id, json, line});
        }
    }
    // The rows of the two tabs are merged newest first: SendTime compared as strings, descending,
    // and on equal times the higher Id first.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.SendTime != b.SendTime ? a.SendTime > b.SendTime : a.Id > b.Id;
    });
    ctl.Out(QStringLiteral("编号\t类型\t发送时间\t定时时间\t成功\t失败\t内容"));
    QJsonArray records;
    for (const Row& r : rows) {
        ctl.Out(r.Line);
        records.append(r.Json);
    }
    // The range reported is the one used, defaults included.
    ctl.Result.insert(QStringLiteral("from"), filter.Start.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("to"), filter.End.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("records"), records);
    return ctlDone;
}

// Only what TSmsInterface already holds is printed; this function asks the gateway for nothing.
int CtlBalance(TCtl& ctl) {
    // The login was a balance query; these are its figures.
    ctl.Out(QStringLiteral("产品编号\t产品名称\t余量"));
    for (const TSmsProductInfo& p : TSmsInterface::Products())
        ctl.Out(p.ID + QLatin1Char('\t') + p.Name + QLatin1Char('\t') + p.Balance);
    ctl.Result.insert(QStringLiteral("products"), productsJson());
    return ctlDone;
}

int CtlBackup(TCtl& ctl) {
    TDataModule1& dm = ctl.Dm();
    QString target;
    // A given path is made absolute so the reported file names the place written; otherwise the
    // backup folder is created first and the module's own name is used.
    if (!ctl.Args().positionalArguments().isEmpty()) {
        target = QFileInfo(ctl.Args().positionalArguments().front()).absoluteFilePath();
    } else {
        QDir().mkpath(dm.DatabaseBackupDir());
        target = dm.BackupFileName();
    }
    // Success and failure both use the module's own texts, as the window program shows them.
    if (!dm.BackupDatabase(target))
        return ctl.Err(ctlLocal, TDataModule1::BackupFailedText());
    ctl.Out(TDataModule1::BackupDoneText() + QLatin1Char(' ') + target);
    ctl.Result.insert(QStringLiteral("file"), target);
    return ctlDone;
}

namespace {

// One end of a copy: a server, or an encrypted file under the key setting.
// A file that does not exist yet is built aside and named only when the
// copy is done, so a failed copy leaves none behind.
struct TBookEnd {
    // A URL, or a file path that openBookEnd replaces with its absolute form.
    QString Where;
    db::Database Db;
    // Set only for a target file that did not exist; Db then has its temporary path open.
    std::unique_ptr<safefile::TSafeFile> NewFile;
};

QString openBookEnd(TBookEnd& end, bool isTarget, const QByteArray& key,
                    const appenv::TDatabaseChoice& password) {
    // Any other scheme is refused before it could be taken for a file name.
    if (end.Where.contains(QLatin1String("://")) && !bookcopy::IsServerUrl(end.Where))
        return QStringLiteral("服务器地址须以 postgresql:// 开头");
    if (bookcopy::IsServerUrl(end.Where)) {
        // The password is needed only for a server end; a failure reading it does not stop a file
        // end.
        if (!password.Error.isEmpty())
            return password.Error;
        return end.Db.openServer(end.Where, password.Password) ? QString() : end.Db.lastError();
    }
    const QString path = QFileInfo(end.Where).absoluteFilePath();
    // Where becomes absolute, so the messages and the JSON name the full path.
    end.Where = path;
    if (!QFileInfo(path).exists()) {
        // Opening would create it: a source must be there already.
        if (!isTarget)
            return QStringLiteral("文件不存在");
        end.NewFile =
            std::make_unique<safefile::TSafeFile>(path, safefile::TNewFileMode::OwnerOnly);
        if (!end.NewFile->Open())
            return end.NewFile->Error();
        // The database is built in the temporary file, under the same key as an existing file.
        return end.Db.open(end.NewFile->TempPath(), key) ? QString() : end.Db.lastError();
    }
    return end.Db.open(path, key) ? QString() : end.Db.lastError();
}

} // namespace

int CtlDbCopy(TCtl& ctl) {
    const QString synopsis = QStringLiteral("\n用法：smsctl db-copy --from FILE|URL --to FILE|URL");
    // Both ends are trimmed, so a value of spaces only counts as missing.
    TBookEnd from{ctl.Args().value(QStringLiteral("from")).trimmed(), {}, {}};
    TBookEnd to{ctl.Args().value(QStringLiteral("to")).trimmed(), {}, {}};
    if (from.Where.isEmpty() || to.Where.isEmpty())
        return ctl.Warn(ctlRefused,
                        QStringLiteral("请用 --from 和 --to 指明来源和目标。") + synopsis);
    // The key is taken before either end opens; without it neither file can be opened.
    const appenv::TDatabaseKey key = appenv::TakeDatabaseKey(appenv::SettingsFilePath());
    if (!key.Error.isEmpty())
        return ctl.Err(ctlLocal, key.Error);
    const appenv::TDatabaseChoice password = appenv::ReadDatabasePassword();

    QString error = openBookEnd(from, false, key.Key, password);
    if (!error.isEmpty())
        return ctl.Err(ctlLocal,
                       QStringLiteral("无法打开来源数据库“%1”：%2").arg(from.Where, error));
    error = openBookEnd(to, true, key.Key, password);
    if (!error.isEmpty())
        return ctl.Err(ctlLocal, QStringLiteral("无法打开目标数据库“%1”：%2").arg(to.Where, error));
    // The check runs after both ends open, because only then are engine and path known in a form
    // that can be compared.
    if (from.Db.engine() == to.Db.engine() && from.Db.path() == to.Db.path())
        return ctl.Warn(ctlRefused, QStringLiteral("来源和目标是同一个数据库。") + synopsis);
    ctl.Result.insert(QStringLiteral("from"), CtlDatabaseJson(from.Db));
    QJsonObject target = CtlDatabaseJson(to.Db);
    target.insert(QStringLiteral("name"), to.Where); // not the file it is built in
    ctl.Result.insert(QStringLiteral("to"), target);

    TCtl::Progress(QStringLiteral("正在复制数据库..."));
    // MustBeEmpty makes CopyBook refuse a target that already holds data, reported as
    // TargetHoldsData.
    const bookcopy::TCopyOutcome outcome =
        bookcopy::CopyBook(from.Db, to.Db, bookcopy::TTargetRule::MustBeEmpty);
    // Both databases are closed before the outcome is read, so each path below ends with them
    // closed.
    to.Db.close();
    from.Db.close();
    switch (outcome.Result) {
    case bookcopy::TCopyResult::TargetHoldsData:
        return ctl.Warn(ctlRefused,
                        QStringLiteral("目标数据库“%1”中已有数据，未复制：只能复制到新的数据库"
                                       "（除新数据库自带的设置、号段和类型外没有任何记录）。")
                            .arg(to.Where));
    case bookcopy::TCopyResult::Failed:
        return ctl.Err(ctlLocal,
                       QStringLiteral("复制数据库失败，目标数据库未作改动：%1").arg(outcome.Error));
    case bookcopy::TCopyResult::Copied:
        break;
    }
    // Only a target built as a new file needs committing; a copy that succeeded still exits
    // ctlLocal when the commit fails.
    if (to.NewFile && !to.NewFile->Commit())
        return ctl.Err(
            ctlLocal,
            QStringLiteral("无法保存目标数据库文件“%1”：%2").arg(to.Where, to.NewFile->Error()));
    ctl.Result.insert(QStringLiteral("rows"), outcome.Rows);
    ctl.Out(
        QStringLiteral("复制完成：%1 行，从 %2 到 %3").arg(outcome.Rows).arg(from.Where, to.Where));
    return ctlDone;
}

int CtlReconcile(TCtl& ctl) {
    const QDate today = Clock::Today();
    // The default range runs from the 1st of the current month to today, unlike history and
    // replies, which start a month earlier.
    QDate from = today.addDays(1 - today.day());
    QDate to = today;
    if (!readDate(ctl, QStringLiteral("from"), from) || !readDate(ctl, QStringLiteral("to"), to))
        return ctlRefused;
    if (from > to)
        return ctl.Warn(ctlRefused, DateOrderRefusal());
    std::vector<TReconcileDay> days;
    const QString error = Reconcile(ctl.Dm(), ctl.Dm().UserId, from, to, &days);
    // Any error from Reconcile counts as a gateway failure.
    if (!error.isEmpty())
        return ctl.Err(ctlGateway, QStringLiteral("查询失败>>") + error);
    ctl.Out(QStringLiteral("日期\t记录条数\t网关条数\t结果未知\t说明"));
    QJsonArray rows;
    for (const TReconcileDay& d : days) {
        const QString date = d.Date.toString(QStringLiteral("yyyy-MM-dd"));
        // The note follows "不一致：" only on a day that differs.
        ctl.Out(QStringList{date, QString::number(d.History), QString::number(d.Gateway),
                            QString::number(d.Unknown),
                            d.Differs() ? QStringLiteral("不一致：") + d.Note()
                                        : QStringLiteral("一致")}
                    .join(QLatin1Char('\t')));
        rows.append(QJsonObject{{QStringLiteral("date"), date},
                                {QStringLiteral("history"), d.History},
                                {QStringLiteral("gateway"), d.Gateway},
                                {QStringLiteral("unknown"), d.Unknown},
                                {QStringLiteral("differs"), d.Differs()}});
    }
    ctl.Result.insert(QStringLiteral("from"), from.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("to"), to.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("days"), rows);
    // Every day agreeing gives ctlDone; one that differs gives ctlRefused, after every day is
    // printed.
    return AllAgree(days) ? ctlDone : ctlRefused;
}

int CtlReplies(TCtl& ctl) {
    const QDate today = Clock::Today();
    QDate from = today.addMonths(-1).addDays(1 - today.addMonths(-1).day());
    QDate to = today;
    if (!readDate(ctl, QStringLiteral("from"), from) || !readDate(ctl, QStringLiteral("to"), to))
        return ctlRefused;
    if (from > to)
        return ctl.Warn(ctlRefused, DateOrderRefusal());
    // The range covers both whole days, from 00:00:00 on from to 23:59:59 on to. The query runs
    // before ApplyReplyOptOut reads the replies.
    const QString error =
        TSmsInterface::QueryReply(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59)));
    if (!error.isEmpty())
        return ctl.Warn(ctlGateway, QStringLiteral("获取回复短信失败>>") + error);
    ctl.Out(QStringLiteral("手机号码\t接收时间\t退订\t接收内容"));
    QJsonArray replies;
    // Each reply is listed together with whether it put its sender on the opt-out list.
    for (const TReplyOptOut& r : ApplyReplyOptOut(ctl.Dm())) {
        ctl.Out(QStringList{r.From, r.Time, ReplyOptOutText(r.OptOut), oneLine(r.Text)}.join(
            QLatin1Char('\t')));
        replies.append(QJsonObject{{QStringLiteral("from"), r.From},
                                   {QStringLiteral("time"), r.Time},
                                   {QStringLiteral("text"), r.Text},
                                   {QStringLiteral("optOut"), r.OptOut}});
    }
    ctl.Result.insert(QStringLiteral("from"), from.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("to"), to.toString(Qt::ISODate));
    ctl.Result.insert(QStringLiteral("replies"), replies);
    return ctlDone;
}

int CtlOptOut(TCtl& ctl) {
    QStringList args = ctl.Args().positionalArguments();
    // The first positional argument is the action; what follows are the numbers.
    const QString action = args.takeFirst();
    const QString note = ctl.Args().value(QStringLiteral("note"));
    TOptOutList list(ctl.Dm());
    // list takes no numbers and prints every entry.
    if (action == QLatin1String("list")) {
        if (!args.isEmpty())
            return ctl.Warn(ctlRefused, QStringLiteral("optout list 不接受号码。"));
        ctl.Out(QStringLiteral("手机号码\t来源\t加入时间\t备注"));
        QJsonArray numbers;
        for (const TOptOutEntry& e : list.List()) {
            ctl.Out(QStringList{e.Number, e.Source, e.AddTime, oneLine(e.Note)}.join(
                QLatin1Char('\t')));
            numbers.append(QJsonObject{{QStringLiteral("number"), e.Number},
                                       {QStringLiteral("source"), e.Source},
                                       {QStringLiteral("time"), e.AddTime},
                                       {QStringLiteral("note"), e.Note}});
        }
        ctl.Result.insert(QStringLiteral("numbers"), numbers);
        return ctlDone;
    }
    if (action != QLatin1String("add") && action != QLatin1String("remove"))
        return ctl.Warn(ctlRefused,
                        QStringLiteral("未知的操作“%1”，应为 list、add 或 remove。").arg(action));
    if (args.isEmpty())
        return ctl.Warn(ctlRefused, QStringLiteral("请给出手机号码！"));
    // Every number is checked before any is written.
    for (const QString& n : args)
        if (!OptOut::IsListable(OptOut::NormalNumber(n)))
            return ctl.Warn(ctlRefused, QStringLiteral("号码“%1”无效！").arg(n));
    QString error;
    int changed = 0;
    if (action == QLatin1String("add")) {
        // All adds run in one transaction, and a failing add returns before commit.
        db::Transaction tx(ctl.Dm().UniConnection1);
        for (const QString& n : args) {
            if (!list.Add(n, QStringLiteral("manual"), note, &error))
                return ctl.Err(ctlLocal, error);
            ++changed;
        }
        if (!tx.commit())
            return ctl.Err(ctlLocal, ctl.Dm().UniConnection1.lastError());
        ctl.Out(QStringLiteral("已加入退订名单：%1个号码").arg(changed));
        ctl.Result.insert(QStringLiteral("added"), changed);
    } else {
        // Remove takes all numbers at once; a non-empty error is the failure signal, and changed
        // is the count it reports.
        changed = list.Remove(args, note, &error);
        if (!error.isEmpty())
            return ctl.Err(ctlLocal, error);
        ctl.Out(QStringLiteral("已移出退订名单：%1个号码").arg(changed));
        ctl.Result.insert(QStringLiteral("removed"), changed);
    }
    return ctlDone;
}
