/*
 * Builds, edits, parses and writes trees of JSON values held through counted references. Parsing
 * feeds the events of nlohmann's SAX parser into Builder, which attaches each value to its parent
 * as it arrives, so no second tree is built. Lookups scan a small object from its end and use a
 * lazily built hash index on a larger one; both yield the last member of a repeated name, and
 * edits either keep the index in step or drop it. Writing walks the tree recursively and appends
 * to one string in stored order.
 */
#include "platform/json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>

namespace zul::json {

namespace {

// Objects up to this many members are searched from the end; larger ones
// get a hash index on their first lookup.
constexpr size_t kLinearMembers = 12;

size_t HashKey(std::string_view key) noexcept
{
    // FNV-1a: keys are short names, where it beats a general-purpose hash.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // The table mask keeps just the low bits, so higher bits are folded into them first.
    return static_cast<size_t>(h ^ (h >> 29));
}

} // namespace

// Open-addressing table with linear probing. It stores positions rather than pointers, so it stays
// valid when the member vector reallocates. There is no way to delete a slot: after a removal the
// positions shift and the whole index has to be discarded.
struct Value::KeyIndex {
    std::vector<uint32_t> slots; // member position + 1; 0 is a free slot
    size_t used = 0;

    // The member must already stand at members[pos], as its last element. The table is kept at
    // most half full: with 32 slots and 16 used, (16 + 1) * 2 = 34 exceeds 32, so the 17th name
    // rebuilds for 17 members, which gives 64 slots.
    void Insert(const std::vector<Member> &members, uint32_t pos)
    {
        if ((used + 1) * 2 > slots.size())
            Rebuild(members, pos + 1);
        else
            Place(members, pos);
    }

    void Rebuild(const std::vector<Member> &members, size_t count)
    {
        size_t cap = 32;
        // Doubling keeps the size a power of two, which the masks below depend on. 13 members need
        // 28 slots and get 32; 16 need 34 and get 64.
        while (cap < count * 2 + 2)
            cap *= 2;
        slots.assign(cap, 0);
        used = 0;
        // Ascending order matters: for a repeated name the later position overwrites the earlier
        // one in Place.
        for (size_t i = 0; i < count; ++i)
            Place(members, static_cast<uint32_t>(i));
    }

    void Place(const std::vector<Member> &members, uint32_t pos)
    {
        const std::string &key = members[pos].key;
        size_t mask = slots.size() - 1;
        // A collision moves on to the next slot and wraps at the end. The loop has no other bound
        // than a match or a free slot, so it relies on the table never being full.
        for (size_t s = HashKey(key) & mask;; s = (s + 1) & mask) {
            uint32_t v = slots[s];
            if (v == 0) {
                slots[s] = pos + 1;
                ++used;
                return;
            }
            if (members[v - 1].key == key) { // a later member of the same name wins
                slots[s] = pos + 1;
                return;
            }
        }
    }

    // Needs a table that Rebuild has sized; with no slots the mask would wrap round to the largest
    // size_t. The first free slot proves the name absent, because slots are not freed one by one.
    const Member *Lookup(const std::vector<Member> &members, std::string_view key) const
    {
        size_t mask = slots.size() - 1;
        for (size_t s = HashKey(key) & mask;; s = (s + 1) & mask) {
            uint32_t v = slots[s];
            if (v == 0)
                return nullptr;
            if (members[v - 1].key == key)
                return &members[v - 1];
        }
    }
};

// A union does not destroy its members, so kind_ decides which destructor runs. Destroying an
// object or array releases its references and may free the nested values in turn.
Value::~Value()
{
    switch (kind_) {
    case Kind::String: u_.s.~basic_string(); break;
    case Kind::Object: u_.o.~ObjectData(); break;
    case Kind::Array: u_.a.~vector(); break;
    default: break;
    }
}

ValuePtr Value::MakeNull() { return Adopt(new Value(Kind::Null)); }

ValuePtr Value::MakeBool(bool b)
{
    Value *v = new Value(Kind::Bool);
    v->u_.b = b;
    return Adopt(v);
}

ValuePtr Value::MakeInt(int64_t i)
{
    Value *v = new Value(Kind::Int);
    v->u_.i = i;
    return Adopt(v);
}

ValuePtr Value::MakeFloat(double d)
{
    Value *v = new Value(Kind::Float);
    v->u_.d = d;
    return Adopt(v);
}

ValuePtr Value::MakeString(std::string_view s)
{
    Value *v = new Value(Kind::String);
    // The union's constructor starts no member, so the string has to be constructed in place;
    // assigning to it would use an object that does not exist yet. MakeObject and MakeArray do the
    // same.
    new (&v->u_.s) std::string(s);
    return Adopt(v);
}

ValuePtr Value::MakeObject()
{
    Value *v = new Value(Kind::Object);
    new (&v->u_.o) ObjectData();
    return Adopt(v);
}

ValuePtr Value::MakeArray()
{
    Value *v = new Value(Kind::Array);
    new (&v->u_.a) std::vector<ValuePtr>();
    return Adopt(v);
}

// Builds the index on first use, even from a const lookup, so reading a large object can modify
// it. That is one reason a tree must not be read by two threads at once.
const Value::KeyIndex *Value::Index() const
{
    const ObjectData &o = u_.o;
    if (!o.index) {
        o.index = std::make_unique<KeyIndex>();
        o.index->Rebuild(o.members, o.members.size());
    }
    return o.index.get();
}

// The result is borrowed and lives no longer than the member's reference; FindPtr is the form to
// keep. Up to 12 members are scanned backwards so that the last duplicate wins, as it does in the
// index used from 13 on.
Value *Value::Find(std::string_view key) const
{
    if (kind_ != Kind::Object)
        return nullptr;
    const std::vector<Member> &m = u_.o.members;
    if (m.size() <= kLinearMembers) {
        for (size_t i = m.size(); i-- > 0;)
            if (m[i].key.size() == key.size() && std::memcmp(m[i].key.data(), key.data(), key.size()) == 0)
                return m[i].value.get();
        return nullptr;
    }
    const Member *found = Index()->Lookup(m, key);
    return found ? found->value.get() : nullptr;
}

ValuePtr Value::FindPtr(std::string_view key) const
{
    Value *v = Find(key);
    if (!v)
        return nullptr;
    // The constructor below adopts a reference without counting it, so one is added here first.
    // Without it the value would be freed while the object still points to it.
    v->refs_.fetch_add(1, std::memory_order_relaxed);
    return ValuePtr(v);
}

// Does not look for an existing member of that name; Put has done so before calling. The push
// comes first because Insert reads the key back from the vector.
void Value::AppendMember(std::string_view key, ValuePtr v)
{
    ObjectData &o = u_.o;
    o.members.push_back(Member{std::string(key), std::move(v)});
    if (o.index)
        o.index->Insert(o.members, static_cast<uint32_t>(o.members.size() - 1));
}

// A replaced value keeps its member's position, so the written order does not change. With
// duplicate names the last one is replaced, the same one Find returns. A null reference is stored
// as a JSON null, and a value that is not an object is left alone.
void Value::Put(std::string_view key, ValuePtr v)
{
    if (kind_ != Kind::Object)
        return;
    if (!v)
        v = MakeNull();
    std::vector<Member> &m = u_.o.members;
    if (m.size() <= kLinearMembers) {
        for (size_t i = m.size(); i-- > 0;)
            if (m[i].key == key) {
                m[i].value = std::move(v);
                return;
            }
    } else if (const Member *found = Index()->Lookup(m, key)) {
        // Lookup takes a const vector, but the member belongs to this non-const object, so writing
        // through the cast is valid.
        const_cast<Member *>(found)->value = std::move(v);
        return;
    }
    AppendMember(key, std::move(v));
}

bool Value::Remove(std::string_view key)
{
    if (kind_ != Kind::Object)
        return false;
    std::vector<Member> &m = u_.o.members;
    size_t before = m.size();
    // Duplicates go together; otherwise an earlier member of the same name would become visible
    // again.
    std::erase_if(m, [&](const Member &e) { return e.key == key; });
    if (m.size() == before)
        return false;
    // Members behind the removed one have moved, so the stored positions are wrong now. The next
    // lookup rebuilds the index if the object is still large.
    u_.o.index.reset();
    return true;
}

// A null reference becomes a JSON null, so elements added here can be used without a check. Other
// kinds ignore the call; SetAt and EraseAt also ignore an index past the end.
void Value::Append(ValuePtr v)
{
    if (kind_ != Kind::Array)
        return;
    u_.a.push_back(v ? std::move(v) : MakeNull());
}

void Value::SetAt(size_t i, ValuePtr v)
{
    if (kind_ == Kind::Array && i < u_.a.size())
        u_.a[i] = v ? std::move(v) : MakeNull();
}

void Value::EraseAt(size_t i)
{
    if (kind_ == Kind::Array && i < u_.a.size())
        u_.a.erase(u_.a.begin() + static_cast<ptrdiff_t>(i));
}

void Value::Clear()
{
    if (kind_ == Kind::Object) {
        // Nested values are emptied before their references are dropped, because someone else may
        // hold one of them and must see it empty too.
        for (Member &m : u_.o.members)
            if (m.value)
                m.value->Clear();
        u_.o.members.clear();
        u_.o.index.reset();
    } else if (kind_ == Kind::Array) {
        for (ValuePtr &e : u_.a)
            if (e)
                e->Clear();
        u_.a.clear();
    }
}

// Members are copied straight into the new vector rather than through Put, which would merge
// repeated names. The index is not copied; the copy builds its own when needed.
ValuePtr Value::DeepCopy() const
{
    switch (kind_) {
    case Kind::Null: return MakeNull();
    case Kind::Bool: return MakeBool(u_.b);
    case Kind::Int: return MakeInt(u_.i);
    case Kind::Float: return MakeFloat(u_.d);
    case Kind::String: return MakeString(std::string_view(u_.s));
    case Kind::Object: {
        ValuePtr r = MakeObject();
        std::vector<Member> &dst = r->u_.o.members;
        dst.reserve(u_.o.members.size());
        for (const Member &m : u_.o.members)
            dst.push_back(Member{m.key, m.value ? m.value->DeepCopy() : MakeNull()});
        return r;
    }
    case Kind::Array: {
        ValuePtr r = MakeArray();
        std::vector<ValuePtr> &dst = r->u_.a;
        dst.reserve(u_.a.size());
        for (const ValuePtr &e : u_.a)
            dst.push_back(e ? e->DeepCopy() : MakeNull());
        return r;
    }
    }
    return MakeNull();
}

// ---------------------------------------------------------------- parsing

struct Builder {
    using Json = nlohmann::json;
    // The open containers, innermost last. The pointers do not own anything: each container is
    // already attached to root or to its parent before it is pushed.
    std::vector<Value *> stack;
    std::string pendingKey;
    ValuePtr root;

    bool Add(ValuePtr v)
    {
        if (stack.empty()) {
            root = std::move(v);
            return true;
        }
        Value *top = stack.back();
        // Repeated keys are kept as separate members here, which spares a search per member. A
        // freshly made object has no index yet, so nothing has to be kept in step.
        if (top->kind_ == Kind::Object)
            top->u_.o.members.push_back(Member{pendingKey, std::move(v)});
        else
            top->u_.a.push_back(std::move(v));
        return true;
    }

    bool null() { return Add(Value::MakeNull()); }
    bool boolean(bool b) { return Add(Value::MakeBool(b)); }
    bool number_integer(Json::number_integer_t i) { return Add(Value::MakeInt(i)); }
    bool number_unsigned(Json::number_unsigned_t u)
    {
        // Integers are 64-bit signed; a larger one is kept as a floating number.
        if (u <= static_cast<uint64_t>(INT64_MAX))
            return Add(Value::MakeInt(static_cast<int64_t>(u)));
        // For example 9223372036854775808, one above the signed maximum, becomes a float and is
        // written as 9.22337203685478e+18.
        return Add(Value::MakeFloat(static_cast<double>(u)));
    }
    bool number_float(Json::number_float_t d, const Json::string_t &) { return Add(Value::MakeFloat(d)); }
    bool string(Json::string_t &s) { return Add(Value::MakeString(std::string_view(s))); }
    bool binary(Json::binary_t &) { return false; }
    bool key(Json::string_t &k)
    {
        // Nested keys may overwrite this, because a container takes its own key when it opens, not
        // when it closes.
        pendingKey.assign(k);
        return true;
    }
    // Counts open containers before adding one, so 512 levels pass and the 513th stops the parse.
    // The raw pointer is taken before the move, which leaves v empty.
    bool Open(ValuePtr v)
    {
        if (stack.size() >= kMaxDepth)
            return false;
        Value *raw = v.get();
        Add(std::move(v));
        stack.push_back(raw);
        return true;
    }
    bool start_object(std::size_t) { return Open(Value::MakeObject()); }
    bool start_array(std::size_t) { return Open(Value::MakeArray()); }
    bool end_object()
    {
        stack.pop_back();
        return true;
    }
    bool end_array()
    {
        stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
};

ValuePtr Value::Parse(std::string_view text)
{
    Builder b;
    b.stack.reserve(16);
    const char *first = text.data();
    const char *last = first + text.size();
    // Without strict mode the parser stops after the first complete value, so "1 2" yields 1.
    if (!nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json, /*strict=*/false))
        return nullptr;
    if (!b.stack.empty())
        return nullptr;
    return std::move(b.root);
}

// ---------------------------------------------------------------- writing

namespace {

// 0: written as it is; 1: needs an escape. One table per mode.
struct EscapeTables {
    uint8_t ascii[256];
    uint8_t raw[256];
    EscapeTables()
    {
        for (int c = 0; c < 256; ++c) {
            bool special = c < 0x20 || c == '"' || c == '\\';
            raw[c] = special ? 1 : 0;
            // Bytes from 0x80 up are marked in the ASCII table alone. In raw mode they are copied
            // through unchanged, without a check that they form valid UTF-8.
            ascii[c] = (special || c >= 0x80) ? 1 : 0;
        }
    }
};
const EscapeTables kTables;

const char kHex[] = "0123456789abcdef";

void AppendU(std::string &out, uint32_t unit)
{
    char b[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
    out.append(b, 6);
}

// Decodes one UTF-8 sequence at s[i]; a malformed one reads as U+FFFD and
// consumes one byte.
uint32_t DecodeUtf8(std::string_view s, size_t &i)
{
    auto cont = [&](size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms. That is why
    // two-byte results need no range check below.
    if (c >= 0xC2 && c <= 0xDF) {
        cp = c & 0x1F;
        n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        cp = c & 0x0F;
        n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
        cp = c & 0x07;
        n = 3;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. The test includes the
    // end of the text, so a cut-off sequence is not read past it.
    for (size_t k = 1; k <= n; ++k) {
        if (!cont(i + k)) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values above U+10FFFF. Since one byte is consumed, E0
    // 80 80 comes out as three U+FFFD.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += n + 1;
    return cp;
}

void Newline(std::string &out, size_t depth)
{
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

// The depth serves indentation alone. A missing reference is written as null, and empty containers
// stay "{}" and "[]" even when indenting.
void WriteValue(std::string &out, const Value *v, const WriteOptions &opt, size_t depth)
{
    if (!v) {
        out.append("null", 4);
        return;
    }
    switch (v->kind()) {
    case Kind::Null: out.append("null", 4); return;
    case Kind::Bool:
        if (v->BoolValue())
            out.append("true", 4);
        else
            out.append("false", 5);
        return;
    case Kind::Int: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v->IntValue());
        out.append(buf, r.ptr);
        return;
    }
    case Kind::Float: WriteFloat(out, v->FloatValue()); return;
    case Kind::String: WriteString(out, v->StringValue(), opt.escape); return;
    case Kind::Object: {
        const std::vector<Member> &m = v->Members();
        out.push_back('{');
        for (size_t i = 0; i < m.size(); ++i) {
            if (i)
                out.push_back(',');
            if (opt.indent)
                Newline(out, depth + 1);
            WriteString(out, m[i].key, opt.escape);
            out.push_back(':');
            if (opt.indent)
                out.push_back(' ');
            WriteValue(out, m[i].value.get(), opt, depth + 1);
        }
        if (opt.indent && !m.empty())
            Newline(out, depth);
        out.push_back('}');
        return;
    }
    case Kind::Array: {
        const std::vector<ValuePtr> &a = v->Elements();
        out.push_back('[');
        for (size_t i = 0; i < a.size(); ++i) {
            if (i)
                out.push_back(',');
            if (opt.indent)
                Newline(out, depth + 1);
            WriteValue(out, a[i].get(), opt, depth + 1);
        }
        if (opt.indent && !a.empty())
            Newline(out, depth);
        out.push_back(']');
        return;
    }
    }
}

} // namespace

void WriteFloat(std::string &out, double d)
{
    if (!std::isfinite(d)) { // JSON has no text for these
        out.append("null", 4);
        return;
    }
    if (d == 0.0) { // also -0.0: "-0" would read back as an integer and be written "0"
        out.push_back('0');
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    out.append(buf, r.ptr);
}

void WriteString(std::string &out, std::string_view s, bool escape)
{
    const uint8_t *table = escape ? kTables.ascii : kTables.raw;
    out.push_back('"');
    size_t i = 0, n = s.size();
    while (i < n) {
        // Bytes that need no escape are appended as one run instead of singly.
        size_t run = i;
        while (run < n && !table[static_cast<unsigned char>(s[run])])
            ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i >= n)
            break;
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '"': out.append("\\\"", 2); ++i; continue;
        case '\\': out.append("\\\\", 2); ++i; continue;
        case '\b': out.append("\\b", 2); ++i; continue;
        case '\t': out.append("\\t", 2); ++i; continue;
        case '\n': out.append("\\n", 2); ++i; continue;
        case '\f': out.append("\\f", 2); ++i; continue;
        case '\r': out.append("\\r", 2); ++i; continue;
        default: break;
        }
        if (c < 0x20) {
            AppendU(out, c);
            ++i;
            continue;
        }
        uint32_t cp = DecodeUtf8(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            AppendU(out, 0xD800 + (cp >> 10));
            AppendU(out, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendU(out, cp);
        }
    }
    out.push_back('"');
}

void Value::WriteTo(std::string &out, const WriteOptions &opt) const { WriteValue(out, this, opt, 0); }

std::string Value::ToJSON(const WriteOptions &opt) const
{
    std::string out;
    WriteTo(out, opt);
    return out;
}

} // namespace zul::json
