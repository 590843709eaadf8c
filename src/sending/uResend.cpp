/*
 * Loads one of the logged-in user's send records for a resend and builds what the operator is told
 * before its numbers are listed. LoadResendRecord reads the type and note, then, except for a
 * variable send, the numbers grouped by outcome through GetSmsRecordNumbers. ResendOffer turns
 * those groups into a question or a notice.
 */
#include "uResend.h"

#include "core/uDataModule.h"

std::optional<TResendRecord> LoadResendRecord(TDataModule1& dm, int id) {
    TResendRecord record;
    {
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select SendType,SmsNote from SmsRecords where ID=? "
                                       "and UserId=?"));
        q.bind(1, id).bind(2, dm.UserId);
        // The UserId filter makes another user's record look like no record.
        if (!q.step())
            return std::nullopt;
        record.SendType = q.text(0);
        record.SmsNote = q.text(1);
    }
    // A variable send is not prepared again; its numbers are not read.
    if (record.SendType != QLatin1String("2"))
        record.Numbers = GetSmsRecordNumbers(dm, id);
    return record;
}

// Unknown numbers only extend the question when there are never-sent numbers; otherwise they
// produce the notice alone. With neither, both strings stay empty.
TResendOffer ResendOffer(const TRecordNumbers& numbers) {
    TResendOffer offer;
    const QString report = QStringLiteral("请在“帐单查询”中查看网关当天的发送报告。");
    const int unknown = static_cast<int>(numbers.Unknown.size());
    if (!numbers.NeverSent.isEmpty()) {
        offer.Question = QStringLiteral("是否只重发未发送成功的号码？");
        if (unknown > 0)
            offer.Question +=
                QStringLiteral("\r\n另有%1个号码发送结果未知，只重发时不列入；这些号码是否已发出，")
                    .arg(unknown) +
                report;
    } else if (unknown > 0) {
        offer.Notice =
            QStringLiteral(
                "该记录有%1个号码发送结果未知，已与其他号码一起列出。\r\n这些号码是否已发出，")
                .arg(unknown) +
            report;
    }
    return offer;
}
