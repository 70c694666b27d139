#pragma once

#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace zandrel::test {

// An NTLM service over TLS on 127.0.0.1 that, like many, challenges every request that carries
// no Authorization, even on a connection it has authenticated before. It records the NTLM
// message each request carried ("none", "type1", "type3") and takes a type-3 message for
// "jdoe" as right (it checks the user name only; the handshake's shape is what is under test).
class NtlmSpeaker {
public:
    NtlmSpeaker();

    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/myip").arg(server_.Port()); }
    QString CaFile() const { return tls_.CaFile(); }
    std::vector<std::string> Messages();
    void Clear();

private:
    void Serve(LoopbackConnection& c);

    TlsServerContext tls_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
    LoopbackServer server_;  // last: its sessions stop before the rest goes
};

}  // namespace zandrel::test
