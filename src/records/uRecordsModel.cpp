#include "uRecordsModel.h"

#include <algorithm>

TLazyQueryModel::TLazyQueryModel(db::Database& database, QObject* parent)
    : QAbstractTableModel(parent), m_db(database) {}

void TLazyQueryModel::Clear() {
    beginResetModel();
    m_query = TLazyQuery();
    m_keys.clear();
    m_chunks.clear();
    m_loaded.clear();
    m_ticks.clear();
    m_error.clear();
    endResetModel();
}

bool TLazyQueryModel::Run(const TLazyQuery& query) {
    beginResetModel();
    m_query = query;
    m_keys.clear();
    m_chunks.clear();
    m_loaded.clear();
    m_ticks.clear();
    m_error.clear();
    if (m_titles.size() != query.Fields.size())
        m_titles = query.Fields;
    bool ok = true;
    if (query.IsEmpty()) {
    } else if (query.KeySql.isEmpty()) {
        ok = readAll();
    } else {
        db::Statement q(m_db, query.KeySql);
        for (int i = 0; i < query.KeyParams.size(); ++i)
            q.bind(i + 1, query.KeyParams[i]);
        while (q.step())
            m_keys.push_back(q.int64(0));
        ok = q.ok();
        if (!ok)
            m_error = q.error();
        m_chunks.resize((m_keys.size() + kChunk - 1) / kChunk);
    }
    if (!ok) {
        m_keys.clear();
        m_chunks.clear();
    }
    endResetModel();
    return ok;
}

bool TLazyQueryModel::readAll() {
    db::Statement q(m_db, m_query.RowSql);
    for (int i = 0; i < m_query.RowParams.size(); ++i)
        q.bind(i + 1, m_query.RowParams[i]);
    const int fields = static_cast<int>(m_query.Fields.size());
    while (q.step()) {
        if (m_keys.size() % kChunk == 0)
            m_chunks.push_back(Chunk{{}, true});
        Row r;
        r.Ends.resize(fields);
        for (int c = 0; c < fields; ++c) {
            r.Text += q.utf8(c + 1);
            r.Ends[c] = static_cast<int>(r.Text.size());
        }
        m_chunks.back().Rows.push_back(std::move(r));
        m_keys.push_back(q.int64(0));
    }
    if (!q.ok())
        m_error = q.error();
    return q.ok();
}

bool TLazyQueryModel::loadChunk(int chunk) const {
    const int first = chunk * kChunk;
    const int last = std::min<int>(static_cast<int>(m_keys.size()), first + kChunk) - 1;
    Chunk& c = m_chunks[chunk];
    c.Rows.assign(last - first + 1, Row());
    c.Loaded = true;
    m_loaded.push_back(chunk);
    if (static_cast<int>(m_loaded.size()) > kMaxChunks) {
        Chunk& old = m_chunks[m_loaded.front()];
        old.Rows = std::vector<Row>();
        old.Loaded = false;
        m_loaded.pop_front();
    }
    QString sql = m_query.RowSql;
    if (m_query.Ascending) {
        sql += QStringLiteral(" and ") + m_query.KeyExpr + QStringLiteral(">=? and ") +
               m_query.KeyExpr + QStringLiteral("<=?");
    } else {
        QString marks;
        for (int i = first; i <= last; ++i)
            marks += i == first ? QStringLiteral("?") : QStringLiteral(",?");
        sql += QStringLiteral(" and ") + m_query.KeyExpr + QStringLiteral(" in (") + marks +
               QLatin1Char(')');
    }
    db::Statement q(m_db, sql);
    int p = 1;
    for (const QVariant& v : m_query.RowParams)
        q.bind(p++, v);
    if (m_query.Ascending) {
        q.bind(p++, m_keys[first]).bind(p++, m_keys[last]);
    } else {
        for (int i = first; i <= last; ++i)
            q.bind(p++, m_keys[i]);
    }
    // Rows come back in any order; each finds its place by its key. A row
    // deleted since the keys were read stays empty.
    QHash<qint64, int> place;
    if (!m_query.Ascending)
        for (int i = first; i <= last; ++i)
            place.insert(m_keys[i], i - first);
    const int fields = static_cast<int>(m_query.Fields.size());
    auto begin = m_keys.begin() + first;
    auto end = m_keys.begin() + last + 1;
    while (q.step()) {
        const qint64 key = q.int64(0);
        int at = -1;
        if (m_query.Ascending) {
            const auto it = std::lower_bound(begin, end, key);
            if (it != end && *it == key)
                at = static_cast<int>(it - begin);
        } else {
            at = place.value(key, -1);
        }
        if (at < 0)
            continue;
        Row& r = c.Rows[at];
        r.Text.clear();
        r.Ends.resize(fields);
        for (int col = 0; col < fields; ++col) {
            r.Text += q.utf8(col + 1);
            r.Ends[col] = static_cast<int>(r.Text.size());
        }
    }
    return q.ok();
}

const TLazyQueryModel::Row* TLazyQueryModel::row(int index) const {
    if (index < 0 || index >= static_cast<int>(m_keys.size()))
        return nullptr;
    const int chunk = index / kChunk;
    if (!m_chunks[chunk].Loaded)
        loadChunk(chunk);
    return &m_chunks[chunk].Rows[index % kChunk];
}

int TLazyQueryModel::FieldIndex(const QString& field) const {
    for (int i = 0; i < m_query.Fields.size(); ++i)
        if (m_query.Fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint64 TLazyQueryModel::KeyAt(int row) const {
    return row >= 0 && row < static_cast<int>(m_keys.size()) ? m_keys[row] : 0;
}

QString TLazyQueryModel::Value(int rowIndex, int column) const {
    if (column < 0 || column >= m_query.Fields.size())
        return QString();
    if (column == m_checkColumn) {
        const auto it = m_ticks.constFind(rowIndex);
        if (it != m_ticks.constEnd())
            return *it;
    }
    const Row* r = row(rowIndex);
    if (!r || r->Ends.empty())
        return QString();
    const int begin = column == 0 ? 0 : r->Ends[column - 1];
    return QString::fromUtf8(r->Text.constData() + begin, r->Ends[column] - begin);
}

void TLazyQueryModel::SetCheckField(const QString& field) {
    m_checkColumn = FieldIndex(field);
}

void TLazyQueryModel::SetTitles(const QStringList& titles) {
    m_titles = titles;
    if (!m_titles.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_titles.size()) - 1);
}

int TLazyQueryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_keys.size());
}

int TLazyQueryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_query.Fields.size());
}

QVariant TLazyQueryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.column() == m_checkColumn) {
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
    m_ticks.insert(index.row(), ticked ? QStringLiteral("1") : QStringLiteral("0"));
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
