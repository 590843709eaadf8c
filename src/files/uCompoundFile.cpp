/*
 * Reads the compound file container that holds .xls streams. Open checks the header and gathers
 * the allocation table from the header and its chain of extra index sectors. It then reads the
 * directory, walks the root's child tree, and loads the small-sector table and the root's chain
 * that holds small streams. OpenStream finds a stream by name and checks its chain, and
 * TCompoundStream::Read reads through the owning TCompoundFile, which must stay open while its
 * streams are read. Sector n starts at (n + 1) times the sector size, because the header takes the
 * first sector's room.
 */
#include "files/uCompoundFile.h"

#include "core/uSystemError.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr int kMiniShift = 6;
constexpr int kHeaderDifat = 109;

uint16_t u16(const char* p) {
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}
uint32_t u32(const char* p) {
    return uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16;
}

} // namespace

bool TCompoundFile::fileRead(qint64 offset, char* out, qint64 size) {
    // Bounds are checked against the size taken at open, so a read past the end fails before any
    // seek.
    if (offset < 0 || offset + size > m_fileSize || !m_file.seek(offset))
        return false;
    return m_file.read(out, size) == size;
}

bool TCompoundFile::readSector(uint32_t sector, char* out) {
    // Sector 0 starts after the header: with shift 9, sector 3 is read from byte 2048.
    return sector < m_fileSectors &&
           fileRead((qint64(sector) + 1) << m_shift, out, qint64(1) << m_shift);
}

// Follows a chain of table from start; a chain longer than the table has
// entries must pass some entry twice.
bool TCompoundFile::chain(const std::vector<uint32_t>& table, uint32_t start,
                          std::vector<uint32_t>& out, QString* reason) const {
    out.clear();
    // The loop ends at kEndOfChain or at one of the two checks. For the allocation table, which is
    // trimmed to the file's sectors, a free mark or a sector past the end fails the first check.
    for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
        if (s >= table.size()) {
            *reason = QStringLiteral("扇区编号超出文件范围");
            return false;
        }
        // The output can hold one entry per table slot; one more means some slot repeats.
        if (out.size() >= table.size()) {
            *reason = QStringLiteral("扇区链循环");
            return false;
        }
        out.push_back(s);
    }
    return true;
}

bool TCompoundFile::readChain(const std::vector<uint32_t>& sectors, QByteArray& out) {
    const qint64 sectorSize = qint64(1) << m_shift;
    // The buffer is sized by the chain, whose length is already bounded by the table and so by the
    // file.
    out.resize(qsizetype(sectors.size() * sectorSize));
    for (size_t i = 0; i < sectors.size(); ++i)
        if (!readSector(sectors[i], out.data() + i * sectorSize))
            return false;
    return true;
}

bool TCompoundFile::Open(const QString& path, QString* reason) {
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        syserr::Log(m_file.errorString());
        *reason = syserr::ReadReason(path);
        return false;
    }
    m_fileSize = m_file.size();
    char header[512];
    if (!fileRead(0, header, sizeof header) ||
        std::memcmp(header, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) {
        *reason = QStringLiteral("复合文件头不完整");
        return false;
    }
    m_shift = u16(header + 0x1E);
    // Only sector shifts 9 and 12 (512 and 4096 bytes) and small sectors of 64 bytes are accepted;
    // the sector size sets every offset below.
    if ((m_shift != 9 && m_shift != 12) || u16(header + 0x20) != kMiniShift) {
        *reason = QStringLiteral("复合文件扇区大小无效");
        return false;
    }
    const qint64 sectorSize = qint64(1) << m_shift;
    // The header takes the first sector's room, hence the minus one. A partial last sector still
    // counts, and fileRead then fails for bytes past the end. Example: 5200 bytes at shift 9 give
    // 10 sectors, and 5120 bytes give 9.
    const qint64 sectors = m_fileSize / sectorSize - 1 + (m_fileSize % sectorSize ? 1 : 0);
    // The clamp keeps the count at zero or above and below the range of the special marks.
    m_fileSectors = uint32_t(std::clamp<qint64>(sectors, 0, 0xFFFFFFF0));
    const uint32_t perSector = uint32_t(sectorSize / 4);

    // The sectors of the allocation table: 109 in the header, the rest in a
    // chain of extra sectors whose last entry names the next one.
    const uint32_t fatSectors = u32(header + 0x2C);
    // More table sectors than the file has sectors cannot be real, and this bound also caps the
    // vectors sized from the count.
    if (fatSectors > m_fileSectors) {
        *reason = QStringLiteral("分配表大小超出文件");
        return false;
    }
    std::vector<uint32_t> fatIds;
    // The header's slots are used only as far as the declared count.
    for (int i = 0; i < kHeaderDifat && fatIds.size() < fatSectors; ++i)
        fatIds.push_back(u32(header + 0x4C + 4 * i));
    std::vector<char> buffer(static_cast<size_t>(sectorSize));
    uint32_t difat = u32(header + 0x44);
    uint32_t difatRead = 0;
    while (fatIds.size() < fatSectors) {
        // difatRead allows at most one visit per file sector, so a looping index chain fails here.
        if (difat >= m_fileSectors || ++difatRead > m_fileSectors ||
            !readSector(difat, buffer.data())) {
            *reason = QStringLiteral("分配表索引扇区损坏");
            return false;
        }
        // The last four bytes of each index sector are not a table sector but the link to the next
        // index sector.
        for (uint32_t i = 0; i + 1 < perSector && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(u32(buffer.data() + 4 * i));
        difat = u32(buffer.data() + 4 * (perSector - 1));
    }
    m_fat.clear();
    m_fat.reserve(fatIds.size() * perSector);
    for (uint32_t id : fatIds) {
        if (!readSector(id, buffer.data())) {
            *reason = QStringLiteral("分配表扇区超出文件范围");
            return false;
        }
        // Each table sector adds perSector entries, 128 at shift 9.
        for (uint32_t i = 0; i < perSector; ++i)
            m_fat.push_back(u32(buffer.data() + 4 * i));
    }
    // Entries past the file's end name sectors that are not there.
    if (m_fat.size() > m_fileSectors)
        m_fat.resize(m_fileSectors);

    std::vector<uint32_t> sectorsOf;
    QByteArray bytes;
    // The directory's first sector is named at 0x30 of the header, and its chain runs through the
    // main table.
    if (!chain(m_fat, u32(header + 0x30), sectorsOf, reason))
        return false;
    if (!readChain(sectorsOf, bytes)) {
        *reason = QStringLiteral("目录不完整");
        return false;
    }
    m_entries.clear();
    // Each directory entry is 128 bytes; a shorter tail is ignored.
    for (qsizetype at = 0; at + 128 <= bytes.size(); at += 128) {
        const char* e = bytes.constData() + at;
        Entry entry;
        // The stored length counts bytes including the terminator and is capped at the 64-byte
        // field. The loop reads whole UTF-16 units before the terminator and stops early at a zero
        // unit: a length of 10 gives 4 characters.
        const int nameBytes = std::min<int>(u16(e + 0x40), 64);
        for (int i = 0; i + 1 < nameBytes - 1; i += 2) {
            const char16_t c = u16(e + i);
            if (c == 0)
                break;
            entry.Name += QChar(c);
        }
        entry.Type = uint8_t(e[0x42]);
        entry.Left = u32(e + 0x44);
        entry.Right = u32(e + 0x48);
        entry.Child = u32(e + 0x4C);
        entry.Start = u32(e + 0x74);
        // Version 3 files may leave garbage in the size's high half.
        entry.Size = m_shift == 9 ? qint64(u32(e + 0x78))
                                  : qint64(u32(e + 0x78)) | qint64(u32(e + 0x7C)) << 32;
        m_entries.push_back(std::move(entry));
    }
    // Entry 0 must have type 5; its Child, Start and Size are used below as the root's.
    if (m_entries.empty() || m_entries[0].Type != 5) {
        *reason = QStringLiteral("目录缺少根项");
        return false;
    }

    // The root's children form a tree through their left and right links.
    m_rootChildren.clear();
    std::vector<bool> seen(m_entries.size());
    std::vector<uint32_t> todo{m_entries[0].Child};
    // The explicit stack keeps tree depth off the call stack. seen rejects an entry reached twice,
    // so a cycle in the links fails instead of looping, and index 0 is refused because it is the
    // root itself.
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        if (i == kNoEntry)
            continue;
        if (i >= m_entries.size() || seen[i] || i == 0) {
            *reason = QStringLiteral("目录结构损坏");
            return false;
        }
        seen[i] = true;
        m_rootChildren.push_back(i);
        todo.push_back(m_entries[i].Left);
        todo.push_back(m_entries[i].Right);
    }

    // Streams smaller than this cutoff live in small sectors.
    m_miniCutoff = u32(header + 0x38);
    m_miniFat.clear();
    m_miniContainer.clear();
    m_miniContainerSize = 0;
    const uint32_t miniFatStart = u32(header + 0x3C);
    // Both the end and the free mark mean there is no small-sector table, and the mini fields stay
    // empty. Any non-empty stream below the cutoff then fails in OpenStream.
    if (miniFatStart != kEndOfChain && miniFatStart != kFree) {
        if (!chain(m_fat, miniFatStart, sectorsOf, reason))
            return false;
        if (!readChain(sectorsOf, bytes)) {
            *reason = QStringLiteral("小扇区分配表不完整");
            return false;
        }
        m_miniFat.reserve(size_t(bytes.size() / 4));
        for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4)
            m_miniFat.push_back(u32(bytes.constData() + at));
        // The root entry's chain is the container of all small sectors.
        if (!chain(m_fat, m_entries[0].Start, m_miniContainer, reason))
            return false;
        // Capped so that a declared root size larger than its chain cannot admit reads beyond that
        // chain.
        m_miniContainerSize =
            std::min<qint64>(m_entries[0].Size, qint64(m_miniContainer.size()) << m_shift);
    }
    return true;
}

QStringList TCompoundFile::RootStreams() const {
    QStringList names;
    for (uint32_t i : m_rootChildren)
        if (m_entries[i].Type == 2)
            names << m_entries[i].Name;
    return names;
}

std::unique_ptr<TCompoundStream> TCompoundFile::OpenStream(const QString& name, QString* reason) {
    const Entry* entry = nullptr;
    // When names repeat, the last match in walk order wins, since the loop does not stop at the
    // first.
    for (uint32_t i : m_rootChildren)
        if (m_entries[i].Type == 2 && m_entries[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            entry = &m_entries[i];
    if (!entry) {
        *reason = QStringLiteral("找不到数据流 %1").arg(name);
        return nullptr;
    }
    auto stream = std::make_unique<TCompoundStream>();
    stream->m_file = this;
    stream->m_size = entry->Size;
    const QString incomplete = QStringLiteral("数据流 %1 不完整").arg(name);
    if (entry->Size < m_miniCutoff) {
        stream->m_mini = true;
        // An empty stream returns before any chain is followed, so its start value is never used.
        if (entry->Size == 0)
            return stream;
        // The small-sector table is not trimmed to the file. chain bounds its walk by the table's
        // size, and each read below is checked against the container.
        if (!chain(m_miniFat, entry->Start, stream->m_sectors, reason))
            return nullptr;
        // The chain must cover the declared size: 100 bytes need 2 small sectors.
        if (qint64(stream->m_sectors.size()) << kMiniShift < entry->Size ||
            entry->Size > m_miniContainerSize) {
            *reason = incomplete;
            return nullptr;
        }
        // Below the cutoff: small enough to hold, read through the root's chain.
        stream->m_data.resize(qsizetype(entry->Size));
        for (qint64 done = 0; done < entry->Size; done += 64) {
            // Small sector k lies at byte k*64 of the container. At shift 9, small sector 10 is at
            // 640, which is container sector 1 at offset 128, read from file offset
            // (m_miniContainer[1] + 1) * 512 + 128.
            const qint64 at = qint64(stream->m_sectors[size_t(done >> kMiniShift)]) << kMiniShift;
            const qint64 n = std::min<qint64>(64, entry->Size - done);
            const size_t sector = size_t(at >> m_shift);
            if (at + n > m_miniContainerSize || sector >= m_miniContainer.size() ||
                !fileRead(((qint64(m_miniContainer[sector]) + 1) << m_shift) +
                              (at & ((qint64(1) << m_shift) - 1)),
                          stream->m_data.data() + done, n)) {
                *reason = incomplete;
                return nullptr;
            }
        }
        return stream;
    }
    if (!chain(m_fat, entry->Start, stream->m_sectors, reason))
        return nullptr;
    // Every byte the stream declares must be in the file.
    const qint64 sectorSize = qint64(1) << m_shift;
    // Rounded up: 1000 bytes in 512-byte sectors need 2 sectors, the second used for 488 bytes.
    const qint64 needed = (entry->Size + sectorSize - 1) / sectorSize;
    if (qint64(stream->m_sectors.size()) < needed) {
        *reason = incomplete;
        return nullptr;
    }
    // Sectors past those needed are dropped, so Read never walks into them.
    stream->m_sectors.resize(size_t(needed));
    for (qint64 i = 0; i < needed; ++i) {
        // Only the bytes the stream uses in its last sector must lie inside the file, not that
        // whole sector.
        const qint64 end = ((qint64(stream->m_sectors[size_t(i)]) + 1) << m_shift) +
                           std::min(sectorSize, entry->Size - i * sectorSize);
        if (end > m_fileSize) {
            *reason = incomplete;
            return nullptr;
        }
    }
    return stream;
}

qint64 TCompoundStream::Read(qint64 pos, char* out, qint64 size) {
    // Negative positions, positions at or past the end, and empty requests give 0.
    if (pos < 0 || pos >= m_size || size <= 0)
        return 0;
    size = std::min(size, m_size - pos);
    if (m_mini) {
        // Small streams were read whole when opened, so this is a plain copy.
        std::memcpy(out, m_data.constData() + pos, size_t(size));
        return size;
    }
    // Runs of neighbouring sectors are read at once.
    const int shift = m_file->m_shift;
    const qint64 sectorSize = qint64(1) << shift;
    qint64 done = 0;
    while (done < size) {
        const qint64 at = pos + done;
        size_t index = size_t(at >> shift);
        const qint64 offsetIn = at & (sectorSize - 1);
        const qint64 start = ((qint64(m_sectors[index]) + 1) << shift) + offsetIn;
        qint64 run = sectorSize - offsetIn;
        // Example at shift 9: sectors 5, 6, 7, 20 read from position 0 for 2048 bytes take one
        // read of 1536 bytes over sectors 5 to 7, then one of 512 bytes from sector 20.
        while (done + run < size && index + 1 < m_sectors.size() &&
               m_sectors[index + 1] == m_sectors[index] + 1) {
            ++index;
            run += sectorSize;
        }
        run = std::min(run, size - done);
        if (!m_file->fileRead(start, out + done, run))
            return -1;
        done += run;
    }
    return done;
}
