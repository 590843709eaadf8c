/*
 * Reads and edits the phrase library, meaning the SmsTypes groups and their SmsNotes texts,
 * through the data module's connection, and feeds one list of texts to a Qt view. Each free
 * function runs a single statement, except DeleteType, which runs two inside one transaction.
 * TSmsNoteListModel switches between the logged-in user's sent texts, taken from SmsRecords, and
 * the phrases of one group, and it rebuilds its lazily read row source on every switch. An
 * m_typeId of -1 means nothing is shown, and Refresh keeps that state rather than running a query.
 */
#include "uSmsNotes.h"

#include "core/uDataModule.h"

namespace smsnotes {

// The row with ID 0 names the sent-texts entry and is kept apart from the groups. The other rows
// are appended in ID order because the query sorts by ID. If there is no row 0, SentName stays
// empty.
TSmsTypes LoadTypes(TDataModule1& dm) {
    TSmsTypes out;
    db::Statement q(dm.UniConnection1, QStringLiteral("select ID,Name from SmsTypes order by ID"));
    while (q.step()) {
        const int id = q.integer(0);
        if (id == 0)
            out.SentName = q.text(1);
        else
            out.Groups.push_back({id, q.text(1)});
    }
    return out;
}

std::optional<int> AddType(TDataModule1& dm, const QString& name, QString* error) {
    db::Statement q(dm.UniConnection1, QStringLiteral("insert into SmsTypes (Name) values(?)"));
    q.bind(1, name);
    if (!q.exec()) {
        if (error)
            *error = q.error();
        return std::nullopt;
    }
    // The new ID is read back for the named table on the same connection, right after the insert
    // succeeds.
    return TDataModule1::GetLastInsertId(dm.UniConnection1, QStringLiteral("SmsTypes"));
}

bool UpdateType(TDataModule1& dm, int id, const QString& name) {
    db::Statement q(dm.UniConnection1, QStringLiteral("update SmsTypes set Name=? where ID=?"));
    // Placeholders are 1-based and bound in order, so 1 is the new name and 2 is the row's ID.
    q.bind(1, name).bind(2, id);
    return q.exec();
}

bool DeleteType(TDataModule1& dm, int id) {
    // This check runs before any transaction or statement is made, so asking to delete row 0
    // touches nothing.
    if (id == 0)
        return false; // the sent texts' row is not a group
    db::Transaction tx(dm.UniConnection1);
    db::Statement types(dm.UniConnection1, QStringLiteral("delete from SmsTypes where ID=?"));
    db::Statement notes(dm.UniConnection1, QStringLiteral("delete from SmsNotes where TypeId=?"));
    types.bind(1, id);
    notes.bind(1, id);
    // The && chain stops at the first failure. If deleting the group fails, its phrases are not
    // deleted and commit is never reached.
    return tx.ok() && types.exec() && notes.exec() && tx.commit();
}

// Unlike AddType, this gives no error text on failure. typeId is stored as given and is not
// checked against SmsTypes here.
std::optional<int> AddNote(TDataModule1& dm, int typeId, const QString& text) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("insert into SmsNotes (TypeId,SmsNote) values(?,?)"));
    q.bind(1, typeId).bind(2, text);
    if (!q.exec())
        return std::nullopt;
    return TDataModule1::GetLastInsertId(dm.UniConnection1, QStringLiteral("SmsNotes"));
}

bool UpdateNote(TDataModule1& dm, int id, const QString& text) {
    db::Statement q(dm.UniConnection1, QStringLiteral("update SmsNotes set SmsNote=? where ID=?"));
    q.bind(1, text).bind(2, id);
    return q.exec();
}

bool DeleteNote(TDataModule1& dm, int id) {
    db::Statement q(dm.UniConnection1, QStringLiteral("delete from SmsNotes where ID=?"));
    q.bind(1, id);
    return q.exec();
}

} // namespace smsnotes

TSmsNoteListModel::TSmsNoteListModel(TDataModule1& dm, QObject* parent)
    : QAbstractTableModel(parent), m_dm(dm), m_rows(dm.UniConnection1, 256, 0) {}

bool TSmsNoteListModel::ShowSent() {
    return load(true, 0);
}

bool TSmsNoteListModel::ShowGroup(int typeId) {
    return load(false, typeId);
}

// Clearing inside the reset bracket makes attached views drop every row at once.
void TSmsNoteListModel::ShowNothing() {
    beginResetModel();
    m_sent = false;
    m_typeId = -1;
    m_rows.Clear();
    endResetModel();
}

bool TSmsNoteListModel::Refresh() {
    // Both ShowSent and ShowGroup leave m_typeId at 0 or more, so only the cleared state takes
    // this branch.
    if (m_typeId < 0) {
        ShowNothing();
        return true;
    }
    return load(m_sent, m_typeId);
}

bool TSmsNoteListModel::load(bool sent, int typeId) {
    // The reset starts before the state changes and ends after Run, even when Run fails, so views
    // never read a half-switched model.
    beginResetModel();
    m_sent = sent;
    m_typeId = typeId;
    TLazyQuery rows;
    rows.Fields = QStringList{QStringLiteral("SmsNote")};
    // A sent text is listed once, as its newest send; IDs grow with time.
    rows.KeySql = sent ? QStringLiteral("select max(ID) as ID from SmsRecords where UserId=? "
                                        "group by SmsNote order by ID desc")
                       : QStringLiteral("select ID from SmsNotes where TypeId=? order by ID");
    // The sent list is keyed by the logged-in user's ID and a group by its type ID. For example,
    // sends of "Hi" with IDs 5 and 9 and of "Bye" with ID 7 give the keys 9 and 7, in that order.
    rows.KeyParams = {sent ? m_dm.UserId : typeId};
    rows.RowSql = sent ? QStringLiteral("select ID,SmsNote from SmsRecords where 1=1")
                       : QStringLiteral("select ID,SmsNote from SmsNotes where 1=1");
    rows.KeyExpr = QStringLiteral("ID");
    const bool ok = m_rows.Run(rows);
    endResetModel();
    return ok;
}

QString TSmsNoteListModel::NoteAt(int row) const {
    return m_rows.Value(row, 0);
}

int TSmsNoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.Count();
}

int TSmsNoteListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TSmsNoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    switch (index.column()) {
    case ColId:
        return IdAt(index.row());
    case ColTypeId:
        // The sent list reports 0, which matches the SmsTypes row that names it.
        return m_sent ? 0 : m_typeId;
    case ColSmsNote: {
        const QString note = NoteAt(index.row());
        // One line in the grid; the full text shows under it.
        return role == Qt::DisplayRole ? QString(note).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                             .replace(QLatin1Char('\r'), QString())
                                       : note;
    }
    }
    return {};
}

QVariant TSmsNoteListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColId:
        return QStringLiteral("ID");
    case ColTypeId:
        return QStringLiteral("TypeId");
    case ColSmsNote:
        return QStringLiteral("短信内容");
    }
    return {};
}
