#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zandrel::httpsserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted reply.
struct ScriptedReply {
    ScriptedReply(int replyStatus = 200, std::string replyBody = {}, HeaderList replyHeaders = {},
                  int replyDelayMs = 0)
        : status(replyStatus),
          body(std::move(replyBody)),
          headers(std::move(replyHeaders)),
          delayMs(replyDelayMs) {}

    int status = 200;
    std::string body;
    HeaderList headers;  // Content-Type included when wanted; none is added
    int delayMs = 0;     // wait before replying (cut short when the server stops)
};

// One request as it arrived.
struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    HeaderList headers;
    std::string body;

    // The value of the first header of that name (without regard to case), or "".
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

enum class AuthScheme { Basic, Digest };

// What the server knows of a request beyond what was sent.
struct RequestContext {
    std::string peerAddress;  // the caller's IP address
    int connection = 0;       // the TLS connection that carried it, numbered from 1 by handshake
    std::string user;         // the user name its Authorization header claims, or ""
};

// Asked for every request that passed authentication, before the script: a reply, or nullopt
// to leave the request to the script. Runs on a server thread, with no lock held.
using RequestHandler =
    std::function<std::optional<ScriptedReply>(const RecordedRequest&, const RequestContext&)>;
// Told of every request once its reply has been chosen (status as sent). Runs on a server
// thread, with no lock held.
using RequestObserver =
    std::function<void(const RecordedRequest&, const RequestContext&, int status)>;

// An HTTPS server on 127.0.0.1 (a free port unless told one) running in the calling process,
// with a CA and a server certificate made when it starts. It answers every method and path
// from a handler, if given, or from a table of scripted replies, and records every request it
// receives.
class HttpsServer {
public:
    struct Options {
        // The names the server certificate is issued for.
        QStringList certificateNames{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
        // The port on 127.0.0.1; 0 picks a free one. A taken port makes the constructor throw.
        int port = 0;
        RequestHandler handler{};
        RequestObserver observer{};
        // A long-running server turns this off so that memory does not grow with every request.
        bool recordRequests = true;

        // What one misbehaving client may take. Every worker holds one connection for as long
        // as it lasts, so a client that trickles its request in would hold a worker for good,
        // and a few such clients would hold them all.
        //
        // Each request must have arrived whole (TLS handshake, head and body) within this
        // time, counted from when the server starts waiting for it (a new connection, or the
        // end of the previous reply on a kept-alive one); otherwise its connection is cut.
        // Time spent in the handler or in a scripted delay does not count. Zero: no deadline.
        std::chrono::milliseconds requestDeadline{10000};
        // A request that declares a longer body gets 413 before any of the body is read, and
        // one that sends a body without declaring its length (chunked) gets 411; both
        // connections are closed after the reply.
        std::size_t maxBodyBytes = 64 * 1024;
        // The first byte of each request must come within this time: the TLS handshake's on a
        // new connection (and any pause within a request), the next request's on a kept-alive
        // one (there in whole seconds, rounded up); otherwise the connection is closed. A
        // client that connects and says nothing thus holds its thread only briefly.
        std::chrono::milliseconds idleWait{2000};
        // A connection is closed once it has served this many requests, or at the first wait
        // for a request after it has lasted this long (cut then, if a request is on its way),
        // so that a client trickling well-formed requests down one connection cannot keep it.
        int requestsPerConnection = 100;
        std::chrono::milliseconds connectionLife{30000};
        // The most connections served at once, each on a thread of its own started when it is
        // needed; 0: 256. Connections beyond them wait their turn.
        int workers = 0;
    };

    HttpsServer();
    explicit HttpsServer(const Options& options);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Port() const;
    // "https://127.0.0.1:<port>", with no path.
    QString Url() const;
    QString Url(const std::string& path) const;
    // The PEM file of the CA that issued the server's certificate.
    QString CaFile() const;

    // Requests with this method and path get these replies in order; the last one repeats.
    // Unscripted requests get 404 "not scripted".
    void Script(const std::string& method, const std::string& path,
                std::vector<ScriptedReply> replies);
    // Requests to the path (any method) must carry these credentials in this scheme; until
    // they do, they get 401 with a challenge for the realm and the body "Authorization
    // required". Accepted requests go on to the script.
    void RequireAuth(const std::string& path, AuthScheme scheme, const std::string& realm,
                     const std::string& user, const std::string& password);

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    // TLS handshakes completed since the server started.
    int Handshakes() const;
    // Connections cut because a request did not arrive within the deadline or the
    // connection's life ran out.
    int CutConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zandrel::httpsserver
