// A full drop as the window does it, against a running service: the POST that meets the
// challenge, the POST with the credentials, then the current-address lookup. Two ways: cold, on
// a fresh client, as a new start of the program would make it (the client's making and going
// timed with it); and warm, on a client that has made the start-up lookup first (untimed), as
// the window keeps MyNet for its whole run, so that its drop finds the trust set up and the
// service's connection perhaps still open. Beside it, in the same process, the floor: plain
// libcurl making the same three requests (bench/DropFloor.h) on a fresh handle, or on one that
// has made the same lookup; and the floor with one of our client's costs added at a time, to
// show where the difference goes.
//   bench_drop <url> <ca file> <user> <password> <address> [benchmark flags]
//       Google Benchmark: Drop/<variant> and WarmDrop/<variant> for each variant, each run a
//       drop plus lookup
//   bench_drop <url> <ca file> <user> <password> <address> --once[-warm] <variant>
//       one drop and lookup, printing their outcome (for counting what the service sees)
//   bench_drop <url> <ca file> <user> <password> <address> --repeat[-warm] <variant>[,...] <count>
//       that many rounds, each a drop plus lookup of every variant named, in turn, printing
//       each one's variant, wall time and the process's CPU time in µs (for callgrind, and to
//       tell time spent from time waited under load)
//   bench_drop --list
//       the variants, each with what it adds to the floor: zandrel (ours), floor,
//       floor+<one of our costs>, floor+all and floor-ca-parse
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bench/DropFloor.h"
#include "platform/http/HttpClient.h"
#include "service/ServiceClient.h"

namespace {

using zandrel::bench::DemoCa;
using zandrel::bench::FloorCosts;

zandrel::bench::DropTarget target;
zandrel::bench::FloorRequests floorRequests;

struct Outcome {
    bool ok = false;
    QString told;     // what the drop came to, in a word or the service's own text
    QString current;  // the address the lookup found
};

QString Told(const zandrel::service::DropOutcome& drop) {
    switch (drop.result) {
        case zandrel::service::DropOutcome::Dropped:
            return QStringLiteral("dropped");
        case zandrel::service::DropOutcome::Refused:
            return QStringLiteral("refused: ") +
                   drop.statusText.value_or(QStringLiteral("status %1").arg(drop.status));
        case zandrel::service::DropOutcome::WrongCredentials:
            return QStringLiteral("wrong credentials");
        case zandrel::service::DropOutcome::NotSent:
            return QStringLiteral("not sent");
        case zandrel::service::DropOutcome::NoConnection:
            break;
    }
    return QStringLiteral("no connection");
}

// Our client, set up as the window sets up MyNet.
struct ZandrelClient {
    ZandrelClient() {
        zandrel::service::SetUpServiceClient(net, target.url, target.caFile);
        net.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
            return zandrel::ServerCredentials{target.user, target.password};
        });
    }
    zandrel::TNetHTTPClient net;
};

Outcome ZandrelDropAndLookup(zandrel::TNetHTTPClient& net) {
    const zandrel::service::DropOutcome drop =
        zandrel::service::DropSession(net, target.url, target.address);
    const std::optional<QString> current =
        zandrel::service::FetchCurrentAddress(net, target.url).address;
    return {drop.result == zandrel::service::DropOutcome::Dropped && current.has_value(),
            Told(drop), current.value_or(QStringLiteral("(no current address)"))};
}

Outcome FloorDropAndLookup(zandrel::bench::FloorClient& floor) {
    const zandrel::bench::FloorOutcome outcome = floor.DropAndLookup();
    return {outcome.Ok(),
            QStringLiteral("statuses %1, %2, %3")
                .arg(outcome.challenged)
                .arg(outcome.dropped)
                .arg(outcome.lookedUp),
            QString::fromUtf8(outcome.current)};
}

// The floor, then the floor with one of our costs at a time, then with all of them: what is
// left between that and ours is our client's own code. The last one takes a cost away that
// both sides pay: the demo CA's parse.
struct Variant {
    const char* name;
    std::optional<FloorCosts> costs;  // none: our client
    const char* what;                 // what it adds to the floor, for the breakdown's table
};
const Variant kVariants[] = {
    {.name = "zandrel", .costs = std::nullopt, .what = "our client, as the window uses it"},
    {.name = "floor",
     .costs = FloorCosts{},
     .what = "nothing: plain libcurl, the demo CA as its CA file"},
    {.name = "floor+client-set-up",
     .costs = FloorCosts{.clientSetUp = true},
     .what = "a multi handle made for the client, the cookie engine"},
    {.name = "floor+ca-read-by-client",
     .costs = FloorCosts{.demoCa = DemoCa::ReadByClient},
     .what = "the demo CA read and parsed by the client, added by the TLS context callback"},
    {.name = "floor+ca-directory",
     .costs = FloorCosts{.systemCaDirectory = true},
     .what = "the system's hashed CA directory trusted besides"},
    {.name = "floor+event-loop",
     .costs = FloorCosts{.eventLoop = true},
     .what = "libcurl's multi-socket interface on socket notifiers and timers in a QEventLoop"},
    {.name = "floor+all",
     .costs = FloorCosts{.clientSetUp = true,
                         .demoCa = DemoCa::ReadByClient,
                         .systemCaDirectory = true,
                         .eventLoop = true},
     .what = "all four above"},
    {.name = "floor-ca-parse",
     .costs = FloorCosts{.demoCa = DemoCa::ReadOnce},
     .what = "the demo CA parsed once for the process beforehand: takes away the parse both sides "
             "make for each drop"},
};

// One variant's client, ours or the floor's, made for one drop plus lookup.
class Side {
public:
    explicit Side(const Variant& variant) {
        if (variant.costs) {
            floor_.emplace(floorRequests, *variant.costs);
        } else {
            ours_.emplace();
        }
    }
    // The lookup the window makes at start-up, before any drop.
    bool LookUp() {
        if (floor_) return floor_->LookUp() == 200;
        return zandrel::service::FetchCurrentAddress(ours_->net, target.url).address.has_value();
    }
    // Not inlined: bench/drop-breakdown counts the instructions of warm drops inside it alone.
    [[gnu::noinline]] Outcome DropAndLookup() {
        return floor_ ? FloorDropAndLookup(*floor_) : ZandrelDropAndLookup(ours_->net);
    }

private:
    std::optional<ZandrelClient> ours_;
    std::optional<zandrel::bench::FloorClient> floor_;
};

// A cold drop: the client made, used and gone. A warm one: on a client that has made the
// start-up lookup, which is not timed, nor is the client's going.
enum class Start { Cold, Warm };

const Variant* FindVariant(const char* name) {
    for (const Variant& variant : kVariants) {
        if (std::strcmp(variant.name, name) == 0) return &variant;
    }
    std::fprintf(stderr, "bench_drop: no variant %s; --list shows them\n", name);
    return nullptr;
}

// The CPU time of the whole process, user and system, in µs.
double ProcessCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct Timed {
    Outcome outcome;
    double wallMicroseconds = 0;
    double cpuMicroseconds = 0;
};

Timed TimedDropAndLookup(const Variant& variant, Start start) {
    std::optional<Side> warm;
    if (start == Start::Warm) {
        warm.emplace(variant);
        if (!warm->LookUp()) return {};
    }
    Timed timed;
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuMicroseconds();
    if (warm) {
        timed.outcome = warm->DropAndLookup();
    } else {
        Side cold(variant);
        timed.outcome = cold.DropAndLookup();
    }
    timed.cpuMicroseconds = ProcessCpuMicroseconds() - cpuStart;
    const std::chrono::duration<double, std::micro> took =
        std::chrono::steady_clock::now() - wallStart;
    timed.wallMicroseconds = took.count();
    return timed;
}

void BM_Drop(benchmark::State& state, const Variant* variant, Start start) {
    for (auto _ : state) {
        const Timed timed = TimedDropAndLookup(*variant, start);
        if (!timed.outcome.ok) {
            state.SkipWithError("the drop or the lookup failed");
            break;
        }
        state.SetIterationTime(timed.wallMicroseconds / 1e6);
    }
}

// The variants a list of names gives, in its order; empty when one is unknown.
std::vector<const Variant*> Variants(const char* names) {
    std::vector<const Variant*> variants;
    for (const QString& name : QString::fromLocal8Bit(names).split(u',')) {
        const Variant* variant = FindVariant(name.toLocal8Bit().constData());
        if (!variant) return {};
        variants.push_back(variant);
    }
    return variants;
}

}  // namespace

int main(int argc, char* argv[]) {
    benchmark::Initialize(&argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Variant& variant : kVariants)
            std::printf("%s\t%s\n", variant.name, variant.what);
        return 0;
    }
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: bench_drop <url> <ca file> <user> <password> <address> "
                     "[--once[-warm] <variant> | --repeat[-warm] <variant>[,...] <count>]\n"
                     "       bench_drop --list\n");
        return 2;
    }
    // As in the program, requests run with an application object whose events they keep serving.
    QCoreApplication app(argc, argv);
    // Set up once for the process, as our client does on its first use.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    target = {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
              QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
              QString::fromLocal8Bit(argv[5])};
    floorRequests = zandrel::bench::FloorRequests::For(target);

    const auto mode = [&](const char* name, Start* start) {
        if (argc < 7) return false;
        const std::string given = argv[6];
        *start = given == std::string(name) + "-warm" ? Start::Warm : Start::Cold;
        return given == name || *start == Start::Warm;
    };
    Start start = Start::Cold;
    if (argc > 7 && mode("--once", &start)) {
        const Variant* variant = FindVariant(argv[7]);
        if (!variant) return 2;
        const Outcome outcome = TimedDropAndLookup(*variant, start).outcome;
        std::printf("%s\n%s\n", outcome.told.toUtf8().constData(),
                    outcome.current.toUtf8().constData());
        return outcome.ok ? 0 : 1;
    }
    if (argc > 8 && mode("--repeat", &start)) {
        const std::vector<const Variant*> variants = Variants(argv[7]);
        const int count = std::atoi(argv[8]);
        if (variants.empty() || count < 1) return 2;
        for (int i = 0; i < count; ++i) {
            for (const Variant* variant : variants) {
                const Timed timed = TimedDropAndLookup(*variant, start);
                if (!timed.outcome.ok) return 1;
                std::printf("%s %.0f %.0f\n", variant->name, timed.wallMicroseconds,
                            timed.cpuMicroseconds);
            }
        }
        return 0;
    }
    for (const Start each : {Start::Cold, Start::Warm}) {
        for (const Variant& variant : kVariants) {
            const std::string name =
                std::string(each == Start::Cold ? "Drop/" : "WarmDrop/") + variant.name;
            benchmark::RegisterBenchmark(name.c_str(), BM_Drop, &variant, each)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
