// JSON values: storage, accessors, the two writers and the parser over nlohmann-json's SAX
// interface (its parser keeps its own explicit stack, so deep nesting costs no call depth).
#include "rpc/json.h"

#include <charconv>
#include <cmath>
#include <istream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

namespace json {

const char* const Value_type_name[] = {"obj", "array", "str", "bool", "int", "real", "null"};

const Value Value::null;

Value::Value(const char* s) : type_(str_type), fUnsigned_(false) { v_.s = new std::string(s); }
Value::Value(const std::string& s) : type_(str_type), fUnsigned_(false) { v_.s = new std::string(s); }
Value::Value(std::string&& s) : type_(str_type), fUnsigned_(false) { v_.s = new std::string(std::move(s)); }
Value::Value(const Object& obj) : type_(obj_type), fUnsigned_(false) { v_.o = new Object(obj); }
Value::Value(Object&& obj) : type_(obj_type), fUnsigned_(false) { v_.o = new Object(std::move(obj)); }
Value::Value(const Array& arr) : type_(array_type), fUnsigned_(false) { v_.a = new Array(arr); }
Value::Value(Array&& arr) : type_(array_type), fUnsigned_(false) { v_.a = new Array(std::move(arr)); }

Value::Value(const Value& other) : type_(other.type_), fUnsigned_(other.fUnsigned_)
{
    switch (type_) {
    case str_type: v_.s = new std::string(*other.v_.s); break;
    case obj_type: v_.o = new Object(*other.v_.o); break;
    case array_type: v_.a = new Array(*other.v_.a); break;
    default: v_ = other.v_;
    }
}

Value::Value(Value&& other) noexcept : type_(other.type_), fUnsigned_(other.fUnsigned_), v_(other.v_)
{
    other.type_ = null_type;
    other.fUnsigned_ = false;
}

Value& Value::operator=(const Value& other)
{
    if (this != &other) {
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Keep other's contents alive until released: other may be held inside *this.
        const Value_type type = other.type_;
        const bool fUnsigned = other.fUnsigned_;
        const auto v = other.v_;
        other.type_ = null_type;
        Release();
        type_ = type;
        fUnsigned_ = fUnsigned;
        v_ = v;
    }
    return *this;
}

Value::~Value() { Release(); }

void Value::Release() noexcept
{
    switch (type_) {
    case str_type: delete v_.s; break;
    case obj_type: delete v_.o; break;
    case array_type: delete v_.a; break;
    default: break;
    }
    type_ = null_type;
    fUnsigned_ = false;
}

void Value::CheckType(Value_type wanted) const
{
    if (type_ != wanted)
        throw std::runtime_error(std::string("value is type ") + Value_type_name[type_] + ", expected " +
                                 Value_type_name[wanted]);
}

const std::string& Value::get_str() const { CheckType(str_type); return *v_.s; }
const Object& Value::get_obj() const { CheckType(obj_type); return *v_.o; }
Object& Value::get_obj() { CheckType(obj_type); return *v_.o; }
const Array& Value::get_array() const { CheckType(array_type); return *v_.a; }
Array& Value::get_array() { CheckType(array_type); return *v_.a; }
bool Value::get_bool() const { CheckType(bool_type); return v_.b; }
int Value::get_int() const { CheckType(int_type); return (int)(uint32_t)v_.u; }
int64_t Value::get_int64() const { CheckType(int_type); return v_.i; }
uint64_t Value::get_uint64() const { CheckType(int_type); return v_.u; }

double Value::get_real() const
{
    if (type_ == int_type)
        return fUnsigned_ ? (double)v_.u : (double)v_.i;
    CheckType(real_type);
    return v_.d;
}

bool Value::operator==(const Value& other) const
{
    if (type_ != other.type_)
        return false;
    switch (type_) {
    case obj_type: return *v_.o == *other.v_.o;
    case array_type: return *v_.a == *other.v_.a;
    case str_type: return *v_.s == *other.v_.s;
    case bool_type: return v_.b == other.v_.b;
    case real_type: return v_.d == other.v_.d;
    case int_type:
        // A negative signed value never equals an unsigned one; otherwise the bits decide.
        if (fUnsigned_ != other.fUnsigned_ && (fUnsigned_ ? other.v_.i : v_.i) < 0)
            return false;
        return v_.u == other.v_.u;
    case null_type: return true;
    }
    return false;
}

namespace {

// Zeroes the whole buffer of s (up to its capacity), then empties it.
void CleanseString(std::string& s)
{
    s.resize(s.capacity());
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

} // namespace

void Value::Wipe()
{
    switch (type_) {
    case str_type: CleanseString(*v_.s); break;
    case obj_type:
        for (Pair& pair : *v_.o) {
            CleanseString(pair.name_);
            pair.value_.Wipe();
        }
        break;
    case array_type:
        for (Value& value : *v_.a)
            value.Wipe();
        break;
    default: break;
    }
}

const Value& find_value(const Object& obj, const std::string& name)
{
    for (const Pair& pair : obj)
        if (pair.name_ == name)
            return pair.value_;
    return Value::null;
}

// Writers

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& out, unsigned char c)
{
    const char esc[6] = {'\\', 'u', '0', '0', HEX_DIGITS[c >> 4], HEX_DIGITS[c & 15]};
    out.append(esc, sizeof(esc));
}

// Length of the well-formed UTF-8 sequence (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF) starting at p, or 0 when the bytes there do not form one.
size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if ((size_t)(end - p) < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

void AppendString(std::string& out, const std::string& s)
{
    out.push_back('"');
    const unsigned char* p = (const unsigned char*)s.data();
    const unsigned char* const end = p + s.size();
    while (p < end) {
        // Copy runs of plain ASCII in one go.
        const unsigned char* run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            p++;
        out.append((const char*)run, p - run);
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t n = Utf8SequenceLength(p, end);
            if (n == 0) {
                AppendByteEscape(out, c);
                p++;
            } else {
                out.append((const char*)p, n);
                p += n;
            }
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: AppendByteEscape(out, c);
        }
        p++;
    }
    out.push_back('"');
}

template <typename T>
void AppendNumber(std::string& out, T n)
{
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), n);
    out.append(buf, r.ptr - buf);
}

// Fixed notation with 8 decimals, as "%.8f" in the C locale; JSON has no NaN or infinity.
void AppendReal(std::string& out, double d)
{
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    char buf[400]; // DBL_MAX has 309 integer digits
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
    out.append(buf, r.ptr - buf);
}

void AppendScalar(std::string& out, const Value& value)
{
    switch (value.type()) {
    case str_type: AppendString(out, value.get_str()); break;
    case bool_type: out.append(value.get_bool() ? "true" : "false"); break;
    case int_type:
        if (value.is_uint64())
            AppendNumber(out, value.get_uint64());
        else
            AppendNumber(out, value.get_int64());
        break;
    case real_type: AppendReal(out, value.get_real()); break;
    default: out.append("null"); break;
    }
}

void WriteCompact(std::string& out, const Value& value)
{
    if (value.type() == obj_type) {
        out.push_back('{');
        bool fFirst = true;
        for (const Pair& pair : value.get_obj()) {
            if (!fFirst)
                out.push_back(',');
            fFirst = false;
            AppendString(out, pair.name_);
            out.push_back(':');
            WriteCompact(out, pair.value_);
        }
        out.push_back('}');
    } else if (value.type() == array_type) {
        out.push_back('[');
        bool fFirst = true;
        for (const Value& element : value.get_array()) {
            if (!fFirst)
                out.push_back(',');
            fFirst = false;
            WriteCompact(out, element);
        }
        out.push_back(']');
    } else {
        AppendScalar(out, value);
    }
}

void WritePretty(std::string& out, const Value& value, size_t nIndent)
{
    if (value.type() == obj_type && !value.get_obj().empty()) {
        out.append("{\n");
        const Object& obj = value.get_obj();
        for (size_t i = 0; i < obj.size(); i++) {
            out.append(nIndent + 4, ' ');
            AppendString(out, obj[i].name_);
            out.append(" : ");
            WritePretty(out, obj[i].value_, nIndent + 4);
            out.append(i + 1 < obj.size() ? ",\n" : "\n");
        }
        out.append(nIndent, ' ');
        out.push_back('}');
    } else if (value.type() == array_type && !value.get_array().empty()) {
        out.append("[\n");
        const Array& arr = value.get_array();
        for (size_t i = 0; i < arr.size(); i++) {
            out.append(nIndent + 4, ' ');
            WritePretty(out, arr[i], nIndent + 4);
            out.append(i + 1 < arr.size() ? ",\n" : "\n");
        }
        out.append(nIndent, ' ');
        out.push_back(']');
    } else {
        WriteCompact(out, value); // scalars, {} and []
    }
}

} // namespace

std::string write(const Value& value)
{
    std::string out;
    WriteCompact(out, value);
    return out;
}

std::string write_formatted(const Value& value)
{
    std::string out;
    WritePretty(out, value, 0);
    return out;
}

// Parser

namespace {

// Takes the parser's string buffer, and zeroes the bytes a moved-from short string leaves
// behind, so a passphrase does not linger in the parser's buffer.
std::string TakeString(std::string& s)
{
    std::string taken(std::move(s));
    s.assign(s.capacity(), '\0');
    s.clear();
    return taken;
}

// Builds a Value from nlohmann-json's SAX events. Containers being filled are on stack; each is
// the last element of its parent, so the pointers stay valid until it is closed.
class ValueBuilder
{
public:
    explicit ValueBuilder(Value& root) : root_(root) {}

    bool null() { return Put(Value()); }
    bool boolean(bool b) { return Put(Value(b)); }
    bool number_integer(int64_t n) { return Put(Value((long long)n)); }
    bool number_unsigned(uint64_t n)
    {
        // Unsigned only where the signed range ends, so "int" values read back as signed.
        if (n <= (uint64_t)INT64_MAX)
            return Put(Value((long long)n));
        return Put(Value((unsigned long long)n));
    }
    bool number_float(double d, const std::string&) { return Put(Value(d)); }
    bool string(std::string& s) { return Put(Value(TakeString(s))); }
    bool binary(nlohmann::json::binary_t&) { return false; }

    bool start_object(size_t) { return Open(Value(Object())); }
    bool key(std::string& name)
    {
        stack_.back()->get_obj().emplace_back(TakeString(name), Value());
        return true;
    }
    bool end_object() { stack_.pop_back(); return true; }
    bool start_array(size_t) { return Open(Value(Array())); }
    bool end_array() { stack_.pop_back(); return true; }

    bool parse_error(size_t, const std::string&, const nlohmann::json::exception&) { return false; }

private:
    bool Put(Value&& value)
    {
        Add(std::move(value));
        return true;
    }

    // Places value in the innermost open container (or as the root) and returns where it went.
    Value* Add(Value&& value)
    {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value* top = stack_.back();
        if (top->type() == array_type) {
            Array& arr = top->get_array();
            arr.push_back(std::move(value));
            return &arr.back();
        }
        Value& slot = top->get_obj().back().value_;
        slot = std::move(value);
        return &slot;
    }

    bool Open(Value&& container)
    {
        if (stack_.size() >= MAX_DEPTH)
            return false;
        stack_.push_back(Add(std::move(container)));
        return true;
    }

    Value& root_;
    std::vector<Value*> stack_;
};

} // namespace

bool read(const std::string& text, Value& value)
{
    value = Value();
    // nlohmann-json's reader takes a NUL byte as the end of the input, which would let anything
    // after it through; a raw NUL is valid nowhere in JSON.
    if (text.find('\0') != std::string::npos)
        return false;
    ValueBuilder builder(value);
    bool fOk;
    try {
        fOk = nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception&) {
        fOk = false;
    } catch (...) { // out of memory: still leave nothing of the text behind
        value.Wipe();
        value = Value();
        throw;
    }
    if (!fOk) {
        value.Wipe();
        value = Value();
    }
    return fOk;
}

bool read(std::istream& is, Value& value)
{
    std::string text((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    const bool fOk = read(text, value);
    CleanseString(text);
    return fOk;
}

bool read_string(const std::string& text, Value& value) { return read(text, value); }

} // namespace json
