/*
 * Runs the normal send: checks the typed message and numbers, leaves out opted-out numbers, costs
 * the send against the product's remaining balance, splits the positions into batches of the
 * configured size and hands a TSendPlan to SendPlanned. The checks run in this order: blank
 * numbers, CheckBeforeSend, then CheckSendOptions, which also asks the gateway for the balance.
 * Opt-out filtering, costing and sending then happen with input blocked and the progress panel
 * shown. The plan's lambdas capture numbers, message, parts and plan by reference, so they are
 * valid only during the SendPlanned call inside RunNormalSend.
 */
#include "uNormalSend.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "core/uSmsText.h"
#include "gateway/uSmsInterface.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uOptOutList.h"
#include "uSendChecks.h"
#include "uSmsDetailWriter.h"

#include <algorithm>

namespace {

// Leading and trailing blanks and control characters go.
QString trimmed(const QString& text) {
    // Code units up to 32 cover the space and the ASCII control characters; isSpace adds the
    // Unicode spaces. Blanks inside the text stay.
    auto blank = [](QChar c) { return c.unicode() <= 32 || c.isSpace(); };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

QString NormalSendMessage(const QString& typed) {
    // Trimming comes first, so the line-break conversion sees the trimmed text; the result is the
    // one text that is checked, costed, recorded and sent.
    return ToSendText(trimmed(typed));
}

// One text goes to every number, so each costs the same parts; for example, a 2-part text to 300
// entries gives tocount 300 and returns 600. The length output is not used.
int TDataModule1::CalNormalSmsCostCount(const QString& SmsNote, const QStringList& lstsetnumbers,
                                        int& tocount) {
    int len = 0;
    const int parts = CalSmsCostCount(SmsNote, len);
    tocount = static_cast<int>(lstsetnumbers.size());
    return parts * tocount;
}

// Numbers are taken as stored, without trimming; only those dict did not already hold are
// appended.
void TDataModule1::GetCustomerMobileNumbers(int typeId, QStringList& list, TMobileNoDict& dict) {
    db::Statement q(UniConnection1, QStringLiteral("select MobileNumber from CustomerInfo "
                                                   "where TypeId=? and UserId=?"));
    q.bind(1, typeId).bind(2, UserId);
    while (q.step()) {
        const QString number = q.text(0);
        if (dict.insert(number))
            list << number;
    }
}

TSendCheck CheckSendOptions(const QString& message, const TSendOptions& input,
                            INormalSendView& view, QString& recordTime, QString& gatewayTime) {
    if (message.isEmpty()) {
        view.Warn(QStringLiteral("请输入短信内容！"), TNormalSendFocus::Message);
        return TSendCheck::Refused;
    }
    if (input.ProductIndex < 0) {
        view.Warn(QStringLiteral("请选择产品！"), TNormalSendFocus::Product);
        return TSendCheck::Refused;
    }
    recordTime.clear();
    gatewayTime.clear();
    if (input.Timer) {
        // Milliseconds are dropped, so the past check and both time texts agree; for example,
        // 14:30:05.700 becomes 14:30:05. A time equal to now still passes.
        const QDateTime at(input.TimerAt.date(),
                           QTime(input.TimerAt.time().hour(), input.TimerAt.time().minute(),
                                 input.TimerAt.time().second()));
        if (Clock::Now() > at) {
            view.Warn(QStringLiteral("设置的定时发送时间无效！"), TNormalSendFocus::TimerDate);
            return TSendCheck::Refused;
        }
        recordTime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        gatewayTime = at.toString(QStringLiteral("yyyyMMddHHmmss"));
    }
    if (input.Invest && input.InvestReplys.isEmpty()) {
        view.Info(QStringLiteral("请设置调查短信回复关键字！"), TNormalSendFocus::InvestReplys);
        return TSendCheck::Refused;
    }
    // The balance query returns an error text, empty on success. Failure gives NoBalance rather
    // than Refused, so callers can tell an unreadable balance from a refused check.
    const QString balanceError = TSmsInterface::QueryBalance();
    if (!balanceError.isEmpty()) {
        view.Warn(QStringLiteral("无法获取短信余量>>") + balanceError, TNormalSendFocus::None);
        return TSendCheck::NoBalance;
    }
    return TSendCheck::Passed;
}

QString SkippedOptOutText(int skipped) {
    return skipped > 0 ? QStringLiteral("\r\n已跳过%1个退订号码。").arg(skipped) : QString();
}

TNormalSendResult SendPlanned(TDataModule1& dm, const TSendPlan& plan, INormalSendView& view,
                              int skippedOptOut) {
    TNormalSendResult result;
    result.SkippedOptOut = skippedOptOut;
    const int total = plan.Record.TotalCount;
    result.Total = total;
    const TBatchSendResult sent = RunBatchSend(dm, plan, view);
    result.End = sent.End;
    // RecordId 0 means nothing was saved or sent; the batch driver has already told the view, and
    // the result keeps Sent false.
    if (sent.RecordId == 0)
        return result;
    result.RecordId = sent.RecordId;
    result.Sent = true;
    result.Accepted = sent.AcceptedParts;
    result.Recipients = sent.Recipients;
    result.AcceptedRecipients = sent.AcceptedRecipients;
    // Asked again so the status bar shows the balance after the send; the returned text is
    // ignored.
    TSmsInterface::QueryBalance();
    view.Refreshed();
    if (sent.End == TSendEnd::Stopped)
        view.Info(StoppedSendText(result.Recipients, result.AcceptedRecipients, result.Accepted,
                                  plan.Record.SendType == QLatin1String("1")) +
                      SkippedOptOutText(skippedOptOut),
                  TNormalSendFocus::None);
    else
        view.Info(QStringLiteral("发送完成！\r\n共提交%1条，成功%2条，失败%3条。")
                          .arg(total)
                          .arg(result.Accepted)
                          .arg(total - result.Accepted) +
                      SkippedOptOutText(skippedOptOut),
                  TNormalSendFocus::None);
    return result;
}

QString StoppedSendText(int recipients, int acceptedRecipients, int acceptedParts,
                        bool resendable) {
    // For example, 300 recipients with 200 accepted at 400 parts reads 300, 200 (400), 100; the
    // hint follows because 100 remain.
    QString text = QStringLiteral("发送已停止！\r\n共%1个号码：已提交%2个（%3条），未发送%4个。")
                       .arg(recipients)
                       .arg(acceptedRecipients)
                       .arg(acceptedParts)
                       .arg(recipients - acceptedRecipients);
    if (recipients > acceptedRecipients)
        text += resendable
                    ? QStringLiteral("\r\n未发送的号码可在“短信记录”中用“短信重发”再次发送。")
                    : QStringLiteral("\r\n未发送的号码可在“短信记录”的详细记录中查看。");
    return text;
}

TNormalSendResult RunNormalSend(TDataModule1& dm, const TNormalSendInput& input,
                                INormalSendView& view) {
    TNormalSendResult result;
    QString message = NormalSendMessage(input.Message);

    // Checked before anything else, so a list of only blank entries is refused with focus on the
    // numbers.
    const bool noNumber = std::all_of(input.Numbers.cbegin(), input.Numbers.cend(),
                                      [](const QString& n) { return TrimBlanks(n).isEmpty(); });
    if (noNumber) {
        view.Warn(QStringLiteral("请设置接收短信的手机号码！"), TNormalSendFocus::Numbers);
        result.Check = TSendCheck::Refused;
        return result;
    }
    // The checks work on a copy of the options part of the input.
    TSendOptions options = input;
    if (!CheckBeforeSend(dm, message, options)) {
        result.Check = TSendCheck::Refused;
        return result;
    }
    QString recordTime;
    QString gatewayTime;
    result.Check = CheckSendOptions(message, options, view, recordTime, gatewayTime);
    if (result.Check != TSendCheck::Passed)
        return result;

    // Both guards live until return, so every later return, including a refusal, unblocks input
    // and hides the panel.
    TInputBlocker block;
    TSendProgressShown shown(view);

    // Numbers that refused further messages are left out before anything is
    // counted, so they are neither billed nor in the history of the send.
    const QStringList numbers = TOptOutList(dm).LeaveOut(input.Numbers, result.SkippedOptOut);
    // A list that opt-out filtering leaves with only blank entries is treated like an empty one.
    if (numbers.isEmpty() || std::all_of(numbers.cbegin(), numbers.cend(), [](const QString& n) {
            return TrimBlanks(n).isEmpty();
        })) {
        view.Warn(QStringLiteral("所有号码均已退订，没有可发送的号码！") +
                      SkippedOptOutText(result.SkippedOptOut),
                  TNormalSendFocus::Numbers);
        result.Check = TSendCheck::Refused;
        return result;
    }

    int tocount = 0;
    const int total = dm.CalNormalSmsCostCount(message, numbers, tocount);
    result.Total = total;
    // Exactly enough balance passes.
    if (TSmsInterface::GetSmsRemainCount(input.ProductIndex) < total) {
        view.Warn(QStringLiteral("短信余量不足！"), TNormalSendFocus::Message);
        result.Check = TSendCheck::Refused;
        return result;
    }

    // Recovers the parts per number; for example, 600 over 300 gives 2.
    const int parts = tocount > 0 ? total / tocount : 0;
    // Kept at least 1 so each step of the loop below advances.
    const int batchSize = qMax(1, dm.SmsSendNumberCountNormal());
    TSendPlan plan;
    plan.Record = {input.Invest ? QStringLiteral("3") : QStringLiteral("1"), message, recordTime,
                   input.InvestReplys, total};
    // For example, with tocount 250, batch size 100 and 2 parts, the batches are (1,100,200),
    // (101,200,200) and (201,250,100). The qint64 sum keeps a very large batch size from
    // overflowing int.
    for (int first = 1; first <= tocount;) {
        const int last = static_cast<int>(qMin<qint64>(tocount, qint64(first) + batchSize - 1));
        plan.Batches.push_back({first, last, parts * (last - first + 1)});
        first = last + 1;
    }
    // Position i, counted from 1, writes numbers[i-1] with the per-number parts; pumping events
    // every 20000 rows keeps the window answering while a large list is saved.
    plan.WriteRows = [&](TSmsDetailWriter& writer, int first, int last) {
        for (int i = first; i <= last; ++i) {
            if (!writer.Add(i, parts, numbers[i - 1], QString()))
                return false;
            if (i % 20000 == 0)
                TInputBlocker::PumpEvents();
        }
        return true;
    };
    plan.Payload = [&](int k) {
        const TSendBatch& b = plan.Batches[k];
        QString text;
        // Twelve characters per number cover eleven digits and a comma.
        text.reserve((b.Last - b.First + 1) * 12);
        for (int i = b.First; i <= b.Last; ++i) {
            if (i > b.First)
                text += QLatin1Char(',');
            text += numbers[i - 1];
        }
        return text;
    };
    plan.Send = [&](const QString& mobiles) {
        TBatchReply reply;
        // gatewayTime is empty for an untimed send; the gateway call fills Outcome and returns the
        // error text.
        reply.Error = TSmsInterface::SendSmsNormal(input.ProductIndex, mobiles, message,
                                                   gatewayTime, false, &reply.Outcome);
        return reply;
    };
    return SendPlanned(dm, plan, view, result.SkippedOptOut);
}
