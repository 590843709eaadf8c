/*
 * Reads and updates the logged-in user's CustomerInfo rows in FieldDefines. Flags are stored as
 * text and read as integers. ApplyEdit first checks a spare row through CheckCustomField. It then
 * builds an update of only the allowed columns that changed. The update is limited by ID, user,
 * table and the custom flag, so a row of another user or of the other kind is never written.
 */
#include "uFieldDefinesEditor.h"

#include "core/uDataModule.h"

#include <QList>
#include <QStringList>

#include <iterator>

namespace {

// Flags are read as integers, so an empty or odd flag counts as no.
bool flagOn(const QString& flag) {
    // " 1" counts as on; "yes", "" and "2" count as off.
    return flag.trimmed().toInt() == 1;
}

bool isCustom(const TFieldDefineRow& row) {
    return flagOn(row.IsCustom);
}

// True when another spare row of the user carries title; false on a failed read
// too, leaving the unique index as the last guard.
bool customTitleTaken(TDataModule1& dm, const TFieldDefineRow& row) {
    // ID<>? leaves out the edited row, so keeping its own title is no duplicate. Only step() is
    // tested, so a failed read returns false.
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
    // The flag is bound as the text "1" or "0", as it is stored.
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

// The rules are checked in order and the first one broken is reported. A disabled date row with
// IsAutoRemind "1" gets the not-enabled warning, not the date one. The duplicate check reads the
// database, so it runs last.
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

TFieldDefineEditResult TFieldDefinesEditor::ApplyEdit(TDataModule1& dm, const TFieldDefineRow& row,
                                                      const TFieldDefineRow* before) {
    // The same flag also goes into the where clause, so a row claiming to be a spare cannot change
    // a standard row's title.
    const bool custom = isCustom(row);
    if (custom) {
        const QString warning = CheckCustomField(dm, row);
        if (!warning.isEmpty())
            return {TFieldDefineEditResult::Refused, warning};
    }

    // The changeable columns; a standard field's title stays fixed whatever
    // row says.
    struct Column {
        const char* Name;
        // A pointer to member that picks the field both to compare with before and to bind.
        const QString TFieldDefineRow::*Value;
    };
    static const Column kCustomColumns[] = {{"Title", &TFieldDefineRow::Title},
                                            {"IsUsed", &TFieldDefineRow::IsUsed},
                                            {"IsDisplay", &TFieldDefineRow::IsDisplay}};
    static const Column kStandardColumns[] = {{"IsDisplay", &TFieldDefineRow::IsDisplay}};
    QStringList sets;
    QStringList values;
    for (const Column& c :
         custom ? QList<Column>(std::begin(kCustomColumns), std::end(kCustomColumns))
                : QList<Column>(std::begin(kStandardColumns), std::end(kStandardColumns))) {
        // Without before, every allowed column is written. When nothing differs, the result is
        // Saved without touching the database.
        if (before && before->*c.Value == row.*c.Value)
            continue;
        // Column names come only from the fixed tables above, never from row; the values go
        // through placeholders.
        sets << QLatin1String(c.Name) + QStringLiteral("=?");
        values << row.*c.Value;
    }
    if (sets.isEmpty())
        return {};

    db::Transaction sp(dm.UniConnection1);
    if (!sp.ok())
        return {TFieldDefineEditResult::Failed, dm.UniConnection1.lastError()};
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("update FieldDefines set %1 where ID=? and UserId=? and "
                                   "TableName='CustomerInfo' and IsCustom=?")
                        .arg(sets.join(QLatin1Char(','))));
    // The changed values are bound first, in the order of sets, then ID, user and flag. With two
    // changed columns, ID is at 3, the user at 4 and the flag at 5.
    int index = 1;
    for (const QString& v : values)
        q.bind(index++, v);
    q.bind(index, row.ID);
    q.bind(index + 1, dm.UserId);
    q.bind(index + 2, custom ? QStringLiteral("1") : QStringLiteral("0"));
    if (!q.exec())
        return {TFieldDefineEditResult::Failed, q.error()};
    // Any count but one means no row matched: it is gone, another user's, or of the other kind. It
    // is reported as a missing definition.
    if (dm.UniConnection1.changes() != 1)
        return {TFieldDefineEditResult::Failed, QStringLiteral("字段定义不存在")};
    if (!sp.commit())
        return {TFieldDefineEditResult::Failed, dm.UniConnection1.lastError()};
    return {};
}
