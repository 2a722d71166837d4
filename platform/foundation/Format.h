#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace foundation {

// One argument of `format`. An absent argument (nullptr, an empty optional)
// prints "(null)" for "%@".
class FormatArg {
public:
    FormatArg(std::nullptr_t) {}
    FormatArg(std::nullopt_t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::Int), i_(v) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
    FormatArg(T v) : kind_(Kind::UInt), u_(v) {}
    FormatArg(bool v) : kind_(Kind::Int), i_(v ? 1 : 0) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(float v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char* v) : kind_(v ? Kind::String : Kind::Absent), s_(v ? v : "") {}
    FormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
    FormatArg(const Value& v);
    FormatArg(const void* p) : kind_(p ? Kind::Pointer : Kind::Absent), p_(p) {}
    template <class T>
    FormatArg(const std::optional<T>& v) : FormatArg(v ? FormatArg(*v) : FormatArg(nullptr)) {}

    enum class Kind { Absent, Int, UInt, Double, String, Pointer };
    Kind kind() const { return kind_; }
    std::int64_t asInt() const;
    std::uint64_t asUInt() const;
    double asDouble() const;
    std::string asText() const;   // what "%@" prints
    const void* asPointer() const { return p_; }

private:
    Kind kind_ = Kind::Absent;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    std::string s_;
    const void* p_ = nullptr;
};

// printf-style formatting with the object directive "%@", always in the C
// locale ("7.0", never "7,0"). Unknown directives are copied as they stand;
// missing arguments print as absent.
std::string formatv(std::string_view fmt, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    return formatv(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

// A number as the platform describes it: integers without a point, others
// with the shortest exact form ("7", "7.5", "0.1").
std::string formatNumber(double value);
// strtod in the C locale; 0 when the text starts with no number.
double parseDoubleC(const std::string& text);
// "2026-01-01 00:00:00 +0000".
std::string formatDateUTC(Date date);
// text without the spaces, tabs, carriage returns and line feeds at
// either end.
std::string_view trimWhitespace(std::string_view text);
// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any
// other character.
int hexDigitValue(char c);
// Whether the text is a web address we may hand on: an http or https scheme
// (any case) followed by "://" and more, with no space or control character
// anywhere.
bool isWebURL(std::string_view url);

} // namespace foundation
