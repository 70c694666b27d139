#include "platform/http/HttpLog.h"

#include <QUrl>

// Off by default: a user who never asks for it never sees it.
Q_LOGGING_CATEGORY(lcHttp, "zandrel.http", QtCriticalMsg)

namespace zandrel::http {
namespace {

bool IsAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool IsSchemeChar(QChar c) {
    return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool IsQuote(QChar c) { return c == u'\'' || c == u'"' || c == u'`'; }

// Where the stretch opened by the quote at `open` ends: at the same quote where it is followed
// by the end, a blank or punctuation, so that a quote inside a password does not end it; at the
// end of the text when there is no such quote.
qsizetype QuotedEnd(const QString& text, qsizetype open) {
    const QChar quote = text[open];
    for (qsizetype at = text.indexOf(quote, open + 1); at >= 0; at = text.indexOf(quote, at + 1)) {
        const qsizetype after = at + 1;
        if (after == text.size() || text[after].isSpace() ||
            QStringView(u",.;)]").contains(text[after])) {
            return at;
        }
    }
    return text.size();
}

// A quote that opens a stretch stands at the start or after a blank, so that the apostrophe
// of "Couldn't" opens nothing.
bool OpensQuote(const QString& text, qsizetype at) {
    return IsQuote(text[at]) && (at == 0 || text[at - 1].isSpace() || text[at - 1] == u'(');
}

}  // namespace

QString LoggableUrl(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

QString WithoutUrlUserInfo(const QString& text) {
    QString result;
    qsizetype copied = 0;  // what lies before is in result
    for (qsizetype at = 0; at < text.size(); ++at) {
        // Where user info may begin (after "scheme://", or after the quote of a quoted URL
        // without a scheme, as libcurl quotes a proxy named "user:password@host") and where
        // the URL ends: at its closing quote, or, outside quotes, where the next URL begins or
        // the text ends, since a password may hold a blank and cutting too much of a message
        // is better than logging a password.
        qsizetype authority = -1;
        qsizetype end = text.size();
        if (QStringView(text).sliced(at).startsWith(u"://")) {
            qsizetype scheme = at;
            while (scheme > 0 && IsSchemeChar(text[scheme - 1])) --scheme;
            while (scheme < at && !IsAsciiLetter(text[scheme])) ++scheme;
            if (scheme == at) continue;
            authority = at + 3;
            if (scheme > 0 && OpensQuote(text, scheme - 1)) {
                end = QuotedEnd(text, scheme - 1);
            } else if (const qsizetype next = text.indexOf(QStringLiteral("://"), authority);
                       next >= 0) {
                end = next;
            }
        } else if (OpensQuote(text, at)) {
            end = QuotedEnd(text, at);
            const qsizetype url = text.indexOf(QStringLiteral("://"), at);
            if (url >= 0 && url < end) continue;  // read from its "://" on
            authority = at + 1;
        } else {
            continue;
        }
        // The last "@" ends the user info, so that an "@", ":" or "/" left unencoded in a
        // password goes with it.
        const qsizetype userInfoEnd = end > authority ? text.lastIndexOf(u'@', end - 1) : -1;
        if (userInfoEnd < authority) continue;
        result += QStringView(text).sliced(copied, authority - copied);
        copied = userInfoEnd + 1;
        at = userInfoEnd;
    }
    result += QStringView(text).sliced(copied);
    return result;
}

}  // namespace zandrel::http
