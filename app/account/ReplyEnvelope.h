#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What the account service's reply body says: {"code": 0, "data": ...} is a success, any other code a
// failure told by "msg" or the code; a body that is no JSON object is unusable. Pure: no network, no log.
struct ReplyEnvelope {
    enum class Kind { Success, Failure, Unusable };

    Kind kind = Kind::Unusable;
    // Success: the "data" member, or no value when the reply has none.
    std::optional<nlohmann::ordered_json> data;
    // Failure and Unusable: the text for the user (translated).
    QString message;
    // Unusable: why, for the log ("the reply is not JSON").
    QString reason;

    static ReplyEnvelope read(const QByteArray &body);
};
