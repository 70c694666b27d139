// A test that needs the system's files other than they are (an empty /etc/ssl, a CA directory
// of its own) runs itself again in a mount namespace of its own, where a shell mounts what the
// test needs first; the machine's files are never touched. That takes root, as CI is.
//
//     if (InsideOwnMountNamespace(kMarker)) { Check(); return; }
//     if (geteuid() != 0) GTEST_SKIP() << ...;
//     if (const auto why = OwnMountNamespaceRefused(mount)) GTEST_SKIP() << ...;
//     RunInOwnMountNamespace(mount, kMarker, "ThisSuite.*");
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace zandrel::test {

// Whether this process is the run inside the namespace, which `marker` in its environment says.
inline bool InsideOwnMountNamespace(const char* marker) {
    return qEnvironmentVariableIsSet(marker);
}

inline QStringList UnshareMountNamespace() {
    return {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
            QStringLiteral("sh"), QStringLiteral("-c")};
}

// Why `mount` (a shell command) cannot run in a namespace of its own here, or nothing when it
// can: a container may allow neither.
inline std::optional<std::string> OwnMountNamespaceRefused(const QString& mount) {
    QProcess probe;
    probe.start(QStringLiteral("unshare"), UnshareMountNamespace() + QStringList{mount});
    if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
        probe.exitCode() == 0) {
        return std::nullopt;
    }
    return probe.readAllStandardError().toStdString();
}

// Runs this test program again, the one test `filter` names alone, in a namespace where
// `mount` ran first and `marker` is set, and expects it to pass.
inline void RunInOwnMountNamespace(const QString& mount, const char* marker,
                                   const QString& filter) {
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"),
                 UnshareMountNamespace() +
                     QStringList{mount + QStringLiteral(R"( && exec "$0" "$@")"),
                                 QCoreApplication::applicationFilePath(),
                                 QStringLiteral("--gtest_filter=") + filter});
    ASSERT_TRUE(inside.waitForFinished(120000));
    const std::string output = inside.readAll().toStdString();
    EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(inside.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace zandrel::test
