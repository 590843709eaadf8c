#pragma once
// The send history set beside the gateway's daily report ("对账"): for each
// day, the billed parts the history says the gateway accepted and the parts
// the gateway billed.

#include <QDate>
#include <QString>

#include <vector>

class TDataModule1;

struct TReconcileDay {
    QDate Date;
    qint64 History = 0; // accepted parts by the history
    qint64 Gateway = 0; // billed parts by the gateway's report
    qint64 Unknown = 0; // parts of that day's batches of unknown outcome
    bool InHistory = false;
    bool InGateway = false;
    bool Differs() const { return History != Gateway; }
    // What the operator is told of a day that differs (empty when it agrees).
    QString Note() const;
};

// The days of from..to that the history of userId or the stored report
// (tmpQueryReport) holds, in date order. A timed send counts on its timer's
// day, as the gateway bills it.
std::vector<TReconcileDay> CompareWithReport(TDataModule1& dm, int userId, const QDate& from,
                                             const QDate& to);

// Asks the gateway for its report of from..to, then compares. The empty text
// on success, else the failure text of the report query.
QString Reconcile(TDataModule1& dm, int userId, const QDate& from, const QDate& to,
                  std::vector<TReconcileDay>* days);

inline bool AllAgree(const std::vector<TReconcileDay>& days) {
    for (const TReconcileDay& d : days)
        if (d.Differs())
            return false;
    return true;
}
