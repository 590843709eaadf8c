#pragma once
// Makes the detail row with the given ID fail to be written, as a full disk
// would: a trigger on the file's staging table; on the server the rows go
// straight into the history, so a check there.

#include "core/uDatabase.h"
#include "support/TestSupport.h"

#include <QString>

inline bool RefuseDetailRow(db::Database& d, int id) {
    if (TestOnServer())
        return d.exec(QStringLiteral("alter table SmsRecordDetails add constraint refuse "
                                     "check (ID<>%1)")
                          .arg(id));
    return d.exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON "
                                 "tmpSmsRecordDetails WHEN NEW.ID=%1 "
                                 "BEGIN SELECT RAISE(ABORT,'disk full'); END")
                      .arg(id));
}
