#pragma once
// The normal send: one text to every number of the list, checked, costed and
// recorded before anything goes out, sent in batches (RunBatchSend), and
// summed up after.

#include "uBatchSend.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class TDataModule1;

struct TNormalSendInput {
    QStringList Numbers; // one per recipient, as listed
    QString Message;     // as typed; trimmed and sent with CR LF line breaks
    int ProductIndex = -1;
    bool Timer = false;
    QDateTime TimerAt; // date and time of the two pickers
    bool Invest = false;
    QString InvestReplys;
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

struct TNormalSendResult {
    bool Sent = false; // the gateway was asked; the number list is then emptied
    int RecordId = 0;
    int Total = 0;
    int Accepted = 0;
};

// The message exactly as sent and counted: trimmed, line breaks as CR LF.
QString NormalSendMessage(const QString& typed);

TNormalSendResult RunNormalSend(TDataModule1& dm, const TNormalSendInput& input,
                                INormalSendView& view);
