// JSON values with shared reference counting: parsing, deep copy, emptying in
// place, and compact or indented writing with optional escaping. Objects keep
// their members in insertion order, so a text this library wrote parses and
// writes back byte for byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul::json {

enum class Kind : uint8_t { Null, Bool, Int, Float, String, Object, Array };

// Texts nested deeper than this many objects and arrays are malformed.
inline constexpr size_t kMaxDepth = 512;

class Value;

// A counted reference to a value. Copies share the value; the value is freed
// with its last reference. The count is atomic, but a value itself is not
// guarded: only one thread at a time may use a tree.
class ValuePtr {
public:
    ValuePtr() noexcept = default;
    ValuePtr(std::nullptr_t) noexcept {}
    ValuePtr(const ValuePtr &o) noexcept;
    ValuePtr(ValuePtr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ValuePtr &operator=(const ValuePtr &o) noexcept;
    ValuePtr &operator=(ValuePtr &&o) noexcept;
    ~ValuePtr();

    Value *get() const noexcept { return p_; }
    Value *operator->() const noexcept { return p_; }
    Value &operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    friend bool operator==(const ValuePtr &a, const ValuePtr &b) noexcept { return a.p_ == b.p_; }

private:
    friend class Value;
    explicit ValuePtr(Value *adopt) noexcept : p_(adopt) {}
    Value *p_ = nullptr;
};

struct Member {
    std::string key;
    ValuePtr value;
};

struct WriteOptions {
    bool indent = false; // two blanks per level, one member or element a line
    bool escape = true;  // characters outside 32..127 as \u escapes (pure ASCII out)
};

class Value {
public:
    static ValuePtr MakeNull();
    static ValuePtr MakeBool(bool b);
    static ValuePtr MakeInt(int64_t i);
    static ValuePtr MakeFloat(double d);
    static ValuePtr MakeString(std::string_view s);
    static ValuePtr MakeObject();
    static ValuePtr MakeArray();

    // Parses one JSON value. Text after a complete value is ignored. Null when
    // the text is malformed, empty or nested deeper than kMaxDepth.
    static ValuePtr Parse(std::string_view text);

    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    ~Value();

    Kind kind() const noexcept { return kind_; }
    bool IsNull() const noexcept { return kind_ == Kind::Null; }
    bool IsObject() const noexcept { return kind_ == Kind::Object; }
    bool IsArray() const noexcept { return kind_ == Kind::Array; }

    // Scalars; only valid for the matching kind.
    bool BoolValue() const noexcept { return u_.b; }
    int64_t IntValue() const noexcept { return u_.i; }
    double FloatValue() const noexcept { return u_.d; }
    const std::string &StringValue() const noexcept { return u_.s; }

    // Objects. A key that occurs twice (from parsed text) names its last member.
    size_t MemberCount() const noexcept { return kind_ == Kind::Object ? u_.o.members.size() : 0; }
    const std::vector<Member> &Members() const noexcept { return u_.o.members; }
    Value *Find(std::string_view key) const;
    ValuePtr FindPtr(std::string_view key) const;
    // Replaces the value of the member key, or appends the member.
    void Put(std::string_view key, ValuePtr v);
    // Removes every member named key; false when there was none.
    bool Remove(std::string_view key);

    // Arrays.
    size_t Size() const noexcept { return kind_ == Kind::Array ? u_.a.size() : 0; }
    const std::vector<ValuePtr> &Elements() const noexcept { return u_.a; }
    const ValuePtr &At(size_t i) const noexcept { return u_.a[i]; }
    void Append(ValuePtr v);
    void SetAt(size_t i, ValuePtr v);
    void EraseAt(size_t i);

    // Empties the value in place: an object loses all members, an array all
    // elements, and so do the objects and arrays nested in them. Scalars stay.
    void Clear();

    ValuePtr DeepCopy() const;

    void WriteTo(std::string &out, const WriteOptions &opt = {}) const;
    std::string ToJSON(const WriteOptions &opt = {}) const;

private:
    friend class ValuePtr;
    friend struct Builder;
    struct KeyIndex;
    struct ObjectData {
        std::vector<Member> members;
        mutable std::unique_ptr<KeyIndex> index; // built once an object is large
    };
    union Payload {
        Payload() {}
        ~Payload() {}
        bool b;
        int64_t i;
        double d;
        std::string s;
        ObjectData o;
        std::vector<ValuePtr> a;
    };

    explicit Value(Kind k) noexcept : kind_(k) {}
    static ValuePtr Adopt(Value *v) noexcept { return ValuePtr(v); }
    void AppendMember(std::string_view key, ValuePtr v);
    const KeyIndex *Index() const;

    std::atomic<uint32_t> refs_{1};
    Kind kind_;
    Payload u_;
};

// Writes one string as a JSON string literal (with its quotation marks).
void WriteString(std::string &out, std::string_view s, bool escape);
// A floating number as it is written in JSON text: 15 significant digits.
void WriteFloat(std::string &out, double d);

inline ValuePtr::ValuePtr(const ValuePtr &o) noexcept : p_(o.p_)
{
    if (p_)
        p_->refs_.fetch_add(1, std::memory_order_relaxed);
}

inline ValuePtr &ValuePtr::operator=(const ValuePtr &o) noexcept
{
    ValuePtr tmp(o);
    std::swap(p_, tmp.p_);
    return *this;
}

inline ValuePtr &ValuePtr::operator=(ValuePtr &&o) noexcept
{
    ValuePtr tmp(std::move(o));
    std::swap(p_, tmp.p_);
    return *this;
}

inline ValuePtr::~ValuePtr()
{
    if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete p_;
}

} // namespace zul::json
