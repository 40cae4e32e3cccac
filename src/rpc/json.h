// JSON values of the JSON-RPC layer and the debug console: the seven value types, objects that
// keep their members in insertion order (duplicate names included), the compact and pretty
// writers and the strict parser. A Value owns everything it holds; it has no lock of its own, so
// a value shared between threads needs the caller's.
#ifndef OSTRINE_RPC_JSON_H
#define OSTRINE_RPC_JSON_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace json {

// The types in their fixed order; Value_type_name gives the names used in messages.
enum Value_type { obj_type, array_type, str_type, bool_type, int_type, real_type, null_type };

extern const char* const Value_type_name[];

class Value;
struct Pair;

// An object: its members in insertion order. A name may occur more than once; find_value
// returns the first.
typedef std::vector<Pair> Object;
typedef std::vector<Value> Array;

// One JSON value. "int" holds a signed or an unsigned 64-bit integer (is_uint64 tells which);
// a typed accessor applied to another type throws std::runtime_error
// "value is type <actual>, expected <wanted>".
class Value
{
public:
    static const Value null;

    // constexpr: Value::null is ready before any static initialiser that looks a member up.
    constexpr Value() noexcept : type_(null_type), fUnsigned_(false), v_() {}
    Value(const char* s);
    Value(const std::string& s);
    Value(std::string&& s);
    Value(bool b) noexcept : type_(bool_type), fUnsigned_(false) { v_.b = b; }
    Value(int n) noexcept : Value((long long)n) {}
    Value(unsigned int n) noexcept : Value((unsigned long long)n) {}
    Value(long n) noexcept : Value((long long)n) {}
    Value(unsigned long n) noexcept : Value((unsigned long long)n) {}
    Value(long long n) noexcept : type_(int_type), fUnsigned_(false) { v_.i = n; }
    Value(unsigned long long n) noexcept : type_(int_type), fUnsigned_(true) { v_.u = n; }
    Value(double d) noexcept : type_(real_type), fUnsigned_(false) { v_.d = d; }
    Value(const Object& obj);
    Value(Object&& obj);
    Value(const Array& arr);
    Value(Array&& arr);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Value_type type() const { return type_; }
    bool is_null() const { return type_ == null_type; }
    // An int that was given or parsed as unsigned (parsed: only above the signed range).
    bool is_uint64() const { return type_ == int_type && fUnsigned_; }

    const std::string& get_str() const;
    const Object& get_obj() const;
    Object& get_obj();
    const Array& get_array() const;
    Array& get_array();
    bool get_bool() const;
    // The low 32 bits of the 64-bit value.
    int get_int() const;
    // Signed and unsigned views of the same 64 bits.
    int64_t get_int64() const;
    uint64_t get_uint64() const;
    // Accepts an int too, converted.
    double get_real() const;

    // Same type and same contents; ints compare by the number they denote.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // Zeroes the bytes of every string held (member names too), leaving them empty; the
    // structure stays. For values that carried passphrases or request bodies.
    void Wipe();

private:
    void CheckType(Value_type wanted) const;
    void Release() noexcept;

    Value_type type_;
    bool fUnsigned_;
    union {
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        std::string* s;
        Object* o;
        Array* a;
    } v_;
};

// One member of an object.
struct Pair {
    Pair() = default;
    Pair(std::string name, Value value) : name_(std::move(name)), value_(std::move(value)) {}
    bool operator==(const Pair& other) const { return name_ == other.name_ && value_ == other.value_; }

    std::string name_;
    Value value_;
};

// The first member called name, or Value::null when there is none.
const Value& find_value(const Object& obj, const std::string& name);

// Compact text: no spaces or line breaks; reals fixed with 8 decimals ("%.8f", whatever the
// locale), non-finite reals as null; strings escape '"', '\', control characters and each byte
// of an invalid UTF-8 sequence as \u00XX. Never throws on any value; the text is always JSON.
std::string write(const Value& value);
// The same with line breaks and 4-space indentation, members as "name" : value.
std::string write_formatted(const Value& value);

// Strict parse of a whole text into value: any top-level value, white space only around it,
// nesting at most MAX_DEPTH deep. On failure returns false and leaves value null (anything
// read so far is wiped).
static const unsigned int MAX_DEPTH = 512;
bool read(const std::string& text, Value& value);
bool read(std::istream& is, Value& value);
bool read_string(const std::string& text, Value& value);

} // namespace json

#endif
