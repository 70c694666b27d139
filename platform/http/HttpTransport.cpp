#include "platform/http/HttpTransport.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/http/HttpCaStore.h"
#include "platform/http/HttpProxyTunnel.h"

namespace zandrel::http {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global state, set up before the first handle and torn down after the last.
void EnsureCurlGlobal() {
    struct Global {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
    };
    static Global global;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// The easy handle belongs to the multi handle only while an attempt runs; leaving early
// (a time-out, an exception) takes it out again, which also drops a half-used connection.
class MultiMembership {
public:
    MultiMembership(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            throw ENetHTTPClientException("The request could not be started");
        }
    }
    ~MultiMembership() { curl_multi_remove_handle(multi_, easy_); }
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

// One reply at a time: a new status line (a 100 Continue, or a 401 that libcurl answers
// itself for Digest and NTLM) starts the reply afresh, so only the last one is kept.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    const size_t length = size * count;
    try {
        auto* reply = static_cast<WireReply*>(user);
        QByteArray line(data, static_cast<qsizetype>(length));
        if (line.startsWith("HTTP/")) {
            reply->headers.clear();
            reply->body.clear();
            return length;
        }
        line = line.trimmed();
        if (line.isEmpty()) return length;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return length;
        reply->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return length;
    } catch (...) {
        return 0;  // aborts the transfer; it then fails like any other broken exchange
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    const size_t length = size * count;
    try {
        QByteArray& body = static_cast<WireReply*>(user)->body;
        // Over the limit: returning short aborts the transfer, which then fails.
        if (length > static_cast<size_t>(kMaxReplyBodyBytes - body.size())) return 0;
        body.append(data, static_cast<qsizetype>(length));
        return length;
    } catch (...) {
        return 0;
    }
}

// Adds the extra CA certificates to the store libcurl has already filled from the system's
// CA bundle, so the extra ones are trusted besides, never instead of, the system's.
CURLcode AddExtraCas(CURL*, void* sslContext, void* user) noexcept {
    auto* certificates = static_cast<const std::vector<X509Ptr>*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    for (const X509Ptr& certificate : *certificates) {
        // The store may be shared between connections; a certificate already in it is fine.
        X509_STORE_add_cert(store, certificate.get());
    }
    ERR_clear_error();
    return CURLE_OK;
}

std::vector<X509Ptr> ReadCertificates(const QString& path) {
    std::vector<X509Ptr> certificates;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return certificates;
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) return certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    ERR_clear_error();  // the end of the file reads as an error
    return certificates;
}

// libcurl reads and drops the body of a proxy's refusal to tunnel, so through a plain HTTP
// proxy the tunnel is opened here instead: libcurl resolves the proxy and is told to connect
// there, and the socket it asks for comes back already tunnelled to the service, or not at all
// when the proxy refused, whose reply is then the attempt's reply.
struct TunnelState {
    QByteArray target;  // "host:port" of the service
    QByteArray userAgent;
    Clock::time_point deadline;
    std::optional<WireReply> refusal;
    bool timedOut = false;
};

curl_socket_t OpenTunnelledSocket(void* user, curlsocktype purpose,
                                  curl_sockaddr* address) noexcept {
    auto* tunnel = static_cast<TunnelState*>(user);
    int socket = -1;
    try {
        // After a refusal or at the deadline, no other address of the proxy is tried.
        if (purpose != CURLSOCKTYPE_IPCXN || tunnel->refusal || tunnel->timedOut) {
            return CURL_SOCKET_BAD;
        }
        socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket < 0) return CURL_SOCKET_BAD;
        WireReply refusal;
        switch (OpenProxyTunnel(socket, &address->addr, address->addrlen, tunnel->target,
                                tunnel->userAgent, tunnel->deadline, refusal)) {
            case TunnelOutcome::Open:
                return socket;
            case TunnelOutcome::Refused:
                tunnel->refusal = std::move(refusal);
                break;
            case TunnelOutcome::TimedOut:
                tunnel->timedOut = true;
                break;
            case TunnelOutcome::Failed:
                break;
        }
    } catch (...) {
    }
    if (socket >= 0) ::close(socket);
    return CURL_SOCKET_BAD;
}

int TunnelIsConnected(void*, curl_socket_t, curlsocktype) noexcept {
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// A host as it goes into "host:port": an IPv6 address in brackets.
QByteArray HostForPort(const QString& host) {
    const QByteArray ascii = host.toLatin1();
    return host.contains(u':') ? "[" + ascii + "]" : ascii;
}

int AttemptLimitMs(const Timeouts& timeouts) {
    return std::max({timeouts.connectionMs, timeouts.sendMs, timeouts.responseMs, 1});
}

[[noreturn]] void Fail(const QString& message) {
    throw ENetHTTPClientException(message.toStdString());
}

}  // namespace

struct HttpTransport::Impl {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::vector<X509Ptr> extraCas;
    QString caProblem;
    TunnelState tunnel;
    std::unique_ptr<curl_slist, SlistDeleter> connectTo;
    bool busy = false;
    char errorText[CURL_ERROR_SIZE] = {};

    void Configure(const WireRequest& request, const QByteArray& userAgent,
                   const Timeouts& timeouts, curl_slist* headers, WireReply* reply);
    void SetProxyTunnel(const WireRequest& request, const QByteArray& userAgent);
    void SetCredentials(const std::optional<AttemptCredentials>& credentials);
    CURLcode Drive(const WireRequest& request, const Timeouts& timeouts);
};

HttpTransport::HttpTransport() : d_(std::make_unique<Impl>()) {
    EnsureCurlGlobal();
    d_->multi.reset(curl_multi_init());
    d_->easy.reset(curl_easy_init());
    if (!d_->multi || !d_->easy) return;  // every attempt then fails
    // The cookie engine, in memory only: cookies the service sets live as long as the client.
    curl_easy_setopt(d_->easy.get(), CURLOPT_COOKIEFILE, "");
    DropCaStoreOnceVerified(d_->easy.get());
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::SetExtraCaFile(const QString& path) {
    d_->extraCas.clear();
    d_->caProblem.clear();
    if (path.isEmpty()) return;
    d_->extraCas = ReadCertificates(path);
    if (d_->extraCas.empty()) {
        d_->caProblem = QStringLiteral("No CA certificate could be read from %1").arg(path);
    }
}

void HttpTransport::Impl::SetCredentials(const std::optional<AttemptCredentials>& credentials) {
    CURL* e = easy.get();
    // No credentials unless this attempt answers a challenge; only the named scheme is allowed,
    // so libcurl never picks another one on its own.
    curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    // NTLM authenticates a connection, not a request. On a connection libcurl believes
    // authenticated, a new challenge makes it start a second handshake inside the same attempt;
    // so an NTLM attempt gets a connection of its own that nothing uses after it.
    const bool ntlm = credentials && credentials->scheme == AuthScheme::Ntlm;
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, ntlm ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, ntlm ? 1L : 0L);
    if (!credentials) return;

    unsigned long scheme = CURLAUTH_BASIC;
    if (credentials->scheme == AuthScheme::Digest) scheme = CURLAUTH_DIGEST;
    if (credentials->scheme == AuthScheme::Ntlm) scheme = CURLAUTH_NTLM;
    const QByteArray user = credentials->userName.toUtf8();
    const QByteArray password = credentials->password.toUtf8();
    const bool proxy = credentials->target == TAuthTargetType::Proxy;
    // libcurl copies the strings, so the buffers may go when this returns.
    curl_easy_setopt(e, proxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, static_cast<long>(scheme));
    curl_easy_setopt(e, proxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, proxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, password.constData());
}

void HttpTransport::Impl::SetProxyTunnel(const WireRequest& request, const QByteArray& userAgent) {
    CURL* e = easy.get();
    tunnel = TunnelState{};
    const QUrl url(request.url);
    // Credentials for the proxy are libcurl's to send, over its own CONNECT.
    const bool proxyCredentials =
        request.credentials && request.credentials->target == TAuthTargetType::Proxy;
    const std::optional<ProxyEndpoint> proxy =
        proxyCredentials ? std::nullopt : EnvironmentProxyFor(url);
    if (!proxy) {
        curl_easy_setopt(e, CURLOPT_PROXY, nullptr);  // libcurl reads the environment itself
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, nullptr);
        curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, nullptr);
        curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, nullptr);
        connectTo.reset();
        return;
    }
    tunnel.target =
        HostForPort(url.host(QUrl::FullyEncoded)) + ':' + QByteArray::number(url.port(443));
    tunnel.userAgent = userAgent;
    const QByteArray route =
        tunnel.target + ':' + HostForPort(proxy->host) + ':' + QByteArray::number(proxy->port);
    std::unique_ptr<curl_slist, SlistDeleter> list(curl_slist_append(nullptr, route.constData()));
    if (!list) Fail(QStringLiteral("Out of memory"));
    // A connection from an earlier attempt through the same proxy is reused as any other.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, list.get());
    connectTo = std::move(list);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OpenTunnelledSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &tunnel);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &TunnelIsConnected);
}

void HttpTransport::Impl::Configure(const WireRequest& request, const QByteArray& userAgent,
                                    const Timeouts& timeouts, curl_slist* headers,
                                    WireReply* reply) {
    CURL* e = easy.get();
    const QByteArray url = QUrl(request.url).toEncoded();
    errorText[0] = '\0';
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    // HTTPS only, and redirects are followed one layer up where their rules are checked.
    if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) {
        Fail(QStringLiteral("This libcurl cannot be restricted to HTTPS"));
    }
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/1.1 keeps NTLM working and the wire predictable.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Verification stays on, whatever else happens; there is no switch for it.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // TLS 1.2 at least, whatever the system's OpenSSL configuration would still allow.
    if (curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) !=
        CURLE_OK) {
        Fail(QStringLiteral("This libcurl cannot insist on TLS 1.2"));
    }
    if (!extraCas.empty()) {
        if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &AddExtraCas) != CURLE_OK) {
            Fail(QStringLiteral("This libcurl cannot add an extra CA to its store"));
        }
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extraCas);
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectionMs));
    // The whole attempt's limit, kept by libcurl as well as by the loop in Drive.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(AttemptLimitMs(timeouts)));
    // A body announced as too long fails before it is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBodyBytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.isEmpty() ? nullptr : userAgent.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, reply);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, reply);
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    SetCredentials(request.credentials);
    SetProxyTunnel(request, userAgent);
}

// Runs the attempt to its end while the application keeps painting. The three time-outs
// cover consecutive phases: connecting, sending the request, receiving the reply; the attempt
// as a whole ends at the longest of them.
CURLcode HttpTransport::Impl::Drive(const WireRequest& request, const Timeouts& timeouts) {
    CURL* e = easy.get();
    MultiMembership membership(multi.get(), e);
    const bool hasApplication = QCoreApplication::instance() != nullptr;

    const Clock::time_point attemptStart = Clock::now();
    const auto attemptLimit = std::chrono::milliseconds(AttemptLimitMs(timeouts));
    tunnel.deadline = attemptStart + std::chrono::milliseconds(timeouts.connectionMs);
    Clock::time_point phaseStart = attemptStart;
    int phase = 0;  // 0 connecting, 1 sending, 2 awaiting the reply
    const int limits[] = {timeouts.connectionMs, timeouts.sendMs, timeouts.responseMs};
    const curl_off_t bodySize = request.method == "POST" ? request.body.size() : 0;

    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            Fail(QStringLiteral("The request could not be driven"));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == e) {
                return message->data.result;
            }
        }

        const Clock::time_point now = Clock::now();
        if (phase == 0) {
            curl_off_t connected = 0;
            curl_easy_getinfo(e, CURLINFO_PRETRANSFER_TIME_T, &connected);
            if (connected > 0) phase = 1, phaseStart = now;
        }
        if (phase == 1) {
            curl_off_t sent = 0;
            curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &sent);
            if (sent >= bodySize) phase = 2, phaseStart = now;
        }
        if (now - phaseStart > std::chrono::milliseconds(limits[phase]) ||
            now - attemptStart > attemptLimit) {
            // Which phase ran out tells the administrator where the service or the network is slow.
            static constexpr const char* kPhases[] = {"connecting", "sending the request",
                                                      "awaiting the reply"};
            Fail(QStringLiteral("The request timed out while %1")
                     .arg(QLatin1String(kPhases[phase])));
        }

        if (hasApplication) QCoreApplication::processEvents(QEventLoop::AllEvents);
        curl_multi_poll(multi.get(), nullptr, 0, 10, nullptr);
    }
}

WireReply HttpTransport::Perform(const WireRequest& request, const QByteArray& userAgent,
                                 const Timeouts& timeouts) {
    if (!d_->multi || !d_->easy) Fail(QStringLiteral("libcurl could not be initialised"));
    if (!d_->caProblem.isEmpty()) Fail(d_->caProblem);
    // Painting during a request may run other code; it must not start a second exchange on
    // the same handle.
    if (d_->busy) Fail(QStringLiteral("Another request is still running"));
    d_->busy = true;
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } busyReset{d_->busy};

    // Suppress what libcurl would add by itself: "Accept: */*" and "Expect: 100-continue".
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    if (!list || !curl_slist_append(list, "Expect:")) Fail(QStringLiteral("Out of memory"));
    if (request.method == "POST" &&
        !curl_slist_append(list,
                           "Content-Type: application/x-www-form-urlencoded; charset=utf-8")) {
        Fail(QStringLiteral("Out of memory"));
    }
    if (request.authorization.contains('\r') || request.authorization.contains('\n')) {
        Fail(QStringLiteral("Credentials that cannot be sent in a header"));
    }
    if (!request.authorization.isEmpty() &&
        !curl_slist_append(list, ("Authorization: " + request.authorization).constData())) {
        Fail(QStringLiteral("Out of memory"));
    }

    WireReply reply;
    // The handle outlives this call; it must not keep pointers to this call's locals.
    struct Detach {
        CURL* e;
        ~Detach() {
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
            curl_easy_setopt(e, CURLOPT_HEADERDATA, nullptr);
            curl_easy_setopt(e, CURLOPT_WRITEDATA, nullptr);
        }
    } detach{d_->easy.get()};
    d_->Configure(request, userAgent, timeouts, headers.get(), &reply);
    const CURLcode result = d_->Drive(request, timeouts);

    long status = 0;
    curl_easy_getinfo(d_->easy.get(), CURLINFO_RESPONSE_CODE, &status);
    long connects = 0;
    curl_easy_getinfo(d_->easy.get(), CURLINFO_NUM_CONNECTS, &connects);
    reply.newConnection = connects > 0;
    if (result != CURLE_OK) {
        if (d_->tunnel.refusal) return std::move(*d_->tunnel.refusal);
        if (d_->tunnel.timedOut) Fail(QStringLiteral("The request timed out"));
        // A proxy that refuses the tunnel with 407 has still answered with a status line.
        long proxyStatus = 0;
        curl_easy_getinfo(d_->easy.get(), CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
        if (proxyStatus == 407) {
            reply.status = 407;
            return reply;
        }
        const QString detail =
            QString::fromUtf8(d_->errorText[0] ? d_->errorText : curl_easy_strerror(result));
        Fail(QStringLiteral("The request failed: %1").arg(detail));
    }
    if (status <= 0) Fail(QStringLiteral("The reply had no status line"));
    reply.status = static_cast<int>(status);
    return reply;
}

}  // namespace zandrel::http
