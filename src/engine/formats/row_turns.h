// The rows of one name taking turns at a file: the library's row first, then libsndfile's.
#pragma once

#include "engine/base/audio.h"

namespace mve {

// The rows of one name take turns: `attempt(row, status)` is tried with `row` and each next row
// of its name until one succeeds, one fails otherwise than MVE_ERR_UNSUPPORTED, no row is left
// or `again()` (readying the input for another try) fails. The row that succeeded, its notes
// kept; else null, with the last try's failure in `status`.
template <class Attempt, class Again>
const FormatRow* first_row_that(const FormatRow* row, Status& status, Attempt attempt,
                                Again again) {
    for (; row; row = format_next_by_name(row)) {
        Status tried;
        if (attempt(*row, tried)) {
            status.notes += tried.notes;
            return row;
        }
        if (tried.code != MVE_ERR_UNSUPPORTED || !format_next_by_name(row) || !again()) {
            status.fail(tried.code, tried.message);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace mve
