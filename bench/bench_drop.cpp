// A full drop as the window does it, against a running service: the POST that meets the
// challenge, the POST with the credentials, then the current-address lookup. Every run starts
// with a fresh client, as a new start of the program would.
//   bench_drop <url> <ca file> <user> <password> <address> [benchmark flags]
//   bench_drop <url> <ca file> <user> <password> <address> --once
//       one drop and lookup, printing their outcome (for counting what the service sees)
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/http/HttpClient.h"
#include "service/ServiceClient.h"

namespace {

struct Target {
    QString url;
    QString caFile;
    QString user;
    QString password;
    QString address;
};
Target target;

struct Outcome {
    zandrel::service::DropOutcome drop;
    std::optional<QString> current;

    bool Dropped() const { return drop.result == zandrel::service::DropOutcome::Dropped; }
    // What the drop came to, in a word or the service's own text.
    QString Told() const {
        switch (drop.result) {
            case zandrel::service::DropOutcome::Dropped:
                return QStringLiteral("dropped");
            case zandrel::service::DropOutcome::Refused:
                return QStringLiteral("refused: ") + drop.refusal;
            case zandrel::service::DropOutcome::WrongCredentials:
                return QStringLiteral("wrong credentials");
            case zandrel::service::DropOutcome::NotSent:
                return QStringLiteral("not sent");
            case zandrel::service::DropOutcome::NoConnection:
                break;
        }
        return QStringLiteral("no connection");
    }
};

Outcome DropAndLookup() {
    zandrel::TNetHTTPClient net;
    zandrel::service::SetUpServiceClient(net, target.url, target.caFile);
    net.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
        return zandrel::ServerCredentials{target.user, target.password};
    });
    Outcome outcome{zandrel::service::DropSession(net, target.url, target.address), std::nullopt};
    outcome.current = zandrel::service::FetchCurrentAddress(net, target.url);
    return outcome;
}

void BM_DropAndLookup(benchmark::State& state) {
    for (auto _ : state) {
        const Outcome outcome = DropAndLookup();
        if (!outcome.Dropped() || !outcome.current) {
            state.SkipWithError("the drop or the lookup failed");
            break;
        }
    }
}
BENCHMARK(BM_DropAndLookup)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char* argv[]) {
    benchmark::Initialize(&argc, argv);
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: bench_drop <url> <ca file> <user> <password> <address> [--once]\n");
        return 2;
    }
    // As in the program, requests run with an application object whose events they keep serving.
    QCoreApplication app(argc, argv);
    target = {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
              QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
              QString::fromLocal8Bit(argv[5])};
    if (argc > 6 && std::strcmp(argv[6], "--once") == 0) {
        const Outcome outcome = DropAndLookup();
        std::printf(
            "%s\n%s\n", outcome.Told().toUtf8().constData(),
            outcome.current ? outcome.current->toUtf8().constData() : "(no current address)");
        return outcome.Dropped() && outcome.current ? 0 : 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
