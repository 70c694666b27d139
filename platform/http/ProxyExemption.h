#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zandrel::http {

// Whether a host goes direct rather than through the proxy. Two lists say so, each in its own
// syntax: the environment's NO_PROXY and the exceptions of macOS's network settings.

// NO_PROXY as libcurl 7.88 reads it, quirks and all, so that the program and libcurl never
// disagree about a host. `host` is the URL's host as libcurl holds it: a name in its ASCII
// form, an IPv4 address, or an IPv6 address without its brackets.
// - The list exempts every host when it is exactly "*"; a '*' anywhere else is an ordinary
//   character (", *" or "*.example.com" exempt nothing that a URL can name).
// - Entries are separated by commas, spaces and tabs, in any number.
// - An IPv4 host is compared with entries as IPv4 addresses: "10.0.0.7" is that address, and
//   "10.0.0.0/8" a network (the bits read as C's atoi reads them; "/0", "/32" and bits that are
//   not a number mean the address alone, over 32 nothing).
// - Any other host, an IPv6 address included, is compared as a name, without regard to ASCII
//   case: one trailing dot of the host and one leading and one trailing dot of the entry are
//   dropped, and the entry then names that host or any host below it ("example.com" covers
//   example.com and www.example.com, not notexample.com). So an IPv6 host goes direct only for
//   an entry that spells it the same way, never by a network.
bool NoProxyExempts(QByteArrayView host, QByteArrayView noProxy);

// The exceptions of macOS's network settings ("Bypass proxy settings for these hosts and
// domains"), each matched against the host without regard to case: an entry with '*' as a
// pattern in which '*' stands for any characters ("*.example.com": every name below
// example.com, not example.com itself; "*.local"), an IPv4 network as "169.254/16" or
// "10.0.0.0/8", and any other entry as the whole host ("example.com", "192.168.1.5", "::1").
// `host` is in lower case, without a trailing dot.
bool BypassListExempts(const QString& host, const QStringList& exceptions);

}  // namespace zandrel::http
