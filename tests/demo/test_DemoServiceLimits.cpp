// The demo service against a misbehaving client on loopback: a request trickled in one byte at
// a time is cut off at its deadline, a body too long is refused before it is read, and while
// slow clients hold every worker, idle connections pile up, or clients trickle requests down
// kept-alive connections, a well-behaved lookup still gets its answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo/DemoService.h"
#include "platform/http/HttpClient.h"
#include "service/ServiceClient.h"

using zandrel::demo::DemoOptions;
using zandrel::demo::DemoService;
using namespace std::chrono_literals;

namespace {

// A TLS client that writes exactly what it is given, when it is given, trusting the service's
// CA.
class RawClient {
public:
    RawClient(int port, const QString& caFile) {
        context_.reset(SSL_CTX_new(TLS_client_method()));
        if (!context_ || SSL_CTX_load_verify_locations(
                             context_.get(), QFile::encodeName(caFile).constData(), nullptr) != 1)
            return;
        SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        ssl_.reset(SSL_new(context_.get()));
        SSL_set_fd(ssl_.get(), socket_);
        connected_ = SSL_connect(ssl_.get()) == 1;
        // From here on no call blocks: a read finds what has come (TLS 1.3 sends its session
        // tickets after the handshake, with no data), a write goes out in pieces as it can.
        SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
        ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() {
        ssl_.reset();
        if (socket_ >= 0) ::close(socket_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Closed() const { return closed_; }
    const std::string& Received() const { return received_; }
    void ClearReceived() { received_.clear(); }

    bool Send(const std::string& data) {
        if (closed_ || !connected_) return false;
        const auto until = std::chrono::steady_clock::now() + 60s;
        size_t done = 0;
        while (done < data.size() && std::chrono::steady_clock::now() < until) {
            const int wrote =
                SSL_write(ssl_.get(), data.data() + done, static_cast<int>(data.size() - done));
            if (wrote > 0) {
                done += static_cast<size_t>(wrote);
                continue;
            }
            const int error = SSL_get_error(ssl_.get(), wrote);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) break;
            pollfd entry{socket_,
                         static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            ::poll(&entry, 1, 200);
        }
        if (done < data.size()) closed_ = true;
        return !closed_;
    }

    // Reads what arrives within `wait`; true while the connection stays open.
    bool Poll(std::chrono::milliseconds wait) {
        if (closed_ || !connected_) return false;
        pollfd entry{socket_, POLLIN, 0};
        if (SSL_pending(ssl_.get()) == 0 && ::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
            return true;
        char buffer[4096];
        const int got = SSL_read(ssl_.get(), buffer, sizeof buffer);
        if (got <= 0) {
            const int error = SSL_get_error(ssl_.get(), got);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return true;
            closed_ = true;
            return false;
        }
        received_.append(buffer, static_cast<size_t>(got));
        return true;
    }

    // Reads until the server closes, for no longer than a generous bound.
    void ReadToEnd() {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (Poll(200ms) && std::chrono::steady_clock::now() < until) {
        }
    }

private:
    struct ContextDeleter {
        void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    };
    struct SslDeleter {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    std::unique_ptr<SSL_CTX, ContextDeleter> context_;
    std::unique_ptr<SSL, SslDeleter> ssl_;
    int socket_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

std::string DropHead(size_t length, const std::string& type = "application/x-www-form-urlencoded") {
    return "POST /vpn-sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// A TCP connection to the service that sends nothing at all, not even a TLS greeting.
class SilentConnection {
public:
    explicit SilentConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = socket_ >= 0 &&
                     ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentConnection() {
        if (socket_ >= 0) ::close(socket_);
    }
    SilentConnection(const SilentConnection&) = delete;
    SilentConnection& operator=(const SilentConnection&) = delete;

    bool Connected() const { return connected_; }
    // Whether the server has closed it within `wait` (what it sent on the way is dropped).
    bool ClosedWithin(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            pollfd entry{socket_, POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0) continue;
            char buffer[4096];
            if (::recv(socket_, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }

private:
    int socket_;
    bool connected_ = false;
};

// Sends `at once`, then `trickled` one byte at a time with a pause after each, until all is
// sent or the server ends the connection (or answers); returns the bytes of `trickled` sent.
size_t Trickle(RawClient& client, const std::string& atOnce, const std::string& trickled,
               const std::atomic<bool>& stop) {
    if (!client.Send(atOnce)) return 0;
    size_t sent = 0;
    for (const char byte : trickled) {
        if (stop || !client.Send(std::string(1, byte))) break;
        ++sent;
        if (!client.Poll(50ms) || !client.Received().empty()) break;
    }
    return sent;
}

const std::string kForm = "mollyguard=1&redirect=0&vpn-ip-addr=10.20.0.7&format=json";

TEST(DemoServiceLimitsTest, ATrickledRequestIsCutOffAtItsDeadline) {
    // At one byte per 50 ms these would take over a minute, far past the one-second deadline
    // and yet never idle long enough for a per-read time-out.
    const std::string longForm = kForm + "&pad=" + std::string(1200, 'x');
    const std::string fullRequest = DropHead(longForm.size()) + longForm;
    const struct {
        const char* name;
        std::string atOnce;
        std::string trickled;
    } cases[] = {
        {.name = "head at once, body byte by byte",
         .atOnce = DropHead(longForm.size()),
         .trickled = longForm},
        {.name = "everything byte by byte", .atOnce = "", .trickled = fullRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoOptions options;
        options.requestDeadline = 1s;
        DemoService service(options);
        RawClient client(service.Port(), service.CaFile());
        ASSERT_TRUE(client.Connected());

        const std::atomic<bool> stop{false};
        const size_t sent = Trickle(client, c.atOnce, c.trickled, stop);
        client.ReadToEnd();

        EXPECT_LT(sent, c.trickled.size()) << "received: " << client.Received();
        EXPECT_TRUE(client.Closed());
        EXPECT_EQ(client.Received(), "");  // cut off, not answered
        EXPECT_EQ(service.Requests(), 0);
        EXPECT_EQ(service.CutConnections(), 1);
    }
}

TEST(DemoServiceLimitsTest, ABodyTooLongIsRefusedBeforeItIsRead) {
    constexpr size_t kLimit = 64 * 1024;
    const std::string atLimit = kForm + "&pad=" + std::string(kLimit - kForm.size() - 5, 'x');
    const struct {
        const char* name;
        std::string request;
        const char* statusLine;
    } cases[] = {
        // Nothing of the declared 8 MiB is sent: an answer can only come before the body.
        {.name = "declared far over the limit",
         .request = DropHead(8 * 1024 * 1024),
         .statusLine = "HTTP/1.1 413 "},
        {.name = "declared one byte over the limit",
         .request = DropHead(kLimit + 1),
         .statusLine = "HTTP/1.1 413 "},
        {.name = "chunked, its length unknown",
         .request = "POST /vpn-sessions HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\n"
                    "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n5\r\nmolly\r\n",
         .statusLine = "HTTP/1.1 411 "},
        // Read whole and handled: the service asks for the account. (A form body has a smaller
        // limit of the library's own, 8 KiB.)
        {.name = "exactly the limit",
         .request = DropHead(atLimit.size(), "application/octet-stream") + atLimit,
         .statusLine = "HTTP/1.1 401 "},
    };
    ASSERT_EQ(atLimit.size(), kLimit);
    DemoService service{DemoOptions{}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(service.Port(), service.CaFile());
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(c.request));
        client.ReadToEnd();
        EXPECT_TRUE(client.Closed());
        EXPECT_EQ(client.Received().substr(0, std::string(c.statusLine).size()), c.statusLine)
            << client.Received();
    }
    EXPECT_EQ(service.CutConnections(), 0);
}

TEST(DemoServiceLimitsTest, SlowClientsHoldingEveryWorkerDoNotStarveALookup) {
    constexpr int kWorkers = 2;
    constexpr int kSlowClients = 2 * kWorkers;
    DemoOptions options;
    options.workers = kWorkers;
    options.requestDeadline = 1s;
    DemoService service(options);

    // Each slow client comes back as soon as it is cut off, for as long as the test runs.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    const std::string body = kForm + "&pad=" + std::string(2000, 'x');
    std::vector<std::thread> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.emplace_back([&] {
            while (!stop) {
                RawClient client(service.Port(), service.CaFile());
                if (client.Connected()) {
                    {
                        std::lock_guard lock(mutex);
                        ++holding;
                    }
                    changed.notify_all();
                }
                Trickle(client, DropHead(body.size()), body, stop);
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return holding >= kWorkers; }));
    }

    zandrel::TNetHTTPClient net;
    zandrel::service::SetUpServiceClient(net, service.Url(), service.CaFile());
    net.ConnectionTimeout = net.SendTimeout = net.ResponseTimeout = 60000;
    const std::optional<QString> address =
        zandrel::service::FetchCurrentAddress(net, service.Url()).address;

    stop = true;
    for (std::thread& thread : slow) thread.join();
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    EXPECT_GE(service.CutConnections(), kWorkers);
}

// The program's own lookup, allowed 10 s for each step: far more than an answer from a free
// loopback service takes, far less than waiting behind the connections held in the test.
std::optional<QString> LookUp(const DemoService& service) {
    zandrel::TNetHTTPClient net;
    zandrel::service::SetUpServiceClient(net, service.Url(), service.CaFile());
    net.ConnectionTimeout = net.SendTimeout = net.ResponseTimeout = 10000;
    return zandrel::service::FetchCurrentAddress(net, service.Url()).address;
}

TEST(DemoServiceLimitsTest, IdleConnectionsDoNotDelayALookup) {
    constexpr int kIdle = 100;
    const struct {
        const char* name;
        bool handshake;  // a TLS handshake, then no request; else not even that
    } cases[] = {
        {.name = "TCP connections that send nothing", .handshake = false},
        {.name = "TLS connections that send no request", .handshake = true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoService service{DemoOptions{}};

        // Each idle client on a thread of its own, so that the handshakes all wait at once as
        // they would from as many machines; each holds its connection until the end.
        std::atomic<int> opened{0};
        std::atomic<int> closedByServer{0};
        std::vector<std::thread> idle;
        for (int i = 0; i < kIdle; ++i) {
            idle.emplace_back([&] {
                if (c.handshake) {
                    RawClient client(service.Port(), service.CaFile());
                    if (!client.Connected()) return;
                    ++opened;
                    const auto until = std::chrono::steady_clock::now() + 60s;
                    while (client.Poll(200ms) && std::chrono::steady_clock::now() < until) {
                    }
                    if (client.Closed()) ++closedByServer;
                } else {
                    SilentConnection connection(service.Port());
                    if (!connection.Connected()) return;
                    ++opened;
                    if (connection.ClosedWithin(60s)) ++closedByServer;
                }
            });
        }
        // Every connection is made before the lookup (a TLS one waits for the server's part of
        // the handshake, so that may still be on its way).
        if (!c.handshake) {
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (opened < kIdle && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(opened, kIdle);
        }

        EXPECT_EQ(LookUp(service), QStringLiteral("127.0.0.1"));

        // They do not stay either: the server gives up on each after its short wait (2 s).
        for (std::thread& thread : idle) thread.join();
        EXPECT_EQ(opened, kIdle);
        EXPECT_EQ(closedByServer, kIdle);
    }
}

TEST(DemoServiceLimitsTest, ClientsTricklingRequestsOnKeptAliveConnectionsDoNotHoldTheWorkers) {
    constexpr int kWorkers = 2;
    constexpr int kTricklers = 2 * kWorkers;
    DemoOptions options;
    options.workers = kWorkers;
    options.connectionLife = 2s;
    DemoService service(options);

    // Each trickler sends a whole request well within the wait for the next one, reads the
    // answer, pauses, and goes on down the same connection; when it is closed, it comes back.
    const std::string request = "GET /myip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::atomic<int> mostOnOneConnection{0};
    std::vector<std::thread> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        tricklers.emplace_back([&] {
            const auto until = std::chrono::steady_clock::now() + 120s;
            while (!stop && std::chrono::steady_clock::now() < until) {
                RawClient client(service.Port(), service.CaFile());
                int onThisConnection = 0;
                while (!stop && client.Send(request)) {
                    // The answer, whole: its body is the caller's address.
                    for (int polls = 0;
                         polls < 100 && client.Poll(100ms) &&
                         client.Received().find("\r\n\r\n127.0.0.1") == std::string::npos;
                         ++polls) {
                    }
                    if (client.Received().find("\r\n\r\n127.0.0.1") == std::string::npos) break;
                    ++served;
                    ++onThisConnection;
                    // Kept alive: the next request goes on the same connection.
                    client.ClearReceived();
                    client.Poll(500ms);
                    if (client.Closed()) break;
                }
                int most = mostOnOneConnection;
                while (onThisConnection > most &&
                       !mostOnOneConnection.compare_exchange_weak(most, onThisConnection)) {
                }
            }
        });
    }
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (served < 2 * kTricklers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
    }

    const std::optional<QString> address = LookUp(service);
    stop = true;
    for (std::thread& thread : tricklers) thread.join();
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    // A connection lasts 2 s, time for a few requests at one every half second; without that
    // limit it would serve a hundred.
    EXPECT_GE(mostOnOneConnection, 2);
    EXPECT_LE(mostOnOneConnection, 10);
}

}  // namespace
