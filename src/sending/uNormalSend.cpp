#include "uNormalSend.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "core/uSmsText.h"
#include "gateway/uSmsInterface.h"
#include "sending/uMobileNoFilter.h"
#include "uSmsDetailWriter.h"

#include <algorithm>

namespace {

// Leading and trailing blanks and control characters go.
QString trimmed(const QString& text) {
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
    return ToSendText(trimmed(typed));
}

int TDataModule1::CalNormalSmsCostCount(const QString& SmsNote, const QStringList& lstsetnumbers,
                                        QStringList& lstnumbers, int& tocount, bool* prepared) {
    int len = 0;
    const int parts = CalSmsCostCount(SmsNote, len);
    tocount = static_cast<int>(lstsetnumbers.size());
    const int result = parts * tocount;
    const int batchSize = qMax(1, SmsSendNumberCountNormal());

    CreateTmpSmsRecordDetails();
    bool ok = false;
    {
        db::Transaction tx(UniConnection1);
        TSmsDetailWriter writer(UniConnection1);
        ok = tx.ok() && writer.ok();
        QString batch;
        for (int i = 1; ok && i <= tocount; ++i) {
            const QString& number = lstsetnumbers[i - 1];
            if (batch.isEmpty())
                batch.reserve(batchSize * 12);
            else
                batch += QLatin1Char(',');
            batch += number;
            if (i % batchSize == 0) {
                lstnumbers << batch;
                batch = QString();
            }
            ok = writer.Add(i, parts, number, QString());
            if (i % 20000 == 0)
                TInputBlocker::PumpEvents();
        }
        if (!batch.isEmpty())
            lstnumbers << batch;
        ok = ok && tx.commit();
    }
    if (prepared)
        *prepared = ok;
    return result;
}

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

TNormalSendResult RunNormalSend(TDataModule1& dm, const TNormalSendInput& input,
                                INormalSendView& view) {
    TNormalSendResult result;
    const QString message = NormalSendMessage(input.Message);

    const bool noNumber = std::all_of(input.Numbers.cbegin(), input.Numbers.cend(),
                                      [](const QString& n) { return TrimBlanks(n).isEmpty(); });
    if (noNumber) {
        view.Warn(QStringLiteral("请设置接收短信的手机号码！"), TNormalSendFocus::Numbers);
        return result;
    }
    if (message.isEmpty()) {
        view.Warn(QStringLiteral("请输入短信内容！"), TNormalSendFocus::Message);
        return result;
    }
    if (input.ProductIndex < 0) {
        view.Warn(QStringLiteral("请选择产品！"), TNormalSendFocus::Product);
        return result;
    }
    QString recordTime;
    QString gatewayTime;
    if (input.Timer) {
        const QDateTime at(input.TimerAt.date(),
                           QTime(input.TimerAt.time().hour(), input.TimerAt.time().minute(),
                                 input.TimerAt.time().second()));
        if (Clock::Now() > at) {
            view.Warn(QStringLiteral("设置的定时发送时间无效！"), TNormalSendFocus::TimerDate);
            return result;
        }
        recordTime = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        gatewayTime = at.toString(QStringLiteral("yyyyMMddHHmmss"));
    }
    if (input.Invest && input.InvestReplys.isEmpty()) {
        view.Info(QStringLiteral("请设置调查短信回复关键字！"), TNormalSendFocus::InvestReplys);
        return result;
    }
    const QString balanceError = TSmsInterface::QueryBalance();
    if (!balanceError.isEmpty()) {
        view.Warn(QStringLiteral("无法获取短信余量>>") + balanceError, TNormalSendFocus::None);
        return result;
    }

    TInputBlocker block;
    view.ShowProgress(true);
    struct HideProgress {
        INormalSendView& View;
        ~HideProgress() { View.ShowProgress(false); }
    } hide{view};

    QStringList batches;
    int tocount = 0;
    bool prepared = false;
    const int total = dm.CalNormalSmsCostCount(message, input.Numbers, batches, tocount, &prepared);
    result.Total = total;
    if (TSmsInterface::GetSmsRemainCount(input.ProductIndex) < total) {
        view.Warn(QStringLiteral("短信余量不足！"), TNormalSendFocus::Message);
        return result;
    }
    // A list whose detail rows are incomplete must not go out: its history
    // could not tell what was sent.
    if (!prepared) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    const int recordId = dm.SaveSmsRecord(input.Invest ? QStringLiteral("3") : QStringLiteral("1"),
                                          message, recordTime, input.InvestReplys, total);
    if (recordId == 0) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    result.RecordId = recordId;
    result.Sent = true;

    const int batchSize = qMax(1, dm.SmsSendNumberCountNormal());
    const int parts = tocount > 0 ? total / tocount : 0;
    int sentRecipients = 0;
    for (int k = 0; k < batches.size(); ++k) {
        view.BatchStarting(k + 1, static_cast<int>(batches.size()));
        const int first = k * batchSize + 1;
        const int last = qMin(tocount, (k + 1) * batchSize);
        const QString stamp = dm.SetSmsRecordDetailSendTime(first, last);
        const QString error = TSmsInterface::SendSmsNormal(input.ProductIndex, batches[k], message,
                                                           gatewayTime, false);
        if (!error.isEmpty()) {
            // The refused batch's time also goes to the rows never sent.
            dm.SetSmsRecordDetailSendTime(last + 1, tocount, stamp);
            view.Err(QStringLiteral("发送短信失败>>") + error);
            break;
        }
        sentRecipients = last;
    }
    // Counted by the recipients of the accepted batches, in billed parts.
    result.Accepted = parts * sentRecipients;
    if (!dm.SaveSmsRecordDetails(recordId, result.Accepted, sentRecipients))
        view.Err(QStringLiteral("保存短信详细记录失败！"));

    TSmsInterface::QueryBalance();
    view.Refreshed();
    view.Info(QStringLiteral("发送完成！\r\n共提交%1条，成功%2条，失败%3条。")
                  .arg(total)
                  .arg(result.Accepted)
                  .arg(total - result.Accepted),
              TNormalSendFocus::None);
    return result;
}
