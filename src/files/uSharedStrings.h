#pragma once
// A workbook's shared strings in one buffer: a string per item would cost an
// allocation and its headers each, and a customer sheet has one item for
// almost every text cell. Both workbook readers keep theirs so.

#include <QString>

#include <vector>

class TSharedStrings {
public:
    void Add(const QString& text) {
        m_chars.append(text);
        m_ends.push_back(m_chars.size());
    }
    size_t size() const { return m_ends.size(); }
    QString At(size_t i) const {
        const qsizetype begin = i == 0 ? 0 : m_ends[i - 1];
        return m_chars.mid(begin, m_ends[i] - begin);
    }
    qint64 MemoryBytes() const {
        return qint64(m_chars.size()) * 2 + qint64(m_ends.size() * sizeof(qsizetype));
    }
    void Squeeze() {
        m_chars.squeeze();
        m_ends.shrink_to_fit();
    }

private:
    QString m_chars;
    std::vector<qsizetype> m_ends;
};
