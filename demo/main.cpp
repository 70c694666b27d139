// zandrel-demo-service: a stand-in for the organisation's network service on 127.0.0.1, to try
// Zandrel without that network. Runs until SIGINT, SIGTERM or SIGHUP.
#include <QFile>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "demo/CaFileWriter.h"
#include "demo/DemoService.h"

namespace {

constexpr char kUsage[] =
    "usage: zandrel-demo-service [--port N] [--ca-file PATH] [--user NAME] [--password TEXT]\n"
    "                            [--auth basic|digest] [--session ADDRESS]...\n"
    "                            [--requests-per-connection N]\n"
    "  --port N           port on 127.0.0.1 (default 0: a free one, printed at start)\n"
    "  --ca-file PATH     write the throwaway CA certificate (PEM) here for the client to trust\n"
    "  --user, --password the demo account (default demo / demo-password)\n"
    "  --auth             how /vpn-sessions challenges (default basic)\n"
    "  --session ADDRESS  an address with a VPN session; repeatable (default 127.0.0.1 and "
    "10.20.0.7)\n"
    "  --requests-per-connection N\n"
    "                     requests one connection serves before it is closed (default 100; 1\n"
    "                     closes every connection after its reply)\n";

struct Arguments {
    zandrel::demo::DemoOptions service;
    std::string caFile;
    bool help = false;
};

int ParsePort(const std::string& text) {
    std::size_t used = 0;
    const int port = std::stoi(text, &used);
    if (used != text.size() || port < 0 || port > 65535) throw std::invalid_argument("port");
    return port;
}

int ParseCount(const std::string& text) {
    std::size_t used = 0;
    const int count = std::stoi(text, &used);
    if (used != text.size() || count < 1) throw std::invalid_argument("count");
    return count;
}

Arguments Parse(int argc, char* argv[]) {
    Arguments arguments;
    bool sessionsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            arguments.help = true;
            return arguments;
        }
        if (i + 1 >= argc)
            throw std::invalid_argument("missing value after " + std::string(option));
        const std::string value = argv[++i];
        if (option == "--port") {
            try {
                arguments.service.port = ParsePort(value);
            } catch (const std::exception&) {
                throw std::invalid_argument("not a port: " + value);
            }
        } else if (option == "--ca-file") {
            arguments.caFile = value;
        } else if (option == "--user") {
            arguments.service.user = value;
        } else if (option == "--password") {
            arguments.service.password = value;
        } else if (option == "--auth") {
            if (value == "basic") {
                arguments.service.auth = zandrel::httpsserver::AuthScheme::Basic;
            } else if (value == "digest") {
                arguments.service.auth = zandrel::httpsserver::AuthScheme::Digest;
            } else {
                throw std::invalid_argument("--auth is basic or digest, not " + value);
            }
        } else if (option == "--requests-per-connection") {
            try {
                arguments.service.requestsPerConnection = ParseCount(value);
            } catch (const std::exception&) {
                throw std::invalid_argument("not a count of requests: " + value);
            }
        } else if (option == "--session") {
            if (!sessionsGiven) arguments.service.sessions.clear();
            sessionsGiven = true;
            arguments.service.sessions.push_back(value);
        } else {
            throw std::invalid_argument("unknown option " + std::string(option));
        }
    }
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    Arguments arguments;
    try {
        arguments = Parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-demo-service: %s\n%s", e.what(), kUsage);
        return 2;
    }
    if (arguments.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // The signals that stop the service are taken by sigwait below, so every thread, the
    // server's included, must have them blocked from the start.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Whoever reads the log (a file, a pipe) sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::mutex logMutex;
    arguments.service.log = [&logMutex](const std::string& line) {
        std::lock_guard lock(logMutex);
        std::printf("%s\n", line.c_str());
    };

    int stopSignal = 0;
    try {
        zandrel::demo::DemoService service(arguments.service);
        QString caFile = service.CaFile();
        if (!arguments.caFile.empty()) {
            zandrel::demo::WriteCaFile(service.CaFile(), arguments.caFile);
            caFile = QFile::decodeName(arguments.caFile.c_str());
        }
        std::printf("Listening on %s\n", service.Url().toStdString().c_str());
        std::printf("CA certificate: %s\n", QFile::encodeName(caFile).constData());
        std::printf(
            "Account: %s (%s); sessions:", arguments.service.user.c_str(),
            arguments.service.auth == zandrel::httpsserver::AuthScheme::Basic ? "basic" : "digest");
        for (const std::string& session : arguments.service.sessions)
            std::printf(" %s", session.c_str());
        std::printf("\n");

        sigwait(&stopSignals, &stopSignal);
        std::printf("Stopping on signal %d; served %d requests, TLS handshakes: %d\n", stopSignal,
                    service.Requests(), service.Handshakes());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zandrel-demo-service: %s\n", e.what());
        return 1;
    }
    return 0;
}
