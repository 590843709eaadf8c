/*
 * Holds one login for the whole run in a shared state: the attached data module, account,
 * password, server base URL and product list. Each operation builds a form body that starts with
 * the encoded credentials and sends it with gateway::Request to the base URL plus a path taken
 * from the data module. It then passes the reply to gateway::CheckReply, and an empty text means
 * success. Login and QueryBalance fill the product list, which the send calls and the balance
 * readers index by position. The report and reply queries replace a temporary table's rows inside
 * one transaction.
 */
#include "uSmsInterface.h"

#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "sending/uVelkStringList.h"
#include "uHttpTransport.h"

#include <algorithm>

namespace {

struct LoginState {
    TDataModule1* Dm = nullptr;
    QString Account;
    QString Password;
    QString BaseUrl;
    std::vector<TSmsProductInfo> Products;
};

// A function-local static, built on first use and shared by every static method of TSmsInterface.
LoginState& state() {
    static LoginState s;
    return s;
}

// The report and reply queries read fields by position from this split; QueryReply joins the
// fields from the fourth onward again with commas.
QStringList fieldsOf(const QString& line) {
    TVelkStringList list;
    list.SetDelimitedText(line);
    return list;
}

} // namespace

void TSmsInterface::Attach(TDataModule1* dm) {
    state().Dm = dm;
}

// The data module survives the reset, while account, password, server and products go back to
// empty.
void TSmsInterface::Reset() {
    TDataModule1* dm = state().Dm;
    state() = LoginState();
    state().Dm = dm;
}

const std::vector<TSmsProductInfo>& TSmsInterface::Products() {
    return state().Products;
}
QString TSmsInterface::Account() {
    return state().Account;
}
QString TSmsInterface::BaseUrl() {
    return state().BaseUrl;
}
bool TSmsInterface::IsLoggedIn() {
    return !state().Account.isEmpty();
}

// Account and password are typed by the operator; encoded, an "&" or "=" in
// them cannot cut the request or add keys. Letters and digits are unchanged.
QByteArray TSmsInterface::credentials() {
    QByteArray data("account=");
    gateway::AppendFormEncoded(data, state().Account);
    data += "&pswd=";
    gateway::AppendFormEncoded(data, state().Password);
    return data;
}

// An index out of range, such as -1, adds no product key, and an empty sendTime adds no time key.
// The product ID and the time are appended as they are, without form encoding.
void TSmsInterface::appendProductAndTime(QByteArray& data, int productindex,
                                         const QString& sendTime) {
    const auto& products = state().Products;
    if (productindex >= 0 && productindex < static_cast<int>(products.size()))
        data += "&product=" + products[productindex].ID.toUtf8();
    if (!sendTime.isEmpty())
        data += "&sendTime=" + sendTime.toUtf8();
}

namespace {
// Example: funcPath(&TDataModule1::Func_QueryBalance) is BaseUrl followed by the text that getter
// returns; with no data module attached it is BaseUrl alone.
QString funcPath(const QString& (TDataModule1::*getter)() const) {
    TDataModule1* dm = state().Dm;
    return state().BaseUrl + (dm ? (dm->*getter)() : QString());
}

// Both send calls read their messages from the same section. A non-empty error becomes Unknown
// when OutcomeUnknown holds for the reply, otherwise Failed.
QString sendReply(const gateway::HttpResult& reply, TSendOutcome* outcome) {
    const QString error = gateway::CheckReply(reply, QStringLiteral("Func_BatchSendSMNormal"));
    if (outcome) {
        if (error.isEmpty())
            *outcome = TSendOutcome::Accepted;
        else
            *outcome =
                gateway::OutcomeUnknown(reply) ? TSendOutcome::Unknown : TSendOutcome::Failed;
    }
    return error;
}
} // namespace

QString TSmsInterface::SendSmsNormal(int productindex, const QString& mobiles, const QString& msg,
                                     const QString& sendTime, bool needstatus,
                                     TSendOutcome* outcome) {
    // Built once as bytes: a batch of 50,000 numbers is most of a megabyte.
    QByteArray data = credentials();
    // Mobiles are counted at one byte per character. The message is counted at 9 bytes per
    // character, because a character of 3 UTF-8 bytes, each written as %XX, takes 9; a
    // 70-character message reserves 630.
    data.reserve(data.size() + mobiles.size() + msg.size() * 9 + 128);
    data += "&mobile=";
    data += mobiles.toUtf8();
    data += "&msg=";
    gateway::AppendFormEncoded(data, msg);
    data += needstatus ? "&needstatus=true" : "&needstatus=false";
    appendProductAndTime(data, productindex, sendTime);
    const auto reply =
        gateway::Request(funcPath(&TDataModule1::Func_BatchSendSMSNormal), data, true);
    return sendReply(reply, outcome);
}

QString TSmsInterface::SendSmsVar(int productindex, const QString& params, const QString& msg,
                                  const QString& sendTime, bool needstatus, TSendOutcome* outcome) {
    QByteArray data = credentials();
    // Both fields are form-encoded here, so both use the 9-bytes-per-character worst case.
    data.reserve(data.size() + (params.size() + msg.size()) * 9 + 128);
    data += "&params=";
    gateway::AppendFormEncoded(data, params);
    data += "&msg=";
    gateway::AppendFormEncoded(data, msg);
    data += needstatus ? "&needstatus=true" : "&needstatus=false";
    appendProductAndTime(data, productindex, sendTime);
    const auto reply = gateway::Request(funcPath(&TDataModule1::Func_BatchSendSMSVar), data, true);
    return sendReply(reply, outcome);
}

QString TSmsInterface::QueryBalance() {
    // Cleared before the request, so a failed query leaves no products; Login puts back an earlier
    // list itself.
    state().Products.clear();
    const auto reply =
        gateway::Request(funcPath(&TDataModule1::Func_QueryBalance), credentials(), false);
    const QString error = gateway::CheckReply(reply, QStringLiteral("Func_QueryBalance"));
    if (!error.isEmpty())
        return error;
    const QStringList lines = gateway::ReplyLines(reply.Body);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = fieldsOf(lines[i]);
        if (f.size() >= 3)
            state().Products.push_back({f[0], f[1], f[2]});
    }
    return QString();
}

namespace {

// Only the day of each bound is sent, and the time of day is dropped.
QByteArray rangeData(const QByteArray& creds, const QDateTime& startDate,
                     const QDateTime& endDate) {
    return creds + "&startDate=" + startDate.toString(QStringLiteral("yyyyMMdd")).toUtf8() +
           "&endDate=" + endDate.toString(QStringLiteral("yyyyMMdd")).toUtf8();
}

// An empty count is 0; any other text must be a whole number.
bool countOf(const QString& text, qint64* out) {
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    // The text is trimmed first, so " 12 " reads as 12, while "12a" fails.
    bool ok = false;
    *out = text.trimmed().toLongLong(&ok);
    return ok;
}

// The empty text when the rows are committed; otherwise why not, so that a
// screen never shows the rows of an earlier query as this one's.
QString storedOrFailure(db::Transaction& tx, bool ok, const QString& failure,
                        const db::Statement& ins, db::Database& d) {
    // The commit is tried only when every step succeeded. The reason reported is the caller's
    // failure text if there is one, else the statement's error, else the database's last error.
    if (ok && tx.commit())
        return QString();
    QString reason = failure;
    if (reason.isEmpty())
        reason = !ins.error().isEmpty() ? ins.error() : d.lastError();
    tx.rollback();
    return QStringLiteral("保存查询结果失败：") + reason;
}

} // namespace

QString TSmsInterface::QueryReport(const QDateTime& startDate, const QDateTime& endDate) {
    const auto reply = gateway::Request(funcPath(&TDataModule1::Func_QueryReport),
                                        rangeData(credentials(), startDate, endDate), false);
    const QString error = gateway::CheckReply(reply, QStringLiteral("Func_QueryReport"));
    if (!error.isEmpty() || !state().Dm)
        return error;
    db::Database& d = state().Dm->UniConnection1;
    // The delete of the old rows and every insert are committed together or not at all, so the
    // table never mixes two queries.
    db::Transaction tx(d);
    bool ok = tx.ok() && d.exec(QStringLiteral("delete from tmpQueryReport"));
    // On the server every later statement of the transaction fails too: the
    // first error is the one that tells.
    QString failure = ok ? QString() : d.lastError();
    db::Statement ins(d, QStringLiteral("insert into tmpQueryReport "
                                        "(SumDate,TotalCount,SendCount,FailCount,UnknownCount) "
                                        "values(?,?,?,?,?)"));
    const QStringList lines = gateway::ReplyLines(reply.Body);
    for (int i = 1; ok && i < lines.size(); ++i) {
        const QStringList f = fieldsOf(lines[i]);
        // A line without a real day is no day's sum.
        const QDate date = f.size() < 5 || f[0].size() != 8
                               ? QDate()
                               : QDate::fromString(f[0], QStringLiteral("yyyyMMdd"));
        if (!date.isValid())
            continue;
        ins.reset();
        ins.bind(1, date.toString(QStringLiteral("yyyy-MM-dd")));
        // The four counts go to parameters 2 to 5. A count that is not a number sets ok false, so
        // the loop ends and exec is skipped; the failure then names the text, e.g. "无法识别的数量：abc".
        for (int c = 1; ok && c <= 4; ++c) {
            qint64 n = 0;
            ok = countOf(f[c], &n);
            ins.bind(c + 1, n);
            if (!ok)
                failure = QStringLiteral("无法识别的数量：") + f[c];
        }
        ok = ok && ins.exec();
    }
    return storedOrFailure(tx, ok, failure, ins, d);
}

QString TSmsInterface::FormatReplyTime(const QString& text) {
    // Only a real time is stored: readers take the stored text as it is, its
    // day being its first ten characters.
    if (text.size() != 14 ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return QString();
    // Fourteen digits can still name no real moment, such as a 30th of February or an hour of 25;
    // fromString gives an invalid value for these, and the empty text is returned.
    const QDate day = QDate::fromString(text.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(text.mid(8), QStringLiteral("HHmmss"));
    if (!day.isValid() || !time.isValid())
        return QString();
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm:ss"));
}

QString TSmsInterface::QueryReply(const QDateTime& startDate, const QDateTime& endDate) {
    const auto reply = gateway::Request(funcPath(&TDataModule1::Func_QueryReply),
                                        rangeData(credentials(), startDate, endDate), false);
    const QString error = gateway::CheckReply(reply, QStringLiteral("Func_QueryReply"));
    if (!error.isEmpty() || !state().Dm)
        return error;
    db::Database& d = state().Dm->UniConnection1;
    db::Transaction tx(d);
    bool ok = tx.ok() && d.exec(QStringLiteral("delete from tmpQueryReply"));
    // Here the only failure text is the database's own error; field text is stored without being
    // checked.
    const QString failure = ok ? QString() : d.lastError();
    db::Statement ins(d,
                      QStringLiteral("insert into tmpQueryReply (FromNumber,ToNumber,ToTime,Note) "
                                     "values(?,?,?,?)"));
    const QStringList lines = gateway::ReplyLines(reply.Body);
    for (int i = 1; ok && i < lines.size(); ++i) {
        const QStringList f = fieldsOf(lines[i]);
        if (f.size() < 4)
            continue;
        ins.reset();
        // The text of a reply may hold commas of its own.
        ins.bind(1, f[0].trimmed())
            .bind(2, f[1].trimmed())
            .bind(3, FormatReplyTime(f[2]))
            .bind(4, f.mid(3).join(QLatin1Char(',')).trimmed());
        ok = ins.exec();
    }
    return storedOrFailure(tx, ok, failure, ins, d);
}

QString TSmsInterface::Login(const QString& account, const QString& pswd, const QString& urlpath) {
    // A failed attempt leaves an earlier login working (account, server and
    // products); without one, it leaves no account behind.
    LoginState previous = state();
    // The new credentials must be in the state before QueryBalance runs, since it reads them
    // through credentials(). Success keeps them together with the product list it fetched.
    state().Account = account;
    state().Password = pswd;
    state().BaseUrl = urlpath;
    const QString result = QueryBalance();
    if (result.isEmpty())
        return result;
    // The earlier state is restored whole, including its products, which QueryBalance had cleared.
    // Without an earlier login, the base URL of the failed attempt stays set, and the product list
    // stays empty.
    if (!previous.Account.isEmpty()) {
        state() = std::move(previous);
    } else {
        state().Account.clear();
        state().Password.clear();
    }
    return result;
}

QString TSmsInterface::ModifyPassword(const QString& pswd, const QString& npswd) {
    // The body carries the password the operator typed, not the stored one. The stored password
    // changes only when the gateway accepts, so later requests use whichever password the gateway
    // now holds.
    QByteArray data("account=");
    gateway::AppendFormEncoded(data, state().Account);
    data += "&pswd=";
    gateway::AppendFormEncoded(data, pswd);
    data += "&newPswd=";
    gateway::AppendFormEncoded(data, npswd);
    const auto reply = gateway::Request(funcPath(&TDataModule1::Func_ChangePswd), data, true);
    const QString error = gateway::CheckReply(reply, QStringLiteral("Func_ChangePswd"));
    if (error.isEmpty())
        state().Password = npswd;
    return error;
}

int TSmsInterface::GetSmsRemainCount(int index) {
    const auto& products = state().Products;
    if (index < 0 || index >= static_cast<int>(products.size()))
        return 0;
    bool ok = false;
    // The balance is kept as the gateway's text and parsed here on each call, e.g. " 100 " gives
    // 100, while "abc" gives 0.
    const int balance = products[index].Balance.trimmed().toInt(&ok);
    return ok ? balance : 0;
}

QString TSmsInterface::GetProducts() {
    QStringList parts;
    // Each product reads as "name，余量100条", and the entries are joined with "；"; with no products
    // the result is the empty text.
    for (const TSmsProductInfo& p : state().Products)
        parts << p.Name + QStringLiteral("，余量") + p.Balance + QStringLiteral("条");
    return parts.join(QStringLiteral("；"));
}

void TSmsInterface::LoadProducts(QStringList& lst) {
    // The list is rebuilt in product order, so the position of a name matches the productindex the
    // send calls take.
    lst.clear();
    for (const TSmsProductInfo& p : state().Products)
        lst << p.Name;
}
