#include "platform/http/HttpCaStore.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

namespace zandrel::http {
namespace {

// Where an empty store put in place below is marked as such.
int EmptyStoreMark() {
    static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// libcurl calls this once the connection is up and, for TLS, its peer verified, right before
// each request goes out, a reused connection included.
int OnConnected(void* easy, char*, char*, int, int) noexcept {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(easy), CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK ||
        !info || info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) {
        return CURL_PREREQFUNC_OK;
    }
    SSL_CTX* context = SSL_get_SSL_CTX(static_cast<SSL*>(info->internals));
    // Given up already, by an earlier request on the same connection.
    const X509_STORE* current = context ? SSL_CTX_get_cert_store(context) : nullptr;
    if (current && X509_STORE_get_ex_data(current, EmptyStoreMark())) return CURL_PREREQFUNC_OK;
    // An empty store in its place, so that should the peer ever ask to be verified again (a
    // renegotiation), that fails rather than passes. Setting it frees the full store, or drops
    // this connection's share of it.
    X509_STORE* empty = X509_STORE_new();
    if (context && empty && EmptyStoreMark() >= 0 &&
        X509_STORE_set_ex_data(empty, EmptyStoreMark(), empty) == 1) {
        SSL_CTX_set_cert_store(context, empty);
    } else {
        X509_STORE_free(empty);
    }
    return CURL_PREREQFUNC_OK;
}

// Whether `path` names something of that type (S_IFDIR, S_IFREG), links followed.
bool IsA(const char* path, mode_t type) {
    struct stat status {};
    return path && *path && ::stat(path, &status) == 0 && (status.st_mode & S_IFMT) == type;
}

}  // namespace

SystemCaStore FindSystemCaStore() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (IsA(info ? info->capath : nullptr, S_IFDIR)) return SystemCaStore::Directory;
    if (IsA(info ? info->cainfo : nullptr, S_IFREG)) return SystemCaStore::Bundle;
    return SystemCaStore::None;
}

void DropCaStoreOnceVerified(CURL* easy) {
    // A libcurl built without a CA directory would also keep the store for new connections,
    // for a day by default. With the one connection kept open a new one is rare, and then
    // reads the bundle again; nothing is kept for it.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &OnConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, easy);
}

}  // namespace zandrel::http
