#pragma once
// A whole book copied from one database into another, on either engine:
// moving a shop's book between the local file and a server (smsctl
// db-copy), and the backup and restore of a book that lives on a server.

#include "uDatabase.h"

#include <QString>

#include <functional>
#include <optional>

namespace bookcopy {

enum class TTargetRule {
    // The target may hold nothing but the rows a new book is given.
    MustBeEmpty,
    // Every row of the target gives way to the source's (a restore).
    Replace,
};

enum class TCopyResult {
    Copied,
    TargetHoldsData, // refused: nothing was changed
    Failed,          // rolled back: nothing was changed
};

struct TCopyOutcome {
    TCopyResult Result = TCopyResult::Failed;
    QString Error; // worded for the operator
    qint64 Rows = 0;
};

// Copies every permanent table of source into target with its IDs: one
// snapshot of the source, one transaction on the target, which is given the
// layout first. A server target's IDs then go on past the highest copied.
// Neither connection may have a transaction open. onStep (tests) hears
// "table-copied" after each table, before the commit.
TCopyOutcome CopyBook(db::Database& source, db::Database& target, TTargetRule rule,
                      const std::function<void(const char* step)>& onStep = {});

// Whether d holds anything besides the rows a new book is given (every
// permanent table compared with a new book's); std::nullopt when it cannot
// be read. Tables it lacks hold nothing.
std::optional<bool> HoldsData(db::Database& d);

// Whether a "FILE|URL" argument names a server rather than a file.
bool IsServerUrl(const QString& where);

} // namespace bookcopy
