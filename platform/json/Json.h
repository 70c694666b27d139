#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <vector>

namespace zandrel::json {

enum class Kind { Null, False, True, Number, String, Array, Object };

// Objects and arrays nested deeper than this make a text invalid. The cap is what keeps the
// recursive copy and destruction of a parsed value within a small, fixed stack depth.
inline constexpr std::size_t kMaxDepth = 512;

struct Member;

// A parsed JSON value. Numbers keep their text exactly as written; objects keep their
// members in order, repeated names included.
struct Value {
    Kind kind = Kind::Null;
    QString text;                 // String: the string with escapes resolved; Number: as written
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object

    // The first member named exactly `name` (case-sensitive), or nullptr when there is none
    // or this is not an object.
    const Value* Find(QStringView name) const;
};

struct Member {
    QString name;
    Value value;
};

// Parses a text holding exactly one JSON value, optionally surrounded by whitespace (tab,
// line feed, carriage return, space); a U+FEFF at the very start is ignored. Gives nullopt
// for the empty text, a syntax error, anything after the value, or nesting deeper than
// kMaxDepth levels. Strings may hold raw control characters; a backslash may only be followed
// by one of " \ / b f n r t or by u and four hex digits, which stand for one UTF-16 code unit
// (a lone surrogate stays as it is). Runs in time linear in the text and never recurses.
std::optional<Value> Parse(QStringView text);

// A value as text: a string's text, a number's text as written, "true" or "false"; nullopt
// for a null, an object or an array, which each caller treats in its own way.
std::optional<QString> ScalarText(const Value& value);

// The member `name` of `object` as text: a string's text, a number's text as written,
// "true" or "false". A null, object or array value, a missing member, or an `object` that
// is null or not an object give `fallback`.
QString GetValueText(const Value* object, QStringView name, const QString& fallback);

}  // namespace zandrel::json
