/*
 * Hands the memo's text and selection bounds to InsertAtCaret, puts the result back, then places
 * the caret where InsertAtCaret says.
 */
#include "MemoCaret.h"

#include "sending/uVarSmsTemplate.h"

#include <QPlainTextEdit>
#include <QTextCursor>

void InsertAtMemoCaret(QPlainTextEdit* memo, const QString& token) {
    const QTextCursor cursor = memo->textCursor();
    int caret = 0;
    const QString text = InsertAtCaret(memo->toPlainText(), cursor.selectionStart(),
                                       cursor.selectionEnd(), token, &caret);
    // setPlainText replaces the whole document and resets the cursor, so the caret is placed
    // afterwards from the returned position.
    memo->setPlainText(text);
    QTextCursor placed = memo->textCursor();
    placed.setPosition(caret);
    memo->setTextCursor(placed);
    memo->setFocus();
}
