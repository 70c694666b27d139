#include "settings/TextFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QStringDecoder>
#include <cerrno>
#include <utility>

#include "settings/PathCheck.h"
#include "settings/SettingsFileAccess.h"
#include "settings/SettingsLog.h"

namespace zandrel::settings {

namespace {

// Far more than two texts typed into a window ever take. A bigger file is no settings file, and
// reading it whole could exhaust the memory before the window even shows.
constexpr off_t kMaxFileBytes = 1024 * 1024;

std::optional<QString> DecodeUtf8(QByteArrayView bytes) {
    // The mark, if any, is already gone; a second one is text, which the JSON reader skips.
    // Stateless: a sequence cut off at the end is an error, not something kept for later.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = QChar(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    // A surrogate must come in a pair, high then low; anything else is not UTF-16.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return std::nullopt;
        }
    }
    return text;
}

// The file's bytes; nullopt with `missing` set when there is no file at all.
std::optional<QByteArray> ReadWholeFile(const QByteArray& path, bool& missing) {
    // Links are followed, and a file another user planted refused, by the same rules as when
    // the file is written.
    const std::optional<files::FinalTarget> target = FindFileToUse(path);
    if (!target) return std::nullopt;
    if (!target->existing) {
        qCDebug(lcSettings).noquote() << "no settings file at" << QString::fromLocal8Bit(path);
        missing = true;
        return std::nullopt;
    }
    const std::optional<files::OpenedFile> file =
        OpenRegularFile(path, *target, O_RDONLY, "loading");
    if (!file) return std::nullopt;

    const auto tooLarge = [&] {
        LogFailure("loading", path, "the file is larger than 1 MiB, too large for settings", 0);
        return std::nullopt;
    };
    if (file->st.st_size > kMaxFileBytes) return tooLarge();

    // The length is checked again as the bytes come, since the file may grow meanwhile: the
    // loop ends at the limit whatever the file does.
    QByteArray bytes;
    char chunk[16384];
    while (bytes.size() <= kMaxFileBytes) {
        const ssize_t n = ::read(file->fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            LogFailure("loading", path, "cannot read the file", errno);
            return std::nullopt;
        }
        if (n == 0) return bytes;
        bytes.append(chunk, n);
    }
    return tooLarge();
}

}  // namespace

std::optional<QString> DecodeText(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) return DecodeUtf8(view.sliced(3));
    if (view.startsWith("\xFF\xFE")) return DecodeUtf16(view.sliced(2), false);
    if (view.startsWith("\xFE\xFF")) return DecodeUtf16(view.sliced(2), true);
    return DecodeUtf8(view);
}

FileText ReadTextFile(const QByteArray& path) {
    using Status = FileText::Status;
    if (!PathPassesChecks(path)) {
        LogFailure("loading", path, "the path is not acceptable or its directory is missing", 0);
        return {};
    }
    bool missing = false;
    const std::optional<QByteArray> bytes = ReadWholeFile(path, missing);
    if (!bytes) return {.status = missing ? Status::Missing : Status::Unreadable, .text = {}};
    std::optional<QString> text = DecodeText(*bytes);
    if (!text) {
        LogFailure("loading", path, "the file is not valid UTF-8 or UTF-16", 0);
        return {};
    }
    return {.status = Status::Read, .text = std::move(*text)};
}

}  // namespace zandrel::settings
