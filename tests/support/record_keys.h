// Checks that a model record reads every key of its table: one JSON object
// gets a value of its own for each key (true for flags, distinct numbers and
// texts otherwise), the record is built from it and each getter must give
// back the value of its key. A misspelt key reads as false, 0 or "" and a key
// read into the wrong field gives another field's value.
#pragma once

#include "foundation/KEZData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace zul::test {

template <class T>
struct TKeyField {
    std::string Key;
    enum { kFlag, kNumber, kReal, kText } Kind;
    std::function<std::string(const T &)> Read;
};

// A key and the getter that must return its value.
template <class T, class R>
TKeyField<T> KeyField(const char *key, R (T::*get)() const)
{
    using V = std::decay_t<R>;
    TKeyField<T> f{key, TKeyField<T>::kText, nullptr};
    if constexpr (std::is_same_v<V, bool>) {
        f.Kind = TKeyField<T>::kFlag;
        f.Read = [get](const T &t) { return std::string((t.*get)() ? "true" : "false"); };
    } else if constexpr (std::is_integral_v<V>) {
        f.Kind = TKeyField<T>::kNumber;
        f.Read = [get](const T &t) { return std::to_string(static_cast<long long>((t.*get)())); };
    } else if constexpr (std::is_floating_point_v<V>) {
        f.Kind = TKeyField<T>::kReal;
        f.Read = [get](const T &t) { return std::to_string(static_cast<double>((t.*get)())); };
    } else {
        f.Read = [get](const T &t) { return std::string((t.*get)()); };
    }
    return f;
}

template <class T>
void ExpectEveryKeyRead(const std::vector<TKeyField<T>> &fields,
                        const std::function<std::unique_ptr<T>(TKEZData &)> &make)
{
    TKEZData doc;
    std::vector<std::string> expected;
    int n = 2; // small enough for byte fields
    for (const auto &f : fields) {
        switch (f.Kind) {
        case TKeyField<T>::kFlag:
            doc.SetBoolValue(f.Key, true);
            expected.push_back("true");
            break;
        case TKeyField<T>::kNumber:
            doc.SetIntValue(f.Key, n);
            expected.push_back(std::to_string(n));
            break;
        case TKeyField<T>::kReal:
            doc.SetFloatValue(f.Key, n + 0.5);
            expected.push_back(std::to_string(n + 0.5));
            break;
        case TKeyField<T>::kText:
            doc.SetStringValue(f.Key, "v" + std::to_string(n));
            expected.push_back("v" + std::to_string(n));
            break;
        }
        ++n;
    }
    auto record = make(doc);
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].Read(*record), expected[i]) << "key " << fields[i].Key;
}

} // namespace zul::test
