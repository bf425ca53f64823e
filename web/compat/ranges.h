// What emscripten 3.1.6's C++ library lacks, forced into every unit of the WebAssembly build:
// the range algorithms (it has the range concepts and access functions; each here forwards to
// the iterator algorithm of the same name, without projections) and to_chars for double.
#pragma once

#ifdef __cplusplus
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ranges>
#include <utility>

#if !defined(__cpp_lib_ranges)
namespace std::ranges {

#define MODEMVOICE_RANGE_ALGORITHM(name)                                     \
    template <class Range, class... Args>                                    \
    requires std::ranges::range<Range>                                       \
    constexpr auto name(Range&& range, Args&&... args) {                     \
        return std::name(std::ranges::begin(range), std::ranges::end(range), \
                         std::forward<Args>(args)...);                       \
    }                                                                        \
    template <class Iterator, class... Args>                                 \
    requires std::input_or_output_iterator<Iterator>                         \
    constexpr auto name(Iterator first, Iterator last, Args&&... args) {     \
        return std::name(first, last, std::forward<Args>(args)...);          \
    }

MODEMVOICE_RANGE_ALGORITHM(find)
MODEMVOICE_RANGE_ALGORITHM(find_if)
MODEMVOICE_RANGE_ALGORITHM(find_if_not)
MODEMVOICE_RANGE_ALGORITHM(binary_search)
MODEMVOICE_RANGE_ALGORITHM(lower_bound)
MODEMVOICE_RANGE_ALGORITHM(upper_bound)
MODEMVOICE_RANGE_ALGORITHM(any_of)
MODEMVOICE_RANGE_ALGORITHM(all_of)
MODEMVOICE_RANGE_ALGORITHM(none_of)
MODEMVOICE_RANGE_ALGORITHM(count)
MODEMVOICE_RANGE_ALGORITHM(count_if)
MODEMVOICE_RANGE_ALGORITHM(copy)
MODEMVOICE_RANGE_ALGORITHM(fill)
MODEMVOICE_RANGE_ALGORITHM(sort)
MODEMVOICE_RANGE_ALGORITHM(max_element)
MODEMVOICE_RANGE_ALGORITHM(min_element)
MODEMVOICE_RANGE_ALGORITHM(reverse)

#undef MODEMVOICE_RANGE_ALGORITHM

}  // namespace std::ranges
#endif

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
namespace std {
// The shortest "%g" text that reads back as the same double (the library's own to_chars for
// floating point arrived later).
inline to_chars_result to_chars(char* first, char* last, double value) {
    char text[32];
    int length = 0;
    for (int precision = 1; precision <= 17; ++precision) {
        length = std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    if (length < 0 || length > last - first) return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(length));
    return {first + length, errc{}};
}
}  // namespace std
#endif
#endif
