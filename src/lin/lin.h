// LIN: headerless linear samples (8 or 16 bits, signed or offset binary), the block objects of
// its four forms, and the two conversions between LIN and PVF.
#pragma once

#include <cstdint>
#include <memory>

#include "core/codec.h"
#include "core/conversion.h"
#include "pvf/pvf.h"

namespace mv {

// The form of LIN samples, from the LIN settings; `speed` is what LIN to PVF writes into the
// PVF header.
struct LinForm {
    int32_t is_16bit;
    int32_t is_signed;
    int32_t speed;
};

int32_t pvf_to_lin(const Locations& where, const void* input, void* output, const LinForm& lin);
int32_t lin_to_pvf(const Locations& where, const void* input, void* output, const LinForm& lin,
                   const PvfForm& pvf);

// The block objects of a form (any nonzero flag counts as set), through a signed 16-bit value;
// a lone last byte of a 16-bit sample is none.
std::unique_ptr<SampleDecoder> lin_decoder(const LinForm& lin);
std::unique_ptr<SampleEncoder> lin_encoder(const LinForm& lin);

// The sample loops: every sample the input holds, converted. A failed write shows in the output
// stream's state, which the conversion skeleton checks.
void pvf_to_lin_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin);
void lin_to_pvf_samples(Stream* in, Stream* out, const PvfHeader& header, const LinForm& lin);

}  // namespace mv
