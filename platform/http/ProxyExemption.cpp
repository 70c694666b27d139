#include "platform/http/ProxyExemption.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QByteArrayList>
#include <QString>
#include <algorithm>
#include <climits>

namespace zandrel::http {
namespace {

std::optional<std::uint32_t> Ipv4Of(const QByteArray& text) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, text.constData(), &parsed) != 1) return std::nullopt;
    return ntohl(parsed.s_addr);
}

bool IsIpv6(const QByteArray& text) {
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, text.constData(), &parsed) == 1;
}

// ASCII letters only, as libcurl compares NO_PROXY's names: a byte beyond ASCII stays as it is.
QByteArray AsciiLower(QByteArrayView text) {
    QByteArray lower = text.toByteArray();
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::uint32_t Mask(int prefix) { return prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix); }

// NO_PROXY's separators are C's blanks and commas: a line break is part of an entry.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

// A NO_PROXY entry as an IPv4 address or network, as libcurl's Curl_cidr4_match reads it: a
// prefix of 0 or 32 bits, like none, asks for the address itself. libcurl copies the entry into
// a buffer of 128 bytes first; a longer one names nothing.
std::optional<ExemptionRule> NoProxyNetwork(QByteArrayView entry) {
    if (entry.size() >= 128) return std::nullopt;
    QByteArrayView network = entry;
    unsigned long long bits = 0;
    if (const qsizetype slash = entry.indexOf('/'); slash >= 0) {
        network = entry.first(slash);
        bits = PrefixBits(entry.sliced(slash + 1));
    }
    if (bits > 32) return std::nullopt;
    const std::optional<std::uint32_t> address = Ipv4Of(network.toByteArray());
    if (!address) return std::nullopt;
    return ExemptionRule{.kind = ExemptionRule::Kind::Ipv4Network,
                         .network = *address,
                         .prefix = bits == 0 ? 32 : static_cast<int>(bits),
                         .dottedHostIsName = true};
}

// A NO_PROXY entry as a domain: one trailing and then one leading dot dropped.
ExemptionRule NoProxyDomain(QByteArrayView entry) {
    if (entry.endsWith('.')) entry.chop(1);
    if (entry.startsWith('.')) entry = entry.sliced(1);
    return {.kind = ExemptionRule::Kind::Domain, .name = AsciiLower(entry)};
}

// "10.0.0.0/8", or shortened as the network settings allow it, "169.254/16".
std::optional<ExemptionRule> ShortIpv4Network(const QString& entry) {
    const qsizetype slash = entry.indexOf(u'/');
    if (slash < 0) return std::nullopt;
    QStringList octets = entry.left(slash).split(u'.');
    bool bitsOk = false;
    const int bits = entry.mid(slash + 1).toInt(&bitsOk);
    if (!bitsOk || bits < 0 || bits > 32 || octets.size() > 4) return std::nullopt;
    while (octets.size() < 4) octets << QStringLiteral("0");
    const std::optional<std::uint32_t> network = Ipv4Of(octets.join(u'.').toLatin1());
    if (!network) return std::nullopt;
    return ExemptionRule{
        .kind = ExemptionRule::Kind::Ipv4Network, .network = *network, .prefix = bits};
}

// A host name or pattern of the settings in the ASCII form a URL's host has: each label beyond
// ASCII converted as IDNA converts it, but a label with a '*', which no conversion can keep.
QByteArray AsciiForm(const QString& entry) {
    QByteArrayList labels;
    for (const QString& label : entry.split(u'.')) {
        const bool ascii =
            std::all_of(label.begin(), label.end(), [](QChar c) { return c.unicode() < 0x80; });
        const QByteArray converted =
            ascii || label.contains(u'*') ? QByteArray() : QUrl::toAce(label);
        labels << (converted.isEmpty() ? label.toUtf8() : converted);
    }
    return labels.join('.');
}

std::optional<ExemptionRule> BypassRule(QString entry) {
    entry = entry.trimmed().toLower();
    while (entry.endsWith(u'.')) entry.chop(1);
    if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
    if (entry.isEmpty()) return std::nullopt;
    if (entry.contains(u'*')) {
        return ExemptionRule{.kind = ExemptionRule::Kind::Pattern, .name = AsciiForm(entry)};
    }
    if (std::optional<ExemptionRule> network = ShortIpv4Network(entry)) return network;
    return ExemptionRule{.kind = ExemptionRule::Kind::Host, .name = AsciiForm(entry)};
}

// Whether `text` matches `pattern` whole, each '*' in it standing for any characters.
bool MatchesPattern(QByteArrayView pattern, QByteArrayView text) {
    qsizetype p = 0, t = 0;
    qsizetype star = -1, resume = 0;  // the last '*' seen, and where its match would grow
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool InDomain(QByteArrayView name, QByteArrayView domain) {
    if (domain.size() == name.size()) return domain == name;
    return domain.size() < name.size() && name[name.size() - domain.size() - 1] == '.' &&
           name.endsWith(domain);
}

bool RuleExempts(const ExemptionRule& rule, const ExemptionHost& host) {
    switch (rule.kind) {
        case ExemptionRule::Kind::Everything:
            return host.named;
        case ExemptionRule::Kind::Domain:
            return host.named && (!host.ipv4 || host.trailingDot) && InDomain(host.name, rule.name);
        case ExemptionRule::Kind::Host:
            return host.name == rule.name;
        case ExemptionRule::Kind::Pattern:
            return MatchesPattern(rule.name, host.name);
        case ExemptionRule::Kind::Ipv4Network:
            if (!host.ipv4 || (rule.dottedHostIsName && host.trailingDot)) return false;
            return ((*host.ipv4 ^ rule.network) & Mask(rule.prefix)) == 0;
        case ExemptionRule::Kind::SimpleName:
            return !host.name.contains('.') && !host.ipv4 && !host.ipv6;
    }
    return false;
}

}  // namespace

ExemptionHost ExemptionHostOf(const QUrl& url) {
    const QByteArray written = url.host(QUrl::FullyEncoded).toLatin1();
    ExemptionHost host{.name = AsciiLower(written), .named = !written.isEmpty()};
    host.trailingDot = host.name.endsWith('.');
    if (host.trailingDot) host.name.chop(1);
    host.ipv4 = Ipv4Of(host.name);
    host.ipv6 = !host.ipv4 && IsIpv6(host.name);
    return host;
}

ExemptionRules NoProxyRules(QByteArrayView noProxy) {
    if (noProxy == "*") return {{.kind = ExemptionRule::Kind::Everything}};
    ExemptionRules rules;
    for (qsizetype p = 0; p < noProxy.size();) {
        while (p < noProxy.size() && IsBlank(noProxy[p])) ++p;
        const qsizetype start = p;
        while (p < noProxy.size() && !IsBlank(noProxy[p]) && noProxy[p] != ',') ++p;
        if (const QByteArrayView entry = noProxy.sliced(start, p - start); !entry.isEmpty()) {
            // Which of the two counts depends on the host: an address meets only the network,
            // a name only the domain.
            if (std::optional<ExemptionRule> network = NoProxyNetwork(entry)) {
                rules.push_back(std::move(*network));
            }
            rules.push_back(NoProxyDomain(entry));
        }
        while (p < noProxy.size() && IsBlank(noProxy[p])) ++p;
        while (p < noProxy.size() && noProxy[p] == ',') ++p;
    }
    return rules;
}

ExemptionRules BypassRules(const QStringList& exceptions, bool excludeSimpleNames) {
    ExemptionRules rules;
    if (excludeSimpleNames) rules.push_back({.kind = ExemptionRule::Kind::SimpleName});
    for (const QString& entry : exceptions) {
        if (std::optional<ExemptionRule> rule = BypassRule(entry))
            rules.push_back(std::move(*rule));
    }
    return rules;
}

bool Exempts(const ExemptionRules& rules, const ExemptionHost& host) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const ExemptionRule& rule) { return RuleExempts(rule, host); });
}

}  // namespace zandrel::http
