#pragma once
// A token put into a memo at its caret by the shared insertion rule
// (InsertAtCaret): the selection goes, the text is trimmed, the caret ends
// after the token and the memo takes the focus.

#include <QString>

class QPlainTextEdit;

void InsertAtMemoCaret(QPlainTextEdit* memo, const QString& token);
