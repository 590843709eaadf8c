#include "core/uLazyRows.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Rows 10, 20, ..., 200 of group 1 and one of group 2 in between.
class LazyRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(d.open(dir.filePath("a.db"), {}));
        ASSERT_TRUE(d.exec("create table T (ID integer primary key, Grp integer, Name text, "
                           "Note text)"));
        db::Statement ins(d, "insert into T (ID,Grp,Name,Note) values(?,?,?,?)");
        for (int id = 10; id <= 200; id += 10) {
            ins.reset();
            ASSERT_TRUE(ins.bind(1, id)
                            .bind(2, 1)
                            .bind(3, QStringLiteral("行%1").arg(id))
                            .bind(4, id % 30 == 0 ? QString("") : QStringLiteral("注%1").arg(id))
                            .exec());
        }
        ASSERT_TRUE(d.exec("insert into T values(75,2,'别组','')"));
    }
    TLazyQuery query(bool ascending) const {
        TLazyQuery q;
        q.Fields = QStringList{"Name", "Note"};
        q.KeySql = ascending ? "select ID from T where Grp=? order by ID"
                             : "select ID from T where Grp=? order by ID desc";
        q.KeyParams = {1};
        q.RowSql = "select ID,Name,Note from T where Grp=?";
        q.RowParams = {1};
        q.KeyExpr = "ID";
        q.Ascending = ascending;
        return q;
    }
    // Name|Note of every row as rows shows it; "<gone>" for a row not found.
    static QStringList shown(const TLazyRows& rows, bool backwards = false) {
        QStringList out;
        for (int i = 0; i < rows.Count(); ++i) {
            const int r = backwards ? rows.Count() - 1 - i : i;
            const QByteArrayView name = rows.Field(r, 0);
            out << (name.isNull() ? QString("<gone>")
                                  : QString::fromUtf8(name) + '|' + rows.Value(r, 1));
        }
        if (backwards)
            std::reverse(out.begin(), out.end());
        return out;
    }
    // The same through a reader going past the cache.
    static QStringList readOn(const TLazyRows& rows) {
        QStringList out;
        TLazyRows::Chunk own;
        QString error;
        int next = 0;
        while (const TLazyRows::Chunk* c = rows.ReadOn(next, own, &error)) {
            EXPECT_GT(c->Rows(), 0);
            for (int at = 0; at < c->Rows() && next < rows.Count(); ++at, ++next) {
                const QByteArrayView name = c->Field(at, 0);
                out << (name.isNull()
                            ? QString("<gone>")
                            : QString::fromUtf8(name) + '|' + QString::fromUtf8(c->Field(at, 1)));
            }
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return out;
    }
    QTemporaryDir dir;
    db::Database d;
};

struct CacheCase {
    const char* Name;
    bool Ascending;
    int ChunkRows;
    int ChunksKept;
    // Chunks still held after one pass forward: the last ones read.
    int HeldChunks;
};

class LazyRowsCacheTest : public LazyRowsTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(LazyRowsCacheTest, RowsStayInPlaceAcrossChunksAndDroppedChunksAreReadAgain) {
    const CacheCase& c = GetParam();
    TLazyRows rows(d, c.ChunkRows, c.ChunksKept);
    ASSERT_TRUE(rows.Run(query(c.Ascending))) << rows.Error().toStdString();
    QStringList expected;
    for (int id = 10; id <= 200; id += 10)
        expected << QStringLiteral("行%1|").arg(id) +
                        (id % 30 == 0 ? QString() : QStringLiteral("注%1").arg(id));
    if (!c.Ascending)
        std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(rows.KeyAt(0), c.Ascending ? 10 : 200);

    // Changes after the keys were read: a row deleted reads as gone, one that
    // joined a range of keys is left out; the others keep their places.
    ASSERT_TRUE(d.exec("delete from T where ID=110"));
    ASSERT_TRUE(d.exec("insert into T values(55,1,'新','')"));
    expected[expected.indexOf("行110|注110")] = "<gone>";
    EXPECT_EQ(shown(rows), expected);
    EXPECT_EQ(shown(rows, true), expected);
    EXPECT_EQ(readOn(rows), expected);

    // After a pass forward and a change to every row, a pass back shows the
    // old texts in the chunks held and the new ones in those read again.
    ASSERT_TRUE(rows.Refresh());
    EXPECT_TRUE(shown(rows).contains("新|"));
    ASSERT_TRUE(d.exec("update T set Name='改'"));
    const int chunks = (rows.Count() + c.ChunkRows - 1) / c.ChunkRows;
    for (int r = rows.Count() - 1; r >= 0; --r) {
        SCOPED_TRACE(r);
        const bool held = r / c.ChunkRows >= chunks - c.HeldChunks;
        EXPECT_EQ(rows.Value(r, 0) != "改", held);
    }
}

// 19 rows: chunks of 3 make 7 chunks, of 4 make 5, of 5 make 4.
INSTANTIATE_TEST_SUITE_P(Cases, LazyRowsCacheTest,
                         ::testing::Values(CacheCase{"RangeAllKept", true, 4, 0, 5},
                                           CacheCase{"RangeTwoKept", true, 4, 2, 2},
                                           CacheCase{"RangeThreeKept", true, 4, 3, 3},
                                           CacheCase{"ListTwoKept", false, 4, 2, 2},
                                           CacheCase{"ListOneKept", false, 3, 1, 1},
                                           CacheCase{"ListAllKept", false, 5, 0, 4},
                                           CacheCase{"OneChunkOneKept", true, 100, 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LazyRowsTest, WholeResultsEmptyQueriesAndFailures) {
    // Read whole: every chunk stays, a reader goes through all of them.
    TLazyRows whole(d, 3, 1);
    TLazyQuery q;
    q.Fields = QStringList{"Name", "Note"};
    q.RowSql = "select ID,Name,Note from T where Grp=? order by ID desc";
    q.RowParams = {1};
    ASSERT_TRUE(whole.Run(q)) << whole.Error().toStdString();
    const QStringList before = shown(whole);
    ASSERT_TRUE(d.exec("update T set Name='改'"));
    EXPECT_EQ(shown(whole, true), before);
    EXPECT_EQ(readOn(whole), before);
    EXPECT_EQ(before.first(), "行200|注200");
    EXPECT_EQ(whole.KeyAt(whole.Count() - 1), 10);

    // Outside the rows and fields: nothing, and no read.
    EXPECT_TRUE(whole.Field(-1, 0).isNull());
    EXPECT_TRUE(whole.Field(whole.Count(), 0).isNull());
    EXPECT_TRUE(whole.Field(0, 2).isNull());
    EXPECT_EQ(whole.KeyAt(whole.Count()), 0);

    TLazyRows rows(d, 4, 2);
    EXPECT_TRUE(rows.Run(TLazyQuery()));
    EXPECT_EQ(rows.Count(), 0);
    TLazyQuery broken = query(true);
    broken.KeySql = "select ID from Missing order by ID";
    EXPECT_FALSE(rows.Run(broken));
    EXPECT_FALSE(rows.Error().isEmpty());
    EXPECT_EQ(rows.Count(), 0);
    // A failing row statement leaves its rows empty.
    TLazyQuery badRows = query(true);
    badRows.RowSql = "select ID,Name,Missing from T where Grp=?";
    ASSERT_TRUE(rows.Run(badRows));
    EXPECT_TRUE(rows.Error().isEmpty());
    EXPECT_TRUE(rows.Field(0, 0).isNull());
}

} // namespace
