#include "core/uDataModule.h"
#include "uCustomerType.h"
#include "uFieldDefine.h"

namespace {

// All default rows or none.
void insertDefaultFieldDefines(db::Database& database, int userId) {
    db::Transaction tx(database);
    if (!tx.ok())
        return;
    db::Statement insert(
        database,
        QStringLiteral("insert into FieldDefines (UserId,TableName,FieldName,CustomName,Title,"
                       "IsDisplay,IsUsed,IsCustom,IsDate,StdExcelColumn,StdTextColumn,"
                       "IsAutoRemind) values(?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const TFieldDefine& f : DefaultFieldDefines()) {
        insert.reset();
        insert.bind(1, userId)
            .bind(2, f.TableName)
            .bind(3, f.FieldName)
            .bind(4, f.CustomName)
            .bind(5, f.Title)
            .bind(6, f.IsDisplay)
            .bind(7, f.IsUsed)
            .bind(8, f.IsCustom)
            .bind(9, f.IsDate)
            .bind(10, f.StdExcelColumn)
            .bind(11, f.StdTextColumn)
            .bind(12, f.IsAutoRemind);
        if (!insert.exec())
            return;
    }
    tx.commit();
}

} // namespace

void TDataModule1::CreateCustomFields() {
    // The check and the writes hold the accounts lock, so that two seats
    // taking in one new account never give it the defaults twice.
    db::Transaction tx(UniConnection1);
    if (!tx.ok() || !db::serializeOn(UniConnection1, db::LockSpace::Accounts))
        return;
    {
        db::Statement existing(
            UniConnection1, QStringLiteral("select ID from FieldDefines where UserId=? limit 1"));
        existing.bind(1, UserId);
        const bool found = existing.step();
        if (found || !existing.ok())
            return;
    }
    insertDefaultFieldDefines(UniConnection1, UserId);
    // The first group comes even when the definitions could not be written.
    TCustomerType::AddType(*this, 0, QStringLiteral("客户"));
    tx.commit();
}
