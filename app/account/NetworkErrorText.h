#pragma once

#include <QNetworkReply>
#include <QString>

// What a failed exchange with the account service says to the user: a plain sentence, in the current
// language, for the network client's error (in place of the client's own text, "Connection refused").
namespace NetworkErrorText
{

// The untranslated key of the sentence for error (a string-table key).
const char *key(QNetworkReply::NetworkError error);
// The sentence, translated.
QString sentence(QNetworkReply::NetworkError error);

} // namespace NetworkErrorText
