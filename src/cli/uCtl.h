#pragma once
// smsctl: the send, import, export, history, balance and backup workflows of
// the window program, run from a script. Messages go to standard error as the
// window would show them; results go to standard output, as text or, with
// --json, as one JSON object.

#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "core/uSingleInstance.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <memory>

// The documented exit codes.
enum TCtlExit {
    ctlDone = 0,
    ctlRefused = 1, // a check refused the request; nothing was changed
    ctlGateway = 2, // the gateway refused or could not be reached
    ctlUnknown = 3, // a request reached the gateway without an answer
    ctlLocal = 4,   // a local failure: files, database, the window program running
};

// Prints every message to standard error, caption first, and keeps it for
// the JSON output. Answers as a script would: no to every question, no file
// chosen, nothing typed.
class TCtlPrompter : public IPrompter {
public:
    bool Message(PromptKind kind, const QString& caption, const QString& text) override;
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&, const QString&) override {
        return {};
    }
    std::optional<QString> InputText(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }

    QJsonArray Messages;
};

// One run: the parsed arguments, the output, and the session it opens.
class TCtl {
public:
    TCtl(bool json, QCommandLineParser& args) : m_json(json), m_args(args) {}

    bool Json() const { return m_json; }
    QCommandLineParser& Args() { return m_args; }
    TCtlPrompter& Prompter() { return m_prompter; }
    TDataModule1& Dm() { return *m_dm; }

    // Takes the single-instance lock and opens the database as the window
    // program does; then logs in. ctlDone or the exit code.
    int Open();
    int Login();

    // A text line of the result on standard output (text mode only).
    void Out(const QString& line);
    // A progress line on standard error.
    static void Progress(const QString& line);
    int Warn(int code, const QString& text) {
        MsgWarn(m_prompter, text);
        return code;
    }
    int Err(int code, const QString& text) {
        MsgErr(m_prompter, text);
        return code;
    }

    // Fields of the JSON result.
    QJsonObject Result;
    // Prints the JSON result (with --json) and gives back code.
    int Finish(int code);

private:
    QString readPassword(bool& fromScript, QString* error);

    bool m_json;
    QCommandLineParser& m_args;
    TCtlPrompter m_prompter;
    std::unique_ptr<TSingleInstance> m_guard;
    std::unique_ptr<IRebuildProgress> m_progress; // outlives the data module
    std::unique_ptr<TDataModule1> m_dm;
};

// The subcommands; each returns the exit code.
int CtlSend(TCtl& ctl);
int CtlSendVar(TCtl& ctl);
int CtlImportCustomers(TCtl& ctl);
int CtlExportCustomers(TCtl& ctl);
int CtlHistory(TCtl& ctl);
int CtlBalance(TCtl& ctl);
int CtlBackup(TCtl& ctl);
// ctlDone when the history and the gateway's report agree on every day,
// ctlRefused when one differs.
int CtlReconcile(TCtl& ctl);
int CtlReplies(TCtl& ctl);
int CtlOptOut(TCtl& ctl);
// Copies a whole book between the file and a server; opens no book of its
// own and logs in nowhere.
int CtlDbCopy(TCtl& ctl);

// Which engine and which database d is, for the JSON output.
QJsonObject CtlDatabaseJson(const db::Database& d);

// Parses args (argv without the program name), runs the subcommand, returns
// the exit code.
int RunCtl(const QStringList& args);
