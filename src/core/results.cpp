// The rows of the result-code table.
#include "core/results.h"

#include "modemvoice.h"

namespace mv {

namespace {

// Keeps the result codes with their names and meanings in one constant array, and hands out either
// the whole list or the row of a single code. The order of the rows is checked at compile time, so
// a misplaced or duplicated code stops the build. Both lookups give views into the array itself,
// which has static storage, so callers neither copy nor free a row.
constexpr ResultRow RESULTS[] = {
    {ERR_OPEN_INPUT, "ERR_OPEN_INPUT", "the input cannot be opened"},
    {ERR_OPEN_OUTPUT, "ERR_OPEN_OUTPUT", "the output cannot be opened"},
    {ERR_RMD_HEADER_READ, "ERR_RMD_HEADER_READ", "the RMD header is short or lacks its magic"},
    {ERR_PVF_HEADER_READ, "ERR_PVF_HEADER_READ", "the PVF header is rejected"},
    {ERR_PVF_HEADER_WRITE, "ERR_PVF_HEADER_WRITE",
     "the PVF header cannot be written (PVF bits not 8, 16 or 32)"},
    {ERR_RMD_HEADER_WRITE, "ERR_RMD_HEADER_WRITE", "the RMD header cannot be written"},
    {ERR_MODEM_TYPE, "ERR_MODEM_TYPE", "unknown modem"},
    {ERR_COMPRESSION, "ERR_COMPRESSION", "compression not accepted for the modem"},
    {ERR_SPEED, "ERR_SPEED", "sample rate not accepted for the modem"},
    {ERR_RMD_TO_PVF, "ERR_RMD_TO_PVF", "RMD to PVF failed (also: its output could not be written)"},
    {ERR_PVF_TO_RMD, "ERR_PVF_TO_RMD", "PVF to RMD failed (also: its output could not be written)"},
    {ERR_PVF_TO_WAV, "ERR_PVF_TO_WAV",
     "PVF to WAV failed: WAV bits not usable, input too large, or output not written"},
    {ERR_WAV_TO_PVF, "ERR_WAV_TO_PVF",
     "WAV to PVF failed: WAV file refused, or output not written"},
    {ERR_PVF_TO_LIN, "ERR_PVF_TO_LIN", "PVF to LIN: the output could not be written"},
    {ERR_LIN_TO_PVF, "ERR_LIN_TO_PVF", "LIN to PVF: the output could not be written"},
    {CONVERT_OK, "CONVERT_OK", "success"},
};

constexpr bool ascending() {
    // Starts at 1 because each row is compared with the one before it; the >= turns down equal
    // codes as well as descending ones.
    for (std::size_t i = 1; i < std::size(RESULTS); ++i)
        if (RESULTS[i - 1].code >= RESULTS[i].code) return false;
    return true;
}
static_assert(ascending());

}  // namespace

std::span<const ResultRow> result_table() { return RESULTS; }

const ResultRow* result_by_code(int32_t code) {
    // The row must be taken by reference: the address returned is that of the table's element,
    // where a copy would be gone after the loop.
    for (const ResultRow& row : RESULTS)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace mv
