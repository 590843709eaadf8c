#pragma once
// Picking mobile numbers out of free text, and the pattern search and
// replacement used for message placeholders.

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

// The numbers already present in a list, owned by the caller. Eleven-digit
// numbers are kept as integers in a flat table: a pasted million-line text
// then costs one probe per number instead of a string hash and a node.
class TMobileNoDict {
public:
    bool contains(QStringView number) const;
    // False when number was already present.
    bool insert(QStringView number);
    qsizetype size() const { return m_count + m_others.size(); }
    void clear();
    void reserve(qsizetype n);

private:
    static bool numericKey(QStringView number, std::uint64_t* key);
    bool containsKey(std::uint64_t key) const;
    bool insertKey(std::uint64_t key);
    void grow();

    std::vector<std::uint64_t> m_slots; // 0 = empty; keys are 11-digit numbers + 1
    qsizetype m_count = 0;
    QSet<QString> m_others;
};

class TMobileNoFilter {
public:
    // Appends to strings every eleven-digit run beginning with 1 found in str
    // (left to right, matches never overlap) that is not yet in dict, and
    // adds it to dict.
    static void Filter(const QString& str, QStringList& strings, TMobileNoDict& dict);

    // Whether the regular expression substr matches in str, ignoring case.
    // Throws std::invalid_argument for an invalid pattern.
    static bool FindStr(const QString& substr, const QString& str);
    // str with every match of oldstr replaced by repstr, inserted as it is.
    // Throws std::invalid_argument for an invalid pattern.
    static QString Replace(const QString& str, const QString& oldstr, const QString& repstr);

    // The pattern that matches the placeholder {title} literally, whatever
    // characters the title holds.
    static QString PlaceholderPattern(const QString& title);
};
