#pragma once
// The lucky draw: winners drawn uniformly, without repeats, from the distinct
// numbers of a list.

#include <QString>
#include <QStringList>

#include <optional>
#include <random>
#include <vector>

namespace luckdraw {

// The distinct numbers of lines, trimmed, blank lines left out, in the order
// of their first occurrence.
QStringList DistinctNumbers(const QStringList& lines);

// The count typed by the operator; nullopt for an empty text, a text that is
// not a whole number, or one beyond int (never wraps round).
std::optional<int> ParseCount(const QString& text);

// n distinct indices below population in the order drawn; each n-subset and
// order is equally likely. Requires 0 <= n <= population.
std::vector<int> DrawIndices(int population, int n, std::mt19937_64& engine);

// A generator seeded from the system's entropy, fresh for every draw.
std::mt19937_64 FreshEngine();

// The winners joined by "," in the order drawn.
QString JoinWinners(const QStringList& numbers, const std::vector<int>& indices);

} // namespace luckdraw
