#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/http/HttpErrors.h"
#include "platform/http/HttpWire.h"

namespace zandrel::http {

// libcurl on the GUI thread. Connections, TLS sessions and cookies carry over between attempts
// for the client's life, while each attempt runs on an easy handle of its own, so that nothing
// libcurl counts on a handle (its reconnects) outlives the request that set it. Every attempt
// runs on the event loop (see ExchangeLoop) under one deadline while the application keeps
// painting; a plain HTTP proxy's tunnel is opened as a step of the same attempt.
class HttpTransport {
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Certificates trusted besides the system's store; empty for none. A file that cannot be
    // read or holds no certificate makes every later attempt fail rather than quietly trusting
    // less than configured.
    void SetExtraCaFile(const QString& path);

    // Throws ENetHTTPClientException when no reply with a status line came. Needs a
    // QCoreApplication, whose events it keeps serving meanwhile. One attempt at a time: the
    // client refuses a second request before it reaches this.
    WireReply Perform(const WireRequest& request, const QByteArray& userAgent,
                      const Timeouts& timeouts);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zandrel::http
