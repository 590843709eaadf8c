/*
 * Keeps a query's rows for a grid with their texts read in chunks on demand. Run fills the key
 * list through readKeys and sizes empty chunk slots, or, when there is no key statement, reads
 * every row at once through readAll. Field finds a row's chunk through chunkOf, which reads it on
 * first use with readRange and, under a limit, drops the oldest read chunk. Each chunk keeps its
 * rows' fields in one byte string addressed by start and end offsets. ReadOn reads into a caller's
 * chunk, leaving the cache and its order untouched.
 */
#include "uLazyRows.h"

#include <QHash>

#include <algorithm>

namespace {

// Chunks a reader fetches with one statement when the keys are a range; a
// list of keys is bound one by one and stays at a chunk.
constexpr int kReadOnChunks = 16;

// Appends the fields of the statement's row (after its key) to text and
// notes where each ends.
void appendFields(const db::Statement& q, int fields, std::string& text, int* ends) {
    // Statement column 0 is the key, so field c is column c+1; ends are offsets into the whole
    // chunk text, so a field starts where the one before ended.
    for (int c = 0; c < fields; ++c) {
        const QByteArrayView v = q.utf8(c + 1);
        text.append(v.data(), size_t(v.size()));
        ends[c] = static_cast<int>(text.size());
    }
}

} // namespace

QByteArrayView TLazyRows::Chunk::Field(int at, int column) const {
    // A start of -1 marks a row readRange did not get back.
    if (at < 0 || at >= Rows() || column < 0 || column >= m_fields || m_starts[at] < 0)
        return {};
    const int* ends = m_ends.data() + static_cast<size_t>(at) * m_fields;
    // Example: with two fields, start 10 and ends {13, 17}, field 1 is bytes 13 to 16.
    const int begin = column == 0 ? m_starts[at] : ends[column - 1];
    return QByteArrayView(m_text.data() + begin, ends[column] - begin);
}

TLazyRows::TLazyRows(db::Database& database, int chunkRows, int chunksKept)
    : m_db(database), m_chunkRows(chunkRows), m_chunksKept(chunksKept) {}

void TLazyRows::Clear() {
    m_query = TLazyQuery();
    m_keys.clear();
    m_groups.clear();
    m_chunks.clear();
    m_loaded.clear();
    m_error.clear();
}

bool TLazyRows::Run(TLazyQuery query) {
    Clear();
    m_query = std::move(query);
    if (m_query.IsEmpty())
        return true;
    const bool ok = m_query.KeySql.isEmpty() ? readAll() : readKeys();
    // m_query stays so that Refresh can run it again.
    if (!ok) {
        m_keys.clear();
        m_groups.clear();
        m_chunks.clear();
    }
    return ok;
}

bool TLazyRows::readKeys() {
    db::Statement q(m_db, m_query.KeySql);
    for (int i = 0; i < m_query.KeyParams.size(); ++i)
        q.bind(i + 1, m_query.KeyParams[i]);
    QByteArray group;
    while (q.step()) {
        if (m_query.KeyGroups) {
            const QByteArrayView title = q.utf8(1);
            // Only the previous row's title is compared: a title coming back after another starts
            // a new group. Count() is still this row's index, as its key is pushed below.
            if (m_groups.empty() || title != QByteArrayView(group)) {
                group = title.toByteArray();
                m_groups.push_back({Count(), 0, QString::fromUtf8(group)});
            }
            ++m_groups.back().Count;
        }
        m_keys.push_back(q.int64(0));
    }
    if (!q.ok()) {
        m_error = q.error();
        return false;
    }
    // Ceiling division: 250 keys at 100 rows per chunk give three empty chunks, each read on first
    // use.
    m_chunks.resize((m_keys.size() + m_chunkRows - 1) / m_chunkRows);
    return true;
}

bool TLazyRows::readAll() {
    db::Statement q(m_db, m_query.RowSql);
    for (int i = 0; i < m_query.RowParams.size(); ++i)
        q.bind(i + 1, m_query.RowParams[i]);
    const int fields = FieldCount();
    while (q.step()) {
        // Chunks fill in turn and are marked loaded, so chunkOf never reads them again.
        if (m_keys.size() % m_chunkRows == 0) {
            m_chunks.emplace_back();
            m_chunks.back().m_fields = fields;
            m_chunks.back().m_loaded = true;
        }
        Chunk& c = m_chunks.back();
        c.m_starts.push_back(static_cast<int>(c.m_text.size()));
        c.m_ends.resize(c.m_ends.size() + fields);
        appendFields(q, fields, c.m_text, c.m_ends.data() + c.m_ends.size() - fields);
        m_keys.push_back(q.int64(0));
    }
    if (!q.ok())
        m_error = q.error();
    return q.ok();
}

bool TLazyRows::readRange(int first, int last, Chunk& chunk, QString* error) const {
    const int fields = FieldCount();
    const int rows = last - first + 1;
    chunk.m_fields = fields;
    // Every row starts as not found until its row arrives.
    chunk.m_starts.assign(rows, -1);
    chunk.m_ends.assign(static_cast<size_t>(rows) * fields, 0);
    chunk.m_text.clear();
    QString sql = m_query.RowSql;
    // Ascending keys allow one range condition, which may also return keys added since; those are
    // filtered out below.
    if (m_query.Ascending) {
        sql += QStringLiteral(" and ") + m_query.KeyExpr + QStringLiteral(">=? and ") +
               m_query.KeyExpr + QStringLiteral("<=?");
    } else {
        QString marks;
        // One placeholder per key: three keys give "?,?,?".
        for (int i = first; i <= last; ++i)
            marks += i == first ? QStringLiteral("?") : QStringLiteral(",?");
        sql += QStringLiteral(" and ") + m_query.KeyExpr + QStringLiteral(" in (") + marks +
               QLatin1Char(')');
    }
    db::Statement q(m_db, sql);
    // RowSql's own parameters come first, the keys after them.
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
    // deleted since the keys were read stays empty; one that joined a range
    // of keys since is left out.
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
            // Binary search relies on the keys ascending.
            const auto it = std::lower_bound(begin, end, key);
            if (it != end && *it == key)
                at = static_cast<int>(it - begin);
        } else {
            at = place.value(key, -1);
        }
        if (at < 0)
            continue;
        chunk.m_starts[at] = static_cast<int>(chunk.m_text.size());
        appendFields(q, fields, chunk.m_text,
                     chunk.m_ends.data() + static_cast<size_t>(at) * fields);
    }
    if (!q.ok() && error)
        *error = q.error();
    return q.ok();
}

const TLazyRows::Chunk* TLazyRows::chunkOf(int row) const {
    if (row < 0 || row >= Count())
        return nullptr;
    // Row 250 with 100 rows per chunk lies in chunk 2 at place 50.
    const int index = row / m_chunkRows;
    Chunk& c = m_chunks[index];
    if (c.m_loaded)
        return &c;
    // Marked read even when the read fails: a broken statement is not run
    // again for every cell.
    c.m_loaded = true;
    if (m_chunksKept > 0) {
        // Eviction is tracked only under a limit; the oldest read chunk goes first, never the one
        // just added, which is at the back.
        m_loaded.push_back(index);
        if (static_cast<int>(m_loaded.size()) > m_chunksKept) {
            // Moved out, so that the texts' memory goes with it.
            const Chunk dropped = std::move(m_chunks[m_loaded.front()]);
            // A default chunk is unloaded, so it is read again on its next use.
            m_chunks[m_loaded.front()] = Chunk();
            m_loaded.pop_front();
        }
    }
    const int first = index * m_chunkRows;
    // The last chunk is cut at Count: 250 rows give chunk 2 rows 200 to 249. A failed read leaves
    // unfilled rows at -1, so their fields are null.
    readRange(first, std::min(Count(), first + m_chunkRows) - 1, c, nullptr);
    return &c;
}

QByteArrayView TLazyRows::Field(int row, int column) const {
    if (column < 0 || column >= FieldCount())
        return {};
    const Chunk* c = chunkOf(row);
    // row % m_chunkRows is the row's place in its chunk.
    return c ? c->Field(row % m_chunkRows, column) : QByteArrayView();
}

int TLazyRows::FieldIndex(const QString& field) const {
    for (int i = 0; i < m_query.Fields.size(); ++i)
        if (m_query.Fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qint64 TLazyRows::KeyAt(int row) const {
    return row >= 0 && row < Count() ? m_keys[row] : 0;
}

const TLazyRows::Chunk* TLazyRows::ReadOn(int first, Chunk& own, QString* error) const {
    if (first < 0 || first >= Count())
        return nullptr;
    if (m_query.KeySql.isEmpty()) {
        // Read whole when the query ran; nothing to fetch. Chunks start at
        // multiples of the chunk size.
        return &m_chunks[first / m_chunkRows];
    }
    // A range reads 16 chunks in one statement (1600 rows at 100 per chunk); a key list stays at
    // one chunk.
    const int span = m_query.Ascending ? m_chunkRows * kReadOnChunks : m_chunkRows;
    if (!readRange(first, std::min(Count(), first + span) - 1, own, error))
        return nullptr;
    return &own;
}
