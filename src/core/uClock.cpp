/*
 * Answers "now" and "today" from a fixed time when one is set, otherwise from the system clock.
 */
#include "uClock.h"

namespace Clock {

namespace {
std::optional<QDateTime> g_fixed;
}

QDateTime Now() {
    return g_fixed ? *g_fixed : QDateTime::currentDateTime();
}

QDate Today() {
    return Now().date();
}

void SetFixed(std::optional<QDateTime> fixed) {
    g_fixed = std::move(fixed);
}

} // namespace Clock
