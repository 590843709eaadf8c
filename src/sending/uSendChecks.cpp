/*
 * Implements the pre-send checks. LoadSendRules turns system parameters and the account's products
 * into a TSendRules. RunSendChecks takes the text through the signature, opt-out and hours checks
 * in that order, asking the asker before each fix. Fixes change text and options in place, and
 * Fixed is called once at the end when any was applied. The signature is checked before an opt-out
 * phrase is appended, and the marketing test looks up the product by options.ProductIndex.
 */
#include "uSendChecks.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"
#include "uNormalSend.h"

namespace {

const QChar kOpen(0x3010);  // 【
const QChar kClose(0x3011); // 】
constexpr int kMinSignature = 2;
constexpr int kMaxSignature = 12;

// Length counts UTF-16 units; a bracket inside the name would break the layout CheckSignature
// expects.
bool validName(const QString& name) {
    return name.size() >= kMinSignature && name.size() <= kMaxSignature && !name.contains(kOpen) &&
           !name.contains(kClose);
}

QString timeText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

QStringList DefaultMarketingProducts(const std::vector<TSmsProductInfo>& products) {
    QStringList ids;
    for (const TSmsProductInfo& p : products)
        if (p.Name.contains(QStringLiteral("营销")))
            ids << p.ID;
    return ids;
}

// The outputs are written only on success, so on failure the caller's values stay, and
// LoadSendRules keeps its 08:00–21:00 defaults. "8-21" fails, and so does text with no dash or
// more than one.
bool ParseHours(const QString& text, QTime& from, QTime& to) {
    const QStringList halves = text.split(QLatin1Char('-'));
    if (halves.size() != 2)
        return false;
    const QTime f = QTime::fromString(halves[0].trimmed(), QStringLiteral("H:mm"));
    const QTime t = QTime::fromString(halves[1].trimmed(), QStringLiteral("H:mm"));
    if (!f.isValid() || !t.isValid())
        return false;
    from = f;
    to = t;
    return true;
}

QString HoursText(const QTime& from, const QTime& to) {
    return from.toString(QStringLiteral("HH:mm")) + QLatin1Char('-') +
           to.toString(QStringLiteral("HH:mm"));
}

TSendRules LoadSendRules(TDataModule1& dm, const std::vector<TSmsProductInfo>& products) {
    TSendRules rules;
    rules.Signature = SignatureName(dm.GetSystemParamStr(SendRules::SignatureParam, QString()));
    rules.OptOutPhrase =
        dm.GetSystemParamStr(SendRules::OptOutPhraseParam, SendRules::DefaultOptOutPhrase)
            .trimmed();
    if (rules.OptOutPhrase.isEmpty())
        rules.OptOutPhrase = SendRules::DefaultOptOutPhrase;
    // A broken setting keeps the default hours rather than opening the whole day.
    ParseHours(dm.GetSystemParamStr(SendRules::MarketingHoursParam, SendRules::DefaultHours),
               rules.HoursFrom, rules.HoursTo);
    // A parameter that exists, even an empty one, replaces the name-based default.
    const std::optional<QString> marked = dm.FindSystemParam(SendRules::MarketingProductsParam);
    if (marked) {
        for (const QString& id : marked->split(QLatin1Char(','), Qt::SkipEmptyParts))
            rules.MarketingProducts << id.trimmed();
    } else {
        rules.MarketingProducts = DefaultMarketingProducts(products);
    }
    // ProductIds keeps the products' order so options.ProductIndex indexes it directly.
    for (const TSmsProductInfo& p : products)
        rules.ProductIds << p.ID;
    return rules;
}

// "【Shop】hi" is Ok. "hi【Shop】" is Malformed because it does not start with 【, "【A】hi" because a
// one-character name is too short, and "【Shop】hi【x】" because of the second pair.
TSignature CheckSignature(const QString& text) {
    if (!text.contains(kOpen) && !text.contains(kClose))
        return TSignature::Missing;
    if (!text.startsWith(kOpen))
        return TSignature::Malformed;
    // Searching from 1 skips the opening bracket; mid(1, close - 1) is the text between the
    // brackets.
    const qsizetype close = text.indexOf(kClose, 1);
    if (close < 0 || !validName(text.mid(1, close - 1)))
        return TSignature::Malformed;
    const QString rest = text.mid(close + 1);
    if (rest.contains(kOpen) || rest.contains(kClose))
        return TSignature::Malformed;
    return TSignature::Ok;
}

// "【Shop】" and "Shop" both give "Shop". A name that is too short, too long or holds a bracket
// gives empty, which RunSendChecks treats as no signature set.
QString SignatureName(const QString& setting) {
    QString name = setting.trimmed();
    if (name.isEmpty())
        return QString();
    if (name.startsWith(kOpen) && name.endsWith(kClose))
        name = name.mid(1, name.size() - 2);
    return validName(name) ? name : QString();
}

bool HasOptOutWay(const QString& text) {
    return text.contains(QStringLiteral("退订")) || text.contains(QStringLiteral("拒收"));
}

// With 08:00–21:00, 20:59 is allowed and 21:00 is not; with 22:00–06:00, both 23:00 and 05:59 are
// allowed.
bool InAllowedHours(const QTime& t, const QTime& from, const QTime& to) {
    if (from == to)
        return true;
    if (from < to)
        return t >= from && t < to;
    return t >= from || t < to; // across midnight
}

// Outside the hours, the result is today's from, or tomorrow's when today's has passed. With
// 08:00–21:00, 22:30 gives 08:00 the next day and 06:00 gives 08:00 the same day.
QDateTime NextAllowedStart(const QDateTime& at, const QTime& from, const QTime& to) {
    if (InAllowedHours(at.time(), from, to))
        return at;
    QDateTime start(at.date(), from);
    if (start < at)
        start = start.addDays(1);
    return start;
}

QString AddSignatureQuestion(const QString& signature) {
    return QStringLiteral("短信内容缺少签名，是否在开头加上%1%2%3？").arg(kOpen, signature, kClose);
}

QString MalformedSignatureText() {
    return QStringLiteral("短信签名格式不正确！\r\n签名须放在短信开头，写作【签名】，为2到12个字，"
                          "短信中不能再有其他“【”或“】”。");
}

bool RunSendChecks(const TSendRules& rules, QString& text, TSendOptions& options,
                   ISendCheckAsker& asker) {
    if (text.isEmpty() || options.ProductIndex < 0)
        return true;
    bool fixed = false;

    switch (CheckSignature(text)) {
    case TSignature::Ok:
        break;
    case TSignature::Malformed:
        // Putting a signature in front would leave the stray brackets: the
        // gateway would still refuse it, so the operator mends the text.
        asker.Refuse(MalformedSignatureText());
        return false;
    case TSignature::Missing:
        if (!rules.Signature.isEmpty()) {
            if (!asker.Ask(TSendAsk::AddSignature, AddSignatureQuestion(rules.Signature)))
                return false;
            // With the bracketed signature in front, the text now checks as Ok.
            text = kOpen + rules.Signature + kClose + text;
            fixed = true;
        } else if (!asker.Ask(TSendAsk::NoSignature,
                              QStringLiteral("短信内容缺少签名【…】，且系统设置中未设置短信签名，"
                                             "网关可能拒绝发送。是否继续发送？"))) {
            return false;
        }
        break;
    }

    // For an index past the list, value() gives an empty ID instead of failing.
    const bool marketing =
        rules.MarketingProducts.contains(rules.ProductIds.value(options.ProductIndex));
    if (marketing && !HasOptOutWay(text)) {
        if (!asker.Ask(TSendAsk::AddOptOut,
                       QStringLiteral("营销短信须提供退订方式，是否在末尾加上“%1”？")
                           .arg(rules.OptOutPhrase)))
            return false;
        text += rules.OptOutPhrase;
        fixed = true;
    }

    const QDateTime now = Clock::Now();
    // A timer already past is refused by the send's own check, not moved.
    if (marketing && !(options.Timer && options.TimerAt < now)) {
        const QDateTime at = options.Timer ? options.TimerAt : now;
        if (!InAllowedHours(at.time(), rules.HoursFrom, rules.HoursTo)) {
            const QDateTime start = NextAllowedStart(at, rules.HoursFrom, rules.HoursTo);
            const QString hours = HoursText(rules.HoursFrom, rules.HoursTo);
            const QString question =
                options.Timer ? QStringLiteral("定时发送时间不在营销短信允许发送的时段（%1）内，"
                                               "是否改为定时在%2发送？")
                                    .arg(hours, timeText(start))
                              : QStringLiteral("现在不在营销短信允许发送的时段（%1）内，"
                                               "是否定时在%2发送？")
                                    .arg(hours, timeText(start));
            if (!asker.Ask(TSendAsk::ScheduleInHours, question))
                return false;
            // Accepting turns an immediate send into a timed one that starts at the next allowed
            // moment.
            options.Timer = true;
            options.TimerAt = start;
            fixed = true;
        }
    }
    // Fixed receives the final text and options after every check has run.
    if (fixed)
        asker.Fixed(text, options);
    return true;
}

// The rules are reloaded from the parameters and the product list on every call.
bool CheckBeforeSend(TDataModule1& dm, QString& text, TSendOptions& options) {
    if (!options.Checks)
        return true;
    return RunSendChecks(LoadSendRules(dm, TSmsInterface::Products()), text, options,
                         *options.Checks);
}
