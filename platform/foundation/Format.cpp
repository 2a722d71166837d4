/*
 * Formats printf-style strings that may also use the "%@" directive. formatv parses each
 * directive, rebuilds it with a 64-bit length modifier and passes it, with one converted argument,
 * to snprintf through vformatOne. FormatArg holds one value of any supported kind and converts it,
 * when asked, to the integer, unsigned, floating or text form the directive needs. For the whole
 * of formatv a CLocaleScope puts the calling thread in one shared C locale, and parseDoubleC reads
 * numbers with that same locale, which formatNumber relies on to find a form that reads back
 * exactly.
 */
#include "platform/foundation/Format.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace foundation {

namespace {

// Created once on first use and kept for the life of the process; formatting and parseDoubleC
// share it.
locale_t cLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Runs printf-family calls on this thread in the C locale.
class CLocaleScope {
public:
    // uselocale changes only the calling thread and returns the previous locale, which the
    // destructor restores.
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }

private:
    locale_t previous_;
};

// Most results fit the stack buffer. snprintf returns the full length needed, so a 300-character
// result is printed again into a 301-byte string and resized to 300 to drop the terminator. A
// negative return gives an empty string.
std::string vformatOne(const std::string& directive, auto value)
{
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, directive.c_str(), value);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, n);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), directive.c_str(), value);
    out.resize(n);
    return out;
}

} // namespace

// An Object value without an object stays Absent, so "%@" prints "(null)"; other objects and
// remaining kinds print their description.
FormatArg::FormatArg(const Value& v)
{
    switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Int:
        kind_ = Kind::Int;
        i_ = v.intValue();
        break;
    case Value::Kind::UInt:
        kind_ = Kind::UInt;
        u_ = v.uintValue();
        break;
    case Value::Kind::Double:
        kind_ = Kind::Double;
        d_ = v.doubleValue();
        break;
    case Value::Kind::Object:
        if (!v.object())
            break;
        [[fallthrough]];
    default:
        kind_ = Kind::String;
        s_ = v.description();
        break;
    }
}

// Doubles are clamped before the cast, because converting a value outside the int64 range is
// undefined: NaN gives 0 and 1e19 gives INT64_MAX.
std::int64_t FormatArg::asInt() const
{
    switch (kind_) {
    case Kind::Int: return i_;
    case Kind::UInt: return static_cast<std::int64_t>(u_);
    case Kind::Double:
        if (std::isnan(d_))
            return 0;
        if (d_ >= 9.2e18)
            return INT64_MAX;
        if (d_ <= -9.2e18)
            return INT64_MIN;
        return static_cast<std::int64_t>(d_);
    case Kind::String: return parseLeadingInt(s_);
    default: return 0;
    }
}

// Only UInt keeps its value unchanged; other kinds go through asInt, so -1 prints as
// 18446744073709551615 under "%u".
std::uint64_t FormatArg::asUInt() const
{
    return kind_ == Kind::UInt ? u_ : static_cast<std::uint64_t>(asInt());
}

double FormatArg::asDouble() const
{
    switch (kind_) {
    case Kind::Int: return static_cast<double>(i_);
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Double: return d_;
    case Kind::String: return parseDoubleC(s_);
    default: return 0;
    }
}

std::string FormatArg::asText() const
{
    switch (kind_) {
    case Kind::Absent: return "(null)";
    case Kind::Int: return std::to_string(i_);
    case Kind::UInt: return std::to_string(u_);
    // formatNumber makes 7.0 print as "7", not as printf's "7.000000".
    case Kind::Double: return formatNumber(d_);
    case Kind::String: return s_;
    case Kind::Pointer: return format("%p", p_);
    }
    return {};
}

// Reads fmt once, copying literal text and rebuilding each directive. Each '*' and each conversion
// takes one argument, left to right; once the arguments run out, take yields an absent one.
std::string formatv(std::string_view fmt, const std::vector<FormatArg>& args)
{
    CLocaleScope locale;
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0;
    auto take = [&]() -> FormatArg { return next < args.size() ? args[next++] : FormatArg(nullptr); };

    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // start keeps the position of the '%', so an incomplete or unknown directive can be copied
        // out as written.
        std::size_t start = i++;
        std::string directive = "%";
        while (i < fmt.size() && std::string_view("-+ #0'").find(fmt[i]) != std::string_view::npos)
            directive += fmt[i++];
        // A width or a precision: '*' takes it from the next argument.
        auto readCount = [&] {
            if (i < fmt.size() && fmt[i] == '*') {
                directive += std::to_string(take().asInt());
                ++i;
            }
            while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])))
                directive += fmt[i++];
        };
        readCount();
        if (i < fmt.size() && fmt[i] == '.') {
            directive += fmt[i++];
            readCount();
        }
        while (i < fmt.size() && std::string_view("hlqzjtL").find(fmt[i]) != std::string_view::npos)
            ++i;   // lengths: every argument is already 64-bit wide
        // A format that ends in the middle of a directive, such as "50%" or "%-5", keeps that
        // leftover text unchanged.
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        char conv = fmt[i];
        switch (conv) {
        case '%': out += '%'; break;
        case '@': {
            std::string text = take().asText();
            std::string flags = directive.substr(1);
            // With no flags, width or precision the text is appended as it is; otherwise "%-10@"
            // pads the same way "%-10s" would.
            out += flags.empty() ? text : vformatOne(directive + "s", text.c_str());
            break;
        }
        case 'd':
        case 'i': out += vformatOne(directive + "lld", static_cast<long long>(take().asInt())); break;
        case 'u':
        case 'o':
        case 'x':
        // conv is appended as a char, so "%x" becomes "%llx".
        case 'X': out += vformatOne(directive + "ll" + conv, static_cast<unsigned long long>(take().asUInt())); break;
        case 'c': out += vformatOne(directive + "c", static_cast<int>(take().asInt())); break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': out += vformatOne(directive + conv, take().asDouble()); break;
        case 's': {
            FormatArg a = take();
            // A null C string prints "(null)" rather than being passed to snprintf.
            std::string text = a.kind() == FormatArg::Kind::Absent ? "(null)" : a.asText();
            out += vformatOne(directive + "s", text.c_str());
            break;
        }
        case 'p': out += vformatOne(directive + "p", take().asPointer()); break;
        // An unknown conversion such as "%k" is copied out with its flags and width, and the
        // conversion itself takes no argument.
        default: out.append(fmt.substr(start, i - start + 1)); break;
        }
    }
    return out;
}

std::string formatNumber(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // Whole numbers under 1e15 print without a point, so -3.0 gives "-3". Other values try
    // precisions from 1 upward until the text reads back to the same double: 0.1 stops at "0.1",
    // while 7.5 needs precision 2.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return format("%.0f", value);
    for (int precision = 1; precision <= 17; ++precision) {
        std::string text = format("%.*g", precision, value);
        if (parseDoubleC(text) == value)
            return text;
    }
    return format("%.17g", value);
}

double parseDoubleC(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double v = strtod_l(begin, &end, cLocale());
    // When nothing is consumed the result is 0; partly numeric text such as "3.5kg" gives 3.5.
    return end == begin ? 0.0 : v;
}

std::string_view trimWhitespace(std::string_view text)
{
    // Only these four characters count as space, so vertical tab and form feed remain. The view is
    // narrowed without copying.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isWebURL(std::string_view url)
{
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon + 3 >= url.size())
        return false;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i)
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    if (scheme != "http" && scheme != "https")
        return false;
    // The whole text is checked, scheme included, for any byte up to 0x20 and for DEL.
    return std::none_of(url.begin(), url.end(), [](unsigned char ch) { return ch <= 0x20 || ch == 0x7f; });
}

std::string formatDateUTC(Date date)
{
    // Years 0..9999 only; anything else is no calendar date.
    if (!std::isfinite(date.seconds) || date.seconds < -62167219200.0 || date.seconds > 253402300799.0)
        return "(invalid date)";
    // floor rather than truncation keeps -0.5 in the second before the epoch, 1969-12-31 23:59:59.
    std::time_t t = static_cast<std::time_t>(std::floor(date.seconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buffer;
}

} // namespace foundation
