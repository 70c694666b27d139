#pragma once

#include <curl/curl.h>

namespace zandrel::http {

// Lets a connection give back its parsed CA store once its handshake is verified. A kept-alive
// connection needs the store no more, yet would hold the whole system bundle (about 150
// certificates, most of a megabyte) for as long as it stays open; a new connection reads the
// bundle afresh. Installs a pre-request callback on `easy`.
void DropCaStoreOnceVerified(CURL* easy);

}  // namespace zandrel::http
