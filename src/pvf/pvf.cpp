// PVF header reader and writer and the binary and text sample codecs.
#include "pvf/pvf.h"

#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/byte_order.h"

namespace mv {

const PvfHeader PVF_DEFAULT_HEADER = {0, 1, 8000, 32, pvf_read_binary32, pvf_write_binary32};

// ---- decimal integers ---------------------------------------------------------------------

static bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Accumulates digits while remembering only whether the magnitude left the 32-bit range.
struct DecimalValue {
    bool negative = false;
    uint64_t magnitude = 0;

    void add_digit(int c) {
        if (magnitude <= 0x80000000u) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    int32_t value() const {
        if (negative)
            return magnitude >= 0x80000000u ? INT32_MIN : -static_cast<int32_t>(magnitude);
        return magnitude > 0x7FFFFFFFu ? INT32_MAX : static_cast<int32_t>(magnitude);
    }
};

bool pvf_scan_int(Stream* in, int32_t* value) {
    int c;
    do c = stream_getc(in);
    while (is_space(c));
    DecimalValue number;
    if (c == '+' || c == '-') {
        number.negative = c == '-';
        c = stream_getc(in);
    }
    if (!is_digit(c)) {
        stream_ungetc(c, in);
        return false;
    }
    while (is_digit(c)) {
        number.add_digit(c);
        c = stream_getc(in);
    }
    stream_ungetc(c, in);
    *value = number.value();
    return true;
}

int pvf_parse_int(const char* text, int length, int32_t* value) {
    int i = 0;
    while (i < length && is_space(text[i])) ++i;
    DecimalValue number;
    if (i < length && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    if (i >= length || !is_digit(text[i])) return 0;
    while (i < length && is_digit(text[i])) number.add_digit(text[i++]);
    *value = number.value();
    return i;
}

// ---- header -------------------------------------------------------------------------------

static PvfSampleReader choose_reader(int32_t ascii, int32_t bits) {
    switch (bits) {
        case 8:
            return ascii ? pvf_read_ascii8 : pvf_read_binary8;
        case 16:
            return ascii ? pvf_read_ascii16 : pvf_read_binary16;
        default:
            return ascii ? pvf_read_ascii32 : pvf_read_binary32;
    }
}

static PvfSampleWriter choose_writer(int32_t ascii, int32_t bits) {
    switch (bits) {
        case 8:
            return ascii ? pvf_write_ascii8 : pvf_write_binary8;
        case 16:
            return ascii ? pvf_write_ascii16 : pvf_write_binary16;
        default:
            return ascii ? pvf_write_ascii32 : pvf_write_binary32;
    }
}

static bool valid_bits(int32_t bits) { return bits == 8 || bits == 16 || bits == 32; }

int pvf_read_header(Stream* in, PvfHeader* header) {
    *header = PVF_DEFAULT_HEADER;
    char magic[5];
    if (stream_read(magic, 5, 1, in) != 1) return 1;
    if (std::memcmp(magic, "PVF1\n", 5) == 0)
        header->ascii = 0;
    else if (std::memcmp(magic, "PVF2\n", 5) == 0)
        header->ascii = 1;
    else
        return 1;

    char line[PVF_HEADER_LINE_MAX];
    int length = 0;
    while (length < PVF_HEADER_LINE_MAX) {
        char c;
        if (stream_read(&c, 1, 1, in) != 1) return 1;
        if (c == '\n') break;
        line[length++] = c;
    }
    // The line is text: a NUL byte ends it.
    const void* nul = std::memchr(line, '\0', static_cast<std::size_t>(length));
    if (nul) length = static_cast<int>(static_cast<const char*>(nul) - line);

    // "%d %d %d": each number may be missing, and then keeps its default.
    int32_t* fields[] = {&header->channels, &header->speed, &header->bits};
    int at = 0;
    for (int32_t* field : fields) {
        const int used = pvf_parse_int(line + at, length - at, field);
        if (used == 0) break;
        at += used;
    }

    if (header->channels < 1 || header->channels > PVF_MAX_CHANNELS) return 1;
    if (header->speed < 0 || header->speed > PVF_MAX_SPEED) return 1;
    if (!valid_bits(header->bits)) return 1;
    header->read_sample = choose_reader(header->ascii, header->bits);
    return 0;
}

int pvf_write_header(Stream* out, PvfHeader* header) {
    if (!valid_bits(header->bits)) return 1;
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%s%d %d %d\n", header->ascii ? "PVF2\n" : "PVF1\n",
                      header->channels, header->speed, header->bits);
    header->write_sample = choose_writer(header->ascii, header->bits);
    return stream_write(text, static_cast<std::size_t>(length), 1, out) == 1 ? 0 : 1;
}

static bool fail(PvfSample* sample) {
    *sample = PVF_READ_FAILED;
    return false;
}

// ---- text samples -------------------------------------------------------------------------

bool pvf_read_ascii8(Stream* in, PvfSample* sample) {
    int32_t v;
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = clamp_i32(v, -128, 127) * 65536;
    return true;
}

bool pvf_read_ascii16(Stream* in, PvfSample* sample) {
    int32_t v;
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = clamp_i32(v, -32768, 32767) * 256;
    return true;
}

bool pvf_read_ascii32(Stream* in, PvfSample* sample) {
    int32_t v;
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = v;
    return true;
}

// "%d\n" without the cost of a formatted-output call per sample.
static void write_decimal_line(Stream* out, int32_t v) {
    char text[13];
    char* end = text + sizeof text;
    char* p = end;
    *--p = '\0';
    *--p = '\n';
    uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (v < 0) *--p = '-';
    stream_puts(p, out);
}

void pvf_write_ascii8(Stream* out, PvfSample sample) {
    write_decimal_line(out, narrow_to_8(sample));
}
void pvf_write_ascii16(Stream* out, PvfSample sample) {
    write_decimal_line(out, narrow_to_16(sample));
}
void pvf_write_ascii32(Stream* out, PvfSample sample) { write_decimal_line(out, sample); }

}  // namespace mv
