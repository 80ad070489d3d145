// Names for the cases of a parameterised suite (the last argument of
// INSTANTIATE_TEST_SUITE_P), so that each case is listed under a name that
// says which row it is and stays the same from build to build:
//
//   INSTANTIATE_TEST_SUITE_P(Rows, Texts, ::testing::Values("a", "b c"), param_names::RowName());
//   INSTANTIATE_TEST_SUITE_P(Rows, Ports, ::testing::ValuesIn(kRows), param_names::by(&PortRow::text));
//
// RowName names a row by its `name` member, or a number or a string by its
// value; by() names it by one field. Letters, digits and '_' stay as they
// are, any other byte becomes _XX (its hex value): "a b" is a_20b, "-1" is
// _2D1, "" is "empty". Two rows whose names come out alike make gtest refuse
// the suite at start-up, so a clash shows at once.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace param_names {

inline std::string name_of(std::string_view text) {
    if (text.empty()) return "empty";
    std::string out;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_') {
            out += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", b);
            out += hex;
        }
    }
    return out;
}

inline std::string name_of(const char* text) { return text == nullptr ? "null" : name_of(std::string_view(text)); }
inline std::string name_of(const std::string& text) { return name_of(std::string_view(text)); }

template <class Number>
requires std::is_arithmetic_v<Number> std::string name_of(Number value) { return name_of(std::to_string(value)); }

// A list of words (a command line): the words with a blank between them.
inline std::string name_of(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
    return name_of(joined);
}

struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const {
        if constexpr (requires { info.param.name; }) return name_of(info.param.name);
        else return name_of(info.param);
    }
};

// Names rows by one field: by(&Row::text).
template <class Field>
auto by(Field field) {
    return [field](const auto& info) { return name_of(std::invoke(field, info.param)); };
}

}  // namespace param_names
