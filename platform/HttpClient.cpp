#include "platform/HttpClient.h"

namespace zandrel {

struct TNetHTTPClient::Impl {};

TNetHTTPClient::TNetHTTPClient(QObject* parent) : QObject(parent) {}
TNetHTTPClient::~TNetHTTPClient() = default;
void TNetHTTPClient::SetCaFile(const QString&) {}
void TNetHTTPClient::SetAuthOrigin(const QString&) {}
IHTTPResponsePtr TNetHTTPClient::Get(const QString&) {
    throw ENetHTTPClientException("not implemented");
}
IHTTPResponsePtr TNetHTTPClient::Post(const QString&, const QStringList&) {
    throw ENetHTTPClientException("not implemented");
}

}  // namespace zandrel
