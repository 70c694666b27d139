#include "platform/http/HttpChallenge.h"

#include <QCryptographicHash>

namespace zandrel::http {
namespace {

// RFC 9110 token characters.
bool IsTokenChar(QChar c) {
    if (c.unicode() >= 0x80) return false;
    return c.isLetterOrNumber() || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Reads a challenge header from left to right. Challenges and their parameters share one
// comma-separated list; a token followed by "=" continues the current challenge, any other
// token starts the next one.
class ChallengeReader {
public:
    explicit ChallengeReader(const QString& text) : s_(text) {}

    std::vector<Challenge> ReadAll() {
        std::vector<Challenge> challenges;
        while (SkipSeparators(), i_ < s_.size()) {
            const QString scheme = Token();
            if (scheme.isEmpty()) {
                ++i_;  // not a challenge; skip what cannot be read
                continue;
            }
            Challenge challenge{scheme, {}, {}};
            ReadParameters(challenge);
            challenges.push_back(std::move(challenge));
        }
        return challenges;
    }

private:
    void SkipBlanks() {
        while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
    }
    void SkipSeparators() {
        while (i_ < s_.size() && (IsBlank(s_[i_]) || s_[i_] == u',')) ++i_;
    }
    QString Token() {
        const qsizetype start = i_;
        while (i_ < s_.size() && IsTokenChar(s_[i_])) ++i_;
        return s_.mid(start, i_ - start);
    }

    // At `at`, is there "name =" of a parameter? Right after the scheme, "abc==" running to the
    // end or a comma is the scheme's single value (a token68 with its padding) instead.
    bool ParameterAt(qsizetype at, bool afterScheme) const {
        qsizetype j = at;
        while (j < s_.size() && IsTokenChar(s_[j])) ++j;
        if (j == at) return false;
        while (j < s_.size() && IsBlank(s_[j])) ++j;
        if (j >= s_.size() || s_[j] != u'=') return false;
        if (!afterScheme) return true;
        while (j < s_.size() && (s_[j] == u'=' || IsBlank(s_[j]))) ++j;
        return j < s_.size() && s_[j] != u',';
    }

    QString Value() {
        QString value;
        if (i_ < s_.size() && s_[i_] == u'"') {
            for (++i_; i_ < s_.size(); ++i_) {
                if (s_[i_] == u'"') {
                    ++i_;
                    break;
                }
                if (s_[i_] == u'\\' && i_ + 1 < s_.size()) ++i_;  // an escaped character is kept
                value += s_[i_];
            }
            return value;
        }
        const qsizetype start = i_;
        while (i_ < s_.size() && s_[i_] != u',' && !IsBlank(s_[i_])) ++i_;
        return s_.mid(start, i_ - start);
    }

    void ReadParameters(Challenge& challenge) {
        SkipBlanks();
        if (i_ < s_.size() && s_[i_] != u',' && !ParameterAt(i_, true)) {
            // A single value of the scheme's own ("NTLM <base64>").
            const qsizetype start = i_;
            while (i_ < s_.size() && s_[i_] != u',') ++i_;
            challenge.token68 = s_.mid(start, i_ - start).trimmed();
        }
        for (;;) {
            qsizetype next = i_;
            while (next < s_.size() && (IsBlank(s_[next]) || s_[next] == u',')) ++next;
            if (!ParameterAt(next, false)) return;  // the end, or the next challenge
            i_ = next;
            const QString name = Token().toLower();
            SkipBlanks();
            ++i_;  // the "="
            SkipBlanks();
            challenge.parameters.try_emplace(name, Value());
            // Anything left before the next comma is not part of a parameter.
            while (i_ < s_.size() && s_[i_] != u',') ++i_;
        }
    }

    const QString& s_;
    qsizetype i_ = 0;
};

struct DigestAlgorithm {
    QCryptographicHash::Algorithm hash;
    bool session;
    int strength;  // higher is stronger
};

std::optional<DigestAlgorithm> AlgorithmOf(const QString& name) {
    const QString n = name.toUpper();
    if (n.isEmpty() || n == u"MD5") return DigestAlgorithm{QCryptographicHash::Md5, false, 1};
    if (n == u"MD5-SESS") return DigestAlgorithm{QCryptographicHash::Md5, true, 1};
    if (n == u"SHA-256") return DigestAlgorithm{QCryptographicHash::Sha256, false, 2};
    if (n == u"SHA-256-SESS") return DigestAlgorithm{QCryptographicHash::Sha256, true, 2};
    return std::nullopt;
}

// The qop a Digest challenge is answered with: "auth" when offered, none (the old form) when
// the challenge names no qop; nullopt when it offers only what we cannot do (such as
// "auth-int"), since the old form would not be accepted there.
std::optional<QByteArray> QopOf(const Challenge& challenge) {
    if (!challenge.HasParameter(QStringLiteral("qop"))) return QByteArray();
    for (const QString& option : challenge.Parameter(QStringLiteral("qop")).split(u',')) {
        if (option.trimmed().compare(u"auth", Qt::CaseInsensitive) == 0) return "auth";
    }
    return std::nullopt;
}

// How strong an answer to this challenge would be; 0 when we cannot answer it.
int StrengthOf(const Challenge& challenge, AuthScheme* scheme) {
    if (challenge.scheme.compare(u"NTLM", Qt::CaseInsensitive) == 0) {
        *scheme = AuthScheme::Ntlm;
        return 10;
    }
    if (challenge.scheme.compare(u"Digest", Qt::CaseInsensitive) == 0) {
        const auto algorithm = AlgorithmOf(challenge.Parameter(QStringLiteral("algorithm")));
        if (!algorithm || !challenge.HasParameter(QStringLiteral("nonce")) || !QopOf(challenge)) {
            return 0;
        }
        *scheme = AuthScheme::Digest;
        return 2 + algorithm->strength;
    }
    if (challenge.scheme.compare(u"Basic", Qt::CaseInsensitive) == 0) {
        *scheme = AuthScheme::Basic;
        return 1;
    }
    return 0;
}

QByteArray Quoted(const QByteArray& value) {
    QByteArray escaped = value;
    escaped.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + escaped + '"';
}

}  // namespace

QString Challenge::Parameter(const QString& name) const {
    const auto it = parameters.find(name);
    return it == parameters.end() ? QString() : it->second;
}

bool Challenge::HasParameter(const QString& name) const { return parameters.count(name) > 0; }

std::vector<Challenge> ParseChallenges(const QString& header) {
    return ChallengeReader(header).ReadAll();
}

std::optional<ChosenChallenge> ChooseChallenge(const QString& header) {
    std::optional<ChosenChallenge> chosen;
    int best = 0;
    for (Challenge& challenge : ParseChallenges(header)) {
        AuthScheme scheme = AuthScheme::Basic;
        const int strength = StrengthOf(challenge, &scheme);
        if (strength > best) {
            best = strength;
            chosen = ChosenChallenge{scheme, std::move(challenge)};
        }
    }
    return chosen;
}

QByteArray BasicAuthorization(const QString& userName, const QString& password) {
    return "Basic " + (userName + u':' + password).toUtf8().toBase64();
}

QByteArray DigestAuthorization(const Challenge& challenge, const QByteArray& method,
                               const QByteArray& target, const QString& userName,
                               const QString& password, const QByteArray& cnonce) {
    const QString algorithmName = challenge.Parameter(QStringLiteral("algorithm"));
    const auto algorithm = AlgorithmOf(algorithmName);
    const auto qop = QopOf(challenge);
    if (!algorithm || !qop) return {};
    auto hash = [&](const QByteArray& text) {
        return QCryptographicHash::hash(text, algorithm->hash).toHex();
    };
    // The service's own values go into the hash and back to it as the bytes it sent.
    const QByteArray realm = challenge.Parameter(QStringLiteral("realm")).toLatin1();
    const QByteArray nonce = challenge.Parameter(QStringLiteral("nonce")).toLatin1();
    const QByteArray user = userName.toUtf8();
    // Every attempt answers the challenge it has just received, so its nonce is used once.
    const QByteArray nc = "00000001";

    QByteArray ha1 = hash(user + ':' + realm + ':' + password.toUtf8());
    if (algorithm->session) ha1 = hash(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = hash(method + ':' + target);
    const QByteArray response =
        qop->isEmpty() ? hash(ha1 + ':' + nonce + ':' + ha2)
                       : hash(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ':' + *qop + ':' + ha2);

    QByteArray header = "Digest username=" + Quoted(user) + ", realm=" + Quoted(realm) +
                        ", nonce=" + Quoted(nonce) + ", uri=" + Quoted(target) +
                        ", response=" + Quoted(response);
    if (!algorithmName.isEmpty()) header += ", algorithm=" + algorithmName.toLatin1();
    if (challenge.HasParameter(QStringLiteral("opaque"))) {
        header += ", opaque=" + Quoted(challenge.Parameter(QStringLiteral("opaque")).toLatin1());
    }
    if (!qop->isEmpty()) header += ", qop=" + *qop + ", nc=" + nc + ", cnonce=" + Quoted(cnonce);
    return header;
}

}  // namespace zandrel::http
