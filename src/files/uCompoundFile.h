#pragma once
// The compound file container of .xls workbooks: a small file system of
// sectors chained through a table. Nothing the file declares sizes an
// allocation beyond what the file itself holds: every chain is checked
// against the file's length and for loops when the file is opened, and a
// stream is read from the file as it is walked.

#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TCompoundFile;

// One stream, read sequentially from any position. Positions past its end
// read nothing.
class TCompoundStream {
public:
    qint64 Size() const { return m_size; }
    // Up to size bytes from the position, fewer at the end of the stream;
    // -1 when the file cannot be read there.
    qint64 Read(qint64 pos, char* out, qint64 size);

private:
    friend class TCompoundFile;
    TCompoundFile* m_file = nullptr;
    std::vector<uint32_t> m_sectors; // regular sectors, or mini sectors when m_mini
    QByteArray m_data;               // a mini stream, held whole (below the cutoff)
    qint64 m_size = 0;
    bool m_mini = false;
};

class TCompoundFile {
public:
    // False with a reason (in the user's language) when the container is
    // damaged or cannot be read.
    bool Open(const QString& path, QString* reason);
    // Whether Open got as far as opening the file (a false Open then means
    // damage, not a file that cannot be read).
    bool IsOpen() const { return m_file.isOpen(); }
    // The names of the root storage's streams.
    QStringList RootStreams() const;
    // A stream of the root storage by name, letter case ignored; null when
    // there is none or its chain is damaged (reason says which).
    std::unique_ptr<TCompoundStream> OpenStream(const QString& name, QString* reason);

private:
    friend class TCompoundStream;
    struct Entry {
        QString Name;
        uint8_t Type = 0;
        uint32_t Left = 0, Right = 0, Child = 0;
        uint32_t Start = 0;
        qint64 Size = 0;
    };
    bool readSector(uint32_t sector, char* out);
    bool chain(const std::vector<uint32_t>& table, uint32_t start, std::vector<uint32_t>& out,
               QString* reason) const;
    bool readChain(const std::vector<uint32_t>& sectors, QByteArray& out);
    bool fileRead(qint64 offset, char* out, qint64 size);

    QFile m_file;
    qint64 m_fileSize = 0;
    int m_shift = 9;
    uint32_t m_fileSectors = 0; // sectors that start inside the file
    uint32_t m_miniCutoff = 4096;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<uint32_t> m_miniContainer; // the root entry's chain
    qint64 m_miniContainerSize = 0;
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_rootChildren;
};
