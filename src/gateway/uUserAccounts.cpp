/*
 * Keeps the local SysUserInfo table of accounts. It lists the remembered logins, deletes one, and
 * picks a key for a new one. After a gateway login it writes the account's row. PerformLogin first
 * checks the inputs and stores the server, then calls the gateway. Only when the gateway accepts
 * does it open one transaction, take the accounts lock, and find or insert the row. It sets
 * dm.UserId before the new-user defaults and the history cleanup run, and puts the old UserId back
 * if the commit fails. NewUserId is called only while that lock is held.
 */
#include "uUserAccounts.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "core/uSchema.h"
#include "uSmsInterface.h"

#include <algorithm>
#include <limits>

std::optional<int> NewUserId(db::Database& d) {
    // A forgotten account's rows keep its key in their UserId: a new account
    // takes a key above every one still in use, so it never inherits them.
    qint64 highest = 0;
    // Returns false only when the query fails. A table without the column, or one whose column
    // holds only NULLs, adds nothing. Example: SysUserInfo.ID tops out at 7 and some table's
    // UserId at 12, so the result is 13.
    auto take = [&](const QString& table, const QString& column) {
        // A table made by hand without the column holds no one's rows.
        const QStringList columns = d.columnsOf(table);
        if (!columns.contains(column, Qt::CaseInsensitive))
            return true;
        db::Statement q(
            d, QStringLiteral("select max(cast([%1] as bigint)) from [%2]").arg(column, table));
        if (!q.step() || !q.ok())
            return false;
        if (!q.isNull(0))
            highest = std::max(highest, q.int64(0));
        return true;
    };
    if (!take(QStringLiteral("SysUserInfo"), QStringLiteral("ID")))
        return std::nullopt;
    for (const schema::TableDef& t : schema::PermanentTables()) {
        // Tables for which the schema knows no UserId column give an empty name and are skipped.
        const QString column = schema::KnownColumn(t.name, QStringLiteral("UserId"));
        if (!column.isEmpty() && !take(t.name, column))
            return std::nullopt;
    }
    // Adding one to int's maximum would overflow, so a store whose highest key is already there
    // gets no key.
    if (highest >= std::numeric_limits<int>::max())
        return std::nullopt;
    // Clamping at 0 means an empty store, or one holding only negative keys, starts at 1. Key 0 is
    // never handed out, and PerformLogin relies on that.
    return static_cast<int>(std::max<qint64>(highest, 0) + 1);
}

std::vector<TAccountEntry> LoadAccounts(TDataModule1& dm) {
    std::vector<TAccountEntry> accounts;
    // Ties in LoginTime fall back to ID order. A failing query ends the loop with whatever rows
    // were read.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select UserName,UserPass,SavePass from SysUserInfo "
                                   "order by LoginTime DESC,ID"));
    while (q.step())
        accounts.push_back({q.text(0), q.text(1), q.text(2).toInt()});
    return accounts;
}

bool ForgetAccount(TDataModule1& dm, const QString& name) {
    // Only the SysUserInfo row goes. Other tables keep rows under the old key, which is why
    // NewUserId scans them.
    db::Statement q(dm.UniConnection1, QStringLiteral("delete from SysUserInfo where UserName=?"));
    q.bind(1, name);
    return q.exec();
}

TLoginOutcome PerformLogin(TDataModule1& dm, const TLoginRequest& request) {
    // Whitespace-only input counts as empty. The order of the checks decides which warning the
    // user sees first.
    if (request.Account.trimmed().isEmpty())
        return {TLoginOutcome::Warn, QStringLiteral("请输入帐号！")};
    if (request.Password.trimmed().isEmpty())
        return {TLoginOutcome::Warn, QStringLiteral("请输入密码！")};
    if (request.Server.trimmed().isEmpty())
        return {TLoginOutcome::Warn, QStringLiteral("请输入服务器地址！")};

    // The server is stored before the gateway call, and the URL path is read from the data module
    // afterwards.
    dm.SetServerIp(request.Server);
    const QString error = TSmsInterface::Login(request.Account, request.Password, dm.GetUrlPath());
    if (!error.isEmpty())
        return {TLoginOutcome::Warn, error, true};

    db::Database& d = dm.UniConnection1;
    // lastError is read when the failure is reported, so it describes the step that failed.
    auto failed = [&d] {
        return TLoginOutcome{TLoginOutcome::Err,
                             QStringLiteral("操作数据库出错>>") + d.lastError()};
    };
    const QString now = Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString flag = IIf(request.SavePass, "1", "0");
    const QString scrambled = EncodePassword(request.Password);

    // Saved so that a failed commit can undo the UserId change made below.
    const int previousUser = dm.UserId;
    db::Transaction tx(d);
    if (!tx.ok())
        return failed();
    // Other seats logging in at the same moment wait here, so that two new
    // accounts never take the same key and one name never gets two rows.
    if (!db::serializeOn(d, db::LockSpace::Accounts))
        return failed();
    int existing = 0;
    {
        db::Statement find(d, QStringLiteral("select ID From SysUserInfo  where UserName=?"));
        find.bind(1, request.Account);
        // No row leaves existing at 0, which chooses the insert. This works because NewUserId
        // never gives out 0.
        if (find.step())
            existing = find.integer(0);
        // Checked after step, so a failed query is not mistaken for an unknown account.
        if (!find.ok())
            return failed();
    }
    int userId = existing;
    if (existing == 0) {
        const std::optional<int> newId = NewUserId(d);
        if (!newId)
            return failed();
        db::Statement ins(d, QStringLiteral("insert into SysUserInfo "
                                            "(ID,UserName,UserPass,SavePass,LoginTime) "
                                            "values(?,?,?,?,?)"));
        ins.bind(1, *newId).bind(2, request.Account).bind(3, scrambled).bind(4, flag).bind(5, now);
        if (!ins.exec())
            return failed();
        userId = *newId;
    } else {
        db::Statement upd(d, QStringLiteral("update SysUserInfo set UserPass=?,SavePass=?,"
                                            "LoginTime=? where UserName=?"));
        upd.bind(1, scrambled).bind(2, flag).bind(3, now).bind(4, request.Account);
        if (!upd.exec())
            return failed();
    }
    // The new user's defaults and the history cleanup look at UserId.
    dm.UserId = userId;
    // Only a new account gets the default fields. Nothing between here and the commit returns
    // early.
    if (existing == 0)
        dm.CreateCustomFields();
    dm.ClearHistoryRecords();
    if (!tx.commit()) {
        dm.UserId = previousUser;
        return failed();
    }
    // True for a new account or a different existing one. Example: previousUser 5 logging in again
    // as account 5 gives false.
    dm.UserChanged = existing == 0 || existing != previousUser;
    dm.UserName = request.Account;
    return {};
}
