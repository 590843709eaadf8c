/*
 * Picks lucky winners. DistinctNumbers reduces the lines to unique numbers, and ParseCount reads
 * how many winners to draw. DrawIndices then picks that many positions using an engine from
 * FreshEngine, and JoinWinners maps those positions back to numbers. The caller must check the
 * count against the size of the distinct list first.
 */
#include "uLuckDraw.h"

#include <QSet>

namespace luckdraw {

QStringList DistinctNumbers(const QStringList& lines) {
    QStringList out;
    out.reserve(lines.size());
    QSet<QString> seen;
    seen.reserve(lines.size());
    for (const QString& line : lines) {
        const QString number = line.trimmed();
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        out << number;
    }
    return out;
}

std::optional<int> ParseCount(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

std::vector<int> DrawIndices(int population, int n, std::mt19937_64& engine) {
    // A partial Fisher-Yates shuffle: the first n places of a shuffled
    // permutation, so no index is drawn twice and no redraw loop is needed.
    std::vector<int> pool(static_cast<std::size_t>(population));
    for (int i = 0; i < population; ++i)
        pool[i] = i;
    for (int i = 0; i < n; ++i) {
        // The range starts at i, so a place may keep its own index. For population 3 and n 2 there
        // are 3 choices and then 2, giving six equally likely ordered pairs.
        std::uniform_int_distribution<int> pick(i, population - 1);
        std::swap(pool[i], pool[pick(engine)]);
    }
    pool.resize(static_cast<std::size_t>(n));
    return pool;
}

std::mt19937_64 FreshEngine() {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), entropy()};
    return std::mt19937_64(seed);
}

QString JoinWinners(const QStringList& numbers, const std::vector<int>& indices) {
    // Each winner counts one comma, so one spare character is reserved; two 11-digit winners
    // reserve 24 characters for 23.
    qsizetype size = 0;
    for (int i : indices)
        size += numbers.at(i).size() + 1;
    QString out;
    out.reserve(size);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (k > 0)
            out += QLatin1Char(',');
        out += numbers.at(indices[k]);
    }
    return out;
}

} // namespace luckdraw
