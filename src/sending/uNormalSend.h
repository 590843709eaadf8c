#pragma once
// The normal send: one text to every number of the list, checked, costed and
// recorded before anything goes out, sent in batches (RunBatchSend), and
// summed up after.

#include "uBatchSend.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TDataModule1;
class ISendCheckAsker;

// The product, timing and survey options both send tabs share.
struct TSendOptions {
    int ProductIndex = -1;
    bool Timer = false;
    QDateTime TimerAt; // date and time of the two pickers
    bool Invest = false;
    QString InvestReplys;
    // Answers the checks of the text before sending; none: they do not run.
    ISendCheckAsker* Checks = nullptr;
};

struct TNormalSendInput : TSendOptions {
    QStringList Numbers; // one per recipient, as listed
    QString Message;     // as typed; trimmed and sent with CR LF line breaks
};

// Where a check sends the operator.
enum class TNormalSendFocus { None, Numbers, Message, Product, TimerDate, InvestReplys };

// What the workflow tells the screen; the batches report through the base.
class INormalSendView : public ISendBatchView {
public:
    virtual void Warn(const QString& text, TNormalSendFocus focus) = 0;
    virtual void Info(const QString& text, TNormalSendFocus focus) = 0;
    // Shown before the costs are counted, hidden however the send ends.
    virtual void ShowProgress(bool visible) = 0;
    // After the send: refresh the status bar.
    virtual void Refreshed() = 0;
};

// The progress panel is up for the lifetime of this guard, however the send ends.
class TSendProgressShown {
public:
    explicit TSendProgressShown(INormalSendView& view) : m_view(view) { view.ShowProgress(true); }
    ~TSendProgressShown() { m_view.ShowProgress(false); }
    TSendProgressShown(const TSendProgressShown&) = delete;
    TSendProgressShown& operator=(const TSendProgressShown&) = delete;

private:
    INormalSendView& m_view;
};

// What the checks before a send found: Refused by a check of the input or of
// the balance, NoBalance when the balance could not be read at all.
enum class TSendCheck { Passed, Refused, NoBalance };

struct TNormalSendResult {
    bool Sent = false; // the gateway was asked; the number list is then emptied
    int RecordId = 0;
    int Total = 0;
    int Accepted = 0;
    int Recipients = 0;         // numbers of the send, as listed
    int AcceptedRecipients = 0; // of them taken by the gateway
    int SkippedOptOut = 0;      // listed numbers left out before the costs
    TSendCheck Check = TSendCheck::Passed;
    // How the batches ended; NotSaved also when the checks stopped the send.
    TSendEnd End = TSendEnd::NotSaved;
};

// The checks of the message as sent, the options and the balance, in the
// order of both sends; the time texts of a timed send are given back in the
// record's and the gateway's form. Anything but Passed stopped the send (the
// view has been told).
TSendCheck CheckSendOptions(const QString& message, const TSendOptions& options,
                            INormalSendView& view, QString& recordTime, QString& gatewayTime);

// Runs plan on the batch driver; when the record was saved, asks the balance
// again, refreshes the status bar and shows the summary.
// skippedOptOut numbers were left out for the opt-out list; the summary says so.
TNormalSendResult SendPlanned(TDataModule1& dm, const TSendPlan& plan, INormalSendView& view,
                              int skippedOptOut = 0);

// "已跳过N个退订号码" on a line of its own, or nothing when none was left out.
QString SkippedOptOutText(int skipped);

// The summary of a send the operator stopped: no number of it failed. Those
// not requested are found on the records page, and a normal send (resendable)
// can send them again from there.
QString StoppedSendText(int recipients, int acceptedRecipients, int acceptedParts, bool resendable);

// The message exactly as sent and counted: trimmed, line breaks as CR LF.
QString NormalSendMessage(const QString& typed);

TNormalSendResult RunNormalSend(TDataModule1& dm, const TNormalSendInput& input,
                                INormalSendView& view);
