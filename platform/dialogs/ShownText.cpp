#include "platform/dialogs/ShownText.h"

#include <QTextBoundaryFinder>

namespace zandrel {

QString ShownPart(const QString& text) {
    if (text.size() <= kMostShownCharacters) return text;
    // Whether a cluster ends at the bound is decided by what stands before it and by the one
    // character after it, two code units when that is a surrogate pair; the rest of the text
    // never needs to be looked at.
    const qsizetype looked = qMin(text.size(), kMostShownCharacters + 2);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme,
                                 QStringView(text).first(looked).toString());
    clusters.setPosition(kMostShownCharacters);
    qsizetype cut = kMostShownCharacters;
    if (!clusters.isAtBoundary()) cut = clusters.toPreviousBoundary();
    return text.first(qMax<qsizetype>(cut, 0)) + QChar(0x2026);
}

}  // namespace zandrel
