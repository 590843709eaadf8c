#pragma once

class QLineEdit;

// Hides the typed password behind "*" characters (the style's default is a
// dot, which the program's dialogs do not use).
void SetStarPasswordEcho(QLineEdit* edit);
