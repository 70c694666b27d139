// Which libcurl the program agrees to run with: one on OpenSSL of the major version it is
// linked with, and no other.
#include <gtest/gtest.h>

#include "platform/http/TlsBackend.h"

namespace {

struct Case {
    const char* curlTls;
    unsigned long linked;
    bool accepted;
};

class TlsBackendTest : public ::testing::TestWithParam<Case> {};

TEST_P(TlsBackendTest, AcceptsOnlyTheOpenSslWeAreLinkedWith) {
    const Case& c = GetParam();
    const QString problem = zandrel::http::TlsBackendProblem(c.curlTls, c.linked);
    EXPECT_EQ(problem.isEmpty(), c.accepted)
        << (c.curlTls ? c.curlTls : "(null)") << ": " << problem.toStdString();
}

constexpr unsigned long kOpenSsl3 = 0x30000000UL;
constexpr unsigned long kOpenSsl1 = 0x1010117fUL;

INSTANTIATE_TEST_SUITE_P(
    Table, TlsBackendTest,
    ::testing::Values(
        Case{.curlTls = "OpenSSL/3.0.11", .linked = kOpenSsl3, .accepted = true},
        Case{.curlTls = "OpenSSL/1.1.1w", .linked = kOpenSsl1, .accepted = true},
        Case{.curlTls = "OpenSSL/1.1.1w", .linked = kOpenSsl3, .accepted = false},
        Case{.curlTls = "OpenSSL/3.2.0", .linked = kOpenSsl1, .accepted = false},
        Case{.curlTls = "LibreSSL/3.3.6", .linked = kOpenSsl3, .accepted = false},
        Case{.curlTls = "SecureTransport", .linked = kOpenSsl3, .accepted = false},
        // Several TLS libraries: those not in use are in parentheses.
        Case{.curlTls = "(SecureTransport) OpenSSL/3.1.4", .linked = kOpenSsl3, .accepted = true},
        Case{.curlTls = "(OpenSSL/3.1.4) SecureTransport", .linked = kOpenSsl3, .accepted = false},
        Case{.curlTls = "GnuTLS/3.7.9", .linked = kOpenSsl3, .accepted = false},
        Case{.curlTls = nullptr, .linked = kOpenSsl3, .accepted = false}));

TEST(TlsBackend, ThisBuildRuns) { EXPECT_EQ(zandrel::http::TlsBackendProblem().toStdString(), ""); }

}  // namespace
