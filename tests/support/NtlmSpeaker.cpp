#include "tests/support/NtlmSpeaker.h"

#include <QByteArray>

namespace zandrel::test {

namespace {

std::string Reply(int status, const std::string& challenge, const std::string& body) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK\r\n" : " Unauthorized\r\n");
    if (!challenge.empty()) head += "WWW-Authenticate: " + challenge + "\r\n";
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

NtlmSpeaker::NtlmSpeaker() : server_([this](LoopbackConnection& c) { Serve(c); }) {}

std::vector<std::string> NtlmSpeaker::Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

void NtlmSpeaker::Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

void NtlmSpeaker::Serve(LoopbackConnection& c) {
    if (!c.Handshake(tls_.get())) return;
    for (;;) {
        const std::string head = c.ReadHead();
        if (head.empty()) return;
        const QByteArray h = QByteArray::fromStdString(head);
        const qsizetype at = h.indexOf("\r\nAuthorization: NTLM ");
        QByteArray message;
        if (at >= 0) {
            const qsizetype start = at + 22;
            message = QByteArray::fromBase64(h.mid(start, h.indexOf("\r\n", start) - start));
        }
        const int type = message.size() > 8 ? message[8] : 0;
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(type == 1 ? "type1" : type == 3 ? "type3" : "none");
        }
        std::string reply;
        if (type == 1) {
            QByteArray type2("NTLMSSP\0", 8);
            type2 += QByteArray("\x02\0\0\0", 4);                     // type 2
            type2 += QByteArray("\0\0\0\0\x30\0\0\0", 8);             // no target name
            type2 += QByteArray("\x01\x02\0\0", 4);                   // Unicode, NTLM
            type2 += QByteArray("\x01\x23\x45\x67\x89\xab\xcd\xef");  // the challenge
            type2 += QByteArray(8, '\0');                             // context
            type2 += QByteArray("\0\0\0\0\x30\0\0\0", 8);             // no target info
            reply = Reply(401, "NTLM " + type2.toBase64().toStdString(), "");
        } else if (type == 3 && message.contains(QByteArray("j\0d\0o\0e\0", 8))) {
            reply = Reply(200, "", "10.0.0.7");
        } else {
            reply = Reply(401, "NTLM", "Authorization required");
        }
        if (!c.Write(reply)) return;
    }
}

}  // namespace zandrel::test
