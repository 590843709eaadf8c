#pragma once
// The central data module: owns the database connections, the settings read
// once at start and the login fields, and carries the shared data operations.

#include "uDatabase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// What the rebuild shows while it copies an old file. The screen side
// implements it with the rebuild progress window.
class TMobileNoDict;
struct TVarBatch;

class IRebuildProgress {
public:
    virtual ~IRebuildProgress() = default;
    virtual void Show() = 0;
    virtual void SetPrompt(const QString& text) = 0;
    virtual void Close() = 0;
};

struct TDataModuleOptions {
    QString AppDir;                       // with trailing separator
    QByteArray Key;                       // empty: plain (unencrypted) file
    IRebuildProgress* Progress = nullptr; // may be null
    // A key the file may still be under (an earlier reading of the key
    // setting); the rebuild tries it on a file that Key cannot open.
    QByteArray FormerKey{};
    // Tests: called at the named steps of the first start, of the rebuild and
    // of a send, so that the program can be cut off there.
    std::function<void(const char* step)> OnStep{};
    // A PostgreSQL connection URI: the book is on that server, not in the
    // file; the password for it, if any (never part of the URI).
    QString DatabaseUrl{};
    QByteArray DatabasePassword{};
    // The settings file the book's place was read from (the login dialog
    // writes a new choice there); empty: smsclient.ini beside the executable.
    QString SettingsFile{};
};

class TDataModule1 {
public:
    explicit TDataModule1(TDataModuleOptions options);
    ~TDataModule1();
    TDataModule1(const TDataModule1&) = delete;
    TDataModule1& operator=(const TDataModule1&) = delete;

    // Opens (creating or rebuilding) the database, creates the tables and reads
    // the cached settings. False when the file cannot be used; the reason is in
    // error, worded for the operator.
    bool DataModuleCreate(QString* error);
    void DataModuleDestroy();

    // Schema.
    void CreateTables();

    // System parameters: reads fall back to defval, writes never report.
    // std::nullopt when the key is absent or cannot be read.
    std::optional<QString> FindSystemParam(const QString& paramname);
    QString GetSystemParam(const QString& paramname, const QString& defval);
    QString GetSystemParamStr(const QString& paramname, const QString& defval);
    int GetSystemParamInt(const QString& paramname, int defval);
    void SetSystemParam(const QString& paramname, const QString& paramval);
    // Writes every (name, value) pair in one transaction: all or nothing.
    // False with the database's reason in error.
    bool SaveSystemParams(const std::vector<std::pair<QString, QString>>& params, QString* error);
    QString GetServerIp();
    void SetServerIp(const QString& value);
    QString GetUrlPath();

    // Message and number rules.
    // Eleven ASCII digits beginning with 1, blanks and control characters
    // around them tolerated.
    static bool IsMobileNo(QStringView no);
    // Billed parts of one message; len receives its length as sent.
    int CalSmsCostCount(const QString& note, int& len) const;

    // Send records (history of every send, one detail row per recipient).
    void CreateTmpSmsRecordDetails();
    // The new SmsRecords ID, or 0 when the insert failed.
    int SaveSmsRecord(const QString& SendType, const QString& SmsNote, const QString& TimerTime,
                      const QString& InvestReplys, int TotalCount);
    // Stamps time (now when empty) on the rows at positions startid..endid;
    // returns the time used.
    QString SetSmsRecordDetailSendTime(int startid, int endid, const QString& time = QString());
    // sendcount: billed parts the gateway accepted (SmsRecords.SendCount);
    // sentRecipients: recipients of the accepted batches, the rows marked
    // successful. One transaction; false when it was rolled back.
    bool SaveSmsRecordDetails(int recordid, int sendcount, int sentRecipients);
    int GetTodaySendSmsCount();

    // Total billed parts of message to every line of lstsetnumbers; tocount
    // receives the number of lines. The detail rows are written when the send
    // saves its record, and the batch texts when each batch is due.
    int CalNormalSmsCostCount(const QString& SmsNote, const QStringList& lstsetnumbers,
                              int& tocount);
    // Variable sends (sending/uVarSend.cpp). tblname: one of the two
    // recipient tables; made ready and empty with a column per entry.
    bool CreateSmsVarTempTable(const QString& tblname, const QStringList& lstfields);
    // The template filled for one recipient whose fields are row.
    QString MakeVarSmsNote(const QString& SmsNote, const QStringList& ListFields,
                           const QStringList& row);
    // The template in the gateway's form, placeholders as "{$var}".
    QString MakeVarSmsSendNote(const QString& SmsNote, const QStringList& ListFields);
    // Fills every recipient of TableName once: returns the total billed
    // parts, sets tocount, gives the batches of SmsSendNumberCountVar
    // recipients and writes tmpSmsRecordDetails. ok false (no batches, no
    // rows) when any of it failed.
    int CalVarSmsCostCount(const QString& SmsNote, const QString& TableName,
                           const QStringList& ListFields, std::vector<TVarBatch>& lstparams,
                           int& tocount, bool* ok = nullptr);
    // Appends the numbers of the customers filed directly under group typeId
    // that are not yet in dict.
    void GetCustomerMobileNumbers(int typeId, QStringList& list, TMobileNoDict& dict);

    // Backup, restore and history cleanup. A backup is always an encrypted
    // file under the key in effect, whichever engine holds the book.
    // DatabaseBackupDir() + now as "yyyyMMddhhmmss" + ".db".
    QString BackupFileName() const;
    bool BackupDatabase(const QString& dbfile);
    // What the operator is told after a backup.
    static QString BackupDoneText();
    static QString BackupFailedText();
    bool TryNewDatabase(const QString& dbfile);
    // The file's working connection must be closed first; a server book is
    // replaced row by row in one transaction, its connection left open.
    bool RestoreDatabase(const QString& dbfile);
    void ClearHistoryRecords();

    // Gives the logged-in user the default field definitions (33 rows, one
    // transaction) and the first customer group "客户"; nothing when the user
    // already has definitions.
    void CreateCustomFields();

    // Row id of the last insert on database; 1 when tbl is empty, unknown
    // or the statement fails.
    static int GetLastInsertId(db::Database& database, const QString& tbl);

    // Version of the file at path: the compiled-in version for this program's
    // own executable, the empty text otherwise.
    static QString GetFileVersionText(const QString& path);

    // Copies the rows of the unreadable file at dbfile into a new encrypted
    // file built beside it, then moves the old file aside and puts the new one
    // in its place. Cut off anywhere, it leaves dbfile as it was or finished,
    // so the next start simply rebuilds again.
    void RebuildDatabase(const QString& dbfile);
    // Where the rebuild builds the new file.
    static QString RebuildPartPath(const QString& dbfile);

    // Paths.
    QString AppDir() const { return m_options.AppDir; }
    QString DatabasePath() const;
    // Whether the book lives on a server rather than in DatabasePath().
    bool OnServer() const { return !m_options.DatabaseUrl.isEmpty(); }
    // The server's URI (never with a password); empty on the file.
    QString DatabaseUrl() const { return m_options.DatabaseUrl; }
    QString SettingsFile() const;

    // The server connection. The window and smsctl tell the operator with
    // these texts; the reason never holds the password.
    // True when DataModuleCreate failed because the server could not be
    // reached (rather than refusing the book).
    bool ServerUnreachable() const { return m_serverUnreachable; }
    static QString ServerUnreachableText(const QString& reason);
    static QString ConnectionLostText();
    // The working connection to the server went away: every statement fails
    // until ReconnectDatabase() succeeds.
    bool ConnectionLost() const { return UniConnection1.connectionLost(); }
    // A new session on the server with what the program needs in it (its
    // temporary tables). What the lost session had not committed is gone;
    // the operation that met the loss must be repeated. False with the
    // reason while the server is still unreachable.
    bool ReconnectDatabase(QString* error);
    // Whether the server at url answers with this password: a connection of
    // its own, closed again, so it may run on any thread. The reason
    // (without the password) in error.
    static bool TryServer(const QString& url, const QByteArray& password, QString* error);
    // TryServer on this module's server; reads only what never changes
    // after creation, so it may run on another thread.
    bool ProbeServer(QString* error) const {
        return TryServer(m_options.DatabaseUrl, m_options.DatabasePassword, error);
    }
    QByteArray DatabaseKey() const { return m_options.Key; }
    // Where the last rebuild put the old file (empty when none ran).
    QString LastMovedAsidePath() const { return m_movedAside; }

    // Long work reached the named step (see TDataModuleOptions::OnStep).
    void Step(const char* name) const;

    // Connections.
    db::Database UniConnection1; // the working connection
    db::Database UniConnection2; // other files: the old file, a candidate backup

    // Cached settings, read once at creation.
    const QString& Func_BatchSendSMSNormal() const { return m_funcBatchSendSMSNormal; }
    const QString& Func_BatchSendSMSVar() const { return m_funcBatchSendSMSVar; }
    const QString& Func_QueryBalance() const { return m_funcQueryBalance; }
    const QString& Func_ChangePswd() const { return m_funcChangePswd; }
    const QString& Func_QueryReport() const { return m_funcQueryReport; }
    const QString& Func_QueryReply() const { return m_funcQueryReply; }
    const QString& CompanyPhone() const { return m_companyPhone; }
    const QString& CompanyWebSite() const { return m_companyWebSite; }
    const QString& CompanyCopyRight() const { return m_companyCopyRight; }
    const QStringList& ServiceQQs() const { return m_serviceQQs; }
    int SmsOneWordCount() const { return m_smsOneWordCount; }
    int SmsMultiWordCount() const { return m_smsMultiWordCount; }
    int SmsSendNumberCountNormal() const { return m_smsSendNumberCountNormal; }
    int SmsSendNumberCountVar() const { return m_smsSendNumberCountVar; }
    const QString& DatabaseBackupDir() const { return m_databaseBackupDir; }

    // Login fields, written only by the login dialog.
    int UserId = 0;
    QString UserName;
    bool UserChanged = false;

private:
    void readCachedSettings();
    bool openOldFile(const QString& dbfile);
    bool copyOldRows(IRebuildProgress* progress);
    QString moveAside(const QString& dbfile) const;
    bool restoreIntoServer(const QString& dbfile);

    TDataModuleOptions m_options;
    QString m_movedAside;
    bool m_serverUnreachable = false;

    QString m_funcBatchSendSMSNormal;
    QString m_funcBatchSendSMSVar;
    QString m_funcQueryBalance;
    QString m_funcChangePswd;
    QString m_funcQueryReport;
    QString m_funcQueryReply;
    QString m_companyPhone;
    QString m_companyWebSite;
    QString m_companyCopyRight;
    QStringList m_serviceQQs;
    int m_smsOneWordCount = 70;
    int m_smsMultiWordCount = 67;
    int m_smsSendNumberCountNormal = 50000;
    int m_smsSendNumberCountVar = 1000;
    QString m_databaseBackupDir;
};
