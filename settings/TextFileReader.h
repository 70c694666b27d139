#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zandrel::settings {

// Decodes a whole file's bytes by their byte-order mark: EF BB BF is UTF-8, FF FE UTF-16
// little-endian, FE FF UTF-16 big-endian, none UTF-8. The mark is not part of the text.
// Bytes that are not valid in their encoding (a malformed UTF-8 sequence, an odd number of
// UTF-16 bytes, a lone surrogate) give nullopt: no replacement characters, no partial text.
std::optional<QString> DecodeText(const QByteArray& bytes);

// A whole file as text, or why there is none.
struct FileText {
    enum class Status {
        Read,     // `text` holds the file's text
        Missing,  // the path names nothing, or a link that leads to nothing
        // Something is there but gave no text: the path fails the path checks, names anything
        // but a regular file (links followed as FindFinalTarget follows them; what is no
        // regular file is never opened) or a file another user planted in a shared sticky
        // directory (FindFileToUse), or the file is larger than 1 MiB (1,048,576 bytes), or it
        // cannot be opened, read or decoded.
        Unreadable,
    };
    Status status = Status::Unreadable;
    QString text;  // empty unless Read
};

// Reads and decodes the whole file at `path` (the file system's bytes).
FileText ReadTextFile(const QByteArray& path);

}  // namespace zandrel::settings
