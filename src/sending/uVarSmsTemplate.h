#pragma once
// A variable message: a template whose placeholders ({姓名}) name the
// recipient's values. The template is scanned once; the same scan gives the
// gateway's "{$var}" form, each recipient's text and its parameter values, so
// that the preview, the cost, the request and the history always agree.

#include <QString>
#include <QStringList>

#include <vector>

class TVarSmsTemplate {
public:
    // note: the template as sent (trimmed, CR LF line breaks); vars: the
    // variable names, variable k being the recipient's field k + 1.
    TVarSmsTemplate(const QString& note, const QStringList& vars);

    // The template with every placeholder as "{$var}": one text for all.
    const QString& SendNote() const { return m_sendNote; }
    // Field indexes (from 0) of the placeholders, in the order they occur.
    const std::vector<int>& Fields() const { return m_fields; }

    // One recipient: value(k) is its raw field k + 1. text receives the
    // filled message, values the values joined by "," in placeholder order.
    // Values are inserted once and never scanned again.
    template <class ValueOf>
    void VarRegExReplace(const ValueOf& value, QString& text, QString& values) const {
        text.clear();
        values.clear();
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const QString v = VarValue(value(m_fields[i]));
            text += m_literals[i];
            text += v;
            if (i > 0)
                values += QLatin1Char(',');
            values += v;
        }
        text += m_literals.back();
    }

    // A value as it travels: line breaks as CR LF (as the template), and the
    // gateway's separators "," and ";" as their full-width forms, one code
    // unit each, so the cost does not change.
    static QString VarValue(const QString& raw);

private:
    std::vector<QString> m_literals; // one more than m_fields
    std::vector<int> m_fields;
    QString m_sendNote;
};

// The template as a variable send stores and sends it: trimmed of blanks,
// line breaks as CR LF.
QString VarSendNote(const QString& typed);

// Puts token into text at the caret: the selection goes, the rest is trimmed
// of blanks, and the token lands after the first caret characters of it (at
// the end when the caret is past it); caret receives the place after the
// token. An empty rest gives the token alone.
QString InsertAtCaret(const QString& text, int caret, int selectionEnd, const QString& token,
                      int* newCaret);
