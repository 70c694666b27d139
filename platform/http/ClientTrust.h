#pragma once

#include <curl/curl.h>
#include <openssl/x509.h>

#include <QString>
#include <memory>
#include <vector>

#include "platform/http/HttpCaStore.h"
#include "platform/http/PlatformTrustStore.h"

namespace zandrel::http {

class Attempt;

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// What a client's connections trust, once known: the system's trust, which is its CA files or,
// where the system keeps its trust in settings of its own, the platform's trust read for the
// run; and the extra CA besides: either its file, which libcurl reads (`extraCaFile`), or its
// certificates, parsed by the client (`extraCas`).
struct TrustSources {
    SystemCaStore system = SystemCaStore::None;
    std::shared_ptr<const PlatformTrustStore> platform;  // set where the system keeps settings
    std::vector<X509Ptr> extraCas;
    QByteArray extraCaFile{};  // the file's name, encoded as the file system wants it
};

// Tells `easy` what to trust: which CA files libcurl reads (the system's, the extra CA file, or,
// where the platform's trust is given, none at all and one of its roots as a blob), and for each
// TLS context it makes, what to add to its store and check after OpenSSL's verification. One
// call per handle before its transfers, again whenever `sources` change; they must outlive every
// transfer of the handle. false: this libcurl takes no TLS context callback, and what it needs
// to add cannot be added.
bool GiveTrust(CURL* easy, const TrustSources& sources);

// Whether the extra CA of a client trusting `system` besides is best read by libcurl as its CA
// file: where the system's trust is a CA directory or nothing at all. libcurl reads its CA file
// after sending the ClientHello, so the parse (the dearest part of a handshake on this side)
// runs while the service answers, and keeps what it read for the client's next connections.
// Beside a CA bundle (libcurl's one CA file) or the platform's roots, the client parses it.
bool ExtraCaReadByLibcurl(SystemCaStore system);

// Whom one client trusts. The platform's trust starts being read as the client is made; the
// client's first attempt waits for it. Every easy handle the client uses is given the trust by
// SetUp, before each attempt.
class ClientTrust {
public:
    ClientTrust();

    // Certificates trusted besides the system's; empty for none. A file that cannot be read or
    // holds no certificate is UnreadableCa, which every later attempt fails with rather than
    // quietly trusting less than configured. Here the file is read and looked at (a PEM
    // certificate in it), not parsed: its certificates are parsed later, by libcurl from the
    // file after the first ClientHello, or by the client from what was read here at its first
    // attempt (ExtraCaReadByLibcurl); a file that fails there fails that attempt and every
    // later one in the same words.
    void SetExtraCaFile(const QString& path);
    // The extra CA file that gave no certificate, or empty.
    const QString& UnreadableCa() const { return unreadableCa_; }

    // Gives `easy` the client's trust (GiveTrust). The first time, waits for the platform's
    // trust on `attempt`'s loop (throwing as the attempt does at its deadline), parses the
    // extra CA if libcurl is not to read it, and says once in the log when the system offers
    // nothing to trust. Throws ENetHTTPClientException (LocalFault) naming the file when the
    // extra CA file gives no certificate.
    void SetUp(CURL* easy, Attempt& attempt);

    // libcurl's failure to read the extra CA file it was given (`result`, `errorText` as it
    // words it): the file's path, which is UnreadableCa for every later attempt; empty for any
    // other failure.
    QString ExtraCaUnread(CURLcode result, const char* errorText);

private:
    void NoteNothingTrusted();

    TrustSources sources_;
    QString extraCaPath_;
    QByteArray extraCaPem_;    // as read when it was set, until the first attempt
    bool known_ = false;       // sources_.system and .platform found
    bool extraKnown_ = false;  // the extra CA given to libcurl or parsed for the system found
    bool noted_ = false;
    QString unreadableCa_;
};

}  // namespace zandrel::http
