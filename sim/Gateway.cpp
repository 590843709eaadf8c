/*
 * Simulates an SMS gateway's accounts. Each request is authenticated and dispatched to a send, a
 * variable send, a balance query, a password change, a delivery report or a reply listing. Each
 * answer is a status line followed by result lines. Sends are priced in billed parts per recipient
 * and deducted from one product balance of the account. They are recorded as batches, which later
 * reports group by delivery day. Every public member takes mutex_, so handle, reset, state,
 * addReply and setBalance can be called from several threads; the private helpers run with the
 * lock already held.
 */
#include "Gateway.h"

#include <QJsonArray>
#include <algorithm>
#include <map>

namespace sim {

namespace {

// Keeps empty pieces: an empty string gives one empty part and "a,,b" gives three. A stray comma
// therefore reaches the number check as an empty entry.
std::vector<std::string> splitAll(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool allDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// yyyyMMdd, strictly eight digits.
std::optional<QDate> parseDay(const std::string& s) {
    if (s.size() != 8 || !allDigits(s))
        return std::nullopt;
    const QDate d = QDate::fromString(QString::fromLatin1(s.c_str()), QStringLiteral("yyyyMMdd"));
    return d.isValid() ? std::optional(d) : std::nullopt;
}

// Treats an absent key and an empty value alike, so callers only test for empty.
std::string fieldOrEmpty(const FormFields& form, std::string_view key) {
    const std::string* v = formValue(form, key);
    return v ? *v : std::string();
}

// Both dates present, valid, and in order.
bool readRange(const FormFields& form, QDate& start, QDate& end) {
    const auto s = parseDay(fieldOrEmpty(form, "startDate"));
    const auto e = parseDay(fieldOrEmpty(form, "endDate"));
    if (!s || !e || *s > *e)
        return false;
    start = *s;
    end = *e;
    return true;
}

} // namespace

// config_ is declared before accounts_, so it is already built when its accounts are copied. The
// copy is what requests change, and reset restores it from config_.
Gateway::Gateway(SimConfig config) : config_(std::move(config)), accounts_(config_.accounts) {}

// Only dispatch runs under the lock, because formatting the status line and joining lines touch no
// shared state. Lines follow the status line after CRLF separators, so an operation that added no
// lines yields just "time,code".
Answer Gateway::handle(Operation op, const FormFields& form, const QDateTime& now) {
    std::vector<std::string> lines;
    std::string code;
    {
        std::lock_guard lock(mutex_);
        code = dispatch(op, form, now, lines);
    }
    std::string body = statusLine(now, code);
    for (const std::string& line : lines)
        body += "\r\n" + line;
    return {std::move(body), std::move(code)};
}

std::string Gateway::dispatch(Operation op, const FormFields& form, const QDateTime& now,
                              std::vector<std::string>& lines) {
    Account* account = nullptr;
    // Every operation needs a known account and a matching pswd field; on failure it returns
    // before any line is produced.
    if (std::string code = authenticate(form, account); code != status::Ok)
        return code;

    switch (op) {
    case Operation::Send:
        return send(*account, form, now, lines);
    case Operation::SendVar:
        return sendVar(*account, form, now, lines);
    case Operation::Balance:
        // Writes one line per product as id,balance,name, in the account's product order.
        for (const Product& p : account->products)
            lines.push_back(p.id + "," + std::to_string(p.balance) + "," + p.name);
        return status::Ok;
    case Operation::ChangePassword: {
        const std::string next = fieldOrEmpty(form, "newPswd");
        // The limit of 32 counts QString UTF-16 units of the decoded text, not UTF-8 bytes.
        if (next.empty() || QString::fromStdString(next).size() > 32)
            return status::BadNewPassword;
        account->password = next;
        return status::Ok;
    }
    case Operation::Report:
        return report(*account, form, now, lines);
    case Operation::Reply:
        return replies(*account, form, lines);
    case Operation::Location: // answered by the server, as JSON
        break;
    }
    return status::UnknownAccount;
}

Account* Gateway::findAccount(const std::string& name) {
    for (Account& a : accounts_) {
        if (a.name == name)
            return &a;
    }
    return nullptr;
}

std::string Gateway::authenticate(const FormFields& form, Account*& account) {
    account = findAccount(fieldOrEmpty(form, "account"));
    if (!account)
        return status::UnknownAccount;
    // A missing pswd field is refused, while a present empty one matches an account whose stored
    // password is empty.
    const std::string* password = formValue(form, "pswd");
    if (!password || *password != account->password)
        return status::WrongPassword;
    return status::Ok;
}

std::string Gateway::send(Account& account, const FormFields& form, const QDateTime& now,
                          std::vector<std::string>& lines) {
    const std::string msg = fieldOrEmpty(form, "msg");
    if (msg.empty())
        return status::MissingMessage;
    const std::string* mobiles = formValue(form, "mobile");
    if (!mobiles || mobiles->empty())
        return status::BadNumbers;
    // Every recipient of a plain send gets the same part count, since each receives the same text.
    const int parts = billedParts(QString::fromStdString(msg), config_.billing);
    std::vector<Recipient> recipients;
    for (std::string& number : splitAll(*mobiles, ',')) {
        if (!isMobileNumber(number))
            return status::BadNumbers;
        recipients.push_back({std::move(number), parts});
    }
    // The count limit is checked only after every number has been validated, so a list with a bad
    // number reports BadNumbers even when it is also too long.
    if (static_cast<std::int64_t>(recipients.size()) > config_.maxNumbersPerSend)
        return status::TooManyRecipients;
    return charge(account, form, recipients, now, lines);
}

std::string Gateway::sendVar(Account& account, const FormFields& form, const QDateTime& now,
                             std::vector<std::string>& lines) {
    const QString templ = QString::fromStdString(fieldOrEmpty(form, "msg"));
    if (templ.isEmpty())
        return status::MissingMessage;
    // The number of markers in the template tells parseVarParams how many values each entry must
    // carry.
    const VarParams params = parseVarParams(fieldOrEmpty(form, "params"), countVarMarkers(templ));
    switch (params.error) {
    case VarParamsError::None:
        break;
    case VarParamsError::NoEntries:
    case VarParamsError::BadNumber:
        return status::BadNumbers;
    case VarParamsError::WrongValueCount:
        return status::VarValueCount;
    }
    if (static_cast<std::int64_t>(params.entries.size()) > config_.maxEntriesPerVarSend)
        return status::TooManyRecipients;
    std::vector<Recipient> recipients;
    // Each recipient is billed for its own filled-in text, so different values can give different
    // part counts.
    for (const VarEntry& e : params.entries)
        recipients.push_back(
            {e.number, billedParts(fillVarTemplate(templ, e.values), config_.billing)});
    return charge(account, form, recipients, now, lines);
}

std::string Gateway::charge(Account& account, const FormFields& form,
                            const std::vector<Recipient>& recipients, const QDateTime& now,
                            std::vector<std::string>& lines) {
    QDateTime deliverAt = now;
    // An empty or absent sendTime means delivery at now. Otherwise it must be exactly 14 digits
    // that form a valid yyyyMMddHHmmss time; 14 digits with month 13 fail isValid and give
    // BadSendTime.
    if (const std::string sendTime = fieldOrEmpty(form, "sendTime"); !sendTime.empty()) {
        if (sendTime.size() != 14 || !allDigits(sendTime))
            return status::BadSendTime;
        deliverAt = QDateTime::fromString(QString::fromLatin1(sendTime.c_str()),
                                          QStringLiteral("yyyyMMddHHmmss"));
        if (!deliverAt.isValid())
            return status::BadSendTime;
    }

    Product* product = nullptr;
    // With a product field, the last product whose id matches is used; without one, the first
    // product of the account. A product field naming no product gives UnknownProduct even when the
    // account has other products.
    if (const std::string* id = formValue(form, "product")) {
        for (Product& p : account.products) {
            if (p.id == *id)
                product = &p;
        }
    } else if (!account.products.empty()) {
        product = &account.products.front();
    }
    if (!product)
        return status::UnknownProduct;

    std::int64_t total = 0;
    std::int64_t failed = 0;
    // Parts sent to numbers in failNumbers are still charged; they are only recorded as failed for
    // the report.
    for (const Recipient& r : recipients) {
        total += r.parts;
        if (config_.failNumbers.count(r.number))
            failed += r.parts;
    }
    // The whole batch is refused if it does not fit. Three recipients of 2 parts each cost 6, so a
    // balance of 5 gives InsufficientBalance and nothing is deducted or recorded.
    if (total > product->balance)
        return status::InsufficientBalance;

    product->balance -= total;
    sent_.push_back({account.name, deliverAt, total, failed});
    // The single result line is the batch id, which counts up from 1 until reset.
    lines.push_back(std::to_string(nextBatchId_++));
    return status::Ok;
}

std::string Gateway::report(const Account& account, const FormFields& form, const QDateTime& now,
                            std::vector<std::string>& lines) const {
    QDate start, end;
    if (!readRange(form, start, end))
        return status::BadDateRange;
    struct Totals {
        std::int64_t total = 0, delivered = 0, failed = 0, unknown = 0;
    };
    // std::map keeps days in ascending order, so report lines come out sorted by date and days
    // without sends are absent.
    std::map<QDate, Totals> days;
    for (const SentBatch& s : sent_) {
        const QDate day = s.deliverAt.date();
        // Batches are bucketed by the day of their delivery time, not by when they were submitted,
        // so a timed send is reported on its scheduled day.
        if (s.account != account.name || day < start || day > end)
            continue;
        Totals& t = days[day];
        t.total += s.parts;
        // A timed send not yet due has no outcome yet.
        if (s.deliverAt > now) {
            t.unknown += s.parts;
        } else {
            // A due batch of 10 parts with 3 failed adds 7 delivered and 3 failed to its day. Each
            // output line reads day,total,delivered,failed,unknown.
            t.delivered += s.parts - s.failParts;
            t.failed += s.failParts;
        }
    }
    for (const auto& [day, t] : days) {
        lines.push_back(day.toString(QStringLiteral("yyyyMMdd")).toStdString() + "," +
                        std::to_string(t.total) + "," + std::to_string(t.delivered) + "," +
                        std::to_string(t.failed) + "," + std::to_string(t.unknown));
    }
    return status::Ok;
}

std::string Gateway::replies(const Account& account, const FormFields& form,
                             std::vector<std::string>& lines) const {
    QDate start, end;
    if (!readRange(form, start, end))
        return status::BadDateRange;
    for (const MoReply& r : account.replies) {
        // A reply whose time has no readable date is always listed, so that odd
        // rows can be fed to the client on purpose.
        const auto day = parseDay(r.time.substr(0, 8));
        // Both ends of the range are inclusive.
        if (day && (*day < start || *day > end))
            continue;
        // The access number the reply came in on, then the mobile that sent it.
        lines.push_back(r.to + "," + r.from + "," + r.time + "," + r.text);
    }
    return status::Ok;
}

void Gateway::reset() {
    std::lock_guard lock(mutex_);
    // Reverts balances, passwords and added replies to the configured accounts. It also forgets
    // every batch, so reports start empty and ids restart at 1.
    accounts_ = config_.accounts;
    sent_.clear();
    nextBatchId_ = 1;
}

// Builds the snapshot for the admin API. It includes each password as stored, but only the counts
// of replies and sends.
QJsonObject Gateway::state() const {
    std::lock_guard lock(mutex_);
    QJsonArray accounts;
    for (const Account& a : accounts_) {
        QJsonArray products;
        for (const Product& p : a.products) {
            products.append(QJsonObject{{"id", QString::fromStdString(p.id)},
                                        {"name", QString::fromStdString(p.name)},
                                        {"balance", static_cast<qint64>(p.balance)}});
        }
        accounts.append(QJsonObject{{"account", QString::fromStdString(a.name)},
                                    {"password", QString::fromStdString(a.password)},
                                    {"products", products},
                                    {"replies", static_cast<qint64>(a.replies.size())}});
    }
    return QJsonObject{{"accounts", accounts}, {"sends", static_cast<qint64>(sent_.size())}};
}

// Returns false for an unknown account; otherwise the reply is appended as given, without checking
// its time format.
bool Gateway::addReply(const std::string& account, MoReply reply) {
    std::lock_guard lock(mutex_);
    Account* a = findAccount(account);
    if (!a)
        return false;
    a->replies.push_back(std::move(reply));
    return true;
}

// Returns false when the account or the product id is unknown. The balance is replaced, not added
// to.
bool Gateway::setBalance(const std::string& account, const std::string& productId,
                         std::int64_t balance) {
    std::lock_guard lock(mutex_);
    Account* a = findAccount(account);
    if (!a)
        return false;
    for (Product& p : a->products) {
        if (p.id == productId) {
            p.balance = balance;
            return true;
        }
    }
    return false;
}

// Formats now as yyyyMMddHHmmss, then a comma and the code.
std::string statusLine(const QDateTime& now, std::string_view code) {
    return now.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "," + std::string(code);
}

// Example: with prefixes "138" and "1380", the number 13801234567 matches both and the longer
// "1380" wins. Between prefixes of equal length the first listed is kept, because the comparison
// is strict.
const Location* findLocation(const std::vector<Location>& locations, std::string_view number) {
    const Location* best = nullptr;
    for (const Location& l : locations) {
        if (number.starts_with(l.prefix) && (!best || l.prefix.size() > best->prefix.size()))
            best = &l;
    }
    return best;
}

} // namespace sim
