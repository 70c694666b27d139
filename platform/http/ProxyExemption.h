#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel::http {

// Whether a host goes direct rather than through the proxy. Two lists say so, each in its own
// syntax: the environment's NO_PROXY and the exceptions of macOS's network settings. Each is
// read into the same rules, and one function holds the rules against the host, read once.

// One rule of such a list.
struct ExemptionRule {
    enum class Kind {
        Everything,   // every host a URL names
        Domain,       // `name` and every name below it ("example.com" covers www.example.com,
                      // not notexample.com); an IPv4 address written as one is no name here
        Host,         // `name` alone, a name or an address
        Pattern,      // what `name` matches, each '*' standing for any characters
        Ipv4Network,  // the IPv4 addresses whose first `prefix` bits are those of `network`
        SimpleName,   // a name without a dot, not an address
    };
    Kind kind = Kind::Everything;
    QByteArray name{};          // Domain, Host, Pattern: in lower case
    std::uint32_t network = 0;  // Ipv4Network
    int prefix = 32;            // Ipv4Network: 0 to 32
    // Ipv4Network: a host written with a trailing dot ("10.0.0.7.") is a name, not an address,
    // as libcurl reads it.
    bool dottedHostIsName = false;
};

using ExemptionRules = std::vector<ExemptionRule>;

// A URL's host as the rules look at it.
struct ExemptionHost {
    QByteArray name{};         // in its ASCII form and lower case, without its trailing dot
    bool named = false;        // the URL names a host ("." does; "https:///x" names none)
    bool trailingDot = false;  // it was written with one ("vpn.example.org.")
    std::optional<std::uint32_t> ipv4{};  // `name` is an IPv4 address
    bool ipv6 = false;                    // `name` is an IPv6 address
};

// The host of `url`, read once for all the rules. (A URL's host has at most one trailing dot,
// and an IPv6 address comes without its brackets.)
ExemptionHost ExemptionHostOf(const QUrl& url);

// NO_PROXY as libcurl 7.88 reads it, quirks and all, so that the program and libcurl never
// disagree about a host:
// - the list exempts every host when it is exactly "*"; a '*' anywhere else is an ordinary
//   character (", *" or "*.example.com" exempt nothing that a URL can name);
// - entries are separated by commas, spaces and tabs, in any number;
// - an IPv4 host is compared with entries as IPv4 addresses: "10.0.0.7" is that address, and
//   "10.0.0.0/8" a network (the bits read as C's atoi reads them; "/0", "/32" and bits that are
//   not a number mean the address alone, over 32 nothing; an entry of 128 bytes or more names
//   no address);
// - any other host, an IPv6 address and an IPv4 address written with a trailing dot included,
//   is compared as a name, without regard to ASCII case: one leading and one trailing dot of
//   the entry are dropped, and the entry then names that host or any host below it. So an IPv6
//   host goes direct only for an entry that spells it the same way, never by a network.
ExemptionRules NoProxyRules(QByteArrayView noProxy);

// The exceptions of macOS's network settings ("Bypass proxy settings for these hosts and
// domains"), each without regard to case: an entry with '*' is a pattern in which '*' stands
// for any characters ("*.example.com": every name below example.com, not example.com itself;
// "*.local"), an IPv4 network is written "169.254/16" or "10.0.0.0/8", and any other entry is
// one whole host ("example.com", "192.168.1.5", "::1"); blanks around an entry, its trailing
// dots and the brackets around an address are dropped, and a name beyond ASCII is compared in
// its ASCII form. With `excludeSimpleNames` ("Exclude simple hostnames"), every name without a
// dot goes direct too (an address never counts as one).
ExemptionRules BypassRules(const QStringList& exceptions, bool excludeSimpleNames);

// Whether one of `rules` exempts `host`.
bool Exempts(const ExemptionRules& rules, const ExemptionHost& host);

}  // namespace zandrel::http
