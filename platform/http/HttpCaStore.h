#pragma once

#include <curl/curl.h>

namespace zandrel::http {

// Lets a connection give back its parsed CA store once its handshake is verified. A kept-alive
// connection needs the store no more, yet would hold the whole system bundle (about 150
// certificates, most of a megabyte) for as long as it stays open; a new connection reads the
// bundle afresh. Installs a pre-request callback on `easy`.
void DropCaStoreOnceVerified(CURL* easy);

// What the system offers to verify against, as found when a client first needs it: the CA files
// libcurl reads (its hashed directory or its bundle), or, where the system keeps its trust in
// settings of its own, the roots those settings trust; or nothing at all, from either.
enum class SystemCaStore { Directory, Bundle, None, TrustSettings, TrustSettingsWithoutRoots };

// Whether `store` leaves nothing of the system's to vouch for a service.
inline bool NothingTrusted(SystemCaStore store) {
    return store == SystemCaStore::None || store == SystemCaStore::TrustSettingsWithoutRoots;
}

// Which of the CA files libcurl was built with are there: its hashed CA directory
// (/etc/ssl/certs on Debian), which ClientTrust names rather than the CA bundle, since OpenSSL
// then loads just the issuers a chain needs instead of parsing every certificate of the bundle
// (some 150) before the first handshake; else its bundle; else neither (a container, a minimal
// system), and then neither is named: libcurl would otherwise fail every handshake on the
// missing bundle before an extra CA could be added, and with neither named the extra CA alone
// is trusted, or nothing. Verification stays on and as strict in every case; only what it
// trusts is the system's to give.
SystemCaStore FindSystemCaStore();

}  // namespace zandrel::http
