#pragma once
// The phrase library: groups of reusable message texts shared by all
// accounts, and the texts the logged-in user has sent.

#include "core/uLazyRows.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <vector>

class TDataModule1;

namespace smsnotes {

struct TSmsType {
    int Id = 0;
    QString Name;
};

struct TSmsTypes {
    QString SentName;            // the name of row 0 (the sent texts)
    std::vector<TSmsType> Groups; // every other row, by ID
};

// Errors are swallowed: what was read is returned.
TSmsTypes LoadTypes(TDataModule1& dm);

// The new group's ID; nullopt on failure (error holds the reason).
std::optional<int> AddType(TDataModule1& dm, const QString& name, QString* error = nullptr);
bool UpdateType(TDataModule1& dm, int id, const QString& name);
// The group and all its phrases, in one transaction.
bool DeleteType(TDataModule1& dm, int id);

std::optional<int> AddNote(TDataModule1& dm, int typeId, const QString& text);
bool UpdateNote(TDataModule1& dm, int id, const QString& text);
bool DeleteNote(TDataModule1& dm, int id);

} // namespace smsnotes

// The phrase list, its texts read as they are looked at, so a long history of
// sent texts opens at once.
class TSmsNoteListModel : public QAbstractTableModel {
public:
    enum Column { ColId, ColTypeId, ColSmsNote, ColumnCount };

    explicit TSmsNoteListModel(TDataModule1& dm, QObject* parent = nullptr);

    // Every distinct text the logged-in user sent, one row per text (its
    // newest send), latest first.
    bool ShowSent();
    // The phrases of a group, in ID order.
    bool ShowGroup(int typeId);
    void ShowNothing();
    // Reads the current list again.
    bool Refresh();

    int TypeId() const { return m_typeId; }
    bool IsSent() const { return m_sent; }
    int IdAt(int row) const { return static_cast<int>(m_rows.KeyAt(row)); }
    QString NoteAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool load(bool sent, int typeId);

    TDataModule1& m_dm;
    bool m_sent = false;
    int m_typeId = -1; // -1: nothing shown
    // Chunks read stay until the list is read again.
    TLazyRows m_rows;
};
