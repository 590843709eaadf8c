/*
 * Builds a variable message from a template and the variable names. The constructor scans the
 * template once, splitting it into literal pieces and, between them, the field index of each
 * placeholder. The gateway's "{$var}" text is then rebuilt from the same pieces. VarRegExReplace
 * later joins the same pieces with each recipient's escaped values, so every output comes from one
 * parse.
 */
#include "uVarSmsTemplate.h"

#include "core/Common.h"
#include "core/uSmsText.h"
#include "uMobileNoFilter.h"

#include <QRegularExpression>

namespace {

const QString kMarker = QStringLiteral("{$var}");

} // namespace

TVarSmsTemplate::TVarSmsTemplate(const QString& note, const QStringList& vars) {
    // Placeholders are matched literally, so "{{姓名}" still holds {姓名}; a
    // name with a line break can never be a placeholder.
    QString pattern;
    // Capture group g + 1 stands for variable fieldOfGroup[g]; names with line breaks are skipped,
    // so with vars {A, "B\n", C} group 2 maps to variable 2, not 1.
    std::vector<int> fieldOfGroup;
    for (int k = 0; k < vars.size(); ++k) {
        if (vars[k].contains(QLatin1Char('\n')) || vars[k].contains(QLatin1Char('\r')))
            continue;
        if (!pattern.isEmpty())
            pattern += QLatin1Char('|');
        pattern +=
            QLatin1Char('(') + TMobileNoFilter::PlaceholderPattern(vars[k]) + QLatin1Char(')');
        fieldOfGroup.push_back(k);
    }
    // Start of the literal that precedes the next match.
    qsizetype from = 0;
    // With no usable name the whole note becomes the single literal and Fields() is empty.
    if (!pattern.isEmpty()) {
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        for (auto it = re.globalMatch(note); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            m_literals.push_back(note.mid(from, m.capturedStart() - from));
            // Only one alternative captures; earlier names win a tie.
            m_fields.push_back(fieldOfGroup[m.lastCapturedIndex() - 1]);
            from = m.capturedEnd();
        }
    }
    // The tail after the last match keeps m_literals exactly one longer than m_fields.
    m_literals.push_back(note.mid(from));
    // For example "您好{姓名}，{称谓}" gives literals "您好", "，", "" and the send note "您好{$var}，{$var}".
    for (size_t i = 0; i < m_literals.size(); ++i) {
        if (i > 0)
            m_sendNote += kMarker;
        m_sendNote += m_literals[i];
    }
}

QString TVarSmsTemplate::VarValue(const QString& raw) {
    QString v = ToSendText(raw);
    // Each replacement is one code unit for one, so the value's length and the billed parts stay
    // the same.
    for (QChar& c : v) {
        if (c == QLatin1Char(','))
            c = QChar(0xFF0C);
        else if (c == QLatin1Char(';'))
            c = QChar(0xFF1B);
    }
    return v;
}

QString VarSendNote(const QString& typed) {
    return ToSendText(TrimBlanks(typed).toString());
}

QString InsertAtCaret(const QString& text, int caret, int selectionEnd, const QString& token,
                      int* newCaret) {
    // Caret and selection may come in either order; start is kept at 0 or above and end at the
    // text's size or below.
    const int start = qMax(0, qMin(caret, selectionEnd));
    const int end = qMin<int>(static_cast<int>(text.size()), qMax(caret, selectionEnd));
    QString rest = text;
    if (end > start)
        rest.remove(start, end - start);
    rest = TrimBlanks(rest).toString();
    // Trimming can shorten the rest, so a caret past its end puts the token last.
    const int at = qMin<int>(start, static_cast<int>(rest.size()));
    if (newCaret)
        *newCaret = at + static_cast<int>(token.size());
    return rest.insert(at, token);
}
