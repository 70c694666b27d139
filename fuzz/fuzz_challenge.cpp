// The challenge list of a WWW-Authenticate or Proxy-Authenticate header as the client reads it:
// each input line one header line of the reply (its bytes one character each), the lines
// joined as the client joins several headers of one name. Whatever the service sends, every
// challenge read has a scheme of token characters and parameter names in lower case, the one
// chosen is one of those read and in a scheme we answer, and a chosen Digest challenge can be
// answered in a header of one line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/http/HttpChallenge.h"

namespace {

bool IsTokenChar(QChar c) {
    return c.unicode() < 0x80 &&
           (c.isLetterOrNumber() || QStringView(u"!#$%&'*+-.^_`|~").contains(c));
}

bool IsToken(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

bool Same(const zandrel::http::Challenge& a, const zandrel::http::Challenge& b) {
    return a.scheme == b.scheme && a.parameters == b.parameters && a.token68 == b.token68;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList lines;
    for (const QByteArray& line : input.split('\n')) lines << QString::fromLatin1(line);
    const QString header = lines.join(QStringLiteral(", "));

    const auto challenges = zandrel::http::ParseChallenges(header);
    for (const auto& challenge : challenges) {
        if (!IsToken(challenge.scheme)) std::abort();
        for (const auto& [name, value] : challenge.parameters) {
            if (!IsToken(name) || name != name.toLower()) std::abort();
        }
    }

    const auto chosen = zandrel::http::ChooseChallenge(header);
    if (!chosen) return 0;
    bool listed = false;
    for (const auto& challenge : challenges) listed = listed || Same(challenge, chosen->challenge);
    if (!listed) std::abort();
    const QString& scheme = chosen->challenge.scheme;
    using zandrel::http::AuthScheme;
    const bool known =
        (chosen->scheme == AuthScheme::Basic &&
         scheme.compare(u"Basic", Qt::CaseInsensitive) == 0) ||
        (chosen->scheme == AuthScheme::Ntlm && scheme.compare(u"NTLM", Qt::CaseInsensitive) == 0) ||
        (chosen->scheme == AuthScheme::Digest &&
         scheme.compare(u"Digest", Qt::CaseInsensitive) == 0);
    if (!known) std::abort();
    if (chosen->scheme == AuthScheme::Digest) {
        if (!chosen->challenge.HasParameter(QStringLiteral("nonce"))) std::abort();
        const QByteArray answer = zandrel::http::DigestAuthorization(
            chosen->challenge, "POST", "/vpn-sessions?a=1", QStringLiteral("user"),
            QStringLiteral("pass"), "0a4f113b");
        if (!answer.startsWith("Digest username=\"user\"") || answer.contains('\n')) std::abort();
    }
    return 0;
}
