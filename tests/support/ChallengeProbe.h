#pragma once

// What a challenge header comes to, as the tests ask it: the scheme and realm the client
// would answer with, read through the client's own parsing and choice.

#include <QString>
#include <optional>

#include "platform/http/HttpChallenge.h"

namespace zandrel::test {

// The realm of the challenge that would be answered; when none can be answered, of the first
// challenge that names one. Empty when there is none.
inline QString RealmOf(const QString& challengeHeader) {
    if (const auto chosen = http::ChooseChallenge(challengeHeader)) {
        return chosen->challenge.Parameter(QStringLiteral("realm"));
    }
    for (const http::Challenge& challenge : http::ParseChallenges(challengeHeader)) {
        if (challenge.HasParameter(QStringLiteral("realm"))) {
            return challenge.Parameter(QStringLiteral("realm"));
        }
    }
    return {};
}

// The scheme of the challenge that would be answered.
inline std::optional<http::AuthScheme> SchemeOf(const QString& challengeHeader) {
    const auto chosen = http::ChooseChallenge(challengeHeader);
    if (!chosen) return std::nullopt;
    return chosen->scheme;
}

}  // namespace zandrel::test
