/*
 * Checks the JSON value type, its two writers and its parser, mostly by tables that pair an input
 * with the exact text or error expected. The value tests settle types, accessors, copying and
 * wiping; the later tests build on them, since the writer turns values into text and the parser
 * tests write what they read back out to compare it. For random strings nlohmann's library serves
 * as an independent judge of the output. The locale test changes the C locale and the LOCPATH
 * variable of the whole process, so it puts both in order before its checks.
 */
#include "rpc/json.h"

#include "test/support/core/tempdir_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

using json::Array;
using json::Object;
using json::Pair;
using json::Value;

namespace {

// Takes bytes as numbers, so zero bytes are kept and a letter may follow a high byte. In a
// literal, "\x82a" would be read as one long hex escape instead of two characters.
std::string Bytes(std::initializer_list<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The text of the error a callable throws, or "" when it does not throw.
template <typename F>
std::string ThrownText(F f)
{
    // Only runtime_error is caught; another kind of exception leaves the helper and fails the
    // test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(JsonValue, TypeNamesInTheirFixedOrder)
{
    const json::Value_type types[] = {json::obj_type, json::array_type, json::str_type, json::bool_type,
                                      json::int_type, json::real_type, json::null_type};
    const char* names[] = {"obj", "array", "str", "bool", "int", "real", "null"};
    for (int i = 0; i < 7; i++) {
        // The number of a type is also its index in Value_type_name, so reordering the enum
        // without the names would put wrong words into the accessor errors.
        EXPECT_EQ(types[i], i);
        EXPECT_STREQ(json::Value_type_name[i], names[i]);
    }
    EXPECT_EQ(Value(Object()).type(), json::obj_type);
    EXPECT_EQ(Value(Array()).type(), json::array_type);
    // A literal is a pointer, which C++ converts to bool in preference to std::string, so a
    // missing overload would show up here as bool_type.
    EXPECT_EQ(Value("x").type(), json::str_type);
    EXPECT_EQ(Value(true).type(), json::bool_type);
    EXPECT_EQ(Value(7).type(), json::int_type);
    // Signed and unsigned integers share int_type; is_uint64 tells them apart.
    EXPECT_EQ(Value((uint64_t)7).type(), json::int_type);
    EXPECT_EQ(Value(0.5).type(), json::real_type);
    EXPECT_EQ(Value().type(), json::null_type);
}

// The error names the type held and the type asked for. The integer accessors all ask for "int",
// whatever their width or sign.
TEST(JsonValue, AccessorOfAnotherTypeThrowsItsNames)
{
    struct Case {
        Value value;
        // The accessor is stored as a callable so that each row can use a different one. Its
        // result is dropped, as only the exception matters.
        std::function<void(const Value&)> access;
        const char* error;
    };
    const Case cases[] = {
        {Value(1.5), [](const Value& v) { v.get_int(); }, "value is type real, expected int"},
        {Value(1.5), [](const Value& v) { v.get_int64(); }, "value is type real, expected int"},
        {Value("1"), [](const Value& v) { v.get_real(); }, "value is type str, expected real"},
        {Value(3), [](const Value& v) { v.get_str(); }, "value is type int, expected str"},
        {Value(Array()), [](const Value& v) { v.get_obj(); }, "value is type array, expected obj"},
        {Value(), [](const Value& v) { v.get_array(); }, "value is type null, expected array"},
        {Value(Object()), [](const Value& v) { v.get_bool(); }, "value is type obj, expected bool"},
        {Value(false), [](const Value& v) { v.get_uint64(); }, "value is type bool, expected int"},
    };
    // A call that does not throw yields "", which no row expects, so each row also proves the
    // throw.
    for (const Case& c : cases)
        EXPECT_EQ(ThrownText([&] { c.access(c.value); }), c.error);
}

TEST(JsonValue, IntegerAndRealViews)
{
    EXPECT_EQ(Value(7).get_real(), 7.0); // the real accessor takes an int
    EXPECT_EQ(Value((int64_t)-3).get_real(), -3.0);
    // A double cannot hold 2^64 - 1, so both sides round to 2^64 and compare equal.
    EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).get_real(), 18446744073709551615.0);
    // The 32-bit accessor keeps the low 32 bits.
    EXPECT_EQ(Value((int64_t)0x100000005LL).get_int(), 5);
    // The low 32 bits are all ones, which reads as -1 in a signed int.
    EXPECT_EQ(Value((int64_t)0xFFFFFFFFLL).get_int(), -1);
    EXPECT_EQ(Value((int64_t)-2).get_int(), -2);
    EXPECT_EQ(Value(std::numeric_limits<int64_t>::min()).get_int64(), std::numeric_limits<int64_t>::min());
    const Value big(std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(big.is_uint64());
    EXPECT_EQ(big.get_uint64(), std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(Value(5).is_uint64());
    // Ints compare by the number they denote.
    EXPECT_EQ(Value(5), Value((uint64_t)5));
    // Both hold the same 64 bits, all ones. Comparing bits without the sign would call them equal.
    EXPECT_NE(Value(-1), Value(std::numeric_limits<uint64_t>::max()));
    // An int never equals a real here, even for the same number, because the types differ.
    EXPECT_NE(Value(1), Value(1.0));
}

TEST(JsonValue, ObjectKeepsOrderAndDuplicatesAndFindsTheFirst)
{
    // An Object is a sequence of pairs, not a map: push_back adds a second "b" and leaves the
    // first alone.
    Object obj;
    obj.push_back(Pair("b", 1));
    obj.push_back(Pair("a", 2));
    obj.push_back(Pair("b", 3));
    EXPECT_EQ(find_value(obj, "b").get_int(), 1);
    EXPECT_EQ(find_value(obj, "a").get_int(), 2);
    // A missing name gives a null value and no error, so a caller cannot tell it from a name
    // stored with null. Names are compared with their case.
    EXPECT_TRUE(find_value(obj, "c").is_null());
    EXPECT_TRUE(find_value(obj, "B").is_null());
    EXPECT_EQ(json::write(obj), "{\"b\":1,\"a\":2,\"b\":3}");
}

TEST(JsonValue, CopiesAreDeepAndMovesFromInsideWork)
{
    Array inner;
    inner.push_back("x");
    Array outer;
    outer.push_back(inner);
    Value original(outer);
    Value copy = original;
    // The change is made two levels down, so a copy that shared its inner array with the original
    // would show it in both.
    copy.get_array()[0].get_array()[0] = Value("changed");
    EXPECT_EQ(json::write(original), "[[\"x\"]]");
    EXPECT_EQ(json::write(copy), "[[\"changed\"]]");

    // Assigning a value its own element: the element outlives the release of the old contents.
    original = std::move(original.get_array()[0]);
    EXPECT_EQ(json::write(original), "[\"x\"]");
    // The same with a copy: the array is replaced by its own string element.
    original = original.get_array()[0];
    EXPECT_EQ(original.get_str(), "x");
    // Assigning a value to itself must not clear the contents before they are copied.
    original = original;
    EXPECT_EQ(original.get_str(), "x");
}

TEST(JsonValue, WipeZeroesEveryStringItHolds)
{
    // The strings of 40, 64 and 100 characters need heap memory, while "pass" fits into the string
    // object in common libraries. Both kinds of storage have to be wiped.
    const std::string longSecret(100, 's');
    Object obj;
    obj.push_back(Pair(std::string(40, 'k'), longSecret));
    obj.push_back(Pair("short", "pass"));
    Array arr;
    arr.push_back(obj);
    arr.push_back(Value(std::string(64, 'p')));
    arr.push_back(7);
    // The value has its own copies of arr and obj, so the buffers must be looked up inside it.
    Value value(arr);

    // The buffers the strings use now; clearing keeps them, so they can be looked at after.
    Object& held = value.get_array()[0].get_obj();
    std::string& key = held[0].name_;
    const std::string& str = held[0].value_.get_str();
    const std::string& shortStr = held[1].value_.get_str();
    const std::string& elem = value.get_array()[1].get_str();
    // Address and capacity are noted before the wipe, because a cleared string reports size 0.
    struct Buffer {
        const char* p;
        size_t n;
    };
    // The capacity is used, not the size, so spare bytes behind the text are covered as well.
    const Buffer buffers[] = {{key.data(), key.capacity()}, {str.data(), str.capacity()},
                              {shortStr.data(), shortStr.capacity()}, {elem.data(), elem.capacity()}};

    value.Wipe();
    for (const Buffer& b : buffers)
        for (size_t i = 0; i < b.n; i++)
            ASSERT_EQ(b.p[i], 0) << "byte " << i;
    // Names are emptied like string values, while the number 7 is left as it was.
    EXPECT_EQ(json::write(value), "[{\"\":\"\",\"\":\"\"},\"\",7]"); // the structure stays
}

// Writers

TEST(JsonWrite, CompactTable)
{
    struct Case {
        Value value;
        const char* text;
    };
    Object nested;
    nested.push_back(Pair("a", Array{Value(1), Value(), Value(true)}));
    nested.push_back(Pair("b", Object()));
    nested.push_back(Pair("c", Array()));
    // Reals get exactly eight decimals and no exponent, integers none. Rounding goes by the ninth
    // decimal: 0.000000004 becomes zero and 0.000000006 becomes 0.00000001.
    const Case cases[] = {
        {Value(), "null"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(0), "0"},
        {Value(-1), "-1"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Value(1.5), "1.50000000"},
        {Value(0.00001), "0.00001000"},
        {Value(-0.5), "-0.50000000"},
        {Value(0.0), "0.00000000"},
        {Value(123456789.123456789), "123456789.12345679"},
        {Value(1e20), "100000000000000000000.00000000"},
        {Value(0.000000004), "0.00000000"},
        {Value(0.000000006), "0.00000001"},
        // JSON has no NaN or infinity: written as null so the text stays JSON.
        {Value(std::nan("")), "null"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
        {Value(-std::numeric_limits<double>::infinity()), "null"},
        {Value(Object()), "{}"},
        {Value(Array()), "[]"},
        {Value(nested), "{\"a\":[1,null,true],\"b\":{},\"c\":[]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::write(c.value), c.text);
    // The longest fixed form of a double.
    const std::string max = json::write(Value(std::numeric_limits<double>::max()));
    // The largest double has 309 digits before the point; the point and eight decimals add 9,
    // which makes 318 characters. A shorter fixed buffer would cut the text.
    EXPECT_EQ(max.size(), 309u + 9u);
    EXPECT_EQ(max.substr(max.size() - 9), ".00000000");
}

TEST(JsonWrite, StringEscapes)
{
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain text / ~", "\"plain text / ~\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {Bytes({0x01, 0x1F, 0x7F}), "\"\\u0001\\u001F\x7F\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        // Well-formed UTF-8 passes as it is.
        {Bytes({0xC3, 0xA9}), "\"\xC3\xA9\""},
        {Bytes({0xE2, 0x82, 0xAC}), "\"\xE2\x82\xAC\""},
        {Bytes({0xF0, 0x9D, 0x84, 0x9E}), "\"\xF0\x9D\x84\x9E\""},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), "\"\xF4\x8F\xBF\xBF\""}, // U+10FFFF
        // Each byte of an invalid sequence on its own.
        {Bytes({0xFF, 0xC3}), "\"\\u00FF\\u00C3\""},        // a tx comment's bytes
        {Bytes({0xC0, 0x80}), "\"\\u00C0\\u0080\""},        // overlong NUL
        {Bytes({0xE0, 0x80, 0xAF}), "\"\\u00E0\\u0080\\u00AF\""}, // overlong '/'
        {Bytes({0xED, 0xA0, 0x80}), "\"\\u00ED\\u00A0\\u0080\""}, // a surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}), "\"\\u00F4\\u0090\\u0080\\u0080\""}, // above U+10FFFF
        {Bytes({0x80, 'a'}), "\"\\u0080a\""},               // a stray continuation byte
        {Bytes({0xE2, 0x82, 'a'}), "\"\\u00E2\\u0082a\""},  // cut short
        {Bytes({0xC3, 0xA9, 0xFE, 0xC3, 0xA9}), "\"\xC3\xA9\\u00FE\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::write(Value(c.in)), c.out);
        Object obj;
        obj.push_back(Pair(c.in, 1)); // names are escaped the same way
        EXPECT_EQ(json::write(obj), std::string("{") + c.out + ":1}");
    }
}

TEST(JsonWrite, ArbitraryBytesAlwaysGiveJson)
{
    // The fixed seed gives the same strings on each run, so a failure can be repeated.
    std::mt19937 rng(20261227);
    for (int i = 0; i < 2000; i++) {
        // Lengths run from 0 to 23, so the empty string and sequences cut off at the end both
        // occur.
        std::string s(rng() % 24, '\0');
        // One draw in four is taken from 0x80 to 0xFF and the others from the full range, so about
        // five bytes in eight are high ones and broken sequences are common.
        for (char& c : s)
            c = (char)(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
        const std::string text = json::write(Value(Array{Value(s)}));
        // The foreign parser goes first. With json::read alone, a mistake shared by our writer and
        // reader would go unnoticed.
        ASSERT_TRUE(nlohmann::json::accept(text)) << text;
        Value back;
        ASSERT_TRUE(json::read(text, back)) << text;
        // Bytes that form UTF-8 (nlohmann's writer as the judge) come back as they were; any
        // other string has at least one byte written as an escape.
        bool fValidUtf8 = true;
        // By default dump throws type_error on a string that is not UTF-8. Only that matters here,
        // so its text is thrown away.
        try {
            (void)nlohmann::json(s).dump();
        } catch (const nlohmann::json::type_error&) {
            fValidUtf8 = false;
        }
        if (fValidUtf8) {
            EXPECT_EQ(back.get_array()[0].get_str(), s);
        } else {
            // The parser yields UTF-8 and s is not UTF-8, so the two cannot be equal.
            EXPECT_NE(back.get_array()[0].get_str(), s);
        }
    }
}

TEST(JsonWrite, FormattedIndentsByFour)
{
    Object inner;
    inner.push_back(Pair("x", 1.5));
    Object obj;
    obj.push_back(Pair("name", "a\nb"));
    obj.push_back(Pair("list", Array{Value(1), Value(inner), Value(Array())}));
    obj.push_back(Pair("empty", Object()));
    obj.push_back(Pair("none", Value()));
    // Each level adds four spaces, and a closing bracket stands at the indent of the line that
    // opened it. Empty objects and arrays stay on one line, and no line feed follows the last
    // bracket.
    EXPECT_EQ(json::write_formatted(obj), "{\n"
                                          "    \"name\" : \"a\\nb\",\n"
                                          "    \"list\" : [\n"
                                          "        1,\n"
                                          "        {\n"
                                          "            \"x\" : 1.50000000\n"
                                          "        },\n"
                                          "        []\n"
                                          "    ],\n"
                                          "    \"empty\" : {},\n"
                                          "    \"none\" : null\n"
                                          "}");
    EXPECT_EQ(json::write_formatted(Value("s")), "\"s\"");
    EXPECT_EQ(json::write_formatted(Value(Array())), "[]");
    Value back;
    ASSERT_TRUE(json::read(json::write_formatted(obj), back));
    // The layout does not change the value. The real survives because 1.5 is exact in eight
    // decimals; one such as 0.000000004 would come back as 0.
    EXPECT_EQ(back, Value(obj));
}

// Parser

TEST(JsonRead, Table)
{
    struct Case {
        // A std::string with an explicit length, so that a row can hold NUL bytes. As a plain
        // literal, "[1]\0" would end before the NUL and be accepted.
        std::string text;
        bool ok;
        const char* written; // the value read, written back compactly
        json::Value_type type;
    };
    const Case cases[] = {
        {"null", true, "null", json::null_type},
        {"true", true, "true", json::bool_type},
        {"\"a\"", true, "\"a\"", json::str_type},
        {"0", true, "0", json::int_type},
        {"-0", true, "0", json::int_type},
        {"-9223372036854775808", true, "-9223372036854775808", json::int_type},
        {"9223372036854775807", true, "9223372036854775807", json::int_type},
        {"9223372036854775808", true, "9223372036854775808", json::int_type},
        {"18446744073709551615", true, "18446744073709551615", json::int_type},
        {"18446744073709551616", true, "18446744073709551616.00000000", json::real_type},
        {"1.5", true, "1.50000000", json::real_type},
        {"1e2", true, "100.00000000", json::real_type},
        {"-2.5E-1", true, "-0.25000000", json::real_type},
        {" \t\r\n[1, 2] \n\t", true, "[1,2]", json::array_type},
        {"{\"a\":{\"b\":[]},\"c\":\"d\"}", true, "{\"a\":{\"b\":[]},\"c\":\"d\"}", json::obj_type},
        {"{\"a\":1,\"a\":2}", true, "{\"a\":1,\"a\":2}", json::obj_type},
        {"\"\\ud834\\udd1e\\u00e9\\/\"", true, "\"\xF0\x9D\x84\x9E\xC3\xA9/\"", json::str_type},
        {"\"\\u0000\"", true, "\"\\u0000\"", json::str_type},
        // Refused: anything besides white space after the value, and what JSON does not allow.
        {"", false, "", json::null_type},
        {"  ", false, "", json::null_type},
        {"[1,2] x", false, "", json::null_type},
        {"[1,2]]", false, "", json::null_type},
        {"1 2", false, "", json::null_type},
        {"{} {}", false, "", json::null_type},
        {"[1] // note", false, "", json::null_type},
        {"[1,]", false, "", json::null_type},
        {"{\"a\":1,}", false, "", json::null_type},
        {"{a:1}", false, "", json::null_type},
        {"'a'", false, "", json::null_type},
        {"01", false, "", json::null_type},
        {"+1", false, "", json::null_type},
        {".5", false, "", json::null_type},
        {"NaN", false, "", json::null_type},
        {"1e400", false, "", json::null_type},
        {"[", false, "", json::null_type},
        {"\"\\ud834\"", false, "", json::null_type},
        {"\"\xFF\"", false, "", json::null_type},
        {"\"\x01\"", false, "", json::null_type},
        {std::string("[1]\0", 4), false, "", json::null_type},
        {std::string("[1]\0x", 5), false, "", json::null_type},
        {std::string("\0", 1), false, "", json::null_type},
    };
    for (const Case& c : cases) {
        // The value starts as a string, so a refused text that left it untouched would show as
        // str_type.
        Value value("left over");
        EXPECT_EQ(json::read(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value.type(), c.type) << c.text; // null after a failure
        if (c.ok) {
            EXPECT_EQ(json::write(value), c.written) << c.text;
        }
    }
}

TEST(JsonRead, KeepsTheIntegerKinds)
{
    Value value;
    ASSERT_TRUE(json::read("[5,-5,9223372036854775808,5.0]", value));
    const Array& arr = value.get_array();
    // Numbers that fit into int64_t are held as signed.
    EXPECT_FALSE(arr[0].is_uint64());
    EXPECT_EQ(arr[0].get_int64(), 5);
    EXPECT_EQ(arr[1].get_int64(), -5);
    // This is 2^63, one above the largest int64_t, so it is held as unsigned.
    EXPECT_TRUE(arr[2].is_uint64());
    EXPECT_EQ(arr[2].get_uint64(), 9223372036854775808ULL);
    // The point decides the type, not the number: 5.0 stays a real, and get_int refuses it rather
    // than converting.
    EXPECT_EQ(arr[3].type(), json::real_type);
    EXPECT_EQ(ThrownText([&] { arr[3].get_int(); }), "value is type real, expected int");
}

TEST(JsonRead, KeepsNulCharacters)
{
    Value value;
    // The text holds the six-character escape, not a NUL byte. The parser turns it into a NUL in
    // the name as well as in the string.
    ASSERT_TRUE(json::read("{\"k\\u0000ey\":\"a\\u0000b\"}", value));
    // The length has to be given: without it the expected text would end at the NUL and be just
    // "k".
    EXPECT_EQ(value.get_obj()[0].name_, std::string("k\0ey", 4));
    EXPECT_EQ(value.get_obj()[0].value_.get_str(), std::string("a\0b", 3));
}

TEST(JsonRead, DepthIsCappedAt512)
{
    struct Case {
        size_t depth;
        bool ok;
    };
    // The rows around the cap use json::MAX_DEPTH and follow it when it changes. The much deeper
    // ones show that the refusal does not depend on being just one level over.
    const Case cases[] = {{1, true}, {json::MAX_DEPTH, true}, {json::MAX_DEPTH + 1, false}, {10000, false},
                          {1000000, false}};
    for (const Case& c : cases) {
        Value value;
        // The brackets are balanced, so depth is the only reason for a refusal.
        const std::string arrays = std::string(c.depth, '[') + std::string(c.depth, ']');
        EXPECT_EQ(json::read(arrays, value), c.ok) << c.depth;
        // Objects and arrays count alike.
        std::string mixed;
        // Even levels open an object and odd ones an array: a depth of 3 gives {"a":[{"a":0}]}.
        // The innermost number adds no level.
        for (size_t i = 0; i < c.depth; i++)
            mixed += i % 2 ? "[" : "{\"a\":";
        mixed += "0";
        // Closes in reverse order. The test comes before the decrement takes effect in the body,
        // so i runs from depth - 1 down to 0 without the unsigned counter wrapping inside the
        // loop.
        for (size_t i = c.depth; i-- > 0;)
            mixed += i % 2 ? "]" : "}";
        EXPECT_EQ(json::read(mixed, value), c.ok) << c.depth;
    }
    // Only the opening brackets: refused at the cap, without running off the stack.
    Value value;
    EXPECT_FALSE(json::read(std::string(10000, '['), value));
    EXPECT_TRUE(value.is_null());
}

TEST(JsonRead, FromAStream)
{
    std::istringstream good(" {\"a\" : [true]} ");
    Value value;
    ASSERT_TRUE(json::read(good, value));
    EXPECT_EQ(json::write(value), "{\"a\":[true]}");
    // The stream form reads past the first value too, so text after it is refused just as in a
    // string.
    std::istringstream bad("{\"a\" : [true]} x");
    EXPECT_FALSE(json::read(bad, value));
    EXPECT_TRUE(json::read_string("[]", value));
    EXPECT_EQ(value, Value(Array()));
}

// Numbers are written and read the same whatever the C locale's decimal mark.
TEST(JsonLocale, CommaDecimalLocaleChangesNothing)
{
    // The locale is built in a temporary directory, so the test does not need a German locale
    // installed, only the sources and the localedef tool.
    TempDir dir;
    const std::string cmd =
        "localedef -i de_DE -f UTF-8 '" + (dir.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // Skipping here needs no clean-up, as neither the environment nor the locale has been changed
    // yet.
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (no locale sources on this machine)";
    const char* old = std::getenv("LOCPATH");
    // The text is copied because setenv may invalidate what getenv returned. After that, old
    // serves only to tell an unset variable from an empty one.
    const std::string oldPath = old ? old : "";
    // The C library looks for locales in LOCPATH, so it has to be set before the setlocale call.
    setenv("LOCPATH", dir.path().string().c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        // GTEST_SKIP returns from the test, so the variable is put back first. A failed setlocale
        // leaves the locale as it was.
        old ? setenv("LOCPATH", oldPath.c_str(), 1) : unsetenv("LOCPATH");
        GTEST_SKIP() << "the built de_DE.UTF-8 locale could not be loaded";
    }
    char printed[16];
    // snprintf follows the locale, so its output shows whether the comma was really in use.
    // Without it the test could pass without testing anything.
    snprintf(printed, sizeof(printed), "%.1f", 1.5);
    const std::string written = json::write(Value(Array{Value(1.5), Value(-1234.25)}));
    Value value;
    const bool fRead = json::read("[1.25,2e3]", value);
    // The results are already stored, so the locale and the variable are reset before the checks.
    // A failing ASSERT returns at once and would otherwise leave the comma locale to the tests
    // that follow.
    std::setlocale(LC_ALL, "C");
    old ? setenv("LOCPATH", oldPath.c_str(), 1) : unsetenv("LOCPATH");

    EXPECT_STREQ(printed, "1,5"); // the locale was in force
    EXPECT_EQ(written, "[1.50000000,-1234.25000000]");
    // Stops the test on a failed read, since the value would then be null and get_array would
    // throw.
    ASSERT_TRUE(fRead);
    EXPECT_EQ(value.get_array()[0].get_real(), 1.25);
    EXPECT_EQ(value.get_array()[1].get_real(), 2000.0);
}
