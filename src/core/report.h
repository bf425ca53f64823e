// The one way the library speaks: messages on the standard error stream.
#pragma once

namespace mv {

// Writes the text whole, with no line end added. With `system_error` it writes, as a standard
// error report does, the text, ": ", the description of the last system error and a line end.
void report(const char* text, bool system_error = false);

}  // namespace mv
