/*
 * Gives lenient access by key and index to a tree of JSON values. Each node refers to one value
 * (FSO), and a bound child node shares its value with the parent's object or array. Child nodes
 * are made on demand, owned by their parent, and pointed at the current value again on each
 * lookup. When a node's whole value is exchanged, ReplaceValue also puts the new one into the
 * parent, if need be up through several levels. Reads convert between kinds and fall back to
 * defaults; writes by key first make the node an object.
 */
#include "foundation/KEZData.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zul {

using json::Kind;
using json::Value;
using json::ValuePtr;

namespace {

// Nearest integer, halves to the even neighbour; outside the 64-bit range the
// nearest bound, NaN 0.
int64_t RoundToInt64(double d)
{
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(d))
        return 0;
    // The bound is 2^63, since INT64_MAX itself has no exact double; casting a value from there on
    // would be undefined.
    if (d >= 9223372036854775808.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    double fl = std::floor(d);
    double diff = d - fl;
    // 2.5 has the floor 2, which is even, and stays 2; 3.5 has the floor 3 and goes up to 4; -2.5
    // has the floor -3 and becomes -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(fl, 2.0) != 0.0))
        fl += 1.0;
    if (fl >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<int64_t>(fl);
}

// Decimal integer text; anything else (also an overflow) gives 0.
int64_t ParseInt(std::string_view s)
{
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is taken off first.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty() || s[0] == '+')
        return 0;
    int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be used up: "12x" gives 0, not 12.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return 0;
    return v;
}

// Decimal number text ("-12", "2.5", ".5", "1e3"); anything else gives 0.
double ParseFloat(std::string_view s)
{
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    // The form is checked by hand first because std::from_chars would also accept words such as
    // "inf" and "nan".
    size_t i = 0, n = s.size();
    if (i < n && s[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    // At least one digit is needed before or after the point, so "." and "-" give 0.
    if (digits == 0)
        return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exp = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i, ++exp;
        if (exp == 0)
            return 0.0;
    }
    if (i != n)
        return 0.0;
    double v = 0.0;
    auto r = std::from_chars(s.data(), s.data() + n, v);
    // A number outside the range of double, such as "1e999", is reported as an error and gives 0.
    if (r.ec != std::errc() || r.ptr != s.data() + n)
        return 0.0;
    return v;
}

std::string ToString(const Value *v)
{
    switch (v->kind()) {
    case Kind::String: return v->StringValue();
    case Kind::Int: {
        // The longest 64-bit integer text, a sign and 19 digits, fits in the 24 bytes.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v->IntValue());
        return std::string(buf, r.ptr);
    }
    case Kind::Float: {
        std::string out;
        json::WriteFloat(out, v->FloatValue());
        return out;
    }
    case Kind::Bool: return v->BoolValue() ? "true" : "false";
    case Kind::Null: return "null";
    case Kind::Object:
    // Containers come back as compact JSON text with non-ASCII escaping off, unlike AsJSON.
    case Kind::Array: return v->ToJSON({.indent = false, .escape = false});
    }
    return std::string();
}

int64_t ToInt64(const Value *v)
{
    switch (v->kind()) {
    case Kind::String: return ParseInt(v->StringValue());
    case Kind::Int: return v->IntValue();
    case Kind::Float: return RoundToInt64(v->FloatValue());
    case Kind::Bool: return v->BoolValue() ? 1 : 0;
    default: return 0;
    }
}

bool ToBool(const Value *v)
{
    switch (v->kind()) {
    // Only emptiness counts for a string, so "0" and "false" are both true.
    case Kind::String: return !v->StringValue().empty();
    case Kind::Int: return v->IntValue() != 0;
    case Kind::Float: return v->FloatValue() != 0.0;
    case Kind::Bool: return v->BoolValue();
    case Kind::Null: return false;
    // Objects and arrays count as true even when empty.
    default: return true;
    }
}

double ToFloat(const Value *v)
{
    switch (v->kind()) {
    case Kind::String: return ParseFloat(v->StringValue());
    case Kind::Int: return static_cast<double>(v->IntValue());
    case Kind::Float: return v->FloatValue();
    case Kind::Bool: return v->BoolValue() ? 1.0 : 0.0;
    default: return 0.0;
    }
}

} // namespace

// ---------------------------------------------------------------- life

TKEZData::TKEZData() = default;

TKEZData::TKEZData(std::string_view AJSON) { SetAsJSON(AJSON); }

// The parent is held as a plain pointer: the parent owns its child nodes, so it must stay in place
// while they are used.
TKEZData::TKEZData(TKEZData *AParent, TBinding ABinding) : FParent(AParent), FBinding(ABinding) {}

TKEZData::~TKEZData() = default;

// Destroys the child nodes, not the JSON values. Every node pointer handed out by this node,
// including unbound ones, is invalid afterwards.
void TKEZData::FreeChildren()
{
    FNamed.clear();
    FItems.clear();
    FStray.clear();
    FOutside.clear();
}

void TKEZData::Clear()
{
    FreeChildren();
    // The value object is emptied in place rather than exchanged, so a parent that shares it needs
    // no update.
    if (FSO)
        FSO->Clear();
}

std::unique_ptr<TKEZData> TKEZData::Clone() const
{
    // The new node has no parent and gets a deep copy, so later changes on either side do not
    // reach the other.
    auto r = std::make_unique<TKEZData>();
    r->Assign(*this);
    return r;
}

void TKEZData::Assign(const TKEZData &AObj)
{
    // Copy first: AObj may be this node or one of its children.
    ValuePtr copy = AObj.FSO ? AObj.FSO->DeepCopy() : nullptr;
    Clear();
    if (copy)
        ReplaceValue(std::move(copy));
    else
        FSO = nullptr;
}

// ---------------------------------------------------------------- binding

// Gives the node a new whole value and puts it into the node's place: under
// its name in the parent's object, or into its own element of the parent's
// array (as long as that element is still the one the node was bound to).
void TKEZData::ReplaceValue(ValuePtr AValue)
{
    // The old value is kept for the identity test below, after FSO already holds the new one.
    ValuePtr old = std::move(FSO);
    FSO = std::move(AValue);
    switch (FBinding) {
    // PutMember makes the parent an object first, which may replace the parent's value in turn.
    // With {"a":null}, writing c = 1 through the nodes a and b gives {"a":{"b":{"c":1}}}.
    case TBinding::Member: FParent->PutMember(FName, FSO); break;
    case TBinding::Element: {
        const ValuePtr &arr = FParent->FSO;
        // If the array was changed in the meantime, another value may stand at FIndex; it is then
        // left alone and only this node gets the new value.
        if (old && arr && arr->IsArray() && FIndex < arr->Size() && arr->At(FIndex) == old)
            arr->SetAt(FIndex, FSO);
        break;
    }
    case TBinding::None: break;
    }
}

// Before a write by key: a node without a value, or holding something other
// than an object (null, a scalar, an array), gets an empty object in its place.
void TKEZData::PrepareObject()
{
    if (FSO && FSO->IsObject())
        return;
    ReplaceValue(Value::MakeObject());
}

void TKEZData::MakeArray()
{
    if (IsArray())
        return;
    if (FBinding == TBinding::Member && FSO)
        FSO->Clear();
    // Children of an earlier array value are no elements of the new one.
    for (auto &c : FItems)
        if (c) {
            // Unbinding stops later writes through the node from reaching the new array. FStray
            // keeps it alive for callers that still hold its pointer.
            c->FBinding = TBinding::None;
            FStray.push_back(std::move(c));
        }
    FItems.clear();
    ReplaceValue(Value::MakeArray());
}

Value *TKEZData::FindMember(std::string_view AName) const
{
    return FSO ? FSO->Find(AName) : nullptr;
}

void TKEZData::PutMember(std::string_view AName, ValuePtr AValue)
{
    PrepareObject();
    FSO->Put(AName, std::move(AValue));
}

// ---------------------------------------------------------------- typed access

std::string TKEZData::GetStringValue(std::string_view AName) const
{
    const Value *v = FindMember(TrimBlanks(AName));
    return v ? ToString(v) : std::string();
}

int32_t TKEZData::GetIntValue(std::string_view AName) const
{
    // Keeps the low 32 bits instead of limiting the range: 4294967297 gives 1 and 4294967295 gives
    // -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(GetInt64Value(AName))));
}

int64_t TKEZData::GetInt64Value(std::string_view AName) const
{
    const Value *v = FindMember(TrimBlanks(AName));
    return v ? ToInt64(v) : 0;
}

bool TKEZData::GetBoolValue(std::string_view AName) const
{
    const Value *v = FindMember(TrimBlanks(AName));
    return v ? ToBool(v) : false;
}

double TKEZData::GetFloatValue(std::string_view AName) const
{
    const Value *v = FindMember(TrimBlanks(AName));
    return v ? ToFloat(v) : 0.0;
}

TDateTime TKEZData::GetDateTimeValue(std::string_view AName) const { return GetFloatValue(AName); }

void TKEZData::SetStringValue(std::string_view AName, std::string_view AValue)
{
    PutMember(TrimBlanks(AName), Value::MakeString(AValue));
}

void TKEZData::SetIntValue(std::string_view AName, int32_t AValue) { SetInt64Value(AName, AValue); }

void TKEZData::SetInt64Value(std::string_view AName, int64_t AValue)
{
    PutMember(TrimBlanks(AName), Value::MakeInt(AValue));
}

void TKEZData::SetBoolValue(std::string_view AName, bool AValue) { PutMember(TrimBlanks(AName), Value::MakeBool(AValue)); }

void TKEZData::SetFloatValue(std::string_view AName, double AValue)
{
    PutMember(TrimBlanks(AName), Value::MakeFloat(AValue));
}

void TKEZData::SetDateTimeValue(std::string_view AName, TDateTime AValue) { SetFloatValue(AName, AValue); }

// Returns the one cached node for the name, tied to the member's current value. On a node that
// holds an object, asking for a missing name adds an empty object under it, so this lookup can
// change the data.
TKEZData *TKEZData::GetObjectValue(std::string_view AName)
{
    std::string name(TrimBlanks(AName));
    auto it = FNamed.find(name);
    if (it == FNamed.end()) {
        auto child = std::unique_ptr<TKEZData>(new TKEZData(this, TBinding::Member));
        child->FName = name;
        it = FNamed.emplace(std::move(name), std::move(child)).first;
    }
    TKEZData *child = it->second.get();
    // Only an unbound node gets its object here. A bound one without a value waits for a write, so
    // that merely reading does not alter the parent.
    if (!FSO && FBinding == TBinding::None)
        FSO = Value::MakeObject();
    if (FSO && FSO->IsObject()) {
        ValuePtr v = FSO->FindPtr(child->FName);
        if (!v) {
            v = Value::MakeObject();
            FSO->Put(child->FName, v);
        }
        // Set on each call, because the member may have been replaced since the node was made.
        child->FSO = std::move(v);
    } else {
        // This node holds no object (a null or scalar member, or no value):
        // the child reads defaults, and a write through it puts an object here.
        child->FSO = nullptr;
    }
    return child;
}

// The key is used exactly as given, whereas the typed getters and setters trim blanks first.
bool TKEZData::KeyExists(std::string_view AKey) const { return FindMember(AKey) != nullptr; }

void TKEZData::Delete(std::string_view AKey)
{
    if (!FSO)
        return;
    FSO->Remove(AKey);
    auto it = FNamed.find(std::string(AKey));
    // The cached node goes with the member, so a pointer from GetObjectValue for this key is no
    // longer valid.
    if (it != FNamed.end())
        FNamed.erase(it);
}

// ---------------------------------------------------------------- arrays

bool TKEZData::IsArray() const { return FSO && FSO->IsArray(); }

int TKEZData::Count() const { return IsArray() ? static_cast<int>(FSO->Size()) : 0; }

TKEZData *TKEZData::Add(bool AEmpty)
{
    MakeArray();
    if (AEmpty) {
        // The empty form hands out an unbound node without a value; the array does not get longer.
        FStray.push_back(std::unique_ptr<TKEZData>(new TKEZData(this, TBinding::None)));
        return FStray.back().get();
    }
    ValuePtr e = Value::MakeObject();
    FSO->Append(e);
    size_t pos = FSO->Size() - 1;
    if (FItems.size() > pos) {
        // Nodes cached at or beyond the new position belong to elements that are gone, so they are
        // unbound but kept alive.
        for (size_t i = pos; i < FItems.size(); ++i)
            if (FItems[i]) {
                FItems[i]->FBinding = TBinding::None;
                FStray.push_back(std::move(FItems[i]));
            }
    }
    // Slot numbers must match element numbers. For the fourth element of an array without nodes,
    // this makes three empty slots, which GetItem fills when asked.
    FItems.resize(pos);
    auto child = std::unique_ptr<TKEZData>(new TKEZData(this, TBinding::Element));
    child->FIndex = pos;
    child->FSO = std::move(e);
    FItems.push_back(std::move(child));
    return FItems.back().get();
}

void TKEZData::AddElement(int64_t AValue)
{
    MakeArray();
    FSO->Append(Value::MakeInt(AValue));
}

TKEZData *TKEZData::GetItem(int AIndex)
{
    if (!IsArray())
        return nullptr;
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= FSO->Size()) {
        // An index outside the array gets an unbound node, the same one for the same index; writes
        // to it do not reach the array.
        auto &slot = FOutside[AIndex];
        if (!slot)
            slot = std::unique_ptr<TKEZData>(new TKEZData(this, TBinding::None));
        return slot.get();
    }
    size_t i = static_cast<size_t>(AIndex);
    if (FItems.size() <= i)
        FItems.resize(i + 1);
    if (!FItems[i]) {
        FItems[i] = std::unique_ptr<TKEZData>(new TKEZData(this, TBinding::Element));
        FItems[i]->FIndex = i;
    }
    TKEZData *child = FItems[i].get();
    // The element may have been exchanged since the last call, so the node follows whatever now
    // stands at this index.
    if (!(child->FSO == FSO->At(i)))
        child->FSO = FSO->At(i);
    return child;
}

std::string TKEZData::GetElement(int AIndex) const
{
    if (AIndex < 0 || !IsArray() || static_cast<size_t>(AIndex) >= FSO->Size())
        return std::string();
    return ToString(FSO->At(static_cast<size_t>(AIndex)).get());
}

void TKEZData::Delete(int AIndex)
{
    if (!IsArray() || AIndex < 0 || static_cast<size_t>(AIndex) >= FSO->Size())
        return;
    size_t i = static_cast<size_t>(AIndex);
    FSO->EraseAt(i);
    if (i < FItems.size()) {
        // The node of the deleted element is destroyed, and its pointer with it. Later nodes move
        // down with their elements: after deleting 1, the node of element 2 gets FIndex 1, which
        // ReplaceValue relies on.
        FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(i));
        for (size_t j = i; j < FItems.size(); ++j)
            if (FItems[j])
                FItems[j]->FIndex = j;
    }
}

// ---------------------------------------------------------------- whole record

std::string TKEZData::AsJSON() const
{
    if (!FSO)
        return "{}";
    return FSO->ToJSON({.indent = false, .escape = true});
}

bool TKEZData::SetAsJSON(std::string_view AJSON)
{
    try {
        // The old content is dropped before parsing, so it is lost even when the text turns out to
        // be bad.
        Clear();
        ValuePtr v = Value::Parse(AJSON);
        if (!v) {
            FSO = nullptr;
            return false;
        }
        ReplaceValue(std::move(v));
        return true;
    } catch (...) {
        // Every failure, whatever its type, reaches the caller as this one error.
        throw std::runtime_error("Failed to parse JSON data.");
    }
}

int TKEZData::ObjectCount() const { return FSO ? static_cast<int>(FSO->MemberCount()) : 0; }

// An empty array does not count as empty; no value, null and an object without members do.
bool TKEZData::Empty() const { return !FSO || FSO->IsNull() || (FSO->IsObject() && FSO->MemberCount() == 0); }

// The member names come as a separate array node, readable with Count and GetElement; it has no
// elements when this node holds no object.
std::unique_ptr<TKEZData> TKEZData::Fields() const
{
    auto r = std::make_unique<TKEZData>();
    r->FSO = Value::MakeArray();
    if (FSO && FSO->IsObject())
        for (const json::Member &m : FSO->Members())
            r->FSO->Append(Value::MakeString(std::string_view(m.key)));
    return r;
}

void TKEZData::SaveJSONToFile(const std::string &AFileName, bool AIndent, bool AEscape)
{
    if (!FSO && FBinding == TBinding::None)
        FSO = Value::MakeObject();
    std::string text = FSO ? FSO->ToJSON({.indent = AIndent, .escape = AEscape}) : std::string("{}");
    // Reset so that the message cannot quote an error left by an earlier call.
    errno = 0;
    if (!WriteFileAtomic(AFileName, text)) {
        std::string msg = "Cannot create file \"" + AFileName + "\".";
        if (errno != 0)
            msg += std::string(" ") + std::strerror(errno);
        throw EFCreateError(msg);
    }
}

bool TKEZData::LoadJSONFromFile(const std::string &AFileName)
{
    std::string text;
    if (!ReadWholeFile(AFileName, text)) {
        // A file that cannot be read also discards the node's previous content.
        SetAsJSON(std::string_view());
        return false;
    }
    std::string_view body(text);
    // A leading UTF-8 byte order mark is not part of the JSON text and is skipped.
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    if (!IsValidUtf8(body)) // read as the text decoder would: bad bytes become U+FFFD
        return SetAsJSON(Utf16ToUtf8(Utf8ToUtf16(body)));
    return SetAsJSON(body);
}

} // namespace zul
