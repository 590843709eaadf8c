/*
 * Presents TLazyRows as a table model with an overlay of ticks. Ticks made in the check column
 * live in a hash keyed by row and take the place of the stored value in Value, data and
 * Reader::Field; each Run or Clear drops them inside a model reset. The Reader walks rows in
 * order, loading each chunk into its own storage through ReadOn instead of the shared cache.
 */
#include "uRecordsModel.h"

namespace {

// The texts a tick is stored and exported as; static arrays, so views of them stay valid.
const char kTicked[] = "1";
const char kUnticked[] = "0";

} // namespace

TLazyQueryModel::TLazyQueryModel(db::Database& database, QObject* parent)
    : QAbstractTableModel(parent), m_rows(database, ChunkRows(database), ChunksKept(database)) {}

void TLazyQueryModel::Clear() {
    beginResetModel();
    m_rows.Clear();
    m_ticks.clear();
    endResetModel();
}

bool TLazyQueryModel::Run(const TLazyQuery& query) {
    beginResetModel();
    m_ticks.clear();
    // Titles are replaced only when the field count changes, so titles from SetTitles survive a
    // rerun with as many fields.
    if (m_titles.size() != query.Fields.size())
        m_titles = query.Fields;
    const bool ok = m_rows.Run(query);
    endResetModel();
    return ok;
}

const QString* TLazyQueryModel::tickAt(int row, int column) const {
    // With no check field m_checkColumn is -1 and never matches.
    if (column < 0 || column != m_checkColumn)
        return nullptr;
    const auto it = m_ticks.constFind(row);
    return it == m_ticks.constEnd() ? nullptr : &*it;
}

QString TLazyQueryModel::Value(int row, int column) const {
    if (const QString* tick = tickAt(row, column))
        return *tick;
    return m_rows.Value(row, column);
}

TLazyQueryModel::Reader::Reader(const TLazyQueryModel& model, QList<int> columns)
    : m_model(model), m_columns(std::move(columns)) {}

bool TLazyQueryModel::Reader::Next(std::vector<QByteArrayView>& values) {
    const TLazyQueryModel& m = m_model;
    // m_error persists, so after one failure every later call returns false.
    if (m_next >= m.m_rows.Count() || !m_error.isEmpty())
        return false;
    // A new chunk is read when none is held or the next row lies past it: a chunk of 512 rows held
    // from row 0 makes row 512 load the chunk starting at 512.
    if (!m_held || m_next >= m_first + m_held->Rows()) {
        m_first = m_next;
        m_held = m.m_rows.ReadOn(m_next, m_own, &m_error);
        if (!m_held)
            return false;
    }
    // Advanced before the fields are read, so Field and Key refer to m_next - 1, the row just
    // given.
    ++m_next;
    values.resize(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        values[i] = Field(m_columns[i]);
    return true;
}

QByteArrayView TLazyQueryModel::Reader::Field(int column) const {
    const int row = m_next - 1;
    if (!m_held || row < m_first)
        return {};
    if (const QString* tick = m_model.tickAt(row, column))
        return *tick == QLatin1String(kTicked) ? kTicked : kUnticked;
    return m_held->Field(row - m_first, column);
}

void TLazyQueryModel::SetCheckField(const QString& field) {
    // An unknown field gives -1, which turns the check column off.
    m_checkColumn = FieldIndex(field);
}

void TLazyQueryModel::SetTitles(const QStringList& titles) {
    m_titles = titles;
    if (!m_titles.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_titles.size()) - 1);
}

int TLazyQueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.Count();
}

int TLazyQueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows.FieldCount();
}

QVariant TLazyQueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.column() == m_checkColumn) {
        // The check column shows only a check state; any stored value above 0 counts as checked.
        if (role == Qt::CheckStateRole)
            return Value(index.row(), index.column()).toInt() > 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    const QString value = Value(index.row(), index.column());
    return DisplayText ? DisplayText(index.row(), index.column(), value) : value;
}

bool TLazyQueryModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != m_checkColumn || role != Qt::CheckStateRole)
        return false;
    const bool ticked = value.toInt() == Qt::Checked;
    // The tick is kept only in the model, keyed by row number, so it belongs to the current rows
    // until the next Run or Clear.
    m_ticks.insert(index.row(), QLatin1String(ticked ? kTicked : kUnticked));
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TLazyQueryModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == m_checkColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TLazyQueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return m_titles.value(section);
}
