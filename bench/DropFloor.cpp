#include "bench/DropFloor.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <climits>
#include <map>
#include <optional>
#include <vector>

#include "platform/http/CurlHandles.h"
#include "platform/text/FormEncoding.h"
#include "service/ServiceEndpoints.h"

namespace zandrel::bench {

struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};

struct Certificates {
    std::vector<std::unique_ptr<X509, X509Deleter>> list;
};

namespace {

struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
// libcurl's handles released as our client releases them.
using Easy = http::EasyHandle;
using Multi = http::MultiHandle;
using Slist = http::HeaderLines;

// As our client reads its extra CA file: the whole file, then every certificate in it.
std::shared_ptr<Certificates> ReadCertificates(const QString& path) {
    auto certificates = std::make_shared<Certificates>();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return certificates;
    const QByteArray pem = file.readAll();
    std::unique_ptr<BIO, BioDeleter> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates->list.emplace_back(certificate);
    }
    ERR_clear_error();  // the end of the file reads as an error
    return certificates;
}

CURLcode AddCertificates(CURL*, void* sslContext, void* user) noexcept {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    for (const auto& certificate : static_cast<const Certificates*>(user)->list) {
        X509_STORE_add_cert(store, certificate.get());
    }
    ERR_clear_error();
    return CURLE_OK;
}

size_t KeepBody(char* data, size_t size, size_t count, void* user) noexcept {
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// libcurl's multi-socket interface on Qt's event loop, shaped as our exchange sleeps: a
// notifier for each socket and direction libcurl asks to watch, a single-shot timer for
// libcurl's time-outs, and for each sleep a fresh QEventLoop with a deadline timer armed.
class QtLoop : public QObject {
public:
    explicit QtLoop(CURLM* multi) : multi_(multi) {
        curlTimer_.setSingleShot(true);
        curlTimer_.setTimerType(Qt::PreciseTimer);
        connect(&curlTimer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
        deadline_.setSingleShot(true);
        deadline_.setTimerType(Qt::PreciseTimer);
        connect(&deadline_, &QTimer::timeout, this, [this] { Wake(); });
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &QtLoop::OnSocket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &QtLoop::OnTimer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }
    ~QtLoop() override {
        // The multi handle closes its connections after this is gone; it must not call back.
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    }

    CURLcode Run(CURL* easy) {
        awaited_ = easy;
        finished_.reset();
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return CURLE_FAILED_INIT;
        while (!finished_) {
            deadline_.start(30'000);
            QEventLoop loop;
            loop_ = &loop;
            loop.exec();
            loop_ = nullptr;
            deadline_.stop();
        }
        curl_multi_remove_handle(multi_, easy);
        retired_.clear();
        return *finished_;
    }

private:
    struct Notifiers {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept {
        static_cast<QtLoop*>(self)->Watch(socket, what);
        return 0;
    }
    static int OnTimer(CURLM*, long timeoutMs, void* self) noexcept {
        QTimer& timer = static_cast<QtLoop*>(self)->curlTimer_;
        if (timeoutMs < 0) {
            timer.stop();
        } else {
            timer.start(static_cast<int>(std::min<long>(timeoutMs, INT_MAX)));
        }
        return 0;
    }

    void Watch(curl_socket_t socket, int what) {
        auto it = watched_.find(socket);
        if (what == CURL_POLL_REMOVE) {
            if (it == watched_.end()) return;
            // The notifier whose signal is being handled may be among them: deleted later.
            for (auto* notifier : {&it->second.read, &it->second.write}) {
                if (!*notifier) continue;
                (*notifier)->setEnabled(false);
                retired_.push_back(std::move(*notifier));
            }
            watched_.erase(it);
            return;
        }
        Notifiers& notifiers = watched_[socket];
        const auto enable = [&](std::unique_ptr<QSocketNotifier>& notifier,
                                QSocketNotifier::Type type, int events, bool on) {
            if (!notifier && !on) return;
            if (!notifier) {
                notifier = std::make_unique<QSocketNotifier>(socket, type);
                connect(notifier.get(), &QSocketNotifier::activated, this,
                        [this, socket, events] { Act(socket, events); });
            }
            notifier->setEnabled(on);
        };
        enable(notifiers.read, QSocketNotifier::Read, CURL_CSELECT_IN, (what & CURL_POLL_IN) != 0);
        enable(notifiers.write, QSocketNotifier::Write, CURL_CSELECT_OUT,
               (what & CURL_POLL_OUT) != 0);
    }

    void Act(curl_socket_t socket, int events) {
        retired_.clear();
        int running = 0;
        curl_multi_socket_action(multi_, socket, events, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == awaited_) {
                finished_ = message->data.result;
            }
        }
        if (finished_) Wake();
    }

    void Wake() {
        if (loop_) loop_->exit(0);
    }

    CURLM* multi_;
    std::map<curl_socket_t, Notifiers> watched_;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    QTimer curlTimer_;
    QTimer deadline_;  // never reached here; armed for each sleep as our exchange does
    QEventLoop* loop_ = nullptr;
    CURL* awaited_ = nullptr;
    std::optional<CURLcode> finished_;
};

// libcurl's own loop on a multi handle, as curl_easy_perform runs it.
CURLcode RunPolling(CURLM* multi, CURL* easy) {
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    CURLcode result = CURLE_FAILED_INIT;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace

FloorRequests FloorRequests::For(const DropTarget& target) {
    FloorRequests requests;
    requests.vpnSessionsUrl = service::VpnSessionsUrl(target.url).toUtf8();
    requests.myIpUrl = service::MyIpUrl(target.url).toUtf8();
    requests.form = EncodeFormLines(service::DropFormLines(target.address));
    requests.authorization =
        "Authorization: Basic " + (target.user + u':' + target.password).toUtf8().toBase64();
    requests.caFile = QFile::encodeName(target.caFile);
    requests.caFileName = target.caFile;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    requests.systemCaDirectory = QByteArray(info && info->capath ? info->capath : "");
    requests.caReadOnce = ReadCertificates(target.caFile);
    return requests;
}

struct FloorClient::Impl {
    Impl(const FloorRequests& r, const FloorCosts& costs);
    long Status();

    const FloorRequests& requests;
    // Declared before the handles, which point at them, so that they go last.
    std::shared_ptr<const Certificates> extra;
    QByteArray body;
    Slist getHeaders;
    Slist postHeaders;
    Slist answerHeaders;
    // Declared in this order, so that the loop goes first and the multi handle last.
    Multi multi;
    Easy handle;
    std::optional<QtLoop> loop;
};

FloorClient::Impl::Impl(const FloorRequests& r, const FloorCosts& costs)
    : requests(r),
      multi(costs.clientSetUp || costs.eventLoop ? curl_multi_init() : nullptr),
      handle(curl_easy_init()) {
    if (costs.eventLoop) loop.emplace(multi.get());
    CURL* easy = handle.get();

    if (costs.clientSetUp) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    if (costs.demoCa == DemoCa::ReadByClient) extra = ReadCertificates(requests.caFileName);
    if (costs.demoCa == DemoCa::ReadOnce) extra = requests.caReadOnce;
    // libcurl's built-in CA file and directory are both replaced: only what is named is trusted.
    curl_easy_setopt(easy, CURLOPT_CAINFO, extra ? nullptr : requests.caFile.constData());
    curl_easy_setopt(easy, CURLOPT_CAPATH,
                     costs.systemCaDirectory ? requests.systemCaDirectory.constData() : nullptr);
    if (extra) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddCertificates);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, extra.get());
    }
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, service::kUserAgent);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);

    // Our client sends neither "Accept: */*" nor "Expect: 100-continue".
    getHeaders.reset(curl_slist_append(nullptr, "Accept:"));
    postHeaders.reset(curl_slist_append(nullptr, "Accept:"));
    curl_slist_append(postHeaders.get(), "Expect:");
    curl_slist_append(postHeaders.get(),
                      "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    // Our client answers the challenge with a header of its own, placed after the others.
    answerHeaders.reset(curl_slist_append(nullptr, "Accept:"));
    curl_slist_append(answerHeaders.get(), "Expect:");
    curl_slist_append(answerHeaders.get(),
                      "Content-Type: application/x-www-form-urlencoded; charset=utf-8");
    curl_slist_append(answerHeaders.get(), requests.authorization.constData());
}

long FloorClient::Impl::Status() {
    body.clear();
    CURL* easy = handle.get();
    CURLcode result = CURLE_OK;
    if (loop) {
        result = loop->Run(easy);
    } else if (multi) {
        result = RunPolling(multi.get(), easy);
    } else {
        result = curl_easy_perform(easy);
    }
    long code = 0;
    if (result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

FloorClient::FloorClient(const FloorRequests& requests, const FloorCosts& costs)
    : d_(std::make_unique<Impl>(requests, costs)) {}

FloorClient::~FloorClient() = default;

long FloorClient::LookUp() {
    CURL* easy = d_->handle.get();
    curl_easy_setopt(easy, CURLOPT_URL, d_->requests.myIpUrl.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d_->getHeaders.get());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return d_->Status();
}

FloorOutcome FloorClient::DropAndLookup() {
    CURL* easy = d_->handle.get();
    FloorOutcome outcome;
    curl_easy_setopt(easy, CURLOPT_URL, d_->requests.vpnSessionsUrl.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d_->postHeaders.get());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, d_->requests.form.constData());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(d_->requests.form.size()));
    outcome.challenged = d_->Status();

    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, d_->answerHeaders.get());
    outcome.dropped = d_->Status();

    outcome.lookedUp = LookUp();
    outcome.current = d_->body;
    return outcome;
}

FloorOutcome FloorDropAndLookup(const FloorRequests& requests, const FloorCosts& costs) {
    FloorClient client(requests, costs);
    return client.DropAndLookup();
}

}  // namespace zandrel::bench
