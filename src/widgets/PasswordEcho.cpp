/*
 * Turns on password echo and sets '*' (code point 42) as the mask through a style sheet, which
 * replaces any style sheet the edit had.
 */
#include "PasswordEcho.h"

#include <QLineEdit>

void SetStarPasswordEcho(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}
