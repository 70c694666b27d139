#include "platform/http/HttpTransport.h"

#include <curl/curl.h>

#include <QUrl>
#include <algorithm>
#include <climits>

#include "platform/http/Attempt.h"
#include "platform/http/ClientTrust.h"
#include "platform/http/CurlErrorBuffer.h"
#include "platform/http/CurlHandles.h"
#include "platform/http/HttpFailure.h"
#include "platform/http/HttpLog.h"
#include "platform/http/HttpProxyTunnel.h"

namespace zandrel::http {
namespace {

// libcurl's global state, set up before the first handle and torn down after the last.
void EnsureCurlGlobal() {
    struct Global {
        Global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~Global() { curl_global_cleanup(); }
    };
    static Global global;
}

// What libcurl hands over of one attempt's reply, taken in under the reply's bounds and the
// attempt's deadline, and its words when the transfer fails. libcurl may call its callbacks
// many times in one go while data keeps coming, so each of them asks the clock: a flood cannot
// carry the attempt past its deadline.
struct ReplyIntake {
    WireReply reply;
    CurlErrorBuffer error;
    Attempt* attempt = nullptr;
    int lines = 0;              // over the whole attempt
    qsizetype headerBytes = 0;  // likewise
    // The empty line after the last final status line came: what follows is a body and
    // trailers, until a new status line (NTLM's next reply) starts another head. After an
    // interim reply (1xx) the final one's head is still to come.
    bool headComplete = false;
    bool interim = false;  // the last status line was of an interim reply

    // Returning short aborts the transfer; the attempt then fails for `why`, its first failure.
    size_t Stop(const Failure& why) {
        attempt->Fail(why);
        return 0;
    }
};

// One reply at a time: a new status line (a 100 Continue, or a 401 that libcurl answers
// itself for NTLM) starts the reply afresh, so only the last one is kept; the bounds count
// them all.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    const size_t length = size * count;
    try {
        auto* intake = static_cast<ReplyIntake*>(user);
        if (intake->attempt->Overdue()) return intake->Stop(intake->attempt->TimedOut());
        const QByteArrayView line(data, static_cast<qsizetype>(length));
        QByteArrayView content = line;
        if (content.endsWith('\n')) content.chop(1);
        if (content.endsWith('\r')) content.chop(1);
        if (content.size() > kMaxReplyHeaderLineBytes) {
            return intake->Stop(FailureOf(Fault::HeadLineTooLong));
        }
        if (!content.isEmpty() && ++intake->lines > kMaxReplyHeaderLines) {
            return intake->Stop(FailureOf(Fault::TooManyHeadLines));
        }
        intake->headerBytes += line.size();
        if (intake->headerBytes > kMaxReplyHeaderBytes) {
            return intake->Stop(FailureOf(Fault::HeadTooLarge));
        }
        WireReply& reply = intake->reply;
        if (content.isEmpty() && !intake->interim) intake->headComplete = true;
        if (line.startsWith("HTTP/")) {
            reply.headers.clear();
            reply.body.clear();
            intake->headComplete = false;
            // "HTTP/1.1 100 Continue": the status begins after the version and a blank.
            const qsizetype status = line.indexOf(' ') + 1;
            intake->interim = status > 0 && status < line.size() && line[status] == '1';
            return length;
        }
        reply.headers.AppendLine(line);
        return length;
    } catch (...) {
        return 0;  // aborts the transfer; it then fails like any other broken exchange
    }
}

// libcurl refuses some replies beyond our bounds before our callbacks could see them, in its
// own words. A body announced longer than ours (CURLOPT_MAXFILESIZE_LARGE) fails as "Maximum
// file size exceeded" before a byte of it is read. A line past its own buffers: a head line of
// 100 KiB with its CRLF (CURL_MAX_HTTP_HEADER) as "Out of memory", a trailer line of 4 KiB
// (DYN_H1_TRAILER, lib/http_chunks.c) as a receive error worded "Out of memory in
// chunked-encoding", the one failure of chunked decoding it words so (a malformed chunk reads
// "Illegal or missing hexadecimal sequence", "Malformed encoding found", ...). Each is a reply
// beyond our bounds, so it ends as ours do: libcurl's code and words, and where the intake
// stands (a head under way, or its trailers after a complete head), tell which. None for any
// other failure, a connection lost in a long line among them.
std::optional<Fault> BoundKeptByLibcurl(CURLcode result, const ReplyIntake& intake) {
    if (result == CURLE_FILESIZE_EXCEEDED) return Fault::BodyTooLarge;
    if (result == CURLE_OUT_OF_MEMORY && !intake.headComplete) return Fault::HeadLineTooLong;
    if (result == CURLE_RECV_ERROR && intake.headComplete &&
        qstrcmp(intake.error.text(), "Out of memory in chunked-encoding") == 0) {
        return Fault::TrailerLineTooLong;
    }
    return std::nullopt;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    const size_t length = size * count;
    try {
        auto* intake = static_cast<ReplyIntake*>(user);
        if (intake->attempt->Overdue()) return intake->Stop(intake->attempt->TimedOut());
        QByteArray& body = intake->reply.body;
        if (length > static_cast<size_t>(kMaxReplyBodyBytes - body.size())) {
            return intake->Stop(FailureOf(Fault::BodyTooLarge));
        }
        body.append(data, static_cast<qsizetype>(length));
        return length;
    } catch (...) {
        return 0;
    }
}

using Cause = ENetHTTPClientException::Cause;

// What a failure libcurl reports of its own comes to; its words stay libcurl's.
Cause CauseOf(CURLcode result) {
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return Cause::NoConnection;
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Cause::ProxyUnreachable;
        case CURLE_PROXY:
            return Cause::ProxyMalformed;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_USE_SSL_FAILED:
            return Cause::Tls;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Cause::NotHttps;
        case CURLE_OUT_OF_MEMORY:
            return Cause::LocalFault;
        default:
            return Cause::Other;
    }
}

}  // namespace

struct HttpTransport::Impl {
    // Declared before the handles, so that their TLS contexts, which point at it, go first.
    ClientTrust trust;
    // What carries over between attempts besides the multi handle's connections and DNS
    // cache: the cookies the service set and the TLS sessions to resume. Declared before
    // every handle that uses it, so that it goes after them.
    ShareHandle shared;
    MultiHandle multi;
    // The client's own settings, made once (the cookie engine among them) and copied into the
    // fresh easy handle each attempt runs on, which the trust is then given to. It never runs
    // a transfer itself.
    EasyHandle settings;
    // Declared after the handles, so that it goes first and they never call back into it.
    std::unique_ptr<ExchangeLoop> loop;
    // What the settings could not be given, which every attempt then fails with.
    std::optional<Fault> settingsFault;

    std::optional<Fault> SetUpSettings();
    EasyHandle NewEasy() const;
    void Configure(CURL* e, const WireRequest& request, const QByteArray& userAgent,
                   curl_slist* headers, ReplyIntake* intake);
    static void SetCredentials(CURL* e, const std::optional<AttemptCredentials>& ntlm);
};

HttpTransport::HttpTransport() : d_(std::make_unique<Impl>()) {
    EnsureCurlGlobal();
    d_->shared.reset(curl_share_init());
    d_->multi.reset(curl_multi_init());
    d_->settings.reset(curl_easy_init());
    if (!d_->shared || !d_->multi || !d_->settings) return;  // every attempt then fails
    curl_share_setopt(d_->shared.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(d_->shared.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    d_->loop = std::make_unique<ExchangeLoop>(d_->multi.get());
    d_->settingsFault = d_->SetUpSettings();
}

// What every attempt is given alike, set once on the settings and copied with them.
std::optional<Fault> HttpTransport::Impl::SetUpSettings() {
    CURL* e = settings.get();
    // The cookie engine, in memory only: cookies the service sets live as long as the client.
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    // HTTPS only, and redirects are followed one layer up where their rules are checked.
    if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) {
        return Fault::HttpsOnlyUnavailable;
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
        return Fault::TlsFloorUnavailable;
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The attempt's deadline is the loop's alone: libcurl's own connect limit (300 s unless set)
    // lies beyond it, and it has no limit on the whole transfer.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
    // A body announced as too long fails before it is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxReplyBodyBytes));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    return std::nullopt;
}

HttpTransport::~HttpTransport() = default;

// libcurl 7.88 keeps state on an easy handle that outlives the transfer that set it: it
// counts the reconnects it makes when a kept-alive connection turns out closed and gives up
// at the sixth ("Connection died, tried 5 times before giving up"), however many requests
// lie between them. So each attempt runs on a handle of its own, which meets the service as
// the first request did; connections and the DNS cache stay with the multi handle, cookies
// and TLS sessions with the share. (curl_easy_reset clears the count too, but with it every
// setting, and 7.88 leaks the cookie file list it holds.)
EasyHandle HttpTransport::Impl::NewEasy() const {
    EasyHandle easy(curl_easy_duphandle(settings.get()));
    if (!easy || curl_easy_setopt(easy.get(), CURLOPT_SHARE, shared.get()) != CURLE_OK) {
        FailureOf(Fault::OutOfMemory).Throw();
    }
    return easy;
}

void HttpTransport::SetExtraCaFile(const QString& path) { d_->trust.SetExtraCaFile(path); }

void HttpTransport::Impl::SetCredentials(CURL* e, const std::optional<AttemptCredentials>& ntlm) {
    // No credentials unless this attempt answers an NTLM challenge, and then only NTLM, so
    // libcurl never picks another scheme on its own.
    curl_easy_setopt(e, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(e, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    // NTLM authenticates a connection, not a request. On a connection libcurl believes
    // authenticated, a new challenge makes it start a second handshake inside the same attempt;
    // so an NTLM attempt gets a connection of its own that nothing uses after it.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, ntlm ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, ntlm ? 1L : 0L);
    if (!ntlm) return;
    const QByteArray user = ntlm->userName.toUtf8();
    const QByteArray password = ntlm->password.toUtf8();
    // libcurl copies the strings, so the buffers may go when this returns.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NTLM));
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
}

void HttpTransport::Impl::Configure(CURL* e, const WireRequest& request,
                                    const QByteArray& userAgent, curl_slist* headers,
                                    ReplyIntake* intake) {
    // The rest is the settings' (SetUpSettings).
    intake->error.AttachTo(e);
    curl_easy_setopt(e, CURLOPT_URL, request.url.encoded.constData());
    curl_easy_setopt(e, CURLOPT_USERAGENT, userAgent.isEmpty() ? nullptr : userAgent.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, intake);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, intake);
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    SetCredentials(e, request.ntlm);
}

WireReply HttpTransport::Perform(const WireRequest& request, const QByteArray& userAgent,
                                 const Timeouts& timeouts) {
    if (!d_->loop) FailureOf(Fault::NotInitialised).Throw();
    if (d_->settingsFault) FailureOf(*d_->settingsFault).Throw();
    if (!d_->trust.UnreadableCa().isEmpty()) {
        FailureOf(Fault::ExtraCaUnreadable, d_->trust.UnreadableCa()).Throw();
    }
    // One clock for the whole attempt, the tunnel included. The client runs one exchange at a
    // time, so no attempt is under way yet (the attempt asserts it).
    Attempt attempt(*d_->loop, timeouts);

    // Suppress what libcurl would add by itself: "Accept: */*" and "Expect: 100-continue".
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    HeaderLines headers(list);
    if (!list || !curl_slist_append(list, "Expect:")) FailureOf(Fault::OutOfMemory).Throw();
    if (request.method == "POST" &&
        !curl_slist_append(list,
                           "Content-Type: application/x-www-form-urlencoded; charset=utf-8")) {
        FailureOf(Fault::OutOfMemory).Throw();
    }
    for (const auto& [name, value] :
         {std::pair{"Authorization: ", &request.authorization},
          std::pair{"Proxy-Authorization: ", &request.proxyAuthorization}}) {
        if (value->isEmpty()) continue;
        if (value->contains('\r') || value->contains('\n')) {
            FailureOf(Fault::UnsendableCredentials).Throw();
        }
        if (!curl_slist_append(list, (name + *value).constData())) {
            FailureOf(Fault::OutOfMemory).Throw();
        }
    }

    ReplyIntake intake;
    intake.attempt = &attempt;
    WireReply& reply = intake.reply;
    // Made after what it points at, so that it goes first.
    const EasyHandle easy = d_->NewEasy();
    CURL* e = easy.get();
    d_->Configure(e, request, userAgent, headers.get(), &intake);
    d_->trust.SetUp(e, attempt);

    // The route through a plain HTTP proxy opens its tunnel within the same attempt.
    ProxyRoute route(e, request.url.parsed, userAgent, attempt);
    const curl_off_t upload = request.method == "POST" ? request.body.size() : 0;
    const CURLcode result = route.Run(attempt, upload, reply);
    if (reply.fromProxy) return reply;

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    reply.newConnection = connects > 0;
    if (result != CURLE_OK) {
        // Stopped by our own callbacks: the cause is ours, not libcurl's "Failed writing".
        if (const auto& first = attempt.failure()) first->Throw();
        if (const auto fault = BoundKeptByLibcurl(result, intake)) FailureOf(*fault).Throw();
        // The extra CA file, read by libcurl after the ClientHello, gave no certificate.
        if (const QString unread = d_->trust.ExtraCaUnread(result, intake.error.text());
            !unread.isEmpty()) {
            FailureOf(Fault::ExtraCaUnreadable, unread).Throw();
        }
        // A proxy libcurl talks to itself (SOCKS aside) that refuses the tunnel has still
        // answered with a status line; libcurl keeps only the status.
        long proxyStatus = 0;
        curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
        if (proxyStatus >= 300) {
            reply.status = static_cast<int>(proxyStatus);
            reply.fromProxy = true;
            return reply;
        }
        TransferFailed(CauseOf(result), intake.error.Words(result)).Throw();
    }
    if (status <= 0) FailureOf(Fault::NoStatusLine).Throw();
    reply.status = static_cast<int>(status);
    return reply;
}

}  // namespace zandrel::http
