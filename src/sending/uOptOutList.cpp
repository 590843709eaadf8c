/*
 * Keeps each user's opt-out list in the OptOutList table and decides what a reply means for it.
 * NormalNumber brings any written number to one stored form, and IsListable gates what may be
 * stored. Every TOptOutList method normalizes its input before it touches rows keyed by UserId and
 * Number. No method deletes a row: Remove sets Removed='1', and Add or AddFromReply revive an
 * existing row by updating it before they fall back to inserting one. JudgeReply folds the reply
 * and the keywords from Keywords the same way before it compares them.
 */
#include "uOptOutList.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "sending/uMobileNoFilter.h"

namespace OptOut {

namespace {

// True only for exactly eleven ASCII digits that start with 1, because comparing against '0'..'9'
// rejects full-width and other Unicode digits. For example, 13800138000 passes, while 23800138000
// and 1380013800 fail.
bool isMobile(QStringView digits) {
    if (digits.size() != 11 || digits[0] != QLatin1Char('1'))
        return false;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Blanks, punctuation and symbols go; full-width forms become plain; case folds.
QString foldedText(const QString& text, bool keepSeparators) {
    // NFKC turns full-width letters and digits into plain ones before case folding, so full-width
    // STOP and "stop" fold to the same text.
    const QString plain = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
    // The spaced form keeps blanks and punctuation so that holdsWord can still see where words
    // end.
    if (keepSeparators)
        return plain;
    QString out;
    out.reserve(plain.size());
    // Control and format characters, such as zero-width ones, are dropped along with separators,
    // so they cannot split a keyword.
    for (QChar c : plain)
        if (!c.isSpace() && !c.isPunct() && !c.isSymbol() && c.category() != QChar::Other_Control &&
            c.category() != QChar::Other_Format)
            out += c;
    return out;
}

// Only a keyword made entirely of ASCII letters and digits counts as a word; an empty keyword does
// not. A keyword that mixes in other characters falls back to plain substring matching.
bool latinWord(const QString& keyword) {
    for (QChar c : keyword)
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    return !keyword.isEmpty();
}

// keyword (Latin) stands in text not joined to other Latin letters or digits.
bool holdsWord(const QString& text, const QString& keyword) {
    // Only ASCII letters and digits join. A Chinese character, a blank or punctuation next to the
    // keyword is a boundary, so "ok t" holds "t" but "thanks" does not.
    auto joins = [](QChar c) { return c.unicode() <= 0x7f && c.isLetterOrNumber(); };
    // Every occurrence is tried, starting one past the last hit, so a joined early match does not
    // hide a free later one. For "tt t", positions 0 and 1 are joined and position 3 matches.
    for (qsizetype at = text.indexOf(keyword); at >= 0; at = text.indexOf(keyword, at + 1)) {
        const qsizetype end = at + keyword.size();
        if ((at == 0 || !joins(text[at - 1])) && (end == text.size() || !joins(text[end])))
            return true;
    }
    return false;
}

} // namespace

// Cleans the number, then strips a country prefix only when what remains is a mobile number. For
// example, "+86 138-0013-8000" loses its blank and dashes and becomes "+8613800138000". That is 14
// characters, equal to 3 + 11, so "13800138000" is returned.
QString NormalNumber(QStringView number) {
    QString n;
    n.reserve(number.size());
    for (QChar c : number) {
        const ushort u = c.unicode();
        if (c.isSpace() || u == '-' || u == 0xff0d || u == 0x2010 || u == 0x2013 || u == 0x2014)
            continue;
        // Subtracting 0xff10 and adding '0' maps the full-width digit block onto the ASCII digits
        // in order.
        if (u >= 0xff10 && u <= 0xff19)
            n += QChar(u - 0xff10 + '0');
        else if (u == 0xff0b)
            n += QLatin1Char('+');
        else
            n += c;
    }
    // The length test ties each prefix to exactly eleven following characters. A bare eleven-digit
    // number that starts with 86 is therefore never cut; a thirteen-character "86…" number is.
    for (const QLatin1StringView prefix :
         {QLatin1StringView("+86"), QLatin1StringView("0086"), QLatin1StringView("86")}) {
        if (n.size() == prefix.size() + 11 && n.startsWith(prefix) &&
            isMobile(QStringView(n).mid(prefix.size())))
            return n.mid(prefix.size());
    }
    // Anything else, such as landline or foreign numbers or text containing letters, comes back
    // cleaned but otherwise unchanged, and IsListable then judges it.
    return n;
}

// One leading plus is dropped, then 1 to 23 ASCII digits are required. An empty string, a lone "+"
// or any letter fails.
bool IsListable(QStringView normal) {
    if (normal.startsWith(QLatin1Char('+')))
        normal = normal.mid(1);
    if (normal.isEmpty() || normal.size() > 23)
        return false;
    for (QChar c : normal)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Nothing breaks out to the final empty return, and so does any value outside the enum.
QString RuleName(TReplyRule rule) {
    switch (rule) {
    case TReplyRule::Added:
        return QStringLiteral("added");
    case TReplyRule::Possible:
        return QStringLiteral("possible");
    case TReplyRule::Nothing:
        break;
    }
    return QString();
}

// Folds the reply twice: without separators for the exact and substring tests, and with separators
// for the word test. An exact match with any keyword returns Added, even after an earlier partial
// hit; once a partial hit is found, later keywords are only compared for equality. With keywords T
// and 退订, "T!" folds to "t" and gives Added, while "ok T" folds to "okt" but its spaced form "ok
// t" holds the word, giving Possible.
TReplyRule JudgeReply(const QString& text, const QStringList& keywords) {
    const QString whole = foldedText(text, false);
    // A reply made only of blanks or punctuation never matches any keyword.
    if (whole.isEmpty())
        return TReplyRule::Nothing;
    const QString spaced = foldedText(text, true);
    bool holds = false;
    for (const QString& k : keywords) {
        const QString key = foldedText(k, false);
        // Keywords that fold to nothing, such as a lone punctuation mark, are skipped, so they
        // match no reply.
        if (key.isEmpty())
            continue;
        if (whole == key)
            return TReplyRule::Added;
        if (!holds)
            holds = latinWord(key) ? holdsWord(spaced, key) : whole.contains(key);
    }
    return holds ? TReplyRule::Possible : TReplyRule::Nothing;
}

// Reads the comma-separated parameter and falls back to the defaults when it is blank. Entries are
// trimmed and empty ones dropped, so "T，退订,,STOP" gives T, 退订 and STOP.
QStringList Keywords(TDataModule1& dm) {
    QString value = dm.GetSystemParamStr(KeywordsParam, DefaultKeywords).trimmed();
    if (value.isEmpty())
        value = DefaultKeywords;
    value.replace(QChar(0xff0c), QLatin1Char(',')); // a full-width comma typed in the settings
    QStringList out;
    for (const QString& k : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty())
            out << k.trimmed();
    return out;
}

} // namespace OptOut

namespace {

// Times are stored as zero-padded text, so string comparison in SQL (such as RemoveTime<?4 in
// AddFromReply) orders them by time.
QString nowText() {
    return Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The error output is optional; a null pointer discards the message.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

// Updates first, so an existing row, whether listed or removed, is reused and revived with the new
// source, note and time; a row is inserted only when none matched. A number that fails IsListable
// is refused, and the message shows the caller's original spelling.
bool TOptOutList::Add(const QString& number, const QString& source, const QString& note,
                      QString* error) {
    const QString n = OptOut::NormalNumber(number);
    if (!OptOut::IsListable(n)) {
        setError(error, QStringLiteral("号码“%1”无效！").arg(number));
        return false;
    }
    db::Statement update(m_dm.UniConnection1,
                         QStringLiteral("update OptOutList set Source=?3,Note=?4,AddTime=?5,"
                                        "Removed='0',RemoveNote=null,RemoveTime=null "
                                        "where UserId=?1 and Number=?2"));
    update.bind(1, m_dm.UserId).bind(2, n).bind(3, source).bind(4, note).bind(5, nowText());
    bool done = update.exec();
    // changes() is read right after the update on the same connection; zero means this user has no
    // row for the number.
    if (done && m_dm.UniConnection1.changes() == 0) {
        db::Statement insert(m_dm.UniConnection1,
                             QStringLiteral("insert into OptOutList (UserId,Number,Source,Note,"
                                            "AddTime,Removed) values(?1,?2,?3,?4,?5,'0')"));
        insert.bind(1, m_dm.UserId).bind(2, n).bind(3, source).bind(4, note).bind(5, nowText());
        done = insert.exec();
    }
    // A failed update skips the insert and reports the connection's last error.
    if (!done) {
        setError(error, m_dm.UniConnection1.lastError());
        return false;
    }
    return true;
}

// Unlike Add, this never overrides a row that is already listed, or an operator removal at or
// after the reply. A valid reply time is formatted like nowText so it compares with the stored
// RemoveTime; an invalid one is replaced by now.
bool TOptOutList::AddFromReply(const QString& number, const QString& text,
                               const QDateTime& replyTime) {
    const QString n = OptOut::NormalNumber(number);
    if (!OptOut::IsListable(n))
        return false;
    const QString at =
        replyTime.isValid() ? replyTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : nowText();
    // Listed anew only when not there, or taken off before this reply came.
    db::Statement update(m_dm.UniConnection1,
                         QStringLiteral("update OptOutList set Source='reply',Note=?3,AddTime=?4,"
                                        "Removed='0',RemoveNote=null,RemoveTime=null "
                                        "where UserId=?1 and Number=?2 and Removed='1' and "
                                        "RemoveTime<?4"));
    // Parameter 4 is both the new AddTime and the cutoff against RemoveTime.
    update.bind(1, m_dm.UserId).bind(2, n).bind(3, text).bind(4, at);
    if (!update.exec())
        return false;
    // A revived row counts as newly listed.
    if (m_dm.UniConnection1.changes() > 0)
        return true;
    // A bare parameter in a select list is text to the server: the key is cast.
    db::Statement insert(
        m_dm.UniConnection1,
        QStringLiteral("insert into OptOutList (UserId,Number,Source,Note,"
                       "AddTime,Removed) select cast(?1 as integer),?2,'reply',?3,?4,'0' "
                       "where not exists (select 1 from OptOutList "
                       "where UserId=?1 and Number=?2)"));
    // The not-exists guard makes the insert do nothing when any row exists for the number, so
    // changes() of zero returns false.
    insert.bind(1, m_dm.UserId).bind(2, n).bind(3, text).bind(4, at);
    return insert.exec() && m_dm.UniConnection1.changes() > 0;
}

// Uses one statement, reset and rebound for each number, inside one transaction. Only rows still
// listed change, so duplicate or unlisted numbers add nothing to the count. On any failure it
// returns 0 before commit.
int TOptOutList::Remove(const QStringList& numbers, const QString& note, QString* error) {
    db::Transaction tx(m_dm.UniConnection1);
    db::Statement q(m_dm.UniConnection1,
                    QStringLiteral("update OptOutList set Removed='1',RemoveNote=?1,"
                                   "RemoveTime=?2 where UserId=?3 and Number=?4 and Removed='0'"));
    int removed = 0;
    // A single timestamp gives every row of this call the same RemoveTime.
    const QString at = nowText();
    for (const QString& number : numbers) {
        q.reset();
        if (!q.bind(1, note)
                 .bind(2, at)
                 .bind(3, m_dm.UserId)
                 .bind(4, OptOut::NormalNumber(number))
                 .exec()) {
            setError(error, m_dm.UniConnection1.lastError());
            return 0;
        }
        removed += m_dm.UniConnection1.changes();
    }
    if (!tx.commit()) {
        setError(error, m_dm.UniConnection1.lastError());
        return 0;
    }
    return removed;
}

// An empty trimmed search makes ?2='' true and returns all listed rows. Otherwise instr matches
// the search, as typed and not normalized, anywhere in the number or the note, with a null note
// treated as empty. ID breaks ties between rows added in the same second.
std::vector<TOptOutEntry> TOptOutList::List(const QString& search) {
    std::vector<TOptOutEntry> out;
    db::Statement q(m_dm.UniConnection1,
                    QStringLiteral("select Number,Source,Note,AddTime from OptOutList "
                                   "where UserId=?1 and Removed='0' and (?2='' or "
                                   "instr(Number,?2)>0 or instr(coalesce(Note,''),?2)>0) "
                                   "order by AddTime desc,ID desc"));
    q.bind(1, m_dm.UserId).bind(2, search.trimmed());
    while (q.step())
        out.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    return out;
}

// True when the statement yields a row, meaning the normalized number is currently listed for this
// user.
bool TOptOutList::Contains(const QString& number) {
    db::Statement q(m_dm.UniConnection1,
                    QStringLiteral("select 1 from OptOutList where UserId=? and Number=? "
                                   "and Removed='0'"));
    q.bind(1, m_dm.UserId).bind(2, OptOut::NormalNumber(number));
    return q.step();
}

// Loads all listed numbers of the user once, then tests each input against them in memory, so the
// whole call costs one query.
QStringList TOptOutList::LeaveOut(const QStringList& numbers, int& skipped) {
    skipped = 0;
    TMobileNoDict listed;
    {
        db::Statement q(m_dm.UniConnection1,
                        QStringLiteral("select Number from OptOutList where UserId=? and "
                                       "Removed='0'"));
        q.bind(1, m_dm.UserId);
        while (q.step())
            listed.insert(q.text(0));
    }
    // With nothing listed, the input is returned as it is and skipped stays 0.
    if (listed.size() == 0)
        return numbers;
    QStringList kept;
    kept.reserve(numbers.size());
    for (const QString& number : numbers) {
        // A plain eleven-digit number is already in normal form.
        bool plain = number.size() == 11;
        for (qsizetype i = 0; plain && i < 11; ++i)
            plain = number[i] >= QLatin1Char('0') && number[i] <= QLatin1Char('9');
        // Other forms go through NormalNumber, so "+86 138…" matches the stored "138…". Each
        // duplicate in numbers is counted in skipped.
        if (plain ? listed.contains(number) : listed.contains(OptOut::NormalNumber(number)))
            ++skipped;
        else
            kept << number;
    }
    return kept;
}
