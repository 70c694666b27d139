#include "platform/json/Json.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

#include "platform/text/HexDigit.h"

namespace zandrel::json {

// Parents hold their children by value and grow their vectors by moving them; a throwing move
// would turn every reallocation into a deep copy.
static_assert(std::is_nothrow_move_constructible_v<Value>);
static_assert(std::is_nothrow_move_constructible_v<Member>);

namespace {

// Reads the text without recursion: open objects and arrays wait on an explicit stack, so the
// machine stack stays flat whatever the input, and each character is looked at a bounded
// number of times. Strings, numbers and names are copied out of the text in one piece.
//
// Allocation dominates the cost of reading a large document, and most of it is member names,
// which repeat from object to object. A small direct-mapped cache hands out one implicitly
// shared string for equal names (and short numbers) instead of a new allocation each; its
// size is fixed, so a text of unique names costs a hash per name and nothing more.
class Parser {
public:
    explicit Parser(QStringView text) : p_(text.utf16()), end_(p_ + text.size()) {}

    std::optional<Value> Run() {
        if (p_ != end_ && *p_ == u'\uFEFF') ++p_;

        std::vector<Frame> open;
        Value done;
        for (;;) {
            // A value starts here; it either completes at once or opens a container.
            SkipWhitespace();
            if (p_ == end_) return std::nullopt;
            switch (*p_) {
                case u'{':
                case u'[': {
                    if (open.size() == kMaxDepth) return std::nullopt;
                    const bool isObject = *p_ == u'{';
                    const char16_t close = isObject ? u'}' : u']';
                    ++p_;
                    open.emplace_back();
                    open.back().value.kind = isObject ? Kind::Object : Kind::Array;
                    SkipWhitespace();
                    if (p_ != end_ && *p_ == close) {
                        ++p_;
                        done = std::move(open.back().value);
                        open.pop_back();
                        break;
                    }
                    if (isObject && !MemberName(open.back().name)) return std::nullopt;
                    continue;
                }
                case u'"':
                    done = Value{};
                    done.kind = Kind::String;
                    if (!String(done.text, false)) return std::nullopt;
                    break;
                case u't':
                    if (!Word(u"true", 4)) return std::nullopt;
                    done = Value{};
                    done.kind = Kind::True;
                    break;
                case u'f':
                    if (!Word(u"false", 5)) return std::nullopt;
                    done = Value{};
                    done.kind = Kind::False;
                    break;
                case u'n':
                    if (!Word(u"null", 4)) return std::nullopt;
                    done = Value{};
                    break;
                default:
                    done = Value{};
                    done.kind = Kind::Number;
                    if (!Number(done.text)) return std::nullopt;
                    break;
            }

            // Hand the finished value to its container; a container it closes is finished in
            // turn, until one of them expects another value or the top-level value is done.
            for (;;) {
                if (open.empty()) {
                    SkipWhitespace();
                    if (p_ != end_) return std::nullopt;
                    return std::optional<Value>(std::move(done));
                }
                Frame& top = open.back();
                const bool isObject = top.value.kind == Kind::Object;
                if (isObject) {
                    top.value.members.push_back(Member{std::move(top.name), std::move(done)});
                } else {
                    top.value.items.push_back(std::move(done));
                }
                SkipWhitespace();
                if (p_ == end_) return std::nullopt;
                if (*p_ == u',') {
                    ++p_;
                    if (isObject) {
                        SkipWhitespace();
                        if (!MemberName(top.name)) return std::nullopt;
                    }
                    break;
                }
                if (*p_ != (isObject ? u'}' : u']')) return std::nullopt;
                ++p_;
                done = std::move(top.value);
                open.pop_back();
            }
        }
    }

private:
    struct Frame {
        Value value;
        QString name;  // of the member whose value is being read, in an object
    };

    void SkipWhitespace() {
        while (p_ != end_ && (*p_ == u' ' || *p_ == u'\n' || *p_ == u'\r' || *p_ == u'\t')) ++p_;
    }

    // A member name and its colon; the value follows.
    bool MemberName(QString& name) {
        if (p_ == end_ || *p_ != u'"' || !String(name, true)) return false;
        SkipWhitespace();
        if (p_ == end_ || *p_ != u':') return false;
        ++p_;
        return true;
    }

    bool Word(const char16_t* word, qsizetype length) {
        if (end_ - p_ < length) return false;
        for (qsizetype i = 0; i < length; ++i) {
            if (p_[i] != word[i]) return false;
        }
        p_ += length;
        return true;
    }

    static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
    bool Number(QString& out) {
        const char16_t* begin = p_;
        if (p_ != end_ && *p_ == u'-') ++p_;
        if (p_ == end_ || !IsDigit(*p_)) return false;
        if (*p_++ != u'0') {
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && *p_ == u'.') {
            ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return false;
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == u'e' || *p_ == u'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == u'+' || *p_ == u'-')) ++p_;
            if (p_ == end_ || !IsDigit(*p_)) return false;
            while (p_ != end_ && IsDigit(*p_)) ++p_;
        }
        out = Shared(begin, p_);
        return true;
    }

    // A string from its opening quotation mark. The closing mark is found first, so the
    // result is allocated once at its largest possible size (escapes only ever shrink).
    bool String(QString& out, bool share) {
        ++p_;
        const char16_t* const begin = p_;
        bool escaped = false;
        for (;;) {
            if (p_ == end_) return false;
            if (*p_ == u'"') break;
            if (*p_ == u'\\') {
                escaped = true;
                if (++p_ == end_) return false;
            }
            ++p_;
        }
        const char16_t* const close = p_++;
        if (!escaped) {
            out = share ? Shared(begin, close) : Copy(begin, close);
            return true;
        }

        out = QString(close - begin, Qt::Uninitialized);
        char16_t* const first = reinterpret_cast<char16_t*>(out.data());
        char16_t* d = first;
        for (const char16_t* s = begin; s != close;) {
            if (*s != u'\\') {
                *d++ = *s++;
                continue;
            }
            // The scan above skipped the character after every backslash, so it lies before
            // the closing mark.
            switch (s[1]) {
                case u'"':
                    *d++ = u'"';
                    break;
                case u'\\':
                    *d++ = u'\\';
                    break;
                case u'/':
                    *d++ = u'/';
                    break;
                case u'b':
                    *d++ = u'\b';
                    break;
                case u't':
                    *d++ = u'\t';
                    break;
                case u'n':
                    *d++ = u'\n';
                    break;
                case u'f':
                    *d++ = u'\f';
                    break;
                case u'r':
                    *d++ = u'\r';
                    break;
                case u'u': {
                    // One UTF-16 code unit; a surrogate pair arrives as two escapes and simply
                    // lands as its two units, a lone surrogate stays a lone unit.
                    if (close - s < 6) return false;
                    int unit = 0;
                    for (int i = 2; i < 6; ++i) {
                        const int digit = HexDigitValue(s[i]);
                        if (digit < 0) return false;
                        unit = unit * 16 + digit;
                    }
                    *d++ = static_cast<char16_t>(unit);
                    s += 6;
                    continue;
                }
                default:
                    return false;
            }
            s += 2;
        }
        out.truncate(d - first);
        return true;
    }

    static QString Copy(const char16_t* begin, const char16_t* end) {
        return QString(reinterpret_cast<const QChar*>(begin), end - begin);
    }

    QString Shared(const char16_t* begin, const char16_t* end) {
        const auto length = static_cast<std::size_t>(end - begin);
        if (length == 0 || length > kMaxSharedLength) return Copy(begin, end);
        std::size_t hash = length;
        for (const char16_t* c = begin; c != end; ++c) hash = hash * 31 + *c;
        QString& slot = shared_[(hash ^ (hash >> 11)) % kSharedSlots];
        if (slot.size() != static_cast<qsizetype>(length) ||
            !std::equal(begin, end, reinterpret_cast<const char16_t*>(slot.constData()))) {
            slot = Copy(begin, end);
        }
        return slot;
    }

    static constexpr std::size_t kMaxSharedLength = 32;
    static constexpr std::size_t kSharedSlots = 256;

    const char16_t* p_;
    const char16_t* const end_;
    std::array<QString, kSharedSlots> shared_;
};

}  // namespace

const Value* Value::Find(QStringView name) const {
    if (kind != Kind::Object) return nullptr;
    for (const Member& member : members) {
        if (member.name == name) return &member.value;
    }
    return nullptr;
}

std::optional<Value> Parse(QStringView text) { return Parser(text).Run(); }

std::optional<QString> ScalarText(const Value& value) {
    switch (value.kind) {
        case Kind::String:
        case Kind::Number:
            return value.text;
        case Kind::True:
            return QStringLiteral("true");
        case Kind::False:
            return QStringLiteral("false");
        case Kind::Null:
        case Kind::Array:
        case Kind::Object:
            break;
    }
    return std::nullopt;
}

QString GetValueText(const Value* object, QStringView name, const QString& fallback) {
    const Value* value = object ? object->Find(name) : nullptr;
    if (!value) return fallback;
    return ScalarText(*value).value_or(fallback);
}

}  // namespace zandrel::json
