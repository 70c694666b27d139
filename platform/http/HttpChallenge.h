#pragma once

#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "platform/http/HttpWire.h"

namespace zandrel::http {

// One challenge of a WWW-Authenticate or Proxy-Authenticate header. The header's bytes are
// held one character per byte (Latin-1), so that a value can be sent back byte for byte.
struct Challenge {
    QString scheme;  // as written
    // Names in lower case, values with quotes and escapes removed; of several parameters of one
    // name the first counts.
    std::map<QString, QString> parameters;
    QString token68;  // the scheme's single value when it has no parameters ("NTLM <data>")

    QString Parameter(const QString& name) const;
    bool HasParameter(const QString& name) const;
};

// Every challenge of a header, in order. Several header lines of one name are read as one
// header joined with ", ".
std::vector<Challenge> ParseChallenges(const QString& header);

// The challenge to answer and the scheme to answer it in.
struct ChosenChallenge {
    AuthScheme scheme;
    Challenge challenge;
};

// Of the challenges a header lists, the strongest one we can answer: NTLM, then Digest with
// SHA-256, then Digest with MD5 (each also as "-sess"; with qop "auth" or, when the challenge
// names no qop, in the old form without one), then Basic. Among equals the first listed
// wins. None when nothing in the header can be answered.
std::optional<ChosenChallenge> ChooseChallenge(const QString& header);

// The Authorization value answering a Basic challenge.
QByteArray BasicAuthorization(const QString& userName, const QString& password);

// The Authorization value answering this Digest challenge (RFC 7616: MD5 or SHA-256, each also
// as "-sess", with qop "auth" when offered) for a request with this method and request target
// (path and query). cnonce is the client's fresh random value. The realm, nonce, opaque and
// algorithm go back as the header's own bytes. Empty when the challenge cannot be answered.
QByteArray DigestAuthorization(const Challenge& challenge, const QByteArray& method,
                               const QByteArray& target, const QString& userName,
                               const QString& password, const QByteArray& cnonce);

}  // namespace zandrel::http
