#pragma once

#include <QString>
#include <optional>

#include "platform/HttpTransport.h"

namespace zandrel::http {

// The quoted value after "realm=" (found without regard to case) in a challenge header; an
// unquoted value runs to the next comma or space. Empty when the header names no realm.
QString RealmOf(const QString& challengeHeader);

// The scheme to answer a challenge header in: of the challenges it lists, the strongest one
// we can answer (NTLM, then Digest with an algorithm we know, then Basic); none when it lists
// none of them.
std::optional<TAuthScheme> SchemeOf(const QString& challengeHeader);

// The Authorization value answering a Basic challenge.
QByteArray BasicAuthorization(const QString& userName, const QString& password);

// The Authorization value answering the Digest challenge in the header (RFC 7616: MD5 or
// SHA-256, each also as "-sess", with qop "auth" when offered) for a request with this method
// and request target (path and query). cnonce is the client's fresh random value.
QByteArray DigestAuthorization(const QString& challengeHeader, const QByteArray& method,
                               const QByteArray& target, const QString& userName,
                               const QString& password, const QByteArray& cnonce);

}  // namespace zandrel::http
