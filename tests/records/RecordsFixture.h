#pragma once
// Two users' send history: user 1 has a normal send, a variable send whose
// timer is the zero date, a timed send and one with no detail rows; user 2
// has a send to a number user 1 also sent to, and a customer of that number.

#include "core/uDataModule.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

class RecordsFixture {
public:
    void exec(const QString& sql) {
        ASSERT_TRUE(db().exec(sql)) << db().lastError().toStdString() << " " << sql.toStdString();
    }
    db::Database& db() { return recordsDm->UniConnection1; }

    void fillHistory() {
        exec("insert into SmsRecords (ID,UserId,SendType,TimerTime,SendTime,TotalCount,SendCount,"
             "SmsNote) values"
             "(1,1,'1','','2024-05-10 10:00:00',3,2,'甲,通知'),"
             "(2,1,'2','1899-12-30 00:00:00','2024-05-11 09:00:00',1,1,'{姓名}好'),"
             "(3,1,'1','2024-05-20 08:00:00','2024-05-12 12:00:00',2,2,'定时'),"
             "(4,2,'1','','2024-05-10 11:00:00',1,1,'别人的'),"
             "(5,1,'3','','2023-12-31 23:59:59',1,0,'调查'),"
             "(6,1,'1','','2024-05-13 08:00:00',0,0,'空')");
        exec("insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,MobileNumber,"
             "SmsNote) values"
             "(1,1,'2024-05-10 10:00:00',1,1,'13800000001',''),"
             "(2,1,'2024-05-10 10:00:00',1,1,'13800000002',''),"
             "(3,1,'2024-05-10 10:00:00',0,1,'13800000003',''),"
             "(4,2,'2024-05-11 09:00:00',1,1,'13800000001','张三好'),"
             "(5,3,'2024-05-12 12:00:00',1,1,'13800000001',''),"
             "(6,3,'2024-05-12 12:00:00',1,1,'13800000004',''),"
             "(7,4,'2024-05-10 11:00:00',1,1,'13800000001',''),"
             "(8,5,'2023-12-31 23:59:59',0,1,'13800000001','')");
        // The other user's customer comes first by ID; this user has two with
        // the number and the lower ID names the row.
        exec("insert into CustomerInfo (ID,UserId,Name,MobileNumber) values"
             "(1,2,'别人','13800000001'),(2,1,'张三','13800000001'),"
             "(3,1,'张三二','13800000001'),(4,1,'李四','13800000002')");
        // The server's identities do not follow IDs given by hand; rows the
        // tests add later take the next free ones, as on the file.
        if (db().engine() == db::Engine::Server)
            for (const char* table : {"SmsRecords", "SmsRecordDetails", "CustomerInfo"})
                exec(QStringLiteral("select setval(pg_get_serial_sequence('%1','id'),"
                                    "(select max(ID) from %1))")
                         .arg(QString::fromLatin1(table).toLower()));
    }

    TDataModule1* recordsDm = nullptr; // owned by the test
};
