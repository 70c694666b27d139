#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zandrel {

// Text that someone else wrote (a reply body, a header value, a realm, a charset name) as it
// may go into a log line: every control character, C0, DEL and C1 alike, the Unicode line
// and paragraph separators, every character of Unicode's format category (Cf) and every
// default-ignorable code point, written as a visible escape ("\n", "\r", "\t", "\x1b",
// "\u2028", "\u202e", "\u3164"; "\U000e0001" beyond the first plane), and a backslash doubled
// so that an escape in the text cannot pass for one of ours. No line break or terminal escape
// from outside then reaches the log or the terminal showing it, nor an invisible character
// that changes how the rest reads: the bidirectional overrides, embeddings, isolates and marks
// (U+202E before "gnp.exe" shows it as "exe.png"), the zero-width characters, byte-order marks
// and soft hyphens, the tag characters, nor one that a terminal draws as nothing or as a blank
// (the Hangul fillers, the combining grapheme joiner, the variation selectors). The format
// category as Qt's Unicode tables give it, the default-ignorable code points as Unicode lists
// them (Qt has no such property), rather than a list of our own that could miss one. A
// character beyond the first plane is judged whole from its surrogate pair; a surrogate without
// its pair is left as it is.
QString LogSafe(QStringView text);

// The same for bytes of unknown encoding: read as UTF-8, a sequence that is not valid UTF-8
// shown as U+FFFD.
QString LogSafe(QByteArrayView bytes);

// How much of a text from outside a log line shows: far more than a realm, a reason phrase or
// a refusal's words take, and few enough that a flood of them (a reply holds up to 1 MiB) makes
// no huge log line and costs no time.
inline constexpr qsizetype kLogExcerptCharacters = 2000;

// What a log line shows of a text from outside that may be of any length: LogSafe of at most its
// first `characters` characters (one beyond the first plane counts once), and where that is not
// all of it, "… (N more bytes)" with the size of the rest in UTF-8, as the log would have
// written it. The cut falls between two code points, so that no escape and no surrogate pair
// is split; a combining mark may part from its base, which a log can live with (a text of
// 1 MiB of combining marks has no other boundary to cut at).
QString LogExcerpt(QStringView text, qsizetype characters = kLogExcerptCharacters);

// The same for bytes of unknown encoding, read as UTF-8 as LogSafe reads them.
QString LogExcerpt(QByteArrayView bytes, qsizetype characters = kLogExcerptCharacters);

// A header value's bytes (a realm, a reason phrase, a charset name) as text for the log: read
// as UTF-8 where they are valid UTF-8, as servers write text beyond ASCII today, and as Latin-1
// otherwise, HTTP's old rule for such bytes; ASCII reads the same either way. Not escaped yet:
// it goes into a log line through LogExcerpt. Only the log reads the bytes so: what is sent
// back (a Digest answer's realm) keeps them as they came.
QString HeaderTextForLog(QByteArrayView bytes);

}  // namespace zandrel
