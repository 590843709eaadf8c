/*
 * Runs one command-line command against the program's database. RunCtl refuses any word that looks
 * like a password option before anything repeats it, then parses the command's options and checks
 * its file count. Unless the command skips it, RunCtl opens the database under the single-instance
 * lock and logs in, then runs the command and passes the code through Finish. TCtlPrompter writes
 * every message to standard error and collects it. With --json, standard output carries only the
 * single object Finish builds from Result, the code and those messages.
 */
#include "uCtl.h"

#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uProgramDatabase.h"
#include "gateway/uSmsInterface.h"
#include "gateway/uUserAccounts.h"
#include "sending/uSendJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <termios.h>
#include <unistd.h>

namespace {

// Each line is flushed at once, so lines written to standard output and standard error keep the
// order they were produced in, even when both are piped.
void printTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Messages are written for a message box: CR LF breaks become plain ones.
QString plainLines(const QString& text) {
    // Only CR LF pairs are changed; a lone CR stays in the text.
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

// Conf and any value outside the listed cases both come out as "confirm".
QString kindName(PromptKind kind) {
    switch (kind) {
    case PromptKind::Warn:
        return QStringLiteral("warn");
    case PromptKind::Info:
        return QStringLiteral("info");
    case PromptKind::Err:
        return QStringLiteral("error");
    case PromptKind::Conf:
        break;
    }
    return QStringLiteral("confirm");
}

// The rebuild of an old database file, told on standard error.
class TCtlRebuildProgress : public IRebuildProgress {
public:
    // Show and Close do nothing; only the prompt text is written, to standard error through
    // Progress.
    void Show() override {}
    void SetPrompt(const QString& text) override { TCtl::Progress(text); }
    void Close() override {}
};

// The first line of bytes, without its line break.
QString firstLine(const QByteArray& bytes) {
    // For example, "abc\r\ndef" gives "abc". Input with no newline is taken whole, and empty input
    // gives an empty string.
    QByteArray line = bytes;
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// A line from standard input; on a terminal asked for without echo.
QString readStdinPassword() {
    // Echo is turned off only when standard input is a terminal whose settings could be read. From
    // a pipe or file the line is read as it is, with no prompt.
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool quiet = tty && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        // TCSAFLUSH also discards input typed before the prompt appears.
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        // The prompt goes to standard error, keeping standard output for results.
        std::fputs("密码：", stderr);
        std::fflush(stderr);
    }
    QByteArray bytes;
    char c = 0;
    // Reads one byte at a time up to a newline, end of input or a read error. The newline is not
    // kept, and firstLine drops a trailing CR.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        bytes.append(c);
    if (quiet) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return firstLine(bytes);
}

} // namespace

// Prints "caption：text" to standard error and records the kind and text for the JSON "messages"
// array. Every kind but Conf returns true, so a confirmation always gets a no.
bool TCtlPrompter::Message(PromptKind kind, const QString& caption, const QString& text) {
    printTo(stderr, caption + QStringLiteral("：") + plainLines(text));
    Messages.append(QJsonObject{{QStringLiteral("kind"), kindName(kind)},
                                {QStringLiteral("text"), plainLines(text)}});
    // A script agrees to nothing it was not asked about.
    return kind != PromptKind::Conf;
}

// Under --json, plain output lines are dropped so that standard output holds only the final JSON
// object.
void TCtl::Out(const QString& line) {
    if (!m_json)
        printTo(stdout, line);
}

void TCtl::Progress(const QString& line) {
    printTo(stderr, line);
}

// The extra error goes through MsgErr before the JSON is built, so it appears in "messages" too.
// For example, a failed send on a lost server ends with that error followed by the exit object.
int TCtl::Finish(int code) {
    // Whatever step met the lost server said what failed; the operator also
    // needs to know why, and that running the command again is safe.
    if (code != ctlDone && m_dm && m_dm->ConnectionLost())
        MsgErr(m_prompter, TDataModule1::ConnectionLostText() +
                               QStringLiteral("：未完成的操作没有写入数据库，"
                                              "请在服务器恢复后重新运行命令。"));
    if (m_json) {
        QJsonObject out = Result;
        // "ok" is true only for ctlDone; "exit" repeats the returned code.
        out.insert(QStringLiteral("ok"), code == ctlDone);
        out.insert(QStringLiteral("exit"), code);
        out.insert(QStringLiteral("messages"), m_prompter.Messages);
        printTo(stdout, QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    }
    return code;
}

int TCtl::Open() {
    // Only HeldByAnother refuses; any other result of Acquire lets the command go on.
    m_guard = std::make_unique<TSingleInstance>(appenv::LockDir(), kProgramInstanceName);
    // As the window program: a lock that cannot be made is no reason to refuse.
    if (m_guard->Acquire() == TSingleInstance::Result::HeldByAnother)
        return Warn(ctlLocal, kAlreadyRunningText);

    m_progress = std::make_unique<TCtlRebuildProgress>();
    QString error;
    bool unreachable = false;
    // unreachable tells a server that did not answer apart from other open failures, and only the
    // first kind gets the hint to check the server and rerun.
    m_dm = OpenProgramDatabase(QString(), m_progress.get(), &error, {}, &unreachable);
    if (!m_dm)
        return Err(ctlLocal, unreachable
                                 ? error + QStringLiteral("\n请确认数据库服务器正在运行、"
                                                          "地址和密码正确，然后重新运行命令。")
                                 : error);
    Result.insert(QStringLiteral("database"), CtlDatabaseJson(m_dm->UniConnection1));
    // The gateway layer is attached to this data module; RunCtl detaches it with nullptr after the
    // command, whatever the outcome.
    TSmsInterface::Attach(m_dm.get());
    return ctlDone;
}

// fromScript is true whenever --password-file or --password-stdin is set, even if the read then
// fails. --password-file is checked first, so it wins when both are given. error is set only when
// the file cannot be opened, and then an empty password is returned.
QString TCtl::readPassword(bool& fromScript, QString* error) {
    fromScript = true;
    if (m_args.isSet(QStringLiteral("password-file"))) {
        const QString path = m_args.value(QStringLiteral("password-file"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error =
                WithReason(QStringLiteral("无法读取密码文件“%1”！").arg(path), file.errorString());
            return QString();
        }
        // A file readable by group or others only draws a warning on standard error; its first
        // line is still used as the password.
        if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
            Progress(
                QStringLiteral("注意：密码文件“%1”可被其他用户读取，请把权限改为 600。").arg(path));
        return firstLine(file.readAll());
    }
    if (m_args.isSet(QStringLiteral("password-stdin")))
        return readStdinPassword();
    fromScript = false;
    return QString();
}

QJsonObject CtlDatabaseJson(const db::Database& d) {
    // A server's URI never holds a password: the connection refuses one.
    return QJsonObject{{QStringLiteral("engine"), d.engine() == db::Engine::Server
                                                      ? QStringLiteral("server")
                                                      : QStringLiteral("file")},
                       {QStringLiteral("name"), d.path()}};
}

// The login result's user name and any interrupted sends are added to Result.
int TCtl::Login() {
    TDataModule1& dm = *m_dm;
    const std::vector<TAccountEntry> accounts = LoadAccounts(dm);
    // Without --account, the account of the last login, as the login dialog offers it.
    QString account = m_args.value(QStringLiteral("account"));
    if (!m_args.isSet(QStringLiteral("account")) && !accounts.empty())
        account = accounts.front().Name;
    // The saved entry is matched case-insensitively, and the first match wins.
    const TAccountEntry* saved = nullptr;
    for (const TAccountEntry& a : accounts)
        if (a.Name.compare(account, Qt::CaseInsensitive) == 0) {
            saved = &a;
            break;
        }

    bool given = false;
    QString error;
    QString password = readPassword(given, &error);
    if (!error.isEmpty())
        return Err(ctlLocal, error);
    // Without a scripted password, a remembered one (SavePass 1) is decoded. Otherwise it is read
    // from standard input, unless the account is blank, in which case it stays empty. An --account
    // missing from the saved list is therefore always asked for.
    if (!given) {
        if (saved && saved->SavePass == 1)
            password = DecodePassword(saved->Pass);
        else if (!account.trimmed().isEmpty())
            password = readStdinPassword();
    }

    TLoginRequest request;
    request.Account = account;
    request.Password = password;
    request.Server = dm.GetSystemParamStr(QStringLiteral("ServerIp"), QString());
    // The operator's choice of remembering stays as it was.
    request.SavePass = saved && saved->SavePass == 1;
    const TLoginOutcome outcome = PerformLogin(dm, request);
    // Err maps to ctlLocal. Warn maps to ctlGateway when the gateway refused and to ctlRefused
    // otherwise.
    if (outcome.Result == TLoginOutcome::Err)
        return Err(ctlLocal, outcome.Message);
    if (outcome.Result == TLoginOutcome::Warn)
        return Warn(outcome.GatewayRefused ? ctlGateway : ctlRefused, outcome.Message);
    Result.insert(QStringLiteral("account"), dm.UserName);

    QJsonArray interrupted;
    // Each send returned here is shown as a warning and listed in the result; the
    // "interrupted_sends" key is added only when there is at least one.
    for (const TInterruptedSend& send : TakeInterruptedSends(dm)) {
        MsgWarn(m_prompter, InterruptedSendText(send));
        interrupted.append(QJsonObject{{QStringLiteral("record_id"), send.RecordId},
                                       {QStringLiteral("send_time"), send.SendTime},
                                       {QStringLiteral("confirmed"), send.Confirmed},
                                       {QStringLiteral("unknown"), send.Unknown},
                                       {QStringLiteral("never_sent"), send.NeverSent}});
    }
    if (!interrupted.isEmpty())
        Result.insert(QStringLiteral("interrupted_sends"), interrupted);
    return ctlDone;
}

namespace {

// One row of the command table. MinFiles and MaxFiles bound the positional arguments, and Synopsis
// is the usage line also repeated in refusals.
struct TCommand {
    const char* Name;
    int (*Run)(TCtl&);
    QList<QCommandLineOption> Options;
    int MinFiles;
    int MaxFiles;
    const char* Synopsis;
    bool OpensBook = true; // opens the program's book and logs in first
};

// The name and value name are taken as Latin-1, the description as UTF-8.
QCommandLineOption valued(const char* name, const char* description, const char* valueName) {
    return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(description),
                              QString::fromLatin1(valueName));
}

// variable true gives send-var's sheet and template options, and false gives send's numbers and
// message options. Both then get the shared product, time, survey, db-wait and the two flag
// options.
QList<QCommandLineOption> sendOptions(bool variable) {
    QList<QCommandLineOption> options;
    if (variable) {
        options << valued("sheet", "变量短信的 Excel 表格：第一行为变量名，第一列为手机号码",
                          "FILE")
                << valued("template", "短信模板，变量写作 {变量名}", "TEXT")
                << valued("template-file", "从文件读取短信模板", "FILE");
    } else {
        options << valued("numbers", "号码文件：文本文件，或 .xls/.xlsx 表格", "FILE")
                << valued("message", "短信内容", "TEXT")
                << valued("message-file", "从文件读取短信内容", "FILE");
    }
    options << valued("product", "产品编号（见 smsctl balance），缺省为第一个产品", "ID")
            << valued("at", "定时发送的时间，格式 yyyy-MM-dd HH:mm:ss", "TIME")
            << valued("survey", "作为调查短信发送，回复关键字", "KEYWORDS")
            << valued("db-wait",
                      "发送中与数据库服务器的连接中断时，最多等待其恢复的秒数，缺省为 60",
                      "SECONDS")
            << QCommandLineOption(QStringLiteral("add-signature"),
                                  QStringLiteral("短信缺少签名时在开头加上系统设置的签名"))
            << QCommandLineOption(QStringLiteral("add-optout"),
                                  QStringLiteral("营销短信缺少退订方式时在末尾加上退订用语"));
    return options;
}

const std::vector<TCommand>& commands() {
    // Built once on the first call; its order is the order of the usage lines. optout takes its
    // subcommand and numbers as positional arguments, hence up to 100000. db-copy sets OpensBook
    // false, so RunCtl neither opens the database nor logs in for it.
    static const std::vector<TCommand> list = {
        {"send", CtlSend, sendOptions(false), 0, 0,
         "send --numbers FILE (--message TEXT | --message-file FILE) [--product ID] "
         "[--at \"yyyy-MM-dd HH:mm:ss\"] [--survey KEYWORDS] [--add-signature] [--add-optout]"},
        {"send-var", CtlSendVar, sendOptions(true), 0, 0,
         "send-var --sheet FILE.xlsx (--template TEXT | --template-file FILE) [--product ID] "
         "[--at \"yyyy-MM-dd HH:mm:ss\"] [--survey KEYWORDS] [--add-signature] [--add-optout]"},
        {"import-customers",
         CtlImportCustomers,
         {valued("group", "导入到的客户分组，例如 客户/VIP", "PATH"),
          valued("layout", "文件格式：std-excel 或 std-text", "LAYOUT"),
          valued("refused", "未导入的记录保存到的文件", "FILE")},
         1,
         1,
         "import-customers --group PATH --layout std-excel|std-text [--refused FILE] FILE"},
        {"export-customers",
         CtlExportCustomers,
         {valued("group", "只导出这个客户分组，缺省为全部分组", "PATH")},
         1,
         1,
         "export-customers [--group PATH] FILE.xlsx|FILE.txt"},
        {"history",
         CtlHistory,
         {valued("from", "起始日期 yyyy-MM-dd，缺省为上月一日", "DATE"),
          valued("to", "结束日期 yyyy-MM-dd，缺省为今天", "DATE"),
          valued("details", "列出这条短信记录的每个号码", "ID")},
         0,
         0,
         "history [--from DATE] [--to DATE] [--details ID]"},
        {"balance", CtlBalance, {}, 0, 0, "balance"},
        {"reconcile",
         CtlReconcile,
         {valued("from", "起始日期 yyyy-MM-dd，缺省为本月一日", "DATE"),
          valued("to", "结束日期 yyyy-MM-dd，缺省为今天", "DATE")},
         0,
         0,
         "reconcile [--from DATE] [--to DATE]（有一天不一致时退出码为 1）"},
        {"backup", CtlBackup, {}, 0, 1, "backup [FILE]"},
        {"replies",
         CtlReplies,
         {valued("from", "起始日期 yyyy-MM-dd，缺省为上月一日", "DATE"),
          valued("to", "结束日期 yyyy-MM-dd，缺省为今天", "DATE")},
         0,
         0,
         "replies [--from DATE] [--to DATE]"},
        {"optout",
         CtlOptOut,
         {valued("note", "加入或移出退订名单的备注", "TEXT")},
         1,
         100000,
         "optout list|add NUMBER...|remove NUMBER... [--note TEXT]"},
        {"db-copy",
         CtlDbCopy,
         {valued("from", "来源：数据库文件，或 postgresql:// 开头的服务器地址", "FILE|URL"),
          valued("to", "目标：数据库文件，或服务器地址；目标中不能已有数据", "FILE|URL")},
         0,
         0,
         "db-copy --from FILE|URL --to FILE|URL（整本复制，目标中已有数据时拒绝）",
         false},
    };
    return list;
}

QString usage() {
    QString text =
        QStringLiteral("用法：smsctl 命令 [选项]\n"
                       "通用选项：--json  --account 帐号  --password-file 文件  --password-stdin\n"
                       "密码不能作为参数给出：使用已保存的密码（登录时勾选“保存密码”）、"
                       "--password-file 或标准输入。\n命令：\n");
    for (const TCommand& c : commands())
        text += QStringLiteral("  smsctl ") + QString::fromUtf8(c.Synopsis) + QLatin1Char('\n');
    text += QStringLiteral("退出码：0 完成，1 被检查拒绝，2 网关失败，3 结果未知，4 "
                           "本地失败（含窗口程序正在运行、无法连接数据库服务器）");
    return text;
}

// A password on the command line would show in the process list, and the
// parser's messages would spell it out: any word that looks like a password
// option is refused without being repeated, in any of the forms a user may
// bring from other tools (-pSECRET, --password=, --pass, --pwd, /p:SECRET).
bool namesPassword(const QString& arg) {
    // Matches a word starting with "-", "--" or "/", then a name beginning pass, pw or psw, with
    // an optional "=" or ":" value. For example, "--password=x", "/pwd:x" and "-PSW" all match.
    static const QRegularExpression named(
        QStringLiteral("^(?:--?|/)(?:pass\\w*|pw\\w*|psw\\w*)(?:[=:].*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Matches "/p" alone or "/p" followed by "=" or ":" and a value, such as "/p:x".
    static const QRegularExpression windows(QStringLiteral("^/p(?:[=:].*)?$"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    // A single dash bundles letters: "-pSECRET" is p, S, E, ... to the parser.
    const bool shortP = arg.size() >= 2 && arg[0] == QLatin1Char('-') &&
                        (arg[1] == QLatin1Char('p') || arg[1] == QLatin1Char('P'));
    return shortP || named.match(arg).hasMatch() || windows.match(arg).hasMatch();
}

// The words of args that the parser takes as options: not the values of
// valued options, nothing after "--".
QStringList optionWords(const QStringList& args, const QList<QCommandLineOption>& options) {
    // Only option names taking a value are collected, so the word after "--name" can be skipped as
    // its value.
    QStringList valuedNames;
    for (const QCommandLineOption& o : options)
        if (!o.valueName().isEmpty())
            valuedNames << o.names();
    QStringList words;
    // For example, send --numbers -pX --message hi gives send, --numbers and --message: "-pX" is
    // skipped as the value of --numbers. "--numbers=f" is kept whole and skips nothing.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--"))
            break;
        words << a;
        if (a.startsWith(QLatin1String("--")) && !a.contains(QLatin1Char('=')) &&
            valuedNames.contains(a.mid(2)))
            ++i;
    }
    return words;
}

bool isSingleDashWord(const QString& arg) {
    // "-x" counts; "-" alone and "--x" do not.
    return arg.size() > 1 && arg[0] == QLatin1Char('-') && arg[1] != QLatin1Char('-');
}

} // namespace

int RunCtl(const QStringList& args) {
    // With no arguments, the usage goes to standard error and the result is ctlRefused. An
    // explicit help request prints it to standard output and returns ctlDone.
    if (args.isEmpty() || args.front() == QLatin1String("help") ||
        args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h")) {
        printTo(args.isEmpty() ? stderr : stdout, usage());
        return args.isEmpty() ? ctlRefused : ctlDone;
    }
    const QString name = args.front();
    const TCommand* command = nullptr;
    for (const TCommand& c : commands())
        if (name == QLatin1String(c.Name))
            command = &c;
    // Decided from the raw words before parsing, so refusals made before or during parsing already
    // come out as JSON.
    const bool json = args.contains(QStringLiteral("--json"));
    QCommandLineParser parser;
    TCtl ctl(json, parser);
    QList<QCommandLineOption> options = {
        QCommandLineOption(QStringLiteral("json"), QStringLiteral("JSON 输出")),
        valued("account", "帐号", "NAME"),
        valued("password-file", "从文件的第一行读取密码", "FILE"),
        QCommandLineOption(QStringLiteral("password-stdin"), QStringLiteral("从标准输入读取密码")),
    };
    // For an unknown command only the common options are known, so the password check still runs
    // over every word before the name is echoed.
    if (command)
        options << command->Options;
    // Before anything repeats a word: the command name is one too.
    const QStringList words = optionWords(args, options);
    for (const QString& word : words)
        if (namesPassword(word))
            return ctl.Finish(
                ctl.Warn(ctlRefused,
                         QStringLiteral("密码不能作为参数给出（会显示在进程列表中）：请使用已保存"
                                        "的密码、--password-file 文件或 --password-stdin。")));
    if (!command) {
        // A name starting with "-" is never repeated, since it may carry a value such as
        // "-pSECRET" did.
        const QString named = name.startsWith(QLatin1Char('-'))
                                  ? QStringLiteral("未知的命令。\n")
                                  : QStringLiteral("未知的命令“%1”。\n").arg(name);
        MsgWarn(ctl.Prompter(), named + usage());
        return ctl.Finish(ctlRefused);
    }

    parser.addOptions(options);
    // The parser skips the first element as the program name, so one is supplied in place of the
    // command name that mid(1) drops.
    if (!parser.parse(QStringList{QStringLiteral("smsctl")} + args.mid(1))) {
        // The parser would spell a "-word" out letter by letter; whatever it
        // holds is not repeated.
        const bool singleDash = std::any_of(words.begin() + 1, words.end(), isSingleDashWord);
        const QString why = singleDash ? QStringLiteral("不接受以单个“-”开头的选项（选项写作 "
                                                        "--名称），该参数的内容不予显示。")
                                       : parser.errorText();
        return ctl.Finish(ctl.Warn(ctlRefused, why + QStringLiteral("\n用法：smsctl ") +
                                                   QString::fromUtf8(command->Synopsis)));
    }
    const qsizetype files = parser.positionalArguments().size();
    // For example, backup accepts zero or one file and import-customers exactly one.
    if (files < command->MinFiles || files > command->MaxFiles)
        return ctl.Finish(ctl.Warn(ctlRefused, QStringLiteral("参数不对。\n用法：smsctl ") +
                                                   QString::fromUtf8(command->Synopsis)));

    // Login runs only after a successful Open, and the command only after both; a command with
    // OpensBook false goes straight to Run.
    int code = command->OpensBook ? ctl.Open() : ctlDone;
    if (code == ctlDone && command->OpensBook)
        code = ctl.Login();
    if (code == ctlDone)
        code = command->Run(ctl);
    TSmsInterface::Attach(nullptr);
    return ctl.Finish(code);
}
