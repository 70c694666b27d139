#include "platform/http/ProxyUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QUrl>
#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/HexDigit.h"

namespace zandrel::http {
namespace {

struct Scheme {
    const char* name;
    ProxyKind kind;
};

// libcurl's names; "socks" alone is SOCKS 4, as libcurl reads it.
constexpr std::array kSchemes{
    Scheme{"http", ProxyKind::Http},       Scheme{"https", ProxyKind::Https},
    Scheme{"socks", ProxyKind::Socks4},    Scheme{"socks4", ProxyKind::Socks4},
    Scheme{"socks4a", ProxyKind::Socks4a}, Scheme{"socks5", ProxyKind::Socks5},
    Scheme{"socks5h", ProxyKind::Socks5h},
};

ParsedProxy Unusable(const QString& problem) { return {std::nullopt, problem}; }

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool IsSchemeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Percent-decoded byte for byte; nullopt when a '%' starts no escape or one decodes to a
// control character, which no header and no SOCKS greeting should carry.
std::optional<QByteArray> Decoded(QByteArrayView part) {
    QByteArray bytes;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] != '%') {
            bytes += part[i];
            continue;
        }
        if (i + 2 >= part.size()) return std::nullopt;
        const int high = HexDigitValue(static_cast<unsigned char>(part[i + 1]));
        const int low = HexDigitValue(static_cast<unsigned char>(part[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (IsControl(byte)) return std::nullopt;
        bytes += static_cast<char>(byte);
        i += 2;
    }
    return bytes;
}

bool IsHostCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c >= 0x80;
}

int DefaultPort(ProxyKind kind) { return kind == ProxyKind::Https ? 443 : 1080; }

QByteArray PercentEncoded(const QByteArray& bytes) { return bytes.toPercentEncoding(); }

}  // namespace

ParsedProxy ParseProxyUrl(QByteArrayView value) {
    if (std::any_of(value.begin(), value.end(), [](char c) { return c == ' '; })) {
        return Unusable(QStringLiteral("it holds a space"));
    }
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
        return Unusable(QStringLiteral("it holds a control character"));
    }

    ProxyEndpoint proxy;
    QByteArrayView rest = value;
    if (const qsizetype separator = QByteArrayView(value).indexOf("://"); separator >= 0) {
        const QByteArrayView scheme = value.first(separator);
        if (scheme.isEmpty() || !std::all_of(scheme.begin(), scheme.end(), IsSchemeCharacter)) {
            return Unusable(QStringLiteral("what stands before its \"://\" is no scheme"));
        }
        const QByteArray lower = scheme.toByteArray().toLower();
        const auto known = std::find_if(kSchemes.begin(), kSchemes.end(),
                                        [&](const Scheme& s) { return lower == s.name; });
        if (known == kSchemes.end()) {
            return Unusable(
                QStringLiteral("its scheme \"%1\" is none of http, https, socks, socks4, "
                               "socks4a, socks5 and socks5h")
                    .arg(QString::fromLatin1(lower)));
        }
        proxy.kind = known->kind;
        rest = value.sliced(separator + 3);
    }

    // The authority ends where a path, a query or a fragment begins; libcurl ignores those.
    QByteArrayView authority = rest;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == '/' || rest[i] == '?' || rest[i] == '#') {
            authority = rest.first(i);
            break;
        }
    }

    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0) {
        const QByteArrayView userInfo = authority.first(at);
        if (userInfo.contains('@')) {
            return Unusable(QStringLiteral("an '@' in its user info is not written as %40"));
        }
        const qsizetype colon = userInfo.indexOf(':');
        const auto user = Decoded(colon < 0 ? userInfo : userInfo.first(colon));
        const auto password = Decoded(colon < 0 ? QByteArrayView() : userInfo.sliced(colon + 1));
        if (!user || !password) {
            return Unusable(
                QStringLiteral("its user info holds a '%' that starts no escape, or an escape "
                               "of a control character"));
        }
        proxy.credentials = ProxyCredentials{*user, *password};
        authority = authority.sliced(at + 1);
    }

    QByteArrayView port;
    bool hasPort = false;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0) return Unusable(QStringLiteral("its IPv6 address has no closing ']'"));
        const QByteArray address = authority.sliced(1, close - 1).toByteArray();
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, address.constData(), &parsed) != 1) {
            return Unusable(QStringLiteral("its host in brackets is no IPv6 address"));
        }
        proxy.host = QString::fromLatin1(address).toLower();
        const QByteArrayView after = authority.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(':')) {
            return Unusable(QStringLiteral("something other than a port follows its host"));
        }
        hasPort = !after.isEmpty();
        if (hasPort) port = after.sliced(1);
    } else {
        const qsizetype colon = authority.indexOf(':');
        const QByteArrayView host = colon < 0 ? authority : authority.first(colon);
        hasPort = colon >= 0;
        if (hasPort) port = authority.sliced(colon + 1);
        if (host.isEmpty()) return Unusable(QStringLiteral("it names no host"));
        if (!std::all_of(host.begin(), host.end(),
                         [](char c) { return IsHostCharacter(static_cast<unsigned char>(c)); })) {
            return Unusable(QStringLiteral("its host holds a character no host name has"));
        }
        const bool ascii = std::all_of(host.begin(), host.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // A name beyond ASCII is reached in its ASCII form, as libcurl converts it.
        proxy.host = ascii ? QString::fromLatin1(host.toByteArray())
                           : QString::fromLatin1(QUrl::toAce(QString::fromUtf8(host)));
        if (proxy.host.isEmpty()) return Unusable(QStringLiteral("its host is no valid name"));
    }

    // "host:" with nothing after the colon has the default port, as libcurl reads it.
    if (!hasPort || port.isEmpty()) {
        proxy.port = DefaultPort(proxy.kind);
    } else {
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Unusable(QStringLiteral("its port is not a decimal number"));
        }
        QByteArrayView digits = port;
        while (digits.size() > 1 && digits.front() == '0') digits = digits.sliced(1);
        const int number = digits.size() > 5 ? 65536 : digits.toByteArray().toInt();
        if (number < 1 || number > 65535) {
            return Unusable(QStringLiteral("its port %1 is out of range (1 to 65535)")
                                .arg(digits.size() > 10 ? QStringLiteral("(over 10 digits)")
                                                        : QString::fromLatin1(digits)));
        }
        proxy.port = number;
    }

    if (proxy.kind == ProxyKind::Http && proxy.credentials) {
        proxy.authorization = BasicAuthorization(*proxy.credentials);
    }
    return {std::move(proxy), QString()};
}

QByteArray LibcurlProxyUrl(const ProxyEndpoint& proxy) {
    const auto scheme = std::find_if(kSchemes.begin(), kSchemes.end(), [&](const Scheme& s) {
        return s.kind == proxy.kind && QByteArrayView(s.name) != "socks";
    });
    QByteArray url = QByteArray(scheme->name) + "://";
    if (proxy.credentials) {
        url += PercentEncoded(proxy.credentials->user) + ':' +
               PercentEncoded(proxy.credentials->password) + '@';
    }
    const QByteArray host = proxy.host.toLatin1();
    url += proxy.host.contains(u':') ? '[' + host + ']' : host;
    return url + ':' + QByteArray::number(proxy.port);
}

QByteArray BasicAuthorization(const ProxyCredentials& credentials) {
    return "Basic " + (credentials.user + ':' + credentials.password).toBase64();
}

}  // namespace zandrel::http
