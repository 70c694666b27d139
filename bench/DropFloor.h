// The least a program can do for a drop plus lookup: plain libcurl making the same three
// requests (the POST that meets the challenge, the POST with Basic credentials, GET /myip) with
// the same headers and body, over HTTP/1.1, on one fresh easy handle that trusts the demo CA
// alone. Each cost our client adds to that can be switched on by itself, so that the benchmark
// can show, measured, where the difference goes.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace zandrel::bench {

// Where the demo CA comes from.
enum class DemoCa {
    // Named as libcurl's CA file: OpenSSL reads and parses it for each new connection.
    File,
    // Read and parsed for each client, as our client does, and added to the store by the TLS
    // context callback.
    ReadByClient,
    // Read and parsed once for the whole process beforehand, and added by the callback: what
    // the parse costs either side, for information.
    ReadOnce,
};

// What our client does besides the floor; every field at its default is the floor itself.
struct FloorCosts {
    // A multi handle made for the client, with libcurl's default sizes, and the cookie engine
    // in memory, as our client sets them up; the floor's curl_easy_perform makes a small multi
    // handle of its own.
    bool clientSetUp = false;
    DemoCa demoCa = DemoCa::File;
    // The system's hashed CA directory trusted besides, where OpenSSL looks up the issuers it
    // does not hold.
    bool systemCaDirectory = false;
    // libcurl's multi-socket interface driven by socket notifiers and timers in a local
    // QEventLoop, as our exchange runs, instead of libcurl's own poll. It needs a multi handle
    // of its own, whose making counts here while `clientSetUp` is off.
    bool eventLoop = false;
};

struct DropTarget {
    QString url;  // scheme, host and port of the service
    QString caFile;
    QString user;
    QString password;
    QString address;  // the VPN address to drop
};

struct Certificates;

// The requests' parts as bytes, made once, so that the floor spends nothing on them.
struct FloorRequests {
    QByteArray vpnSessionsUrl;
    QByteArray myIpUrl;
    QByteArray form;
    QByteArray authorization;  // the header line that answers the Basic challenge
    QByteArray caFile;
    QString caFileName;
    QByteArray systemCaDirectory;                    // as libcurl was built to look in
    std::shared_ptr<const Certificates> caReadOnce;  // for DemoCa::ReadOnce

    static FloorRequests For(const DropTarget& target);
};

// What the three requests came to: the drop counts as done only after a 401, then a 200; the
// lookup's body is the address the service sees.
struct FloorOutcome {
    long challenged = 0;
    long dropped = 0;
    long lookedUp = 0;
    QByteArray current;

    bool Ok() const { return challenged == 401 && dropped == 200 && lookedUp == 200; }
};

// The floor's client: one easy handle, set up with the costs asked for, and everything made
// for it; it makes requests until it goes. libcurl's global state is set up once per process
// beforehand (curl_global_init), as our client does on its first use; with `eventLoop` a
// QCoreApplication must exist.
class FloorClient {
public:
    FloorClient(const FloorRequests& requests, const FloorCosts& costs);
    ~FloorClient();
    FloorClient(const FloorClient&) = delete;
    FloorClient& operator=(const FloorClient&) = delete;

    // GET /myip alone, as the window makes it at start-up: its status, 0 for no reply.
    long LookUp();
    // The drop (the POST that meets the challenge, the POST with credentials) plus lookup.
    FloorOutcome DropAndLookup();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// One drop plus lookup on a fresh handle; the handle and everything made for it are gone when
// this returns.
FloorOutcome FloorDropAndLookup(const FloorRequests& requests, const FloorCosts& costs);

}  // namespace zandrel::bench
