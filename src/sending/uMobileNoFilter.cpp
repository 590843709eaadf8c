/*
 * Picks eleven-digit numbers that begin with 1 out of free text, removes duplicates using a
 * caller-owned TMobileNoDict, and runs case-insensitive regular expressions for placeholder search
 * and replacement. The dictionary stores strings of exactly eleven ASCII digits as integer keys.
 * These live in an open-addressed table with linear probing, a power-of-two size and at most half
 * its slots filled; every other string goes to a QSet. Filter scans the text twice: the first pass
 * counts candidates so the dictionary and list can be sized, and the second inserts and appends.
 * Compiled patterns are kept per pattern text in a function-local static cache.
 */
#include "uMobileNoFilter.h"

#include <QHash>
#include <QRegularExpression>

namespace {

inline bool asciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Compiled patterns are kept: the same few placeholders are applied to every
// recipient of a send.
const QRegularExpression& compiled(const QString& pattern) {
    static QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        // Past 256 patterns the whole cache is dropped at once, which invalidates references
        // returned earlier, so callers use the result before compiling another pattern.
        if (cache.size() > 256)
            cache.clear();
        QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern is never cached, so each call with the same bad pattern compiles and
        // throws again.
        if (!re.isValid())
            throw std::invalid_argument(QStringLiteral("%1 at offset %2")
                                            .arg(re.errorString())
                                            .arg(re.patternErrorOffset())
                                            .toStdString());
        it = cache.insert(pattern, re);
    }
    return *it;
}

// The shifts and multiply spread the bits of nearby numbers, so consecutive phone numbers do not
// fall into adjacent slots when the low bits are masked off.
inline std::uint64_t mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return k;
}

} // namespace

// Full-width digits or any other length fall back to the string set. The +1 keeps 0 free as the
// empty-slot mark, so "00000000000" becomes key 1.
bool TMobileNoDict::numericKey(QStringView number, std::uint64_t* key) {
    if (number.size() != 11)
        return false;
    std::uint64_t v = 0;
    for (QChar c : number) {
        if (!asciiDigit(c.unicode()))
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    *key = v + 1;
    return true;
}

// The probe always ends because insertKey keeps the table at most half full, so an empty slot is
// always reached.
bool TMobileNoDict::containsKey(std::uint64_t key) const {
    if (m_slots.empty())
        return false;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        if (m_slots[i] == key)
            return true;
        if (m_slots[i] == 0)
            return false;
    }
}

bool TMobileNoDict::insertKey(std::uint64_t key) {
    // For example, a 64-slot table holds 32 keys; the 33rd gives (32+1)*2 = 66 > 64 and doubles it
    // to 128. An empty table gives 2 > 0 and starts at 64.
    if ((m_count + 1) * 2 > static_cast<qsizetype>(m_slots.size()))
        grow();
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = mix(key) & mask;; i = (i + 1) & mask) {
        if (m_slots[i] == key)
            return false;
        if (m_slots[i] == 0) {
            m_slots[i] = key;
            ++m_count;
            return true;
        }
    }
}

// The doubled table is more than twice the reinserted count, so the nested insertKey calls never
// grow again.
void TMobileNoDict::grow() {
    std::vector<std::uint64_t> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    m_count = 0;
    for (std::uint64_t k : old)
        if (k)
            insertKey(k);
}

// With at least 2n slots, n keys fit without a grow in insertKey.
void TMobileNoDict::reserve(qsizetype n) {
    while (static_cast<qsizetype>(m_slots.size()) < n * 2)
        grow();
}

bool TMobileNoDict::contains(QStringView number) const {
    std::uint64_t key;
    if (numericKey(number, &key))
        return containsKey(key);
    return m_others.contains(number.toString());
}

bool TMobileNoDict::insert(QStringView number) {
    std::uint64_t key;
    if (numericKey(number, &key))
        return insertKey(key);
    const QString s = number.toString();
    if (m_others.contains(s))
        return false;
    m_others.insert(s);
    return true;
}

void TMobileNoDict::clear() {
    m_slots.clear();
    m_count = 0;
    m_others.clear();
}

namespace {

// Calls found(start) for each match of 1 followed by ten ASCII digits, left to
// right, never overlapping. A failed candidate resumes at the character that
// broke it, so each character is looked at a bounded number of times.
template <typename Found> void scanNumbers(const char16_t* s, qsizetype n, Found found) {
    // For example, in "12a13800138000" the candidate at 0 breaks at 'a', scanning resumes there,
    // and the run starting at index 3 is found. In a longer digit run, the digits after the first
    // eleven start a new candidate.
    qsizetype i = 0;
    while (i + 11 <= n) {
        if (s[i] != u'1') {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < i + 11 && asciiDigit(s[j]))
            ++j;
        if (j < i + 11) {
            i = j;
            continue;
        }
        found(i);
        i += 11;
    }
}

} // namespace

void TMobileNoFilter::Filter(const QString& str, QStringList& strings, TMobileNoDict& dict) {
    const char16_t* s = reinterpret_cast<const char16_t*>(str.utf16());
    const qsizetype n = str.size();
    // Counting first lets the list and the table be sized once.
    qsizetype candidates = 0;
    scanNumbers(s, n, [&](qsizetype) { ++candidates; });
    if (candidates == 0)
        return;
    // The count includes repeats within str and numbers already present, so this can over-reserve
    // but never under-reserves for this call.
    dict.reserve(dict.size() + candidates);
    // Grow geometrically: callers feed texts line by line, and an exact
    // reserve per call would copy the whole list every time.
    const qsizetype needed = strings.size() + candidates;
    if (strings.capacity() < needed)
        strings.reserve(qMax(needed, strings.capacity() * 2));
    scanNumbers(s, n, [&](qsizetype i) {
        const QStringView number(s + i, 11);
        // A number already in dict, or repeated earlier in str, is not appended again.
        if (dict.insert(number))
            strings.append(number.toString());
    });
}

bool TMobileNoFilter::FindStr(const QString& substr, const QString& str) {
    return compiled(substr).match(str).hasMatch();
}

// repstr is copied literally, with no backreference expansion; for example, "a{n}b{n}" with the
// pattern for {n} and "X" gives "aXbX".
QString TMobileNoFilter::Replace(const QString& str, const QString& oldstr, const QString& repstr) {
    const QRegularExpression& re = compiled(oldstr);
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(str);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(str).mid(last, m.capturedStart() - last);
        out += repstr;
        last = m.capturedEnd();
    }
    out += QStringView(str).mid(last);
    return out;
}

QString TMobileNoFilter::PlaceholderPattern(const QString& title) {
    // Escaping makes a title such as "a.b" match only "{a.b}", not "{axb}". The cache's
    // case-insensitive option also lets "{Name}" match "{name}".
    return QRegularExpression::escape(QLatin1Char('{') + title + QLatin1Char('}'));
}
