// Number extraction and message cost on a million lines / texts, each against
// the floor of the plainest pass over the same data in the same run.

#include "BenchSupport.h"
#include "core/uSmsText.h"
#include "sending/uMobileNoFilter.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

const QString& pastedText() {
    static const QString text = [] {
        QRandomGenerator rng(42);
        QString t;
        t.reserve(1000000 * 32);
        qint64 previous = 13800000000;
        for (int i = 0; i < 1000000; ++i) {
            // One line in ten repeats an earlier number.
            const qint64 number =
                rng.bounded(10) == 0 ? previous : 13000000000 + rng.bounded(999999999);
            previous = number;
            switch (i % 3) {
            case 0:
                t += QStringLiteral("客户%1:%2\n").arg(i).arg(number);
                break;
            case 1:
                t += QStringLiteral("tel%1abc\n").arg(number);
                break;
            default:
                t += QStringLiteral("%1\n").arg(number);
            }
        }
        return t;
    }();
    return text;
}

const QStringList& messages() {
    static const QStringList list = [] {
        QRandomGenerator rng(7);
        QStringList l;
        l.reserve(1000000);
        const QString base = QString::fromUtf8("尊敬的客户您好，本店周末全场八折，欢迎光临！\n") +
                             QString(300, QLatin1Char('x'));
        for (int i = 0; i < 1000000; ++i)
            l << base.left(1 + rng.bounded(300));
        return l;
    }();
    return list;
}

void BM_Filter(benchmark::State& state) {
    const QString& text = pastedText();
    for (auto _ : state) {
        QStringList numbers;
        TMobileNoDict dict;
        TMobileNoFilter::Filter(text, numbers, dict);
        benchmark::DoNotOptimize(numbers.size());
    }
}

// The least work that gives the filter's result with bare Qt: the same
// left-to-right scan for 1 and ten digits, one string per number found, a
// plain hash set for repeats and the list of first occurrences.
void BM_BareFilter(benchmark::State& state) {
    const QString& text = pastedText();
    for (auto _ : state) {
        const char16_t* s = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        QStringList numbers;
        QSet<QString> seen;
        qsizetype i = 0;
        while (i + 11 <= n) {
            if (s[i] != u'1') {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < i + 11 && s[j] >= u'0' && s[j] <= u'9')
                ++j;
            if (j < i + 11) {
                i = j;
                continue;
            }
            QString number(reinterpret_cast<const QChar*>(s + i), 11);
            if (!seen.contains(number)) {
                seen.insert(number);
                numbers.append(number);
            }
            i += 11;
        }
        benchmark::DoNotOptimize(numbers.size());
    }
}

void BM_CostCount(benchmark::State& state) {
    const QStringList& list = messages();
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& m : list)
            total += SmsPartsForLength(SendTextLength(m), 70, 67);
        benchmark::DoNotOptimize(total);
    }
}

// Reads every code unit once and counts LFs: the least a cost count must do,
// since any line break changes the length as sent.
void BM_LineBreakScan(benchmark::State& state) {
    const QStringList& list = messages();
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& m : list) {
            const char16_t* p = reinterpret_cast<const char16_t*>(m.utf16());
            const char16_t* end = p + m.size();
            qint64 breaks = 0;
            for (; p != end; ++p)
                breaks += *p == u'\n';
            total += m.size() + breaks;
        }
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

BENCHMARK(BM_BareFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineBreakScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CostCount)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchPairs(argc, argv,
                         {{"filter_1m_lines", "BM_Filter", "BM_BareFilter", 3.0},
                          {"cost_count_1m_texts", "BM_CostCount", "BM_LineBreakScan", 3.0}});
}
