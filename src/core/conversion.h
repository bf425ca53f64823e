// The skeleton that every conversion driver runs: open the input, read its header, open the
// output, write its header, run the body, hand a memory output back, close both streams.
#pragma once

#include <cstdint>

#include "modemvoice.h"
#include "stream/stream.h"

namespace mv {

// Where the input and the output of one conversion live (LOCATION_FILE or LOCATION_MEMORY).
struct Locations {
    int32_t input;
    int32_t output;
};

// The steps a driver plugs into run_conversion. Each step returns a result code; CONVERT_OK
// goes on to the next step.
class ConversionSteps {
public:
    // The code that a conversion gets instead of CONVERT_OK when a write to its output failed
    // (and when a memory output could not be handed back).
    explicit ConversionSteps(int32_t write_failure_code)
        : write_failure_code_(write_failure_code) {}
    virtual ~ConversionSteps() = default;

    // After the input is open. A failure closes the input; the output is never created.
    virtual int32_t read_input_header(Stream* /*in*/) { return CONVERT_OK; }
    // After the output is open, before the body.
    virtual int32_t write_output_header(Stream* /*out*/) { return CONVERT_OK; }
    virtual int32_t body(Stream* in, Stream* out) = 0;
    // Whether a memory output is handed back after this result.
    virtual bool hands_back(int32_t result) const { return result == CONVERT_OK; }

    int32_t write_failure_code() const { return write_failure_code_; }

private:
    int32_t write_failure_code_;
};

int32_t run_conversion(const Locations& where, const void* input, void* output,
                       ConversionSteps& steps);

}  // namespace mv
