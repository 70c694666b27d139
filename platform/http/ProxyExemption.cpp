#include "platform/http/ProxyExemption.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QByteArray>
#include <QRegularExpression>
#include <climits>
#include <cstdint>

namespace zandrel::http {
namespace {

bool IsIpv4(const QByteArray& text, std::uint32_t* address = nullptr) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.constData(), &parsed) != 1) return false;
    if (address) *address = ntohl(parsed.s_addr);
    return true;
}

// NO_PROXY's separators are C's blanks and commas: a line break is part of an entry.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// The bits after an entry's '/', as atoi reads them and libcurl then takes them as unsigned:
// leading white space and a sign allowed, the digits up to the first other character, none
// for 0, and a negative number beyond every prefix.
unsigned long long PrefixBits(QByteArrayView text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value > UINT_MAX ? value : value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return negative && value != 0 ? ULLONG_MAX : value;
}

// libcurl's Curl_cidr4_match: a prefix of 0 or 32 bits, like none, asks for the address itself.
bool InIpv4Network(const QByteArray& host, QByteArrayView entry) {
    QByteArrayView network = entry;
    unsigned long long bits = 0;
    if (const qsizetype slash = entry.indexOf('/'); slash >= 0) {
        network = entry.first(slash);
        bits = PrefixBits(entry.sliced(slash + 1));
    }
    if (bits > 32) return false;
    std::uint32_t address = 0, check = 0;
    if (!IsIpv4(host, &address) || !IsIpv4(network.toByteArray(), &check)) return false;
    if (bits != 0 && bits != 32) {
        const std::uint32_t mask = ~std::uint32_t{0} << (32 - bits);
        return ((address ^ check) & mask) == 0;
    }
    return address == check;
}

bool NamesHost(QByteArrayView name, QByteArrayView token) {
    if (token.endsWith('.')) token.chop(1);
    if (token.startsWith('.')) token = token.sliced(1);
    if (token.size() == name.size()) return EqualIgnoringAsciiCase(token, name);
    if (token.size() < name.size()) {
        return name[name.size() - token.size() - 1] == '.' &&
               EqualIgnoringAsciiCase(token, name.last(token.size()));
    }
    return false;
}

// "10.0.0.0/8", or shortened as the network settings allow it, "169.254/16": true when `host`
// is an IPv4 address inside it. Whether the entry is such a network at all goes to `isNetwork`.
bool InShortIpv4Network(const QString& host, const QString& entry, bool& isNetwork) {
    isNetwork = false;
    const qsizetype slash = entry.indexOf(u'/');
    if (slash < 0) return false;
    QStringList octets = entry.left(slash).split(u'.');
    bool bitsOk = false;
    const int bits = entry.mid(slash + 1).toInt(&bitsOk);
    if (!bitsOk || bits < 0 || bits > 32 || octets.size() > 4) return false;
    while (octets.size() < 4) octets << QStringLiteral("0");
    std::uint32_t network = 0;
    if (!IsIpv4(octets.join(u'.').toLatin1(), &network)) return false;
    isNetwork = true;
    std::uint32_t address = 0;
    if (!IsIpv4(host.toLatin1(), &address)) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == (network & mask);
}

bool BypassEntryExempts(const QString& host, QString entry) {
    entry = entry.trimmed().toLower();
    while (entry.endsWith(u'.')) entry.chop(1);
    if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
    if (entry.isEmpty()) return false;
    if (entry.contains(u'*')) {
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(entry).replace(
                QStringLiteral("\\*"), QStringLiteral(".*"))));
        return pattern.match(host).hasMatch();
    }
    bool isNetwork = false;
    const bool inNetwork = InShortIpv4Network(host, entry, isNetwork);
    if (isNetwork) return inNetwork;
    return entry == host;
}

}  // namespace

bool NoProxyExempts(QByteArrayView host, QByteArrayView noProxy) {
    if (host.isEmpty() || noProxy.isEmpty()) return false;
    if (noProxy == "*") return true;
    const QByteArray hostText = host.toByteArray();
    const bool ipv4 = IsIpv4(hostText);
    QByteArrayView name = host;
    if (!ipv4 && name.endsWith('.')) name.chop(1);

    for (qsizetype p = 0; p < noProxy.size();) {
        while (p < noProxy.size() && IsBlank(noProxy[p])) ++p;
        const qsizetype start = p;
        while (p < noProxy.size() && !IsBlank(noProxy[p]) && noProxy[p] != ',') ++p;
        const QByteArrayView token = noProxy.sliced(start, p - start);
        if (!token.isEmpty()) {
            // libcurl copies an address entry into a buffer of 128 bytes; a longer one names
            // nothing.
            if (ipv4 ? token.size() < 128 && InIpv4Network(hostText, token)
                     : NamesHost(name, token)) {
                return true;
            }
        }
        while (p < noProxy.size() && IsBlank(noProxy[p])) ++p;
        while (p < noProxy.size() && noProxy[p] == ',') ++p;
    }
    return false;
}

bool BypassListExempts(const QString& host, const QStringList& exceptions) {
    for (const QString& entry : exceptions) {
        if (BypassEntryExempts(host, entry)) return true;
    }
    return false;
}

}  // namespace zandrel::http
