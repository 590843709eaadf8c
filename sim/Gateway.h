#pragma once

#include "Config.h"
#include "Form.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// Status codes written after the comma of the status line.
namespace status {
inline constexpr const char* Ok = "0";
inline constexpr const char* UnknownAccount = "101";
inline constexpr const char* WrongPassword = "102";
inline constexpr const char* UnknownProduct = "103";
inline constexpr const char* InsufficientBalance = "104";
inline constexpr const char* BadNumbers = "105";
inline constexpr const char* MissingMessage = "106";
inline constexpr const char* VarValueCount = "107";
inline constexpr const char* TooManyRecipients = "108";
inline constexpr const char* BadSendTime = "109";
inline constexpr const char* BadDateRange = "110";
inline constexpr const char* BadNewPassword = "111";
} // namespace status

struct Answer {
    std::string body;
    std::string status;
};

// The accounts, balances, the day's sends and the replies, behind one mutex so
// that the server's worker threads can share it.
class Gateway {
public:
    explicit Gateway(SimConfig config);

    // Answers a gateway operation (not the location lookup) as of now.
    Answer handle(Operation op, const FormFields& form, const QDateTime& now);

    void reset();
    QJsonObject state() const;
    bool addReply(const std::string& account, MoReply reply);
    bool setBalance(const std::string& account, const std::string& productId, std::int64_t balance);

private:
    struct Recipient {
        std::string number;
        int parts;
    };
    struct SentBatch {
        std::string account;
        QDateTime deliverAt;
        std::int64_t parts;
        std::int64_t failParts;
    };

    std::string dispatch(Operation op, const FormFields& form, const QDateTime& now,
                         std::vector<std::string>& lines);
    std::string authenticate(const FormFields& form, Account*& account);
    std::string send(Account& account, const FormFields& form, const QDateTime& now,
                     std::vector<std::string>& lines);
    std::string sendVar(Account& account, const FormFields& form, const QDateTime& now,
                        std::vector<std::string>& lines);
    std::string charge(Account& account, const FormFields& form,
                       const std::vector<Recipient>& recipients, const QDateTime& now,
                       std::vector<std::string>& lines);
    std::string report(const Account& account, const FormFields& form, const QDateTime& now,
                       std::vector<std::string>& lines) const;
    std::string replies(const Account& account, const FormFields& form,
                        std::vector<std::string>& lines) const;
    Account* findAccount(const std::string& name);

    const SimConfig config_;
    mutable std::mutex mutex_;
    std::vector<Account> accounts_;
    std::vector<SentBatch> sent_;
    std::int64_t nextBatchId_ = 1;
};

// "time,status": the first line of every gateway reply.
std::string statusLine(const QDateTime& now, std::string_view code);

// Longest configured prefix of number, or nullptr.
const Location* findLocation(const std::vector<Location>& locations, std::string_view number);

} // namespace sim
