#include "uFieldDefinesEditor.h"

#include "core/uDataModule.h"

namespace {

// Flags are read as integers, so an empty or odd flag counts as no.
bool flagOn(const QString& flag) {
    return flag.trimmed().toInt() == 1;
}

bool isCustom(const TFieldDefineRow& row) {
    return flagOn(row.IsCustom);
}

// True when another spare row of the user carries title; false on a failed read
// too, leaving the unique index as the last guard.
bool customTitleTaken(TDataModule1& dm, const TFieldDefineRow& row) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID from FieldDefines where TableName='CustomerInfo' and "
                                   "IsCustom='1' and Title=? and ID<>? and UserId=?"));
    q.bind(1, row.Title).bind(2, row.ID).bind(3, dm.UserId);
    return q.step();
}

} // namespace

bool TFieldDefinesEditor::LoadFieldDefines(TDataModule1& dm, bool custom,
                                           std::vector<TFieldDefineRow>& rows) {
    rows.clear();
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID,FieldName,CustomName,Title,IsDisplay,IsUsed,IsCustom,"
                                   "IsDate,IsAutoRemind from FieldDefines where "
                                   "TableName='CustomerInfo' and IsCustom=? and UserId=? "
                                   "order by ID"));
    q.bind(1, custom ? QStringLiteral("1") : QStringLiteral("0")).bind(2, dm.UserId);
    while (q.step()) {
        TFieldDefineRow r;
        r.ID = q.integer(0);
        r.FieldName = q.text(1);
        r.CustomName = q.text(2);
        r.Title = q.text(3);
        r.IsDisplay = q.text(4);
        r.IsUsed = q.text(5);
        r.IsCustom = q.text(6);
        r.IsDate = q.text(7);
        r.IsAutoRemind = q.text(8);
        rows.push_back(std::move(r));
    }
    return q.ok();
}

QString TFieldDefinesEditor::CheckCustomField(TDataModule1& dm, const TFieldDefineRow& row) {
    if (row.Title.trimmed().isEmpty())
        return QStringLiteral("字段名称不能为空！");
    const bool used = flagOn(row.IsUsed);
    if (!used && flagOn(row.IsDisplay))
        return QStringLiteral("未启用的字段不能显示！");
    if (!used && flagOn(row.IsAutoRemind))
        return QStringLiteral("未启用的字段不能自动提醒！");
    if (!flagOn(row.IsDate) && flagOn(row.IsAutoRemind))
        return QStringLiteral("只有日期字段才能设置为自动提醒！");
    if (customTitleTaken(dm, row))
        return QStringLiteral("字段名称不能重复！");
    return QString();
}

TFieldDefineEditResult TFieldDefinesEditor::ApplyEdit(TDataModule1& dm,
                                                      const TFieldDefineRow& row) {
    const bool custom = isCustom(row);
    if (custom) {
        const QString warning = CheckCustomField(dm, row);
        if (!warning.isEmpty())
            return {TFieldDefineEditResult::Refused, warning};
    }

    db::Transaction sp(dm.UniConnection1);
    if (!sp.ok())
        return {TFieldDefineEditResult::Failed, dm.UniConnection1.lastError()};
    // The IsCustom filter keeps a standard field's title fixed whatever row says.
    db::Statement q(dm.UniConnection1,
                    custom ? QStringLiteral("update FieldDefines set Title=?,IsUsed=?,IsDisplay=? "
                                            "where ID=? and UserId=? and "
                                            "TableName='CustomerInfo' and IsCustom='1'")
                           : QStringLiteral("update FieldDefines set IsDisplay=? where ID=? and "
                                            "UserId=? and TableName='CustomerInfo' and "
                                            "IsCustom='0'"));
    if (custom)
        q.bind(1, row.Title)
            .bind(2, row.IsUsed)
            .bind(3, row.IsDisplay)
            .bind(4, row.ID)
            .bind(5, dm.UserId);
    else
        q.bind(1, row.IsDisplay).bind(2, row.ID).bind(3, dm.UserId);
    if (!q.exec())
        return {TFieldDefineEditResult::Failed, q.error()};
    if (dm.UniConnection1.changes() != 1)
        return {TFieldDefineEditResult::Failed, QStringLiteral("字段定义不存在")};
    if (!sp.commit())
        return {TFieldDefineEditResult::Failed, dm.UniConnection1.lastError()};
    return {};
}
