#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zandrel {

// Text that someone else wrote (a reply body, a header value, a realm, a charset name) as it
// may go into a log line: every control character, C0, DEL and C1 alike, and the Unicode line
// and paragraph separators, written as a visible escape ("\n", "\r", "\t", "\x1b", "\u2028"),
// and a backslash doubled so that an escape in the text cannot pass for one of ours. No line
// break or terminal escape from outside then reaches the log or the terminal showing it.
QString LogSafe(QStringView text);

// The same for bytes of unknown encoding: read as UTF-8, a sequence that is not valid UTF-8
// shown as U+FFFD.
QString LogSafe(QByteArrayView bytes);

}  // namespace zandrel
