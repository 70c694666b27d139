#pragma once

#include <curl/curl.h>

#include "platform/http/PlatformTrustStore.h"

namespace zandrel::http {

// Lets a connection give back its parsed CA store once its handshake is verified. A kept-alive
// connection needs the store no more, yet would hold the whole system bundle (about 150
// certificates, most of a megabyte) for as long as it stays open; a new connection reads the
// bundle afresh. Installs a pre-request callback on `easy`.
void DropCaStoreOnceVerified(CURL* easy);

// What the system offers to verify against, as found when the client starts: the CA files
// libcurl reads (its hashed directory or its bundle), or, where the system keeps its trust in
// settings of its own, the roots those settings trust; or nothing at all, from either.
enum class SystemCaStore { Directory, Bundle, None, TrustSettings, TrustSettingsWithoutRoots };

// Whether `store` leaves nothing of the system's to vouch for a service.
inline bool NothingTrusted(SystemCaStore store) {
    return store == SystemCaStore::None || store == SystemCaStore::TrustSettingsWithoutRoots;
}

// Has `easy` trust what the system trusts. Where the system keeps its trust in settings of its
// own (macOS's keychains), read afresh for each client, their roots go into `platform` for the
// TLS context and no CA file is named (NameNoCaFiles); elsewhere its CA files
// (TrustSystemCaStore).
SystemCaStore TrustSystemStore(CURL* easy, PlatformTrustStore& platform);

// Has `easy` verify against the system's hashed CA directory, the one libcurl was built with
// (/etc/ssl/certs on Debian), rather than its CA bundle: OpenSSL then loads just the issuers a
// chain needs instead of parsing every certificate of the bundle (some 150) before the first
// handshake. Where libcurl knows no such directory, or it is missing, the bundle stays. Where
// neither exists (a container, a minimal system), neither is named: libcurl would otherwise
// fail every handshake on the missing bundle before an extra CA could be added, and with
// neither named the extra CA alone is trusted, or nothing. Verification stays on and as strict
// in every case; only what it trusts is the system's to give.
SystemCaStore TrustSystemCaStore(CURL* easy);

// Names neither a CA bundle nor a CA directory for `easy`, not even the ones libcurl was built
// with: where the system keeps its trust in settings of its own (macOS's keychains), its roots
// reach the TLS context another way, and libcurl's built-in paths (Homebrew's, where the bundle
// of a disk image would look) must not be read.
void NameNoCaFiles(CURL* easy);

}  // namespace zandrel::http
