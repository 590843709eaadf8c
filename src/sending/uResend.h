#pragma once
// What a resend of an earlier send needs: its type, its text and its numbers
// by what became of them.

#include "uSendJournal.h"

#include <optional>

class TDataModule1;

struct TResendRecord {
    QString SendType; // "1" normal, "2" variable, "3" survey
    QString SmsNote;
    TRecordNumbers Numbers; // empty for a variable send
};

// std::nullopt when there is no such record.
std::optional<TResendRecord> LoadResendRecord(TDataModule1& dm, int id);
