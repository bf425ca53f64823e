// Result code words and report lines.
#include "messages.h"

#include "modemvoice.h"

namespace cli {

std::string result_name(int32_t code) {
    switch (code) {
        case ERR_OPEN_INPUT:
            return "ERR_OPEN_INPUT";
        case ERR_OPEN_OUTPUT:
            return "ERR_OPEN_OUTPUT";
        case ERR_RMD_HEADER_READ:
            return "ERR_RMD_HEADER_READ";
        case ERR_PVF_HEADER_READ:
            return "ERR_PVF_HEADER_READ";
        case ERR_PVF_HEADER_WRITE:
            return "ERR_PVF_HEADER_WRITE";
        case ERR_RMD_HEADER_WRITE:
            return "ERR_RMD_HEADER_WRITE";
        case ERR_MODEM_TYPE:
            return "ERR_MODEM_TYPE";
        case ERR_COMPRESSION:
            return "ERR_COMPRESSION";
        case ERR_SPEED:
            return "ERR_SPEED";
        case ERR_RMD_TO_PVF:
            return "ERR_RMD_TO_PVF";
        case ERR_PVF_TO_RMD:
            return "ERR_PVF_TO_RMD";
        case ERR_PVF_TO_WAV:
            return "ERR_PVF_TO_WAV";
        case ERR_WAV_TO_PVF:
            return "ERR_WAV_TO_PVF";
        case ERR_PVF_TO_LIN:
            return "ERR_PVF_TO_LIN";
        case ERR_LIN_TO_PVF:
            return "ERR_LIN_TO_PVF";
        case CONVERT_OK:
            return "CONVERT_OK";
        default:
            return "result " + std::to_string(code);
    }
}

const char* result_meaning(int32_t code) {
    switch (code) {
        case ERR_OPEN_INPUT:
            return "the input cannot be opened";
        case ERR_OPEN_OUTPUT:
            return "the output cannot be opened";
        case ERR_RMD_HEADER_READ:
            return "the RMD header is short or lacks its magic";
        case ERR_PVF_HEADER_READ:
            return "the PVF header is rejected";
        case ERR_PVF_HEADER_WRITE:
            return "the PVF header cannot be written";
        case ERR_RMD_HEADER_WRITE:
            return "the RMD header cannot be written";
        case ERR_MODEM_TYPE:
            return "unknown modem";
        case ERR_COMPRESSION:
            return "compression not accepted for the modem";
        case ERR_SPEED:
            return "sample rate not accepted for the modem";
        case ERR_RMD_TO_PVF:
            return "RMD to PVF failed";
        case ERR_PVF_TO_RMD:
            return "PVF to RMD failed";
        case ERR_PVF_TO_WAV:
            return "PVF to WAV failed";
        case ERR_WAV_TO_PVF:
            return "WAV to PVF failed";
        case ERR_PVF_TO_LIN:
            return "PVF to LIN failed";
        case ERR_LIN_TO_PVF:
            return "LIN to PVF failed";
        case CONVERT_OK:
            return "success";
        default:
            return "an undocumented result";
    }
}

namespace {
bool quiet_notes = false;
bool verbose_details = false;
}  // namespace

void set_quiet(bool quiet) { quiet_notes = quiet; }
void set_verbose(bool verbose) { verbose_details = verbose; }
bool is_quiet() { return quiet_notes; }

void Report::note(const std::string& subject, const std::string& text) {
    if (!quiet_notes) lines += "modemvoice: " + subject + ": " + text + "\n";
}

void Report::detail(const std::string& subject, const std::string& text) {
    if (verbose_details && !quiet_notes) lines += "modemvoice: " + subject + ": " + text + "\n";
}

void Report::keep(const std::string& subject) {
    kept = true;
    note(subject, "kept the existing file (--no-clobber)");
}

void Report::fail(const std::string& subject, const std::string& text) {
    lines += "modemvoice: " + subject + ": " + text + "\n";
    failed = true;
}

void Report::append(const Report& other) {
    lines += other.lines;
    failed = failed || other.failed;
    kept = kept || other.kept;
    closed_pipe = closed_pipe || other.closed_pipe;
}

std::string shown_input(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string shown_output(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace cli
