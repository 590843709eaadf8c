#include "uResend.h"

#include "core/uDataModule.h"

std::optional<TResendRecord> LoadResendRecord(TDataModule1& dm, int id) {
    TResendRecord record;
    {
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select SendType,SmsNote from SmsRecords where ID=?"));
        q.bind(1, id);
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
