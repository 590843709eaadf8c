/*
 * Tests of the db wrapper on a file database: bound values are stored unchanged, a bad parameter
 * name or bad SQL shows through ok() and lastError(), nested Transaction objects commit or roll
 * back one level at a time with depth tracking, and the key is checked at open. Each test gets its
 * own QTemporaryDir, removed along with the fixture.
 */
#include "core/uDatabase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(DatabaseTest, BoundValuesRoundTripUnchanged) {
    db::Database d;
    ASSERT_TRUE(d.open(path("a.db"), QByteArrayLiteral("k")));
    ASSERT_TRUE(d.exec("create table t (ID integer PRIMARY KEY, s text, n integer)"));
    db::Statement ins(d, "insert into t (s, n) values(?, ?)");
    // Quotes, empty text, SQL-like text and CRLF all go through bind, so none is parsed as SQL and
    // each reads back identical. bind returns the statement for chaining, and reset is needed
    // before each reuse.
    const QStringList values = {"it's", "\"q\"", "", "中文'; drop table t; --", "a\r\nb"};
    for (const QString& v : values) {
        ins.reset();
        ASSERT_TRUE(ins.bind(1, v).bind(2, 7).exec()) << ins.error().toStdString();
    }
    db::Statement sel(d, "select s, typeof(s), n from t order by ID");
    QStringList read;
    while (sel.step()) {
        read << sel.text(0);
        EXPECT_EQ(sel.text(1), "text"); // an empty text is not NULL
        EXPECT_EQ(sel.integer(2), 7);
    }
    EXPECT_TRUE(sel.ok());
    EXPECT_EQ(read, values);
}

TEST_F(DatabaseTest, NamedParametersAndErrors) {
    db::Database d;
    ASSERT_TRUE(d.open(path("a.db"), {}));
    ASSERT_TRUE(d.exec("create table t (a text, b integer)"));
    db::Statement ins(d, "insert into t values(:a, :b)");
    EXPECT_TRUE(ins.bind(":a", QString("x")).bind(":b", 5).exec());
    db::Statement bad(d, "insert into t values(:a, :b)");
    // Binding an unknown name leaves the statement not ok instead of throwing. A statement with a
    // syntax error is not ok and its step returns false.
    bad.bind(":nope", QString("x"));
    EXPECT_FALSE(bad.ok());
    db::Statement syntax(d, "selec nothing");
    EXPECT_FALSE(syntax.ok());
    EXPECT_FALSE(syntax.step());
    EXPECT_FALSE(d.exec("insert into missing values(1)"));
    EXPECT_FALSE(d.lastError().isEmpty());
}

TEST_F(DatabaseTest, NestedTransactionsRollBackIndependently) {
    db::Database d;
    ASSERT_TRUE(d.open(path("a.db"), {}));
    ASSERT_TRUE(d.exec("create table t (n integer)"));
    {
        // transactionDepth counts the live Transaction objects. One destroyed without commit
        // undoes only its own work: inner 2 is undone, inner 3 commits into the outer level, and
        // the outer commit leaves "1,3". A later outermost transaction dropped uncommitted undoes
        // 4, so the count stays 2.
        db::Transaction outer(d);
        ASSERT_TRUE(outer.ok());
        EXPECT_EQ(d.transactionDepth(), 1);
        d.exec("insert into t values(1)");
        {
            db::Transaction inner(d);
            EXPECT_EQ(d.transactionDepth(), 2);
            d.exec("insert into t values(2)");
        } // not committed: only the inner insert goes
        EXPECT_EQ(d.transactionDepth(), 1);
        {
            db::Transaction inner(d);
            d.exec("insert into t values(3)");
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(outer.commit());
    }
    EXPECT_EQ(d.transactionDepth(), 0);
    db::Statement sel(d, "select group_concat(n) from t");
    ASSERT_TRUE(sel.step());
    EXPECT_EQ(sel.text(0), "1,3");

    {
        db::Transaction dropped(d);
        d.exec("insert into t values(4)");
    }
    db::Statement count(d, "select count(*) from t");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 2);
}

TEST_F(DatabaseTest, KeyIsProvenAtOpen) {
    {
        db::Database d;
        ASSERT_TRUE(d.open(path("enc.db"), QByteArrayLiteral("right")));
        ASSERT_TRUE(d.exec("create table t (n integer)"));
    }
    QFile f(path("enc.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first 16 bytes of the encrypted file do not hold the plain SQLite header. A wrong key or
    // no key fails with NotADatabase and leaves the database not open.
    EXPECT_FALSE(f.read(16).startsWith("SQLite format 3"));
    f.close();

    struct Case {
        const char* name;
        QByteArray key;
        bool opens;
    } cases[] = {
        {"right key", "right", true}, {"wrong key", "wrong", false}, {"no key", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::Database d;
        EXPECT_EQ(d.open(path("enc.db"), c.key), c.opens);
        if (!c.opens) {
            EXPECT_EQ(d.lastErrorKind(), db::ErrorKind::NotADatabase);
            EXPECT_FALSE(d.isOpen());
        }
    }

    // A plain file opened with a key is also refused.
    {
        db::Database plain;
        ASSERT_TRUE(plain.open(path("plain.db"), {}));
        ASSERT_TRUE(plain.exec("create table t (n integer)"));
    }
    db::Database keyed;
    // A plain file opened with a key is refused in the same way.
    EXPECT_FALSE(keyed.open(path("plain.db"), QByteArrayLiteral("right")));
    EXPECT_EQ(keyed.lastErrorKind(), db::ErrorKind::NotADatabase);
}

} // namespace
