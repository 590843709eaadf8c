// Opening the phrase library's sent texts over 200,000 sends, against a bare
// "select distinct" of the texts; a lucky draw of 100,000 winners from a
// million numbers, against bare uniform draws and a join.

#include "BenchPrompter.h"
#include "BenchSupport.h"
#include "core/uDataModule.h"
#include "tools/uSmsNotes.h"

#include "core/ui/uMessageBoxes.h"
#include "tools/ui/uFrameLuckDraw.h"
#include "widgets/NumberListView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

// The same codec define as the other benches, so that sqlite3.h declares the keyed functions here
// too.
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

namespace {

struct Fixture {
    Fixture() {
        // The data module opens a keyed database inside the temporary folder declared below.
        dm = std::make_unique<TDataModule1>(
            TDataModuleOptions{dir.path() + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr});
        QString error;
        dm->DataModuleCreate(&error);
        // This matches the UserId of 1 that every inserted SmsRecords row carries.
        dm->UserId = 1;
        db::Transaction tx(dm->UniConnection1);
        db::Statement ins(dm->UniConnection1,
                          "insert into SmsRecords (UserId,SendType,SmsNote,SendTime,TotalCount,"
                          "SendCount) values(1,'1',?,'2024-01-01 08:00:00',1,1)");
        // 20,000 texts, each sent ten times.
        for (int i = 0; i < 200000; ++i) {
            ins.reset();
            // i % 20000 repeats each text every 20,000 rows. For example, rows 0, 20000, …, 180000
            // all carry number 0, giving ten rows per text.
            ins.bind(1, QStringLiteral("【小店】尊敬的会员，本周末全场八折，编号%1，欢迎光临！")
                            .arg(i % 20000))
                .exec();
        }
        // All 200,000 inserts share one transaction and are committed once, which keeps building
        // the fixture fast.
        tx.commit();
    }
    // dir is declared before dm, so it is destroyed after it: the database closes before its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
};

Fixture& fixture() {
    // The static is built on the first call and reused by both sent-text benchmarks, so filling
    // 200,000 rows stays outside every timing.
    static Fixture f;
    return f;
}

// Opening the node: the list and the rows a view shows at once.
void BM_OpenSentTexts(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TSmsNoteListModel model(*f.dm);
        model.ShowSent();
        qint64 chars = 0;
        // The row count caps the loop, so a list shorter than 40 rows is never read past its end.
        for (int r = 0; r < 40 && r < model.rowCount(); ++r)
            chars += model.NoteAt(r).size();
        // Folding the characters read and the row count into one value keeps both the reads and
        // the count from being dropped as unused.
        benchmark::DoNotOptimize(chars + model.rowCount());
    }
}

void BM_BareSelectDistinct(benchmark::State& state) {
    Fixture& f = fixture();
    // This borrows the module's own connection, so the bare query reads the same keyed database as
    // the model.
    sqlite3* db = f.dm->UniConnection1.handle();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "select distinct SmsNote from SmsRecords", -1, &stmt, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Asking for the text first makes sqlite3_column_bytes report the length of its UTF-8
            // form.
            sqlite3_column_text(stmt, 0);
            bytes += sqlite3_column_bytes(stmt, 0);
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
}


// Drawing 100,000 winners from a million numbers and showing them on the page.
void BM_DrawOnPage(benchmark::State& state) {
    static TQuietPrompter prompter;
    static TMessageBoxes boxes(prompter);
    // The statics are built in order (prompter, boxes, page), and the page is filled with a
    // million numbers and a count of 100000 only once. Each iteration then times just the two
    // clicks and the result.
    static TFrmLuckDraw* page = [] {
        auto* p = new TFrmLuckDraw(boxes);
        p->edtNumbers->SetLines(MillionNumbers());
        p->edtCount->setText(QStringLiteral("100000"));
        p->show();
        return p;
    }();
    for (auto _ : state) {
        page->btnDoClick();
        page->btnStopClick();
        benchmark::DoNotOptimize(page->Result().size());
    }
}

// The same number of uniform draws without repeats, and the joined result.
void BM_BareDraw(benchmark::State& state) {
    const QStringList& numbers = MillionNumbers();
    for (auto _ : state) {
        // A freshly seeded engine in every iteration means successive runs draw different winners.
        std::mt19937_64 engine(std::random_device{}());
        std::vector<char> taken(numbers.size(), 0);
        QStringList winners;
        winners.reserve(100000);
        // The bounds are inclusive, so size() - 1 is the last valid index.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(numbers.size()) - 1);
        while (winners.size() < 100000) {
            const int r = pick(engine);
            // A repeated index is rejected and drawn again. Near the end 10% of indices are taken,
            // and about 1e6·ln(1/0.9) ≈ 105,000 draws are expected in all.
            if (!taken[r]) {
                taken[r] = 1;
                winners << numbers[r];
            }
        }
        benchmark::DoNotOptimize(winners.join(QLatin1Char(',')).size());
    }
}

} // namespace

BENCHMARK(BM_BareDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOnPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSelectDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSentTexts)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The offscreen platform must be set before QApplication is built, so the widget page can
    // exist without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunBenchPairs(
        argc, argv,
        {{"past_texts_200k_sends", "BM_OpenSentTexts", "BM_BareSelectDistinct", 2.0},
         {"draw_100k_of_1m", "BM_DrawOnPage", "BM_BareDraw", 3.0}});
}
