// The macOS trust reader, run on any system: platform/http/PlatformTrust_darwin.cpp built
// against the CoreFoundation and Security of tests/platform/http/darwin/, over keychains the
// test makes. What each kind of usage constraint reads as, which certificates are left out,
// what a keychain search gives; and what one read costs in calls of the Security framework
// (which the run makes once, PlatformTrustRead.cpp), with every object it was handed given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/PlatformTrust.h"
#include "tests/platform/http/darwin/FakeKeychain.h"

namespace {

namespace fake = zandrel::test::fake;
using zandrel::http::PlatformCertificates;
using zandrel::http::ReadPlatformCertificates;
using zandrel::http::TrustConstraint;
using zandrel::http::TrustDomain;
using Policy = TrustConstraint::Policy;
using Result = TrustConstraint::Result;

// One usage-constraints dictionary as the keychains may hold it; absent: no such key.
struct Constraint {
    std::optional<bool> sslPolicy{};  // a policy object: the SSL one, or another
    bool application = false;
    const char* host = nullptr;
    bool hostIsNoString = false;
    std::optional<std::int64_t> keyUsage{};
    std::optional<std::int64_t> result{};
};

CFTypeRef Make(const Constraint& c) {
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
    if (c.sslPolicy) entries.emplace_back(kSecTrustSettingsPolicy, fake::Policy(*c.sslPolicy));
    if (c.application) entries.emplace_back(kSecTrustSettingsApplication, fake::String("app"));
    if (c.host) entries.emplace_back(kSecTrustSettingsPolicyString, fake::String(c.host));
    if (c.hostIsNoString) entries.emplace_back(kSecTrustSettingsPolicyString, fake::Number(1));
    if (c.keyUsage) entries.emplace_back(kSecTrustSettingsKeyUsage, fake::Number(*c.keyUsage));
    if (c.result) entries.emplace_back(kSecTrustSettingsResult, fake::Number(*c.result));
    return fake::Dictionary(entries);
}

fake::Keychain::Listed Listed(const QByteArray& der, const std::vector<Constraint>& settings) {
    std::vector<CFTypeRef> items;
    for (const Constraint& c : settings) items.push_back(Make(c));
    return {.item = fake::Certificate(der), .settings = fake::Array(items)};
}

bool Same(const TrustConstraint& a, const TrustConstraint& b) {
    return a.policy == b.policy && a.forApplication == b.forApplication &&
           a.policyString == b.policyString && a.keyUsage == b.keyUsage && a.result == b.result;
}

class DarwinTrustReader : public ::testing::Test {
protected:
    void TearDown() override {
        // Every object the reader was handed it gave back, once.
        EXPECT_EQ(fake::Forget(), 0);
        EXPECT_EQ(fake::Misuses(), 0);
    }

    static PlatformCertificates Read() {
        const auto read = ReadPlatformCertificates();
        EXPECT_TRUE(read);
        return read.value_or(PlatformCertificates{});
    }
};

struct ConstraintCase {
    const char* name;
    std::vector<Constraint> settings;
    std::vector<TrustConstraint> reads;
};

void PrintTo(const ConstraintCase& c, std::ostream* out) { *out << c.name; }

class DarwinTrustConstraints : public DarwinTrustReader,
                               public ::testing::WithParamInterface<ConstraintCase> {};

TEST_P(DarwinTrustConstraints, ReadAsPlainValues) {
    const ConstraintCase& c = GetParam();
    fake::Keychain keychain;
    keychain.domains[kSecTrustSettingsDomainSystem].listed.push_back(Listed("A", c.settings));
    fake::Use(std::move(keychain));
    const PlatformCertificates read = Read();
    ASSERT_EQ(read.withSettings.size(), 1u);
    EXPECT_EQ(read.withSettings[0].der, QByteArray("A"));
    EXPECT_EQ(read.withSettings[0].domain, TrustDomain::System);
    ASSERT_EQ(read.withSettings[0].constraints.size(), c.reads.size());
    for (size_t i = 0; i < c.reads.size(); ++i) {
        EXPECT_TRUE(Same(read.withSettings[0].constraints[i], c.reads[i])) << "constraint " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DarwinTrustConstraints,
    ::testing::Values(
        ConstraintCase{.name = "none: always trusted", .settings = {}, .reads = {}},
        ConstraintCase{.name = "an empty dictionary: a root for any policy",
                       .settings = {{}},
                       .reads = {{.policy = Policy::Any, .result = Result::TrustRoot}}},
        ConstraintCase{.name = "the SSL policy, denied",
                       .settings = {{.sslPolicy = true, .result = kSecTrustSettingsResultDeny}},
                       .reads = {{.policy = Policy::Ssl, .result = Result::Deny}}},
        ConstraintCase{.name = "another policy",
                       .settings = {{.sslPolicy = false}},
                       .reads = {{.policy = Policy::Other}}},
        ConstraintCase{.name = "one application",
                       .settings = {{.application = true}},
                       .reads = {{.forApplication = true}}},
        ConstraintCase{
            .name = "one host name",
            .settings = {{.sslPolicy = true, .host = "service.example"}},
            .reads = {{.policy = Policy::Ssl, .policyString = QStringLiteral("service.example")}}},
        ConstraintCase{.name = "a policy string that is no string",
                       .settings = {{.hostIsNoString = true}},
                       .reads = {{.policyString = QStringLiteral("?")}}},
        ConstraintCase{
            .name = "some key uses", .settings = {{.keyUsage = 1}}, .reads = {{.keyUsage = 1u}}},
        ConstraintCase{.name = "every result",
                       .settings = {{.result = kSecTrustSettingsResultTrustRoot},
                                    {.result = kSecTrustSettingsResultTrustAsRoot},
                                    {.result = kSecTrustSettingsResultDeny},
                                    {.result = kSecTrustSettingsResultUnspecified},
                                    {.result = kSecTrustSettingsResultInvalid},
                                    {.result = 9}},
                       .reads = {{.result = Result::TrustRoot},
                                 {.result = Result::TrustAsRoot},
                                 {.result = Result::Deny},
                                 {.result = Result::Unspecified},
                                 {.result = Result::Invalid},
                                 {.result = Result::Invalid}}}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(DarwinTrustReader, EachDomainsCertificatesInTheOrderOfPrecedence) {
    fake::Keychain keychain;
    keychain.domains[kSecTrustSettingsDomainSystem].listed.push_back(Listed("S", {}));
    keychain.domains[kSecTrustSettingsDomainAdmin].listed.push_back(Listed("A", {}));
    keychain.domains[kSecTrustSettingsDomainUser].listed.push_back(Listed("U", {}));
    fake::Use(std::move(keychain));
    const PlatformCertificates read = Read();
    ASSERT_EQ(read.withSettings.size(), 3u);
    EXPECT_EQ(read.withSettings[0].der, QByteArray("U"));
    EXPECT_EQ(read.withSettings[0].domain, TrustDomain::User);
    EXPECT_EQ(read.withSettings[1].der, QByteArray("A"));
    EXPECT_EQ(read.withSettings[1].domain, TrustDomain::Admin);
    EXPECT_EQ(read.withSettings[2].der, QByteArray("S"));
    EXPECT_EQ(read.withSettings[2].domain, TrustDomain::System);
}

TEST_F(DarwinTrustReader, WhatCannotBeReadIsLeftOutOrRefused) {
    fake::Keychain keychain;
    auto& system = keychain.domains[kSecTrustSettingsDomainSystem].listed;
    // Settings that cannot be read: the certificate is left out, not trusted.
    system.push_back(
        {.item = fake::Certificate("unreadable"), .settingsStatus = errSecItemNotFound});
    // A listed object that is no certificate.
    system.push_back({.item = fake::String("no certificate"), .settings = fake::Array({})});
    // Settings that are no dictionaries: a refusal, never the empty list that would trust it.
    system.push_back({.item = fake::Certificate("odd"),
                      .settings = fake::Array({fake::Dictionary({}), fake::Number(3)})});
    // A domain that lists nothing.
    keychain.domains[kSecTrustSettingsDomainAdmin].status = errSecNoTrustSettings;
    keychain.domains[kSecTrustSettingsDomainAdmin].listed.push_back(Listed("hidden", {}));
    fake::Use(std::move(keychain));
    const PlatformCertificates read = Read();
    ASSERT_EQ(read.withSettings.size(), 1u);
    EXPECT_EQ(read.withSettings[0].der, QByteArray("odd"));
    ASSERT_EQ(read.withSettings[0].constraints.size(), 1u);
    EXPECT_EQ(read.withSettings[0].constraints[0].result, Result::Deny);
}

TEST_F(DarwinTrustReader, EveryCertificateTheKeychainsHoldWithOrWithoutSettings) {
    fake::Keychain keychain;
    keychain.domains[kSecTrustSettingsDomainSystem].listed.push_back(Listed("root", {}));
    keychain.found = {fake::Certificate("intermediate"), fake::String("no certificate"),
                      fake::Certificate("root")};
    fake::Use(std::move(keychain));
    const PlatformCertificates read = Read();
    EXPECT_EQ(read.inKeychains, (std::vector<QByteArray>{"intermediate", "root"}));
    EXPECT_EQ(fake::Calls().at("SecItemCopyMatching"), 1);
}

TEST_F(DarwinTrustReader, KeychainsWithoutCertificatesGiveNone) {
    fake::Keychain keychain;
    keychain.domains[kSecTrustSettingsDomainSystem].listed.push_back(Listed("root", {}));
    fake::Use(std::move(keychain));  // the search finds nothing: errSecItemNotFound
    const PlatformCertificates read = Read();
    EXPECT_TRUE(read.inKeychains.empty());
    EXPECT_EQ(read.withSettings.size(), 1u);
}

// The cost of one read, in calls: three lists of certificates with settings, one read of
// settings and one copy of its bytes per certificate listed, one keychain search and one copy
// per certificate found. The system's domain lists some 150 roots.
TEST_F(DarwinTrustReader, OneReadCostsThreeListsOneSearchAndTwoCallsPerRoot) {
    fake::Keychain keychain;
    const int listed[3] = {2, 5, 150};  // user, admin, system
    for (int domain = 0; domain < 3; ++domain) {
        for (int i = 0; i < listed[domain]; ++i) {
            keychain.domains[domain].listed.push_back(
                Listed(QByteArray::number(domain * 1000 + i), {}));
        }
    }
    for (int i = 0; i < 20; ++i) keychain.found.push_back(fake::Certificate(QByteArray::number(i)));
    fake::Use(std::move(keychain));
    const PlatformCertificates read = Read();
    EXPECT_EQ(read.withSettings.size(), 157u);
    EXPECT_EQ(read.inKeychains.size(), 20u);
    const std::map<std::string, int> expected{{"SecTrustSettingsCopyCertificates", 3},
                                              {"SecTrustSettingsCopyTrustSettings", 157},
                                              {"SecCertificateCopyData", 177},
                                              {"SecItemCopyMatching", 1}};
    EXPECT_EQ(fake::Calls(), expected);
}

}  // namespace
