#include "platform/http/ClientTrust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <QFile>

#include "platform/http/HttpFailure.h"
#include "platform/http/HttpLog.h"
#include "platform/http/PlatformTrustRead.h"

namespace zandrel::http {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Whether `pem` holds a certificate block as OpenSSL's PEM reader takes one: its first line,
// then its last after it. What is between is for the parse to judge.
bool HoldsPemCertificate(const QByteArray& pem) {
    for (const char* name : {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"}) {
        const qsizetype begin = pem.indexOf(QByteArray("-----BEGIN ") + name + "-----");
        if (begin >= 0 && pem.indexOf(QByteArray("-----END ") + name + "-----", begin) > begin) {
            return true;
        }
    }
    return false;
}

const char* SystemCaDirectory() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info ? info->capath : nullptr;
}

// Where libcurl reads the extra CA as its CA file beside the system's directory, the directory
// comes through AddTrust rather than as libcurl's CA path: libcurl keeps the store it made for
// its next connections only when it was made from a CA file alone.
bool DirectoryAddedByCallback(const TrustSources& sources) {
    return sources.system == SystemCaStore::Directory && !sources.extraCaFile.isEmpty();
}

std::vector<X509Ptr> ParseCertificates(const QByteArray& pem) {
    std::vector<X509Ptr> certificates;
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) return certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    ERR_clear_error();  // the end of the file reads as an error
    return certificates;
}

// One certificate trusted as a root anyway, PEM: the platform's first root, or where it has
// none the extra CA; empty when nothing is trusted at all.
QByteArray OneRootPem(const TrustSources& sources) {
    if (!sources.platform->FirstAnchorPem().isEmpty()) return sources.platform->FirstAnchorPem();
    QByteArray pem;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    char* data = nullptr;
    if (!sources.extraCas.empty() && bio &&
        PEM_write_bio_X509(bio.get(), sources.extraCas.front().get()) == 1) {
        const long length = BIO_get_mem_data(bio.get(), &data);
        if (length > 0) pem = QByteArray(data, static_cast<qsizetype>(length));
    }
    ERR_clear_error();
    return pem;
}

// libcurl calls this for every TLS context it makes, before the ClientHello. The platform's
// roots, parsed once for the run, the extra CA the client parsed, or the system's CA directory
// beside the extra CA file libcurl reads, go into the store libcurl fills from its CA files, so
// the extra CA is trusted besides, never instead of, the system's.
CURLcode AddTrust(CURL*, void* sslContext, void* user) noexcept {
    const auto* sources = static_cast<const TrustSources*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    if (sources->platform) sources->platform->AddTo(context);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    // As libcurl adds its CA path: a lookup in the directory, which reads nothing yet.
    if (DirectoryAddedByCallback(*sources) &&
        X509_STORE_load_path(store, SystemCaDirectory()) != 1) {
        ERR_clear_error();
        return CURLE_SSL_CACERT_BADFILE;
    }
    for (const X509Ptr& certificate : sources->extraCas) {
        // The store may be shared between connections; a certificate already in it is fine.
        X509_STORE_add_cert(store, certificate.get());
    }
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace

bool ExtraCaReadByLibcurl(SystemCaStore system) {
    return system == SystemCaStore::Directory || system == SystemCaStore::None;
}

bool GiveTrust(CURL* easy, const TrustSources& sources) {
    const char* extraCaFile =
        sources.extraCaFile.isEmpty() ? nullptr : sources.extraCaFile.constData();
    if (sources.platform) {
        // Neither a CA file nor a directory is named, not even those libcurl was built with:
        // the platform's roots reach each TLS context through AddTrust. But a libcurl built to
        // fall back on OpenSSL's default paths where it is given no CA at all (Homebrew's)
        // would then load those too: the CA file and directory of Homebrew's OpenSSL, which
        // the user may write to, or those SSL_CERT_FILE and SSL_CERT_DIR name. So it is given
        // one root it would trust anyway, as a blob, and falls back on nothing. One, not all of
        // them: libcurl parses the blob again for every new connection (bench_platform_trust).
        // With no root at all the blob is empty, and libcurl refuses every handshake.
        const QByteArray root = OneRootPem(sources);
        curl_blob blob{const_cast<char*>(root.constData()), static_cast<size_t>(root.size()),
                       CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    } else if (sources.system == SystemCaStore::Directory) {
        // With an extra CA file, that is libcurl's CA file and the directory comes through
        // AddTrust (DirectoryAddedByCallback); without, the directory is libcurl's CA path.
        curl_easy_setopt(easy, CURLOPT_CAPATH, extraCaFile ? nullptr : SystemCaDirectory());
        curl_easy_setopt(easy, CURLOPT_CAINFO, extraCaFile);
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);
    } else if (sources.system == SystemCaStore::None) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, extraCaFile);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, nullptr);
    }  // Bundle: libcurl's own choice, its bundle
    DropCaStoreOnceVerified(easy);
    if (extraCaFile) {
        // The store libcurl makes from the extra CA file (and the directory's lookup, and the
        // few issuers it reads there) is kept for the client's next connections, for libcurl's
        // own day, so that the file is parsed once rather than for each of them: the same as
        // the client parsing it itself, without holding up the first handshake.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 24L * 60 * 60);
    }
    const bool adds = (sources.platform && !sources.platform->Empty()) ||
                      !sources.extraCas.empty() || DirectoryAddedByCallback(sources);
    if (!adds) {
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
        return true;
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &sources);
    return curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &AddTrust) == CURLE_OK;
}

ClientTrust::ClientTrust() { StartReadingPlatformTrust(); }

void ClientTrust::SetExtraCaFile(const QString& path) {
    extraCaPath_ = path;
    extraCaPem_.clear();
    sources_.extraCas.clear();
    sources_.extraCaFile.clear();
    extraKnown_ = false;
    unreadableCa_.clear();
    if (path.isEmpty()) return;
    // Read, not parsed: a missing, empty or foreign file is named before any connection. What
    // it holds now is what the client parses, should libcurl not read it.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) extraCaPem_ = file.readAll();
    if (!HoldsPemCertificate(extraCaPem_)) unreadableCa_ = path;
}

void ClientTrust::SetUp(CURL* easy, Attempt& attempt) {
    if (!known_) {
        sources_.platform = AwaitPlatformTrust(attempt);
        sources_.system = !sources_.platform             ? FindSystemCaStore()
                          : sources_.platform->Anchors() ? SystemCaStore::TrustSettings
                                                         : SystemCaStore::TrustSettingsWithoutRoots;
        known_ = true;
    }
    if (!extraKnown_ && !extraCaPath_.isEmpty()) {
        if (ExtraCaReadByLibcurl(sources_.system)) {
            sources_.extraCaFile = QFile::encodeName(extraCaPath_);
        } else {
            sources_.extraCas = ParseCertificates(extraCaPem_);
            if (sources_.extraCas.empty()) unreadableCa_ = extraCaPath_;
        }
        extraCaPem_.clear();
    }
    extraKnown_ = true;
    if (!unreadableCa_.isEmpty()) FailureOf(Fault::ExtraCaUnreadable, unreadableCa_).Throw();
    NoteNothingTrusted();
    if (!GiveTrust(easy, sources_)) FailureOf(Fault::ExtraCaUnavailable).Throw();
}

QString ClientTrust::ExtraCaUnread(CURLcode result, const char* errorText) {
    // libcurl's words when its CA file gives no certificate; a proxy's CA file is never ours.
    if (result != CURLE_SSL_CACERT_BADFILE || sources_.extraCaFile.isEmpty() ||
        QByteArrayView(errorText) != "error setting certificate file: " + sources_.extraCaFile) {
        return {};
    }
    unreadableCa_ = extraCaPath_;
    return unreadableCa_;
}

// Said once: without a system store only the extra CA can vouch for the service, so the
// administrator learns why every other certificate is refused.
void ClientTrust::NoteNothingTrusted() {
    if (!NothingTrusted(sources_.system) || noted_) return;
    noted_ = true;
    const QString consequence =
        extraCaPath_.isEmpty()
            ? QStringLiteral("no CA is trusted, so no service's certificate can be verified")
            : QStringLiteral("verifying against the extra CA file alone");
    if (sources_.system == SystemCaStore::TrustSettingsWithoutRoots) {
        qCWarning(lcHttp).noquote().nospace()
            << "No system CA store here (the system's trust settings name no certificate "
               "trusted for TLS servers): "
            << consequence;
        return;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const auto path = [](const char* p) { return QString::fromLocal8Bit(p ? p : "none"); };
    qCWarning(lcHttp).noquote().nospace()
        << "No system CA store here (neither the directory " << path(info ? info->capath : nullptr)
        << " nor the bundle " << path(info ? info->cainfo : nullptr) << " exists): " << consequence;
}

}  // namespace zandrel::http
