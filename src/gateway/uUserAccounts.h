#pragma once
// Local accounts: the remembered logins and what a successful gateway login
// does to the local store.

#include <QString>

#include <optional>
#include <vector>

class TDataModule1;
namespace db {
class Database;
}

struct TAccountEntry {
    QString Name;
    QString Pass; // scrambled form
    int SavePass = 0;
};

// The accounts, most recent login first, ties by key; empty on failure.
std::vector<TAccountEntry> LoadAccounts(TDataModule1& dm);

// The key for a new account's SysUserInfo row: above every SysUserInfo.ID
// and every UserId of any table; std::nullopt when it cannot be read or no
// key is left.
std::optional<int> NewUserId(db::Database& d);

// Forgets the account's local row; its customers and history stay, under a
// key no later account is given.
bool ForgetAccount(TDataModule1& dm, const QString& name);

struct TLoginRequest {
    QString Account;
    QString Password;
    QString Server; // host and port, stored as ServerIp
    bool SavePass = false;
};

struct TLoginOutcome {
    enum Kind { Ok, Warn, Err };
    Kind Result = Ok;
    QString Message;             // for Warn and Err
    bool GatewayRefused = false; // Warn: the gateway did not take the login
};

// Checks the inputs, logs in at the gateway and makes the account the current
// local user (a new account gets its default fields and group). The local
// writes run in one transaction: a failure leaves the store and the login
// fields as they were.
TLoginOutcome PerformLogin(TDataModule1& dm, const TLoginRequest& request);
