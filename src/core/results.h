// The result-code table: one row per code that a conversion returns, with its name and its
// meaning in words.
#pragma once

#include <cstdint>
#include <span>

namespace mv {

struct ResultRow {
    int32_t code;
    const char* name;     // as the public header spells it: "ERR_OPEN_INPUT"
    const char* meaning;  // a phrase: "the input cannot be opened"
};

// Every row, in ascending order of code.
std::span<const ResultRow> result_table();
// The row of a code, or null for a code that no conversion returns.
const ResultRow* result_by_code(int32_t code);

}  // namespace mv
