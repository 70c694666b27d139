#include "httpsserver/HttpsServer.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "httpsserver/ConnectionPool.h"
#include "httpsserver/DigestNonces.h"
#include "httpsserver/ServerCertificates.h"

namespace zandrel::httpsserver {
namespace {

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

QByteArray Md5Hex(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The parameters of a Digest authorization header.
std::map<QString, QString> DigestParameters(const QString& header) {
    static const QRegularExpression parameter(
        QStringLiteral(R"re((\w+)\s*=\s*(?:"([^"]*)"|([^,\s]*)))re"));
    std::map<QString, QString> result;
    auto it = parameter.globalMatch(header);
    while (it.hasNext()) {
        const auto m = it.next();
        result[m.captured(1).toLower()] = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
    }
    return result;
}

struct AuthRule {
    AuthScheme scheme;
    std::string realm;
    std::string user;
    std::string password;
};

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) return value;
    }
    return {};
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (SameName(header.first, name)) return true;
    }
    return false;
}

struct HttpsServer::Impl {
    QTemporaryDir directory;
    ServerCertificates certificates;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = -1;
    int listeningSocket = -1;
    std::atomic<int> handshakes{0};
    DigestNonces nonces;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::map<std::pair<std::string, std::string>, std::deque<ScriptedReply>> scripts;
    std::map<std::string, AuthRule> authRules;
    std::vector<RecordedRequest> requests;

    RequestHandler handler;
    RequestObserver observer;
    bool recordRequests = true;

    // The connections whose next request is awaited, each with the time by which it must have
    // arrived. The watchdog thread cuts a late one by shutting its socket down, which ends the
    // worker's read at once; an entry leaves when its connection's TLS state is freed, before
    // the socket is closed, so the watchdog never touches a socket number already reused.
    struct Watched {
        int socket = -1;
        std::chrono::steady_clock::time_point born;
        std::chrono::steady_clock::time_point deadline;
        bool armed = false;
    };
    std::chrono::milliseconds requestDeadline{0};
    std::chrono::milliseconds connectionLife{0};
    std::size_t maxBodyBytes = 0;
    std::mutex watchMutex;
    std::condition_variable watchChanged;
    std::map<const SSL*, Watched> watched;
    bool watchStopped = false;
    std::atomic<int> cutConnections{0};
    std::thread watchdog;

    void Handle(const httplib::Request& request, httplib::Response& response);
    bool Authorised(const AuthRule& rule, const httplib::Request& request);
    httplib::Server::HandlerResponse CheckBody(const httplib::Request& request,
                                               httplib::Response& response) const;
    static void OnTlsInfo(const SSL* ssl, int where, int);
    static int WatchIndex();
    static void Unwatch(void* ssl, void* impl, CRYPTO_EX_DATA*, int, long, void*);
    void Watch(SSL* ssl);
    std::optional<std::chrono::steady_clock::time_point> NextDeadline(
        std::chrono::steady_clock::time_point born) const;
    void Arm(const SSL* ssl);
    void Disarm(const SSL* ssl);
    void Close(const SSL* ssl);
    void WatchLoop();
};

// Counts a connection once, when its first handshake completes (TLS 1.3 reports later
// post-handshake messages the same way), and tags it with its number. The deadline of its
// first request starts with the handshake.
void HttpsServer::Impl::OnTlsInfo(const SSL* ssl, int where, int) {
    if (where & SSL_CB_HANDSHAKE_START) {
        auto* self = static_cast<Impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        self->Watch(const_cast<SSL*>(ssl));
    }
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    SSL* connection = const_cast<SSL*>(ssl);
    if (SSL_get_app_data(connection)) return;
    auto* self = static_cast<Impl*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    const int number = ++self->handshakes;
    SSL_set_app_data(connection, reinterpret_cast<void*>(static_cast<std::intptr_t>(number)));
}

// The slot in every TLS connection's extra data where a watched one keeps its server, so that
// freeing the connection takes it off the watch list.
int HttpsServer::Impl::WatchIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &Impl::Unwatch);
    return index;
}

// Called for every TLS connection this process frees, clients' included; only a watched one
// carries its server.
void HttpsServer::Impl::Unwatch(void* ssl, void* impl, CRYPTO_EX_DATA*, int, long, void*) {
    if (!impl) return;
    auto* self = static_cast<Impl*>(impl);
    std::lock_guard lock(self->watchMutex);
    self->watched.erase(static_cast<const SSL*>(ssl));
}

void HttpsServer::Impl::Watch(SSL* ssl) {
    const int socket = SSL_get_fd(ssl);
    if (socket < 0) return;
    {
        std::lock_guard lock(watchMutex);
        if (watched.count(ssl)) return;  // a later handshake on the same connection
        SSL_set_ex_data(ssl, WatchIndex(), this);
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = NextDeadline(now);
        watched[ssl] = Watched{socket, now, deadline.value_or(now), deadline.has_value()};
    }
    watchChanged.notify_all();
}

// When the next request on a connection that began at `born` must have arrived, if ever:
// within the request deadline from now, and within the connection's life.
std::optional<std::chrono::steady_clock::time_point> HttpsServer::Impl::NextDeadline(
    std::chrono::steady_clock::time_point born) const {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (requestDeadline.count() > 0) deadline = std::chrono::steady_clock::now() + requestDeadline;
    if (connectionLife.count() > 0 && (!deadline || born + connectionLife < *deadline))
        deadline = born + connectionLife;
    return deadline;
}

// The wait for the connection's next request starts now.
void HttpsServer::Impl::Arm(const SSL* ssl) {
    {
        std::lock_guard lock(watchMutex);
        auto it = watched.find(ssl);
        if (it == watched.end()) return;
        const auto deadline = NextDeadline(it->second.born);
        if (!deadline) return;
        it->second.deadline = *deadline;
        it->second.armed = true;
    }
    watchChanged.notify_all();
}

void HttpsServer::Impl::Disarm(const SSL* ssl) {
    std::lock_guard lock(watchMutex);
    if (auto it = watched.find(ssl); it != watched.end()) it->second.armed = false;
}

// Ends the connection now: the worker's next read fails and it closes the connection. What the
// client sent and the server has not read stays unread.
void HttpsServer::Impl::Close(const SSL* ssl) {
    std::lock_guard lock(watchMutex);
    if (auto it = watched.find(ssl); it != watched.end()) {
        shutdown(it->second.socket, SHUT_RDWR);
        it->second.armed = false;
    }
}

void HttpsServer::Impl::WatchLoop() {
    std::unique_lock lock(watchMutex);
    while (!watchStopped) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        for (auto& [ssl, watch] : watched) {
            if (!watch.armed) continue;
            if (watch.deadline <= now) {
                // Counted first: the client may see the end before this thread runs on.
                ++cutConnections;
                // The worker's read or write fails at once and it closes the connection.
                shutdown(watch.socket, SHUT_RDWR);
                watch.armed = false;
            } else {
                next = std::min(next, watch.deadline);
            }
        }
        if (next == std::chrono::steady_clock::time_point::max()) {
            watchChanged.wait(lock);
        } else {
            watchChanged.wait_until(lock, next);
        }
    }
}

// Runs once a request's head has arrived, before its body is read.
httplib::Server::HandlerResponse HttpsServer::Impl::CheckBody(const httplib::Request& request,
                                                              httplib::Response& response) const {
    const auto refuse = [&](int status, const char* text) {
        response.status = status;
        response.set_header("Connection", "close");
        response.set_content(text, "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    };
    if (request.has_header("Transfer-Encoding"))
        return refuse(411, "A request body needs a Content-Length");
    if (!request.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
    const std::string text = request.get_header_value("Content-Length");
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return refuse(400, "Bad Content-Length");
    if (length > maxBodyBytes) return refuse(413, "Request body too large");
    return httplib::Server::HandlerResponse::Unhandled;
}

// A Digest answer counts for the request it was made for, once: its nonce must be one we handed
// out, its nonce count higher than any accepted with that nonce, and its uri this request's
// own target, so that a captured header can be neither replayed nor used on another request.
bool HttpsServer::Impl::Authorised(const AuthRule& rule, const httplib::Request& request) {
    const QString header = QString::fromStdString(request.get_header_value("Authorization"));
    if (rule.scheme == AuthScheme::Basic) {
        const QByteArray expected =
            QByteArray::fromStdString(rule.user + ":" + rule.password).toBase64();
        return header == QStringLiteral("Basic ") + QString::fromLatin1(expected);
    }
    if (!header.startsWith(QStringLiteral("Digest "), Qt::CaseInsensitive)) return false;
    auto p = DigestParameters(header.mid(7));
    const std::string nonce = p[QStringLiteral("nonce")].toStdString();
    const std::string nc = p[QStringLiteral("nc")].toStdString();
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(nc.data(), nc.data() + nc.size(), count, 16);
    if (p[QStringLiteral("username")].toStdString() != rule.user ||
        p[QStringLiteral("realm")].toStdString() != rule.realm ||
        p[QStringLiteral("uri")].toStdString() != request.target ||
        p[QStringLiteral("qop")] != QStringLiteral("auth") || nc.size() != 8 ||
        error != std::errc() || end != nc.data() + nc.size() ||
        p[QStringLiteral("cnonce")].isEmpty()) {
        return false;
    }
    const QByteArray ha1 =
        Md5Hex(QByteArray::fromStdString(rule.user + ":" + rule.realm + ":" + rule.password));
    const QByteArray ha2 =
        Md5Hex(QByteArray::fromStdString(request.method) + ":" + p[QStringLiteral("uri")].toUtf8());
    const QByteArray expected =
        Md5Hex(ha1 + ":" + QByteArray::fromStdString(nonce) + ":" +
               p[QStringLiteral("nc")].toUtf8() + ":" + p[QStringLiteral("cnonce")].toUtf8() + ":" +
               p[QStringLiteral("qop")].toUtf8() + ":" + ha2);
    const QByteArray response = p[QStringLiteral("response")].toUtf8();
    if (response.size() != expected.size() ||
        CRYPTO_memcmp(response.constData(), expected.constData(),
                      static_cast<std::size_t>(expected.size())) != 0)
        return false;
    // Taken only by a right answer, so that a wrong one cannot spend another client's nonce.
    return nonces.Use(nonce, count);
}

// The user name an Authorization header claims, whether or not it is right.
std::string ClaimedUser(const std::string& header) {
    const QString value = QString::fromStdString(header);
    if (value.startsWith(QStringLiteral("Basic "), Qt::CaseInsensitive)) {
        const QByteArray pair = QByteArray::fromBase64(value.mid(6).trimmed().toLatin1());
        const qsizetype colon = pair.indexOf(':');
        return (colon < 0 ? pair : pair.left(colon)).toStdString();
    }
    if (value.startsWith(QStringLiteral("Digest "), Qt::CaseInsensitive)) {
        return DigestParameters(value.mid(7))[QStringLiteral("username")].toStdString();
    }
    return {};
}

void HttpsServer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest record{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        // The library adds the peer's and its own address as headers; they never were on the wire.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        record.headers.emplace_back(name, value);
    }
    RequestContext context{request.remote_addr, 0,
                           ClaimedUser(request.get_header_value("Authorization"))};
    // The request has arrived whole; the time its handler takes is not the client's.
    if (request.ssl) {
        Disarm(request.ssl);
        context.connection =
            static_cast<int>(reinterpret_cast<std::intptr_t>(SSL_get_app_data(request.ssl)));
    }

    const auto send = [&](const ScriptedReply& reply) {
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        response.body = reply.body;
    };
    const auto handled = [&] {
        if (observer) observer(record, context, response.status);
    };

    std::unique_lock lock(mutex);
    if (recordRequests) requests.push_back(record);

    if (auto rule = authRules.find(request.path);
        rule != authRules.end() && !Authorised(rule->second, request)) {
        const AuthRule& r = rule->second;
        if (r.scheme == AuthScheme::Basic) {
            send(ScriptedReply(401, "Authorization required",
                               {{"WWW-Authenticate", "Basic realm=\"" + r.realm + "\""},
                                {"Content-Type", "text/plain"}}));
        } else {
            send(ScriptedReply(
                401, "Authorization required",
                {{"WWW-Authenticate", "Digest realm=\"" + r.realm + "\", qop=\"auth\", nonce=\"" +
                                          nonces.Issue() + "\", algorithm=MD5"},
                 {"Content-Type", "text/plain"}}));
        }
        lock.unlock();
        handled();
        return;
    }

    if (handler) {
        lock.unlock();
        std::optional<ScriptedReply> reply = handler(record, context);
        if (reply) {
            send(*reply);
            handled();
            return;
        }
        lock.lock();
    }

    auto script = scripts.find({request.method, request.path});
    if (script == scripts.end() || script->second.empty()) {
        send(ScriptedReply(404, "not scripted", {{"Content-Type", "text/plain"}}));
        lock.unlock();
        handled();
        return;
    }
    const ScriptedReply reply = script->second.front();
    if (script->second.size() > 1) script->second.pop_front();

    if (reply.delayMs > 0) {
        stopping.wait_for(lock, std::chrono::milliseconds(reply.delayMs),
                          [this] { return stopped; });
    }
    send(reply);
    lock.unlock();
    handled();
}

HttpsServer::HttpsServer() : HttpsServer(Options()) {}

HttpsServer::HttpsServer(const Options& options) : d_(std::make_unique<Impl>()) {
    // A client that gives up mid-reply must not kill the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (!d_->directory.isValid()) throw std::runtime_error("HttpsServer: no temporary directory");
    d_->certificates = ServerCertificates::Make(d_->directory.path(), options.certificateNames);

    const std::string cert = QFile::encodeName(d_->certificates.certFile).toStdString();
    const std::string key = QFile::encodeName(d_->certificates.keyFile).toStdString();
    Impl* impl = d_.get();
    d_->server = std::make_unique<httplib::SSLServer>([&](SSL_CTX& context) {
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        SSL_CTX_set_app_data(&context, impl);
        SSL_CTX_set_info_callback(&context, &Impl::OnTlsInfo);
        return SSL_CTX_use_certificate_chain_file(&context, cert.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&context, key.c_str(), SSL_FILETYPE_PEM) == 1;
    });
    if (!d_->server->is_valid()) throw std::runtime_error("HttpsServer: TLS setup failed");
    d_->handler = options.handler;
    d_->observer = options.observer;
    d_->recordRequests = options.recordRequests;
    d_->requestDeadline = options.requestDeadline;
    d_->connectionLife = options.connectionLife;
    d_->maxBodyBytes = options.maxBodyBytes;
    d_->server->set_keep_alive_max_count(
        static_cast<std::size_t>(std::max(1, options.requestsPerConnection)));
    // Each read waits this long for data, the TLS handshake's first one included; between
    // requests the library counts in whole seconds.
    d_->server->set_read_timeout(options.idleWait);
    d_->server->set_keep_alive_timeout(static_cast<time_t>(std::max<std::chrono::seconds::rep>(
        1, std::chrono::ceil<std::chrono::seconds>(options.idleWait).count())));
    const auto workers = static_cast<std::size_t>(options.workers > 0 ? options.workers : 256);
    d_->server->new_task_queue = [workers] { return new ConnectionPool(workers); };
    // The library's own limit as a second line; its check reads (and drops) a body too long
    // before it answers, ours answers before reading any of it.
    d_->server->set_payload_max_length(options.maxBodyBytes);
    d_->server->set_pre_routing_handler(
        [impl](const httplib::Request& request, httplib::Response& response) {
            return impl->CheckBody(request, response);
        });
    // Called once a reply has been written: the wait for the connection's next request starts
    // now, and a refused body (not read, so still on its way) ends the connection.
    d_->server->set_logger([impl](const httplib::Request& request, const httplib::Response& reply) {
        if (!request.ssl) return;
        const bool refused = reply.get_header_value("Connection") == "close" &&
                             (reply.status == 400 || reply.status == 411 || reply.status == 413);
        if (refused) {
            impl->Close(request.ssl);
        } else {
            impl->Arm(request.ssl);
        }
    });

    const auto handler = [impl](const httplib::Request& request, httplib::Response& response) {
        impl->Handle(request, response);
    };
    d_->server->Get(".*", handler);
    d_->server->Post(".*", handler);
    d_->server->Put(".*", handler);
    d_->server->Delete(".*", handler);
    d_->server->Patch(".*", handler);

    // The library's default also sets SO_REUSEPORT, which would let a second server bind the
    // same fixed port and silently take half of its connections; address reuse alone lets a
    // restarted server have its port back while old connections linger.
    d_->server->set_socket_options([impl](socket_t socket) {
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        impl->listeningSocket = socket;
    });
    // Without it, a reply written as headers and then body waits for the client's delayed
    // acknowledgement of the headers: some 40 ms per request on loopback.
    d_->server->set_tcp_nodelay(true);
    if (options.port == 0) {
        d_->port = d_->server->bind_to_any_port("127.0.0.1");
        if (d_->port <= 0) throw std::runtime_error("HttpsServer: no port to listen on");
    } else {
        if (!d_->server->bind_to_port("127.0.0.1", options.port)) {
            throw std::runtime_error("HttpsServer: cannot listen on 127.0.0.1:" +
                                     std::to_string(options.port) + " (is the port taken?)");
        }
        d_->port = options.port;
    }
    // The library listens with a backlog of 5: of a burst of connections (a hundred clients
    // connecting at once) the kernel would drop most, and a client that sends nothing would
    // believe itself connected to a server that never heard of it. Listening again on the same
    // socket only lengthens the queue.
    if (d_->listeningSocket >= 0) ::listen(d_->listeningSocket, SOMAXCONN);
    d_->watchdog = std::thread([impl] { impl->WatchLoop(); });
    d_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    while (!d_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
    {
        std::lock_guard lock(d_->mutex);
        d_->stopped = true;
    }
    d_->stopping.notify_all();
    d_->server->stop();
    d_->thread.join();
    {
        std::lock_guard lock(d_->watchMutex);
        d_->watchStopped = true;
    }
    d_->watchChanged.notify_all();
    d_->watchdog.join();
}

int HttpsServer::Port() const { return d_->port; }

QString HttpsServer::Url() const { return QStringLiteral("https://127.0.0.1:%1").arg(d_->port); }

QString HttpsServer::Url(const std::string& path) const {
    return Url() + QString::fromStdString(path);
}

QString HttpsServer::CaFile() const { return d_->certificates.caFile; }

void HttpsServer::Script(const std::string& method, const std::string& path,
                         std::vector<ScriptedReply> replies) {
    std::lock_guard lock(d_->mutex);
    d_->scripts[{method, path}] = std::deque<ScriptedReply>(replies.begin(), replies.end());
}

void HttpsServer::RequireAuth(const std::string& path, AuthScheme scheme, const std::string& realm,
                              const std::string& user, const std::string& password) {
    std::lock_guard lock(d_->mutex);
    d_->authRules[path] = AuthRule{scheme, realm, user, password};
}

std::vector<RecordedRequest> HttpsServer::Requests() const {
    std::lock_guard lock(d_->mutex);
    return d_->requests;
}

void HttpsServer::ClearRequests() {
    std::lock_guard lock(d_->mutex);
    d_->requests.clear();
}

int HttpsServer::Handshakes() const { return d_->handshakes; }

int HttpsServer::CutConnections() const { return d_->cutConnections; }

}  // namespace zandrel::httpsserver
