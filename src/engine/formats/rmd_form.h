// What an RMD input holds (modem, coding, rate), for an RMD output that keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mve {

struct RmdForm {
    int32_t modem = 0;  // the library's modem number
    int32_t compression = 1;
    int32_t rate = 8000;
};

// The form an RMD header gives in its first bytes; false when they are no RMD header of a
// known modem and coding.
bool rmd_form(const unsigned char* bytes, std::size_t size, RmdForm& form);
// "ZyXEL 2864 (4-bit ZyXEL ADPCM)", "US Robotics (GSM 06.10)": the modem's name and the
// table's name for its coding.
std::string rmd_form_words(const RmdForm& form);
int32_t rmd_default_compression(int32_t modem);
// The samples an RMD file of `size` bytes holds, as its size promises.
int64_t rmd_promised_samples(const RmdForm& form, int64_t size);
// Whether a row is the RMD row (an output that is modem data).
bool is_rmd_row(const struct FormatRow* row);

}  // namespace mve
