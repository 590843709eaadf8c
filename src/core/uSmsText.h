#pragma once
// A message as the gateway receives it: every line break is CR LF. The send
// and the counters both go through here, so what is counted is what is sent.

#include <QString>

// The text with each line break (LF, CR or CR LF) written as CR LF.
QString ToSendText(const QString& text);

// Length of ToSendText(text) in UTF-16 code units, without building it.
qsizetype SendTextLength(const QString& text);

// Billed parts of one message of len code units: 0 for empty, 1 up to
// oneWordCount, else len / multiWordCount rounded up.
int SmsPartsForLength(qsizetype len, int oneWordCount, int multiWordCount);
