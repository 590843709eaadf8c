#pragma once
// The one source of "now" and "today", so tests can fix the time.

#include <QDate>
#include <QDateTime>

#include <optional>

namespace Clock {

QDateTime Now();
QDate Today();

// Tests only: fixes the clock, or with std::nullopt returns it to real time.
void SetFixed(std::optional<QDateTime> fixed);

} // namespace Clock
