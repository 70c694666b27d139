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
// run; and the extra CA besides.
struct TrustSources {
    SystemCaStore system = SystemCaStore::None;
    std::shared_ptr<const PlatformTrustStore> platform;  // set where the system keeps settings
    std::vector<X509Ptr> extraCas;
};

// Tells `easy` what to trust: which CA files libcurl reads (the system's, or, where the
// platform's trust is given, none at all and one of its roots as a blob), and for each TLS
// context it makes, what to add to its store and check after OpenSSL's verification. One call per
// handle before its transfers, again whenever `sources` change; they must outlive every transfer of
// the handle. false: this libcurl takes no TLS context callback, and what it needs to add cannot be
// added.
bool GiveTrust(CURL* easy, const TrustSources& sources);

// Whom one client trusts. The platform's trust starts being read as the client is made; the
// client's first attempt waits for it. Every easy handle the client uses is given the trust by
// SetUp, before each attempt.
class ClientTrust {
public:
    ClientTrust();

    // Certificates trusted besides the system's; empty for none. A file that cannot be read or
    // holds no certificate is a Problem, which every later attempt fails with rather than
    // quietly trusting less than configured.
    void SetExtraCaFile(const QString& path);
    const QString& Problem() const { return problem_; }

    // Gives `easy` the client's trust (GiveTrust). The first time, waits for the platform's
    // trust on `attempt`'s loop (throwing as the attempt does at its deadline), and says once
    // in the log when the system offers nothing to trust.
    void SetUp(CURL* easy, Attempt& attempt);

private:
    void NoteNothingTrusted();

    TrustSources sources_;
    bool known_ = false;  // sources_.system and .platform found
    bool noted_ = false;
    QString problem_;
};

}  // namespace zandrel::http
