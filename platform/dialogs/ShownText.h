// How much of a message a dialog shows. Laying a text out takes time that grows with its length,
// and for some texts far faster than that: a megabyte of combining marks, which a service's
// refusal or a plain proxy's (anyone on the unencrypted hop can write that one) may carry, takes
// seconds of CPU, and the window takes no input meanwhile. The words the program itself says are
// short and never cut.
#pragma once

#include <QString>

namespace zandrel {

// The most of a text, in UTF-16 code units (QString's characters), that a dialog shows.
inline constexpr qsizetype kMostShownCharacters = 2000;

// `text` itself when it has at most kMostShownCharacters characters; otherwise its longest
// beginning of at most that many that ends where a character as the reader sees it ends (a
// grapheme cluster: a letter with its marks, an emoji sequence, a surrogate pair), followed by
// "…". A cluster longer than the bound leaves only the "…". Takes time in proportion to the
// bound, not to the text.
QString ShownPart(const QString& text);

}  // namespace zandrel
