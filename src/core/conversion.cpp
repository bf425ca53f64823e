// The conversion skeleton shared by all six drivers.
#include "core/conversion.h"

namespace mv {

int32_t run_conversion(const Locations& where, const void* input, void* output,
                       ConversionSteps& steps) {
    Stream* in = open_input_stream(where.input, input);
    if (!in) return ERR_OPEN_INPUT;

    int32_t result = steps.read_input_header(in);
    if (result != CONVERT_OK) {
        close_input_stream(in);
        return result;
    }

    Stream* out = open_output_stream(where.output, output);
    if (!out) {
        close_input_stream(in);
        return ERR_OPEN_OUTPUT;
    }

    result = steps.write_output_header(out);
    if (result == CONVERT_OK) result = steps.body(in, out);

    // A conversion whose output lost bytes has not succeeded, whatever its loop thought.
    if (result == CONVERT_OK && stream_write_failed(out)) result = steps.write_failure_code();

    // The input is done with: closed first, its memory copy and the handed-back output are never
    // held at once.
    close_input_stream(in);
    if (steps.hands_back(result) && hand_back_output(output, out) < 0 && result == CONVERT_OK)
        result = steps.write_failure_code();

    // A file output's last bytes reach the disk only when it is closed.
    if (close_output_stream(out) != 0 && result == CONVERT_OK) result = steps.write_failure_code();
    return result;
}

}  // namespace mv
