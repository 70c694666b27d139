#include "platform/http/ConnectReplyReader.h"

#include <algorithm>

namespace zandrel::http {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ConnectReplyReader::State ConnectReplyReader::Fail(Fault fault) {
    if (state_ == State::Reading) {
        state_ = State::Malformed;
        failure_ = FailureOf(fault);
    }
    return state_;
}

ConnectReplyReader::State ConnectReplyReader::Feed(QByteArrayView bytes) {
    if (state_ != State::Reading) return state_;
    input_.append(bytes);
    Advance();
    // What is read goes, so the input never holds more than one unfinished line or piece.
    input_.remove(0, offset_);
    scan_ -= offset_;
    offset_ = 0;
    return state_;
}

ConnectReplyReader::State ConnectReplyReader::End() {
    if (state_ != State::Reading) return state_;
    if (step_ == Step::BodyToClose) {
        state_ = State::Refused;
        return state_;
    }
    return Fail(Fault::ProxyReplyIncomplete);
}

bool ConnectReplyReader::NextLine(QByteArray& line) {
    // Only what arrived since the last look is searched (but for a CR that may end it), so a
    // line dripped a byte at a time costs no more than one sent at once.
    const qsizetype from = std::max(offset_, scan_ - 1);
    const qsizetype end = input_.indexOf("\r\n", from);
    // A line's bound is on what stands before its CRLF, however the two arrive: a CR that ends
    // what is here may begin the line's end, its LF still on the way.
    const qsizetype content =
        end >= 0 ? end - offset_ : input_.size() - offset_ - (input_.endsWith('\r') ? 1 : 0);
    if (content > kMaxReplyHeaderLineBytes) {
        Fail(Fault::ProxyReplyLineTooLong);
        return false;
    }
    if (end < 0) {
        scan_ = input_.size();
        return false;
    }
    line = input_.mid(offset_, end - offset_);
    offset_ = end + 2;
    scan_ = offset_;
    return true;
}

bool ConnectReplyReader::CountHeadLine(const QByteArray& line) {
    headBytes_ += line.size() + 2;
    if (headBytes_ > kMaxReplyHeaderBytes) {
        Fail(Fault::ProxyReplyHeadTooLarge);
    }
    return state_ == State::Reading;
}

void ConnectReplyReader::TakeBody(qsizetype count) {
    reply_.body.append(QByteArrayView(input_).sliced(offset_, count));
    offset_ += count;
    remaining_ -= count;
}

void ConnectReplyReader::StatusLine(const QByteArray& line) {
    const bool version = line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 ");
    if (!version || line.size() < 12 || !IsDigit(line[9]) || line[9] == '0' || !IsDigit(line[10]) ||
        !IsDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        Fail(Fault::ProxyReplyNotHttp);
        return;
    }
    reply_ = WireReply{};
    reply_.status = line.mid(9, 3).toInt();
    reply_.fromProxy = true;
    reply_.reason = line.mid(13);
    reply_.newConnection = true;
    step_ = Step::Headers;
}

void ConnectReplyReader::HeaderLine(const QByteArray& line) {
    if (++lines_ > kMaxReplyHeaderLines) {
        Fail(Fault::ProxyReplyTooManyLines);
        return;
    }
    reply_.headers.AppendLine(line);
}

void ConnectReplyReader::HeadComplete() {
    const int status = reply_.status;
    if (status < 200) {
        // An interim reply; the real one follows, but not for ever.
        if (++interim_ > kMaxProxyInterimReplies) {
            Fail(Fault::ProxyReplyTooManyInterim);
            return;
        }
        step_ = Step::StatusLine;
        return;
    }
    if (status < 300) {
        // The TLS handshake has not begun, so nothing may follow the proxy's reply yet.
        if (offset_ < input_.size()) {
            Fail(Fault::ProxyReplyDataBeforeTls);
        } else {
            state_ = State::Open;
        }
        return;
    }
    if (reply_.headers.First("Transfer-Encoding").toLower().contains("chunked")) {
        step_ = Step::ChunkSize;
        return;
    }
    const QByteArray length = reply_.headers.First("Content-Length");
    if (length.isEmpty()) {
        step_ = Step::BodyToClose;  // the body ends when the proxy closes the connection
        return;
    }
    bool ok = false;
    const qlonglong size = length.toLongLong(&ok);
    if (!ok || size < 0) {
        Fail(Fault::ProxyReplyBadLength);
    } else if (size > kMaxReplyBodyBytes) {
        Fail(Fault::ProxyReplyBodyTooLarge);
    } else {
        remaining_ = size;
        step_ = Step::LengthBody;
    }
}

void ConnectReplyReader::Advance() {
    QByteArray line;
    while (state_ == State::Reading) {
        const qsizetype available = input_.size() - offset_;
        switch (step_) {
            case Step::StatusLine:
                if (!NextLine(line) || !CountHeadLine(line)) return;
                StatusLine(line);
                break;
            case Step::Headers:
                if (!NextLine(line) || !CountHeadLine(line)) return;
                if (line.isEmpty()) {
                    HeadComplete();
                } else {
                    HeaderLine(line);
                }
                break;
            case Step::LengthBody:
                TakeBody(std::min<qint64>(remaining_, available));
                if (remaining_ > 0) return;
                state_ = State::Refused;
                break;
            case Step::ChunkSize: {
                if (!NextLine(line)) return;
                bool ok = false;
                const qlonglong size = line.split(';').first().trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    Fail(Fault::ProxyReplyBadChunkSize);
                } else if (size > kMaxReplyBodyBytes - reply_.body.size()) {
                    Fail(Fault::ProxyReplyBodyTooLarge);
                } else if (size == 0) {
                    step_ = Step::Trailers;
                } else {
                    remaining_ = size;
                    step_ = Step::ChunkData;
                }
                break;
            }
            case Step::ChunkData:
                TakeBody(std::min<qint64>(remaining_, available));
                if (remaining_ > 0) return;
                step_ = Step::ChunkEnd;
                break;
            case Step::ChunkEnd:
                if (!NextLine(line)) return;
                if (!line.isEmpty()) {
                    Fail(Fault::ProxyReplyChunkTooLong);
                } else {
                    step_ = Step::ChunkSize;
                }
                break;
            case Step::Trailers:
                if (!NextLine(line) || !CountHeadLine(line)) return;
                if (line.isEmpty()) {
                    state_ = State::Refused;
                } else if (++lines_ > kMaxReplyHeaderLines) {
                    Fail(Fault::ProxyReplyTooManyLines);
                }
                break;
            case Step::BodyToClose:
                if (available > kMaxReplyBodyBytes - reply_.body.size()) {
                    Fail(Fault::ProxyReplyBodyTooLarge);
                    return;
                }
                TakeBody(available);
                return;
        }
    }
}

}  // namespace zandrel::http
