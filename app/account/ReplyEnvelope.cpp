/*
 * Parses a reply body and sorts it into success, failure or unusable, filling only the fields that
 * belong to that outcome.
 */
#include "app/account/ReplyEnvelope.h"

#include "app/i18n/MyLocalizations.h"

#include <string>

ReplyEnvelope ReplyEnvelope::read(const QByteArray &body)
{
    ReplyEnvelope result;
    // With exceptions turned off, a malformed or empty body gives a discarded value instead of
    // throwing.
    const auto envelope = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (envelope.is_discarded())
        result.reason = QStringLiteral("the reply is not JSON");
    else if (envelope.is_null())
        result.reason = QStringLiteral("the reply is JSON null");
    else if (!envelope.is_object())
        result.reason = QStringLiteral("the reply is not a JSON object");
    // A reason marks the body as unusable; kind already has that value by default.
    if (!result.reason.isEmpty()) {
        result.message = i18n::qtr("账号服务的回复无法识别");
        return result;
    }

    const auto code = envelope.find("code");
    // The code must be a number: "0" as text, or no code at all, counts as a failure.
    if (code != envelope.end() && code->is_number() && *code == 0) {
        result.kind = Kind::Success;
        if (const auto data = envelope.find("data"); data != envelope.end())
            result.data = *data;
        return result;
    }

    result.kind = Kind::Failure;
    // A "msg" that is not text is passed over: {"code": 7, "msg": 3} yields the sentence with code
    // 7.
    const auto msg = envelope.find("msg");
    if (msg != envelope.end() && msg->is_string())
        result.message = QString::fromStdString(msg->get<std::string>());
    else if (code != envelope.end())
        result.message = i18n::qtr("账号服务报告了错误（代码%1）").arg(QString::fromStdString(code->dump()));
    else
        result.message = i18n::qtr("账号服务的回复无法识别");
    return result;
}
