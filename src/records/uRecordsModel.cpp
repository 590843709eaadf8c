#include "uRecordsModel.h"

#include <algorithm>

namespace {

// Rows a reader fetches with one statement when the keys are a range; a list
// of keys is bound one by one and stays at a chunk.
constexpr int kReaderRange = TLazyQueryModel::kChunk * 16;

const char kTicked[] = "1";
const char kUnticked[] = "0";

} // namespace

TLazyQueryModel::TLazyQueryModel(db::Database& database, QObject* parent)
    : QAbstractTableModel(parent), m_db(database) {}

void TLazyQueryModel::Clear() {
    beginResetModel();
    m_query = TLazyQuery();
    m_keys.clear();
    m_groups.clear();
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
    m_groups.clear();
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
        QByteArray group;
        while (q.step()) {
            if (query.KeyGroups) {
                const QByteArrayView title = q.utf8(1);
                if (m_groups.empty() || title != QByteArrayView(group)) {
                    group = title.toByteArray();
                    m_groups.push_back({static_cast<int>(m_keys.size()), 0, QString::fromUtf8(group)});
                }
                ++m_groups.back().Count;
            }
            m_keys.push_back(q.int64(0));
        }
        ok = q.ok();
        if (!ok)
            m_error = q.error();
        m_chunks.resize((m_keys.size() + kChunk - 1) / kChunk);
    }
    if (!ok) {
        m_keys.clear();
        m_groups.clear();
        m_chunks.clear();
    }
    endResetModel();
    return ok;
}

namespace {

// Appends the fields of the statement's row (after its key) to text and
// notes where each ends.
void appendFields(const db::Statement& q, int fields, std::string& text, int* ends) {
    for (int c = 0; c < fields; ++c) {
        const QByteArrayView v = q.utf8(c + 1);
        text.append(v.data(), size_t(v.size()));
        ends[c] = static_cast<int>(text.size());
    }
}

} // namespace

bool TLazyQueryModel::readAll() {
    db::Statement q(m_db, m_query.RowSql);
    for (int i = 0; i < m_query.RowParams.size(); ++i)
        q.bind(i + 1, m_query.RowParams[i]);
    const int fields = static_cast<int>(m_query.Fields.size());
    while (q.step()) {
        if (m_keys.size() % kChunk == 0) {
            m_chunks.emplace_back();
            m_chunks.back().Loaded = true;
        }
        Chunk& c = m_chunks.back();
        c.Starts.push_back(static_cast<int>(c.Text.size()));
        c.Ends.resize(c.Ends.size() + fields);
        appendFields(q, fields, c.Text, c.Ends.data() + c.Ends.size() - fields);
        m_keys.push_back(q.int64(0));
    }
    if (!q.ok())
        m_error = q.error();
    return q.ok();
}

bool TLazyQueryModel::readRange(int first, int last, Chunk& chunk, QString* error) const {
    const int fields = static_cast<int>(m_query.Fields.size());
    const int rows = last - first + 1;
    chunk.Starts.assign(rows, -1);
    chunk.Ends.assign(static_cast<size_t>(rows) * fields, 0);
    chunk.Text.clear();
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
        q.bind(p, m_keys[first]);
        q.bind(p + 1, m_keys[last]);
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
    const auto begin = m_keys.begin() + first;
    const auto end = m_keys.begin() + last + 1;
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
        chunk.Starts[at] = static_cast<int>(chunk.Text.size());
        appendFields(q, fields, chunk.Text, chunk.Ends.data() + static_cast<size_t>(at) * fields);
    }
    if (!q.ok() && error)
        *error = q.error();
    return q.ok();
}

bool TLazyQueryModel::loadChunk(int chunk) const {
    const int first = chunk * kChunk;
    const int last = std::min<int>(static_cast<int>(m_keys.size()), first + kChunk) - 1;
    Chunk& c = m_chunks[chunk];
    c.Loaded = true;
    m_loaded.push_back(chunk);
    if (static_cast<int>(m_loaded.size()) > kMaxChunks) {
        // Moved out, so that the texts' memory goes with it.
        const Chunk dropped = std::move(m_chunks[m_loaded.front()]);
        m_chunks[m_loaded.front()] = Chunk();
        m_loaded.pop_front();
    }
    return readRange(first, last, c, nullptr);
}

const TLazyQueryModel::Chunk* TLazyQueryModel::chunkOf(int row) const {
    if (row < 0 || row >= static_cast<int>(m_keys.size()))
        return nullptr;
    const int chunk = row / kChunk;
    if (!m_chunks[chunk].Loaded)
        loadChunk(chunk);
    return &m_chunks[chunk];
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

const QString* TLazyQueryModel::tickAt(int row, int column) const {
    if (column != m_checkColumn)
        return nullptr;
    const auto it = m_ticks.constFind(row);
    return it == m_ticks.constEnd() ? nullptr : &*it;
}

QString TLazyQueryModel::Value(int rowIndex, int column) const {
    if (column < 0 || column >= m_query.Fields.size())
        return QString();
    if (const QString* tick = tickAt(rowIndex, column))
        return *tick;
    const Chunk* c = chunkOf(rowIndex);
    if (!c)
        return QString();
    const int at = rowIndex % kChunk;
    if (c->Starts[at] < 0)
        return QString();
    const int* ends = c->Ends.data() + static_cast<size_t>(at) * m_query.Fields.size();
    const int begin = column == 0 ? c->Starts[at] : ends[column - 1];
    return QString::fromUtf8(c->Text.data() + begin, ends[column] - begin);
}

TLazyQueryModel::Reader::Reader(const TLazyQueryModel& model, QList<int> columns)
    : m_model(model), m_columns(std::move(columns)) {}

bool TLazyQueryModel::Reader::Next(std::vector<QByteArrayView>& values) {
    const TLazyQueryModel& m = m_model;
    const int rows = static_cast<int>(m.m_keys.size());
    if (m_next >= rows || !m_error.isEmpty())
        return false;
    if (!m_held || m_next >= m_first + static_cast<int>(m_held->Starts.size())) {
        m_first = m_next;
        if (m.m_query.KeySql.isEmpty()) {
            // Read whole when the model ran; nothing to fetch.
            m_held = &m.m_chunks[m_next / kChunk];
        } else {
            const int span = m.m_query.Ascending ? kReaderRange : kChunk;
            const int last = std::min(rows, m_next + span) - 1;
            if (!m.readRange(m_next, last, m_own, &m_error))
                return false;
            m_held = &m_own;
        }
    }
    const int at = m_next - m_first;
    const int fields = static_cast<int>(m.m_query.Fields.size());
    const int start = m_held->Starts[at];
    const int* ends = m_held->Ends.data() + static_cast<size_t>(at) * fields;
    values.resize(m_columns.size());
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const int column = m_columns[i];
        if (const QString* tick = m.tickAt(m_next, column)) {
            values[i] = *tick == QLatin1String(kTicked) ? kTicked : kUnticked;
        } else if (start < 0 || column < 0 || column >= fields) {
            values[i] = QByteArrayView();
        } else {
            const int begin = column == 0 ? start : ends[column - 1];
            values[i] = QByteArrayView(m_held->Text.data() + begin, ends[column] - begin);
        }
    }
    ++m_next;
    return true;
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
