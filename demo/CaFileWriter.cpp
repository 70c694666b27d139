#include "demo/CaFileWriter.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FinalTarget.h"

namespace zandrel::demo {
namespace {

std::string RandomSuffix() {
    unsigned char bytes[6];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote =
            ::write(fd, data.constData() + done, static_cast<std::size_t>(data.size() - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += wrote;
    }
    return true;
}

}  // namespace

void WriteCaFile(const QString& from, const std::string& to) {
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write the CA certificate to " + to + ": " + why);
    };
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) fail("the certificate cannot be read");
    const QByteArray pem = source.readAll();

    std::optional<files::FinalTarget> target =
        files::FindFinalTarget(QByteArray::fromStdString(to));
    if (!target)
        fail(
            "the path cannot be looked up, or a symbolic link on it belongs to another user in a "
            "shared sticky directory and is not followed");

    // A new name of our own beside the target (O_EXCL: never one that exists, a planted link
    // included), renamed over the target's name once whole; the rename replaces what the name
    // holds and writes through nothing.
    const std::string temporary = "." + target->name + "." + RandomSuffix() + ".tmp";
    files::FileDescriptor file(::openat(target->dir.get(), temporary.c_str(),
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        0666));
    if (file.get() < 0) fail(std::string("no new file beside it: ") + std::strerror(errno));
    if (!WriteAll(file.get(), pem) || ::fsync(file.get()) != 0) {
        const int error = errno;
        ::unlinkat(target->dir.get(), temporary.c_str(), 0);
        fail(std::string("writing failed: ") + std::strerror(error));
    }
    file.Reset();
    if (::renameat(target->dir.get(), temporary.c_str(), target->dir.get(), target->name.c_str()) !=
        0) {
        const int error = errno;
        ::unlinkat(target->dir.get(), temporary.c_str(), 0);
        fail(std::string("replacing it failed: ") + std::strerror(error));
    }
}

}  // namespace zandrel::demo
