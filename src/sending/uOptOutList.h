#pragma once
// The opt-out list: numbers of the logged-in user that refused further
// messages, kept in normal form, fed by replies, by hand and by imports, and
// left out of every send.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class TDataModule1;

namespace OptOut {

// The system parameter holding the keywords, comma separated.
inline const QString KeywordsParam = QStringLiteral("OptOutKeywords");
inline const QString DefaultKeywords = QStringLiteral("T,TD,N,R,退订,退定,拒收,取消订阅,STOP");

// Blanks and dashes removed, full-width digits made plain, and "+86", "0086"
// or "86" taken off an eleven-digit mobile number.
QString NormalNumber(QStringView number);

// Whether a number in normal form can be listed: digits, a leading "+"
// allowed, at most 24 characters.
bool IsListable(QStringView normal);

// What a reply does to the list.
enum class TReplyRule { Nothing, Added, Possible };
// "added", "possible" or "".
QString RuleName(TReplyRule rule);

// The reply rule: the whole text, with blanks and punctuation removed,
// full-width letters made half-width and letter case ignored, is a keyword:
// Added. It holds a keyword among other words: Possible (a keyword of Latin
// letters only counts as a word of its own, so "Thanks" holds no "T").
TReplyRule JudgeReply(const QString& text, const QStringList& keywords);

// The keywords of the parameter, or the defaults when it is not set.
QStringList Keywords(TDataModule1& dm);

} // namespace OptOut

struct TOptOutEntry {
    QString Number;
    QString Source; // "reply", "manual" or "import"
    QString Note;   // the reply's text or the operator's note
    QString AddTime;
};

// The list of the logged-in user.
class TOptOutList {
public:
    explicit TOptOutList(TDataModule1& dm) : m_dm(dm) {}

    // Lists number (any written form). False with error when it is no number
    // or the database failed.
    bool Add(const QString& number, const QString& source, const QString& note,
             QString* error = nullptr);
    // A reply's refusal lists its number unless the operator removed it after
    // the reply came. True when the number was newly listed.
    bool AddFromReply(const QString& number, const QString& text, const QDateTime& replyTime);
    // Takes numbers off the list; how many were on it.
    int Remove(const QStringList& numbers, const QString& note, QString* error = nullptr);
    // Listed entries, newest first; search matches number or note.
    std::vector<TOptOutEntry> List(const QString& search = {});
    bool Contains(const QString& number);
    // numbers without the listed ones (any written form), in their order;
    // skipped receives how many were left out.
    QStringList LeaveOut(const QStringList& numbers, int& skipped);

private:
    TDataModule1& m_dm;
};
