#pragma once
// The checks of a text before it is sent, shared by the send page and smsctl:
// the signature 【…】 at the start, the opt-out way of a marketing text and the
// hours a marketing text may go out in. Each check that finds a fault offers
// a fix; the caller's asker answers (a question on the page, a flag in
// smsctl). The balance is still checked by the send itself, after the costs
// are counted, because the cost of the fixed text is known only there.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <vector>

class TDataModule1;
struct TSendOptions;
struct TSmsProductInfo;

namespace SendRules {
inline const QString SignatureParam = QStringLiteral("SmsSignature");
inline const QString OptOutPhraseParam = QStringLiteral("SmsOptOutPhrase");
inline const QString MarketingHoursParam = QStringLiteral("MarketingSendHours");
// Product IDs, comma separated; with no row the products named "营销" are.
inline const QString MarketingProductsParam = QStringLiteral("MarketingProducts");
inline const QString DefaultOptOutPhrase = QStringLiteral("回T退订");
inline const QString DefaultHours = QStringLiteral("08:00-21:00");
} // namespace SendRules

struct TSendRules {
    QString Signature; // without the brackets; empty: none set
    QString OptOutPhrase = SendRules::DefaultOptOutPhrase;
    QStringList MarketingProducts; // product IDs
    QStringList ProductIds;        // of the account, by product index
    QTime HoursFrom{8, 0};
    QTime HoursTo{21, 0}; // exclusive; before HoursFrom the window crosses midnight
};

// The rules as the system parameters set them; products is the list of the
// logged-in account, for the default marketing products.
TSendRules LoadSendRules(TDataModule1& dm, const std::vector<TSmsProductInfo>& products);
// The IDs of products marketing by default: those whose name holds "营销".
QStringList DefaultMarketingProducts(const std::vector<TSmsProductInfo>& products);

// "HH:mm-HH:mm"; false when either half is no time.
bool ParseHours(const QString& text, QTime& from, QTime& to);
QString HoursText(const QTime& from, const QTime& to);

enum class TSignature {
    Ok,        // 【2..12 characters】 at the start, no other bracket anywhere
    Missing,   // no 【 and no 】 at all: one can be put in front
    Malformed, // brackets, but not as a signature at the start
};
TSignature CheckSignature(const QString& text);
// The signature setting with its brackets taken off; empty when the setting
// would not make a valid signature.
QString SignatureName(const QString& setting);

// The text holds "退订" or "拒收".
bool HasOptOutWay(const QString& text);

// True when t lies in [from, to); from == to allows the whole day.
bool InAllowedHours(const QTime& t, const QTime& from, const QTime& to);
// The first moment at or after at inside the hours.
QDateTime NextAllowedStart(const QDateTime& at, const QTime& from, const QTime& to);

enum class TSendAsk { AddSignature, NoSignature, AddOptOut, ScheduleInHours };

// Answers the questions of the checks: true takes the offered fix (or, for
// NoSignature, goes on without one).
class ISendCheckAsker {
public:
    virtual ~ISendCheckAsker() = default;
    virtual bool Ask(TSendAsk ask, const QString& question) = 0;
    // A fault with no fix: the send stops.
    virtual void Refuse(const QString& text) = 0;
    // The text or the timer was changed by a fix, for the screen to show.
    virtual void Fixed(const QString& text, const TSendOptions& options) {
        (void)text;
        (void)options;
    }
};

// Runs the checks on text (the message as sent, or the template of a
// variable send) and options; applies the fixes the asker takes to both.
// False: the send stops (the asker was told or said no). An empty text or no
// product passes, so the send's own checks name what is missing.
bool RunSendChecks(const TSendRules& rules, QString& text, TSendOptions& options,
                   ISendCheckAsker& asker);

// RunSendChecks with the rules of dm and the logged-in account, when options
// name an asker; true without one.
bool CheckBeforeSend(TDataModule1& dm, QString& text, TSendOptions& options);

// The questions and refusals, shared by the page and smsctl.
QString AddSignatureQuestion(const QString& signature);
QString MalformedSignatureText();
