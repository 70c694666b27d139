#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/json/Json.h"

// Readable failure messages for texts.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using namespace std::string_view_literals;
using zandrel::json::Kind;
using zandrel::json::Parse;
using zandrel::json::Value;

QStringView View(std::u16string_view text) { return QStringView(text.data(), text.size()); }

// A compact rendering that shows every kind, every member in order and every code unit of a
// string (outside printable ASCII as \uXXXX), so one expected text pins down a whole value.
QString Dump(const Value& value) {
    switch (value.kind) {
        case Kind::Null:
            return QStringLiteral("null");
        case Kind::True:
            return QStringLiteral("true");
        case Kind::False:
            return QStringLiteral("false");
        case Kind::Number:
            return QStringLiteral("#") + value.text;
        case Kind::String: {
            QString out = QStringLiteral("\"");
            for (const QChar c : value.text) {
                if (c == u'"' || c == u'\\') {
                    out += u'\\';
                    out += c;
                } else if (c.unicode() < 0x20 || c.unicode() > 0x7E) {
                    out += QStringLiteral("\\u") +
                           QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper();
                } else {
                    out += c;
                }
            }
            return out + u'"';
        }
        case Kind::Array: {
            QStringList items;
            for (const Value& item : value.items) items << Dump(item);
            return u'[' + items.join(u',') + u']';
        }
        case Kind::Object: {
            QStringList members;
            for (const auto& member : value.members) {
                Value name;
                name.kind = Kind::String;
                name.text = member.name;
                members << Dump(name) + u':' + Dump(member.value);
            }
            return u'{' + members.join(u',') + u'}';
        }
    }
    return {};
}

QString Printable(std::u16string_view text) {
    Value shown;
    shown.kind = Kind::String;
    shown.text = View(text).toString();
    return Dump(shown);
}

// --- texts that parse --------------------------------------------------------------------

struct ValidCase {
    std::u16string_view text;
    const char* expected;  // Dump of the value; numbers are marked with "#"
};

class JsonValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(JsonValidTest, ParsesToExpectedValue) {
    const ValidCase& c = GetParam();
    const auto value = Parse(View(c.text));
    ASSERT_TRUE(value.has_value()) << Printable(c.text).toStdString();
    EXPECT_EQ(Dump(*value).toStdString(), c.expected) << Printable(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonValidTest,
    ::testing::Values(
        // literals, lower case only, and whitespace of the four kinds around the value
        ValidCase{.text = u"true"sv, .expected = "true"},
        ValidCase{.text = u"false"sv, .expected = "false"},
        ValidCase{.text = u"null"sv, .expected = "null"},
        ValidCase{.text = u" \t\r\n true \n"sv, .expected = "true"},
        // numbers keep their text exactly as written
        ValidCase{.text = u"0"sv, .expected = "#0"}, ValidCase{.text = u"-0"sv, .expected = "#-0"},
        ValidCase{.text = u"17"sv, .expected = "#17"},
        ValidCase{.text = u"1e5"sv, .expected = "#1e5"},
        ValidCase{.text = u"10.50"sv, .expected = "#10.50"},
        ValidCase{.text = u"10.0"sv, .expected = "#10.0"},
        ValidCase{.text = u"-1.25E+3"sv, .expected = "#-1.25E+3"},
        ValidCase{.text = u"0.5e-07"sv, .expected = "#0.5e-07"},
        ValidCase{.text = u"123456789012345678901234567890"sv,
                  .expected = "#123456789012345678901234567890"},
        ValidCase{.text = u"1E400"sv, .expected = "#1E400"},
        // strings: the eight escapes, \u in either case, raw control characters and non-ASCII
        ValidCase{.text = u"\"\""sv, .expected = "\"\""},
        ValidCase{.text = u"\"Not your session\""sv, .expected = "\"Not your session\""},
        ValidCase{.text = u"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\""sv,
                  .expected = "\"\\\"\\\\/\\u0008\\u000C\\u000A\\u000D\\u0009\""},
        ValidCase{.text = u"\"\\u0041\\u00e4\\u00C4\\u0000\""sv,
                  .expected = "\"A\\u00E4\\u00C4\\u0000\""},
        ValidCase{.text = u"\"a\tb\nc\0d\x01\x1F\""sv,
                  .expected = "\"a\\u0009b\\u000Ac\\u0000d\\u0001\\u001F\""},
        ValidCase{.text = u"\"\u00e4\u20ac\U0001F600\""sv,
                  .expected = "\"\\u00E4\\u20AC\\uD83D\\uDE00\""},
        ValidCase{.text = u"\"\\uD83D\\uDE00\""sv,
                  .expected = "\"\\uD83D\\uDE00\""},                       // a pair: one character
        ValidCase{.text = u"\"\\uD800x\""sv, .expected = "\"\\uD800x\""},  // a lone surrogate stays
        ValidCase{.text = u"\"\\uDE00\\uD83D\""sv,
                  .expected = "\"\\uDE00\\uD83D\""},  // reversed: two lone units
        ValidCase{.text = u"\"\\u0022\\u005C\""sv,
                  .expected = "\"\\\"\\\\\""},  // no second meaning
        ValidCase{.text = u"\"\uFEFF\""sv,
                  .expected = "\"\\uFEFF\""},  // only the very first U+FEFF is skipped
        // a U+FEFF at the very start is ignored
        ValidCase{.text = u"\uFEFF{}"sv, .expected = "{}"},
        ValidCase{.text = u"\uFEFF \n1"sv, .expected = "#1"},
        // containers, empty and nested, with whitespace around every token
        ValidCase{.text = u"[]"sv, .expected = "[]"}, ValidCase{.text = u"{}"sv, .expected = "{}"},
        ValidCase{.text = u"[ \n ]"sv, .expected = "[]"},
        ValidCase{.text = u"{\t}"sv, .expected = "{}"},
        ValidCase{.text = u"[[]]"sv, .expected = "[[]]"},
        ValidCase{.text = u"[{}]"sv, .expected = "[{}]"},
        ValidCase{.text = u"[1,\"a\",true,false,null,[],{}]"sv,
                  .expected = "[#1,\"a\",true,false,null,[],{}]"},
        ValidCase{.text = u" { \"a\" : [ 1 , 2 ] , \"b\" : { \"c\" : null } } "sv,
                  .expected = "{\"a\":[#1,#2],\"b\":{\"c\":null}}"},
        // members in text order, repeated names and the empty name kept
        ValidCase{.text = u"{\"vpn\":\"10.0.0.7\",\"user\":\"alice\",\"x\":1}"sv,
                  .expected = "{\"vpn\":\"10.0.0.7\",\"user\":\"alice\",\"x\":#1}"},
        ValidCase{.text = u"{\"b\":1,\"a\":2,\"b\":3}"sv,
                  .expected = "{\"b\":#1,\"a\":#2,\"b\":#3}"},
        ValidCase{.text = u"{\"\":0,\"\\u0061\\n\":[]}"sv, .expected = "{\"\":#0,\"a\\u000A\":[]}"},
        // the settings file as written, and with a line break after it
        ValidCase{.text = u"{\"user\":\"alice\",\"vpn\":\"10.0.0.7\"}\n"sv,
                  .expected = "{\"user\":\"alice\",\"vpn\":\"10.0.0.7\"}"}));

// --- texts that do not ----------------------------------------------------------------------

class JsonInvalidTest : public ::testing::TestWithParam<std::u16string_view> {};

TEST_P(JsonInvalidTest, IsRejected) {
    EXPECT_FALSE(Parse(View(GetParam())).has_value()) << Printable(GetParam()).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonInvalidTest,
    ::testing::Values(
        // nothing, or more than one value
        u""sv, u" \t\r\n"sv, u"\uFEFF"sv, u"\uFEFF "sv, u"{}{}"sv, u"{} {}"sv, u"1 2"sv, u"{} x"sv,
        u"[1]]"sv, u"\"a\"\"b\""sv, u"null,"sv,
        // U+FEFF elsewhere than the very start, and whitespace outside the four kinds
        u"\uFEFF\uFEFF1"sv, u" \uFEFF1"sv, u"[\uFEFF1]"sv, u"1\uFEFF"sv, u"\u00A01"sv, u"\v1"sv,
        u"\f1"sv, u"1\u2028"sv, u"[1\0]"sv,
        // literals in other cases, cut short, or run on
        u"True"sv, u"FALSE"sv, u"Null"sv, u"tru"sv, u"nul"sv, u"fals"sv, u"truex"sv, u"[nullx]"sv,
        u"nan"sv, u"NaN"sv, u"Infinity"sv, u"-Infinity"sv, u"undefined"sv,
        // numbers outside the grammar
        u"+1"sv, u"01"sv, u"-01"sv, u"00"sv, u"-"sv, u"1."sv, u".5"sv, u"1.e3"sv, u"1e"sv, u"1e+"sv,
        u"1E-"sv, u"0x10"sv, u"1.5e3.2"sv, u"--1"sv, u"- 1"sv, u"1 .5"sv, u"\u0661"sv,
        // strings: unterminated, single quotes, bad escapes, short or non-hex \u
        u"\""sv, u"\"abc"sv, u"\"\\\""sv, u"\"\\"sv, u"'a'"sv, u"\"\\x\""sv, u"\"\\'\""sv,
        u"\"\\U0041\""sv, u"\"\\a\""sv, u"\"\\0\""sv, u"\"\\ \""sv, u"\"\\u\""sv, u"\"\\u12\""sv,
        u"\"\\u12G4\""sv, u"\"\\u 123\""sv, u"\"\\u123\"4"sv, u"\"\\u00e\""sv, u"\"\\u+123\""sv,
        // structure
        u"["sv, u"]"sv, u"{"sv, u"}"sv, u"[1,]"sv, u"[,1]"sv, u"[1 2]"sv, u"[1;2]"sv, u"{,}"sv,
        u"{\"a\":1,}"sv, u"{\"a\"}"sv, u"{\"a\" 1}"sv, u"{\"a\":}"sv, u"{\"a\"::1}"sv, u"{a:1}"sv,
        u"{'a':1}"sv, u"{1:1}"sv, u"{\"a\":1 \"b\":2}"sv, u"{\"a\":"sv, u"[1"sv, u"[1,"sv,
        u"{\"a\":1"sv, u"[}"sv, u"{]"sv, u"{\"a\":1]"sv, u"[1}"sv,
        // comments are no part of JSON
        u"// c\n1"sv, u"/*c*/1"sv, u"1 # c"sv,
        // the start of an HTML error page
        u"<html><body>Not Found</body></html>"sv));

// --- nesting ---------------------------------------------------------------------------------

// `depth` containers around null, alternating arrays and objects when `mixed`.
std::u16string Nested(std::size_t depth, bool objects, bool mixed = false, bool closed = true) {
    std::u16string text;
    text.reserve(depth * 6 + 4);
    for (std::size_t i = 0; i < depth; ++i) {
        const bool object = mixed ? i % 2 == 1 : objects;
        text += object ? u"{\"a\":" : u"[";
    }
    text += u"null";
    if (closed) {
        for (std::size_t i = depth; i-- > 0;) {
            const bool object = mixed ? i % 2 == 1 : objects;
            text += object ? u'}' : u']';
        }
    }
    return text;
}

std::size_t DepthOf(const Value& value) {
    std::size_t depth = 0;
    for (const Value* v = &value; v->kind == Kind::Array || v->kind == Kind::Object; ++depth) {
        if (v->kind == Kind::Array) {
            if (v->items.size() != 1) return 0;
            v = &v->items.front();
        } else {
            if (v->members.size() != 1 || v->members.front().name != u"a") return 0;
            v = &v->members.front().value;
        }
    }
    return depth;
}

struct DepthCase {
    bool objects;
    bool mixed;
};

class JsonDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(JsonDepthTest, AcceptsUpTo512Levels) {
    const auto value = Parse(View(Nested(512, GetParam().objects, GetParam().mixed)));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(DepthOf(*value), 512u);

    // Copying and destroying the deepest valid value must be as safe as parsing it.
    const Value copy = *value;
    EXPECT_EQ(DepthOf(copy), 512u);
}

TEST_P(JsonDepthTest, Rejects513Levels) {
    EXPECT_FALSE(Parse(View(Nested(513, GetParam().objects, GetParam().mixed))).has_value());
}

TEST_P(JsonDepthTest, RejectsHundredThousandLevelsWithoutExhaustingTheStack) {
    const bool objects = GetParam().objects;
    const bool mixed = GetParam().mixed;
    EXPECT_FALSE(Parse(View(Nested(100'000, objects, mixed, true))).has_value());
    EXPECT_FALSE(Parse(View(Nested(100'000, objects, mixed, false))).has_value());
}

INSTANTIATE_TEST_SUITE_P(Shapes, JsonDepthTest,
                         ::testing::Values(DepthCase{.objects = false, .mixed = false},
                                           DepthCase{.objects = true, .mixed = false},
                                           DepthCase{.objects = false, .mixed = true}));

TEST(JsonDepth, SiblingsDoNotAddUp) {
    // Depth is how deep containers sit inside each other, not how many there are.
    std::u16string text = u"[";
    for (int i = 0; i < 1000; ++i) text += i ? u",[[]]" : u"[[]]";
    text += u"]";
    const auto value = Parse(View(text));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->items.size(), 1000u);
}

// --- lookup ----------------------------------------------------------------------------------

TEST(JsonFind, FirstExactMatchOnly) {
    const auto value =
        Parse(u"{\"user\":\"first\",\"User\":\"capital\",\"user\":\"second\",\"user \":\"space\"}");
    ASSERT_TRUE(value.has_value());
    ASSERT_NE(value->Find(u"user"), nullptr);
    EXPECT_EQ(value->Find(u"user")->text, u"first");
    EXPECT_EQ(value->Find(u"User")->text, u"capital");
    EXPECT_EQ(value->Find(u"USER"), nullptr);
    EXPECT_EQ(value->Find(u"use"), nullptr);
    EXPECT_EQ(value->Find(u""), nullptr);
    EXPECT_EQ(value->members.size(), 4u);
}

TEST(JsonFind, NamesCompareAfterEscapesAreResolved) {
    const auto value = Parse(u"{\"status\\u002Dtext\":\"escaped\"}");
    ASSERT_TRUE(value.has_value());
    ASSERT_NE(value->Find(u"status-text"), nullptr);
    EXPECT_EQ(value->Find(u"status-text")->text, u"escaped");
}

TEST(JsonFind, NothingOutsideObjects) {
    for (const char16_t* text : {u"[\"a\"]", u"\"a\"", u"1", u"null"}) {
        const auto value = Parse(text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->Find(u"a"), nullptr);
    }
}

TEST(JsonStrings, SurrogatePairBecomesItsCharacter) {
    const auto value = Parse(u"[\"\\ud83d\\ude00\",\"\\uD83D\"]");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->items[0].text, QString::fromUcs4(U"\U0001F600"));
    ASSERT_EQ(value->items[1].text.size(), 1);
    EXPECT_TRUE(value->items[1].text.front().isHighSurrogate());
}

// --- a large document ------------------------------------------------------------------------

TEST(JsonLarge, MegabyteDocument) {
    QString text = QStringLiteral("{\"sessions\":[");
    int records = 0;
    while (text.size() < 1024 * 1024) {
        if (records) text += u',';
        text +=
            QStringLiteral(
                "{\"id\":%1,\"vpn-ip-addr\":\"10.20.%2.%3\",\"user\":\"j\\u00e4ger \\\"%1\\\"\","
                "\"score\":10.50,\"tags\":[\"a\",\"b\\n\",true,false,null],\"note\":\"\"}")
                .arg(records)
                .arg(records / 256 % 256)
                .arg(records % 256);
        ++records;
    }
    text += QStringLiteral("],\"status-text\":\"ok\"}");

    const auto value = Parse(text);
    ASSERT_TRUE(value.has_value());
    const Value* sessions = value->Find(u"sessions");
    ASSERT_NE(sessions, nullptr);
    ASSERT_EQ(sessions->items.size(), static_cast<std::size_t>(records));
    const Value& last = sessions->items.back();
    EXPECT_EQ(last.Find(u"id")->text, QString::number(records - 1));
    EXPECT_EQ(last.Find(u"user")->text, QStringLiteral("j\u00e4ger \"%1\"").arg(records - 1));
    EXPECT_EQ(last.Find(u"score")->text, u"10.50");
    EXPECT_EQ(Dump(*last.Find(u"tags")), QStringLiteral("[\"a\",\"b\\u000A\",true,false,null]"));
    EXPECT_EQ(zandrel::json::GetValueText(&*value, u"status-text", {}), u"ok");

    // One character short of the end is a syntax error, however large the document.
    EXPECT_FALSE(Parse(QStringView(text).chopped(1)).has_value());
}

TEST(JsonLarge, ManyNamesAndNumbersReadBackExactly) {
    // Thousands of distinct and repeated names and numbers, of lengths on both sides of
    // what the reader shares between equal texts, each of them read back unchanged.
    const auto name = [](int i) {
        return QString(i % 40 + 1, QChar(u'a' + i % 26)) + QString::number(i);
    };
    QString text = QStringLiteral("[");
    for (int round = 0; round < 3; ++round) {
        text += round ? u",{" : u"{";
        for (int i = 0; i < 3000; ++i) {
            if (i) text += u',';
            text += u'"' + name(i) + QStringLiteral("\":") + QString::number(i * 7 + round) + u'e' +
                    QString::number(i % 40);
        }
        text += u'}';
    }
    text += u']';

    const auto value = Parse(text);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->items.size(), 3u);
    for (int round = 0; round < 3; ++round) {
        const Value& object = value->items[static_cast<std::size_t>(round)];
        ASSERT_EQ(object.members.size(), 3000u);
        for (int i = 0; i < 3000; ++i) {
            const auto& member = object.members[static_cast<std::size_t>(i)];
            ASSERT_EQ(member.name, name(i));
            ASSERT_EQ(member.value.text,
                      QString::number(i * 7 + round) + u'e' + QString::number(i % 40));
        }
    }
}

TEST(JsonLarge, MegabyteString) {
    QString text = QStringLiteral("\"");
    for (int i = 0; i < 100'000; ++i) text += QStringLiteral("ab\\ncd\\u00e4");
    text += u'"';
    const auto value = Parse(text);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->text.size(), 100'000 * 6);
    EXPECT_EQ(value->text.first(12), QStringLiteral("ab\ncd\u00e4ab\ncd\u00e4"));
}

// --- member values as text -------------------------------------------------------------------

struct TextCase {
    std::u16string_view body;
    const char16_t* expected;  // nullptr: the fallback
};

class JsonValueTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(JsonValueTextTest, GivesTextOrFallback) {
    const TextCase& c = GetParam();
    const QString fallback = QStringLiteral("Unkown error (403)");
    const auto value = Parse(View(c.body));
    const QString text =
        zandrel::json::GetValueText(value ? &*value : nullptr, u"status-text", fallback);
    EXPECT_EQ(text, c.expected ? QString::fromUtf16(c.expected) : fallback)
        << Printable(c.body).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonValueTextTest,
    ::testing::Values(
        // strings, with escapes resolved and nothing trimmed, also the empty one
        TextCase{.body = u"{\"status-text\":\"Not your session\"}\n"sv,
                 .expected = u"Not your session"},
        TextCase{.body = u"{\"status-text\":\" a\\tb \"}"sv, .expected = u" a\tb "},
        TextCase{.body = u"{\"status-text\":\"\"}"sv, .expected = u""},
        TextCase{.body = u"{\"status-text\":\"J\\u00e4ger \\uD83D\\uDE00\"}"sv,
                 .expected = u"J\u00e4ger \U0001F600"},
        // numbers as written, true and false as words
        TextCase{.body = u"{\"status-text\":17}"sv, .expected = u"17"},
        TextCase{.body = u"{\"status-text\":1e5}"sv, .expected = u"1e5"},
        TextCase{.body = u"{\"status-text\":10.50}"sv, .expected = u"10.50"},
        TextCase{.body = u"{\"status-text\":-0}"sv, .expected = u"-0"},
        TextCase{.body = u"{\"status-text\":true}"sv, .expected = u"true"},
        TextCase{.body = u"{\"status-text\":false}"sv, .expected = u"false"},
        // the first of repeated members counts, even when it gives the fallback
        TextCase{.body = u"{\"status-text\":\"one\",\"status-text\":\"two\"}"sv,
                 .expected = u"one"},
        TextCase{.body = u"{\"status-text\":null,\"status-text\":\"two\"}"sv, .expected = nullptr},
        // null, containers, absent or differently cased member
        TextCase{.body = u"{\"status-text\":null}"sv, .expected = nullptr},
        TextCase{.body = u"{\"status-text\":{\"a\":\"b\"}}"sv, .expected = nullptr},
        TextCase{.body = u"{\"status-text\":[\"a\"]}"sv, .expected = nullptr},
        TextCase{.body = u"{\"Status-Text\":\"x\"}"sv, .expected = nullptr},
        TextCase{.body = u"{}"sv, .expected = nullptr},
        TextCase{.body = u"{\"status\":{\"status-text\":\"nested\"}}"sv, .expected = nullptr},
        // a top-level value that is no object, or no value at all
        TextCase{.body = u"[{\"status-text\":\"x\"}]"sv, .expected = nullptr},
        TextCase{.body = u"\"status-text\""sv, .expected = nullptr},
        TextCase{.body = u"403"sv, .expected = nullptr},
        TextCase{.body = u"null"sv, .expected = nullptr},
        TextCase{.body = u""sv, .expected = nullptr},
        TextCase{.body = u"<html>Not Found</html>"sv, .expected = nullptr},
        TextCase{.body = u"{\"status-text\":\"x\"} {}"sv, .expected = nullptr}));

TEST(JsonValueText, NullObjectGivesFallback) {
    EXPECT_EQ(zandrel::json::GetValueText(nullptr, u"status-text", QStringLiteral("F")), u"F");
}

}  // namespace
