#pragma once
// Local accounts: the remembered logins and what a successful gateway login
// does to the local store.

#include <QString>

#include <vector>

class TDataModule1;

struct TAccountEntry {
    QString Name;
    QString Pass; // scrambled form
    int SavePass = 0;
};

// The accounts, most recent login first, ties by key; empty on failure.
std::vector<TAccountEntry> LoadAccounts(TDataModule1& dm);

// Forgets the account's local row; its customers and history stay.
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
    QString Message; // for Warn and Err
};

// Checks the inputs, logs in at the gateway and makes the account the current
// local user (a new account gets its default fields and group). The local
// writes run in one transaction: a failure leaves the store and the login
// fields as they were.
TLoginOutcome PerformLogin(TDataModule1& dm, const TLoginRequest& request);
