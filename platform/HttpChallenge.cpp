#include "platform/HttpChallenge.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <map>

namespace zandrel::http {
namespace {

// A scheme name starts the header or follows a comma, and is followed by a space, a comma or
// the end; parameters such as realm="Basic" are not scheme names.
QRegularExpressionMatch FindScheme(const QString& header, const char* scheme) {
    const QRegularExpression re(
        QStringLiteral(R"re((?:^|,)\s*%1(?:\s|,|$))re").arg(QLatin1String(scheme)),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(header);
}

// The parameters of the Digest challenge, names in lower case; the first of each name counts,
// so a challenge in another scheme listed later cannot override them.
std::map<QString, QString> DigestParameters(const QString& header) {
    std::map<QString, QString> result;
    const QRegularExpressionMatch digest = FindScheme(header, "Digest");
    if (!digest.hasMatch()) return result;
    static const QRegularExpression parameter(
        QStringLiteral(R"re(([\w-]+)\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^,\s]*)))re"));
    auto it = parameter.globalMatch(header, digest.capturedEnd());
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString value = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
        value.replace(QRegularExpression(QStringLiteral(R"(\\(.))")), QStringLiteral("\\1"));
        result.try_emplace(m.captured(1).toLower(), value);
    }
    return result;
}

struct DigestAlgorithm {
    QCryptographicHash::Algorithm hash;
    bool session;
};

std::optional<DigestAlgorithm> AlgorithmOf(const QString& name) {
    const QString n = name.toUpper();
    if (n.isEmpty() || n == u"MD5") return DigestAlgorithm{QCryptographicHash::Md5, false};
    if (n == u"MD5-SESS") return DigestAlgorithm{QCryptographicHash::Md5, true};
    if (n == u"SHA-256") return DigestAlgorithm{QCryptographicHash::Sha256, false};
    if (n == u"SHA-256-SESS") return DigestAlgorithm{QCryptographicHash::Sha256, true};
    return std::nullopt;
}

QByteArray Quoted(const QByteArray& value) {
    QByteArray escaped = value;
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + escaped + '"';
}

}  // namespace

QString RealmOf(const QString& challengeHeader) {
    static const QRegularExpression realm(
        QStringLiteral(R"re((?:^|[\s,])realm\s*=\s*(?:"([^"]*)"|([^,\s]*)))re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = realm.match(challengeHeader);
    if (!match.hasMatch()) return {};
    return match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2);
}

std::optional<TAuthScheme> SchemeOf(const QString& challengeHeader) {
    if (FindScheme(challengeHeader, "NTLM").hasMatch()) return TAuthScheme::Ntlm;
    if (FindScheme(challengeHeader, "Digest").hasMatch()) {
        const auto parameters = DigestParameters(challengeHeader);
        const auto algorithm = parameters.find(QStringLiteral("algorithm"));
        if (parameters.count(QStringLiteral("nonce")) &&
            AlgorithmOf(algorithm == parameters.end() ? QString() : algorithm->second)) {
            return TAuthScheme::Digest;
        }
    }
    if (FindScheme(challengeHeader, "Basic").hasMatch()) return TAuthScheme::Basic;
    return std::nullopt;
}

QByteArray BasicAuthorization(const QString& userName, const QString& password) {
    return "Basic " + (userName + u':' + password).toUtf8().toBase64();
}

QByteArray DigestAuthorization(const QString& challengeHeader, const QByteArray& method,
                               const QByteArray& target, const QString& userName,
                               const QString& password, const QByteArray& cnonce) {
    auto p = DigestParameters(challengeHeader);
    const auto algorithm = AlgorithmOf(p[QStringLiteral("algorithm")]);
    if (!algorithm) return {};
    auto hash = [&](const QByteArray& text) {
        return QCryptographicHash::hash(text, algorithm->hash).toHex();
    };
    const QByteArray realm = p[QStringLiteral("realm")].toUtf8();
    const QByteArray nonce = p[QStringLiteral("nonce")].toUtf8();
    const QByteArray user = userName.toUtf8();
    // Every attempt answers the challenge it has just received, so its nonce is used once.
    const QByteArray nc = "00000001";
    bool qopAuth = false;
    for (const QString& option : p[QStringLiteral("qop")].split(u',')) {
        if (option.trimmed().compare(u"auth", Qt::CaseInsensitive) == 0) qopAuth = true;
    }

    QByteArray ha1 = hash(user + ':' + realm + ':' + password.toUtf8());
    if (algorithm->session) ha1 = hash(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = hash(method + ':' + target);
    const QByteArray response =
        qopAuth ? hash(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2)
                : hash(ha1 + ':' + nonce + ':' + ha2);

    QByteArray header = "Digest username=" + Quoted(user) + ", realm=" + Quoted(realm) +
                        ", nonce=" + Quoted(nonce) + ", uri=" + Quoted(target) +
                        ", response=" + Quoted(response);
    const QString algorithmName = p[QStringLiteral("algorithm")];
    if (!algorithmName.isEmpty()) header += ", algorithm=" + algorithmName.toUtf8();
    if (p.count(QStringLiteral("opaque")))
        header += ", opaque=" + Quoted(p[QStringLiteral("opaque")].toUtf8());
    if (qopAuth) header += ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce);
    return header;
}

}  // namespace zandrel::http
