#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "platform/http/HttpFailure.h"
#include "platform/http/HttpWire.h"

namespace zandrel::http {

// Reads a plain HTTP proxy's reply to CONNECT as it arrives, in pieces of any size: interim
// replies, then either the opening of the tunnel (2xx) or a refusal with its body, framed as
// HTTP/1.1 frames it. It owns no socket and never waits, so a proxy that floods or drips can
// only make it say that more is needed or that the reply is not acceptable.
//
// Every part of the reply has a bound, the service's reply's (HttpWire.h): a line (status,
// header, chunk size, trailer) of kMaxReplyHeaderLineBytes before its CRLF, however its pieces
// arrive, kMaxProxyInterimReplies interim replies, kMaxReplyHeaderLines header and trailer
// lines in all, the head's lines with their CRLFs of kMaxReplyHeaderBytes in all (interim
// replies and trailers included, as the service's head), and the refusal's body of
// kMaxReplyBodyBytes; a reply beyond any of them is malformed.
class ConnectReplyReader {
public:
    enum class State {
        Reading,    // more is needed
        Open,       // the proxy opened the tunnel
        Refused,    // the proxy refused; Refusal() is its whole reply, as the attempt's
        Malformed,  // no acceptable reply; failure() says why
    };

    // Takes the next bytes the proxy sent.
    State Feed(QByteArrayView bytes);
    // The proxy closed the connection.
    State End();

    State state() const { return state_; }
    // The refusal as the attempt's reply: the proxy's (fromProxy), with its reason phrase, on
    // the new connection the tunnel request was made on.
    const WireReply& Refusal() const { return reply_; }
    WireReply TakeRefusal() { return std::move(reply_); }
    // Why the reply is malformed, as the attempt fails for it; none unless it is.
    const std::optional<Failure>& failure() const { return failure_; }

private:
    enum class Step {
        StatusLine,
        Headers,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        BodyToClose
    };

    // The first fault found decides; nothing after it is read.
    State Fail(Fault fault);
    // The next line without its CRLF, taken off the input; false when it is not all here.
    bool NextLine(QByteArray& line);
    // Counts a line of the head (status, header, trailer, or the empty one ending them) towards
    // the head's total; false when that is beyond its bound.
    bool CountHeadLine(const QByteArray& line);
    void Advance();
    void StatusLine(const QByteArray& line);
    void HeaderLine(const QByteArray& line);
    void HeadComplete();
    void TakeBody(qsizetype count);

    State state_ = State::Reading;
    Step step_ = Step::StatusLine;
    QByteArray input_;      // received and not yet read
    qsizetype offset_ = 0;  // how much of input_ is read
    qsizetype scan_ = 0;    // how far input_ is known to hold no line end
    WireReply reply_;
    std::optional<Failure> failure_;
    int interim_ = 0;
    int lines_ = 0;
    qsizetype headBytes_ = 0;  // of every line counted towards the head's total
    qint64 remaining_ = 0;     // of the body or the chunk
};

}  // namespace zandrel::http
