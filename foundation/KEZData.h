// TKEZData: the universal record, one node of a JSON tree.
//
// Typed reads and writes by key, child records by key and by array position,
// arrays of child records and integer elements, a deep copy, JSON text in and
// out, and JSON files. A child node shares its value with the parent: a write
// through the child changes the parent's JSON at once. Child nodes are owned
// by the node that handed them out; they stay valid until that node is
// cleared, reassigned, re-parsed or destroyed, or their member or element is
// deleted. Callers never free them. Not thread-safe: one thread at a time.
#pragma once

#include "foundation/KEZTypes.h"
#include "platform/json.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zul {

// Raised by SaveJSONToFile when the file cannot be created.
class EFCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKEZData {
public:
    // An empty node: no value yet, not an array. It reads as "{}".
    TKEZData();
    // A node holding the parsed text (no value when the text is malformed).
    explicit TKEZData(std::string_view AJSON);
    ~TKEZData();
    TKEZData(const TKEZData &) = delete;
    TKEZData &operator=(const TKEZData &) = delete;

    // A new parentless node holding a deep copy of this node's value.
    std::unique_ptr<TKEZData> Clone() const;
    // This node's value becomes a deep copy of AObj's; a child node puts the
    // copy into its place in the parent.
    void Assign(const TKEZData &AObj);
    // Frees every child node and empties the value in place (the node keeps
    // its kind and its place in the parent).
    void Clear();

    // Typed reads by key (trimmed). A missing key reads as "", 0, false or
    // 0.0 and is not added; other kinds convert (see the .cpp).
    std::string GetStringValue(std::string_view AName) const;
    int32_t GetIntValue(std::string_view AName) const; // low 32 bits of GetInt64Value
    int64_t GetInt64Value(std::string_view AName) const;
    bool GetBoolValue(std::string_view AName) const;
    double GetFloatValue(std::string_view AName) const;
    TDateTime GetDateTimeValue(std::string_view AName) const;

    // Typed writes by key (trimmed); the member's old value is replaced
    // whatever its kind.
    void SetStringValue(std::string_view AName, std::string_view AValue);
    void SetIntValue(std::string_view AName, int32_t AValue);
    void SetInt64Value(std::string_view AName, int64_t AValue);
    void SetBoolValue(std::string_view AName, bool AValue);
    void SetFloatValue(std::string_view AName, double AValue);
    void SetDateTimeValue(std::string_view AName, TDateTime AValue);

    // The child node of member AName (trimmed); a missing member gets an empty
    // object. The same node is returned for the same name every time. Never
    // null.
    TKEZData *GetObjectValue(std::string_view AName);

    // Key operations with the key exactly as passed.
    bool KeyExists(std::string_view AKey) const;
    void Delete(std::string_view AKey);

    // Arrays.
    bool IsArray() const;
    int Count() const;
    // Appends a child record (an empty object) and returns its node; the node
    // becomes an array first if it is not one. With AEmpty the node only
    // becomes an (empty) array, and the returned node is not an element.
    TKEZData *Add(bool AEmpty = false);
    void AddElement(int64_t AValue);
    // The child node of element AIndex; null when this node is not an array.
    // An index outside the array gives a node without a value.
    TKEZData *GetItem(int AIndex);
    // Element AIndex as text; "" outside the array.
    std::string GetElement(int AIndex) const;
    void Delete(int AIndex);

    // Compact JSON text, characters outside printable ASCII escaped; "{}" for
    // a node without a value.
    std::string AsJSON() const;
    // Replaces the value with the parsed text. Malformed text leaves the node
    // without a value (false). Throws std::runtime_error("Failed to parse JSON
    // data.") when parsing itself fails (out of memory).
    bool SetAsJSON(std::string_view AJSON);

    int ObjectCount() const;
    bool Empty() const;
    // A new parentless array node of the member names, owned by the caller.
    std::unique_ptr<TKEZData> Fields() const;

    // Writes the JSON text to the file (through a temporary file and a
    // rename). Throws EFCreateError when the file cannot be written.
    void SaveJSONToFile(const std::string &AFileName, bool AIndent = false, bool AEscape = true);
    // Reads the file as UTF-8 (a byte-order mark is skipped) and parses it.
    // A missing, unreadable or malformed file leaves the node without a value
    // (false).
    bool LoadJSONFromFile(const std::string &AFileName);

    // The member name of a child handed out by GetObjectValue, else "".
    const std::string &Name() const { return FName; }

private:
    enum class TBinding : uint8_t { None, Member, Element };

    TKEZData(TKEZData *AParent, TBinding ABinding);
    void PrepareObject();
    void ReplaceValue(json::ValuePtr AValue);
    void MakeArray();
    void FreeChildren();
    json::Value *FindMember(std::string_view AName) const;
    void PutMember(std::string_view AName, json::ValuePtr AValue);

    TKEZData *FParent = nullptr;
    TBinding FBinding = TBinding::None;
    size_t FIndex = 0; // element position, for element children
    json::ValuePtr FSO;
    std::string FName;
    std::unordered_map<std::string, std::unique_ptr<TKEZData>> FNamed;
    std::vector<std::unique_ptr<TKEZData>> FItems; // child of element i at i
    std::vector<std::unique_ptr<TKEZData>> FStray; // children that are no element
    std::map<int, std::unique_ptr<TKEZData>> FOutside; // GetItem outside the array
};

} // namespace zul
