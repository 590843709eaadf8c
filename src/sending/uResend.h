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

// std::nullopt when the logged-in user has no such record.
std::optional<TResendRecord> LoadResendRecord(TDataModule1& dm, int id);

// What a resend of a normal send puts to the operator. The choice of only the
// numbers never sent is offered only when there are some; numbers of unknown
// outcome are never among them, and the operator is told how many and where
// to look.
struct TResendOffer {
    QString Question; // when not empty: "确定" lists NeverSent, "取消" All
    QString Notice;   // when not empty: shown once the numbers are listed
};
TResendOffer ResendOffer(const TRecordNumbers& numbers);
