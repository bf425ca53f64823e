// PVF header reader and writer and the binary and text sample codecs.
#include "pvf/pvf.h"

#include <cstdio>
#include <cstring>

#include "core/arith.h"
#include "core/byte_order.h"

namespace mv {

// Turns PVF headers and samples into PvfSample values and back, in binary or decimal text. Reading
// or writing a header looks its form up in PVF_FORMS and stores the matching function and coding
// in the PvfHeader, so the header step has to come before any block call. The block functions
// split a request into passes, and the coding decides whether a pass converts bytes in bulk or
// calls the header's function once per sample. Text samples and the header line share one integer
// parser, DecimalValue, which saturates instead of wrapping.
const PvfHeader PVF_DEFAULT_HEADER = {
    0, 1, 8000, 32, pvf_read_binary32, pvf_write_binary32, PvfCoding::Binary32};

// ---- decimal integers ---------------------------------------------------------------------

static bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
static bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Accumulates digits while remembering only whether the magnitude left the 32-bit range.
struct DecimalValue {
    bool negative = false;
    uint64_t magnitude = 0;

    // Once the magnitude passes 0x80000000 further digits are dropped, so it stays below 2^35
    // however long the input is. For 99999999999 it freezes at 9999999999, which is enough for
    // value() to see the overflow.
    void add_digit(int c) {
        if (magnitude <= 0x80000000u) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    // The negative limit is one larger than the positive one: 2147483648 gives INT32_MIN with a
    // minus sign and INT32_MAX without. INT32_MIN is returned directly because its magnitude does
    // not fit an int32_t that could then be negated.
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
    // Only the byte that is not a digit goes back; white space and a sign before it stay consumed,
    // and *value is left unset.
    if (!is_digit(c)) {
        stream_ungetc(c, in);
        return false;
    }
    while (is_digit(c)) {
        number.add_digit(c);
        c = stream_getc(in);
    }
    // The byte that ended the number belongs to whatever follows. With "12\n-7\n" the first call
    // returns 12 and gives back the newline, which the next call skips as white space before
    // reading -7.
    stream_ungetc(c, in);
    *value = number.value();
    return true;
}

// The count returned includes the white space and the sign, so a caller can add it to its
// position: " 8000 16" gives 8000 and returns 5. When it returns 0, *value is untouched, which
// pvf_read_header relies on to keep defaults.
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

// One row per sample form: its functions and how the sample loops move it.
struct PvfFormRow {
    int32_t ascii, bits;
    PvfSampleReader read;
    PvfSampleWriter write;
    PvfCoding coding;
};

// The text rows carry PvfCoding::Functions because their samples vary in length and cannot be
// moved as a block of fixed-size items.
constexpr PvfFormRow PVF_FORMS[] = {
    {0, 8, pvf_read_binary8, pvf_write_binary8, PvfCoding::Binary8},
    {0, 16, pvf_read_binary16, pvf_write_binary16, PvfCoding::Binary16},
    {0, 32, pvf_read_binary32, pvf_write_binary32, PvfCoding::Binary32},
    {1, 8, pvf_read_ascii8, pvf_write_ascii8, PvfCoding::Functions},
    {1, 16, pvf_read_ascii16, pvf_write_ascii16, PvfCoding::Functions},
    {1, 32, pvf_read_ascii32, pvf_write_ascii32, PvfCoding::Functions},
};

// The row of a header's form (any nonzero ascii is text), or null for bits not 8, 16 or 32.
static const PvfFormRow* form_of(const PvfHeader& header) {
    for (const PvfFormRow& row : PVF_FORMS)
        if (row.ascii == (header.ascii != 0) && row.bits == header.bits) return &row;
    return nullptr;
}

// On failure the header may already be partly overwritten, so its contents count only after a true
// result.
bool pvf_read_header(Stream* in, PvfHeader& header) {
    // The defaults go in first because the line may leave numbers out. write_sample also keeps its
    // default here, whatever the form read; pvf_write_header is what chooses a writer.
    header = PVF_DEFAULT_HEADER;
    char magic[5];
    if (stream_read(magic, 5, 1, in) != 1) return false;
    if (std::memcmp(magic, "PVF1\n", 5) == 0)
        header.ascii = 0;
    else if (std::memcmp(magic, "PVF2\n", 5) == 0)
        header.ascii = 1;
    else
        return false;

    char line[PVF_HEADER_LINE_MAX];
    int length = 0;
    // The newline is consumed but not stored. A line that reaches PVF_HEADER_LINE_MAX bytes
    // without one ends there, and the next byte counts as sample data; input that ends earlier
    // rejects the header.
    while (length < PVF_HEADER_LINE_MAX) {
        char c;
        if (stream_read(&c, 1, 1, in) != 1) return false;
        if (c == '\n') break;
        line[length++] = c;
    }
    // The line is text: a NUL byte ends it.
    const void* nul = std::memchr(line, '\0', static_cast<std::size_t>(length));
    if (nul) length = static_cast<int>(static_cast<const char*>(nul) - line);

    // "%d %d %d": each number may be missing, and then keeps its default.
    int32_t* fields[] = {&header.channels, &header.speed, &header.bits};
    int at = 0;
    for (int32_t* field : fields) {
        const int used = pvf_parse_int(line + at, length - at, field);
        // The first number missing ends the parse, and the later fields keep their defaults too:
        // "2" gives 2 channels at speed 8000 with 32 bits.
        if (used == 0) break;
        at += used;
    }

    // Oversized numbers arrive here saturated to INT32_MAX or INT32_MIN, so they fail these range
    // checks instead of wrapping into a valid value. A speed of 0 is accepted.
    if (header.channels < 1 || header.channels > PVF_MAX_CHANNELS) return false;
    if (header.speed < 0 || header.speed > PVF_MAX_SPEED) return false;
    const PvfFormRow* form = form_of(header);
    if (!form) return false;
    header.read_sample = form->read;
    header.coding = form->coding;
    return true;
}

bool pvf_write_header(Stream* out, PvfHeader& header) {
    const PvfFormRow* form = form_of(header);
    if (!form) return false;
    // At most 32 characters and the NUL are needed: 5 of magic, two numbers of up to 11
    // characters, 2 digits of bits, two spaces and a newline.
    char text[64];
    const int length =
        std::snprintf(text, sizeof text, "%s%d %d %d\n", header.ascii ? "PVF2\n" : "PVF1\n",
                      header.channels, header.speed, header.bits);
    // Writer and coding are set before the write, so they match the form even when the stream
    // refuses the text.
    header.write_sample = form->write;
    header.coding = form->coding;
    return stream_write(text, static_cast<std::size_t>(length), 1, out) == 1;
}

static bool fail(PvfSample* sample) {
    *sample = PVF_READ_FAILED;
    return false;
}

// ---- binary samples -----------------------------------------------------------------------

// One sample of each width from its little-endian bytes, and back.
template <int Bits>
PvfSample from_binary(const unsigned char* b) {
    // The cast to int8_t restores the sign: byte 0xFF is -1 and becomes -65536. Multiplying scales
    // negative values without shifting them.
    if constexpr (Bits == 8)
        return static_cast<int8_t>(b[0]) * 65536;
    else if constexpr (Bits == 16)
        return sign_extend16(load_le16(b)) * 256;
    else
        return static_cast<int32_t>(load_le32(b));
}
// The narrower widths go through the narrowing helpers, while 32 bits stores the sample as it is,
// so values beyond full scale survive a round trip.
template <int Bits>
void to_binary(unsigned char* b, PvfSample sample) {
    if constexpr (Bits == 8)
        b[0] = static_cast<unsigned char>(narrow_to_8(sample));
    else if constexpr (Bits == 16)
        store_le16(b, static_cast<uint32_t>(narrow_to_16(sample)));
    else
        store_le32(b, static_cast<uint32_t>(sample));
}

template <int Bits>
bool read_binary(Stream* in, PvfSample* sample) {
    unsigned char b[Bits / 8];
    // The bytes are requested as one item, so input that ends inside a sample counts as a failed
    // read.
    if (stream_read(b, sizeof b, 1, in) != 1) return fail(sample);
    *sample = from_binary<Bits>(b);
    return true;
}
template <int Bits>
void write_binary(Stream* out, PvfSample sample) {
    unsigned char b[Bits / 8];
    to_binary<Bits>(b, sample);
    stream_write(b, sizeof b, 1, out);
}

bool pvf_read_binary8(Stream* in, PvfSample* sample) { return read_binary<8>(in, sample); }
bool pvf_read_binary16(Stream* in, PvfSample* sample) { return read_binary<16>(in, sample); }
bool pvf_read_binary32(Stream* in, PvfSample* sample) { return read_binary<32>(in, sample); }
void pvf_write_binary8(Stream* out, PvfSample sample) { write_binary<8>(out, sample); }
void pvf_write_binary16(Stream* out, PvfSample sample) { write_binary<16>(out, sample); }
void pvf_write_binary32(Stream* out, PvfSample sample) { write_binary<32>(out, sample); }

// ---- text samples -------------------------------------------------------------------------

bool pvf_read_ascii8(Stream* in, PvfSample* sample) {
    int32_t v;
    // The clamp comes before the scaling, which keeps the product in range: 300 becomes 127 *
    // 65536 = 8323072.
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = clamp_i32(v, -128, 127) * 65536;
    return true;
}

// Clamps before scaling like the 8-bit reader: 40000 becomes 32767 * 256 = 8388352.
bool pvf_read_ascii16(Stream* in, PvfSample* sample) {
    int32_t v;
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = clamp_i32(v, -32768, 32767) * 256;
    return true;
}

// The text already holds values on the PvfSample scale, so nothing is scaled, and the only limit
// is the parser's saturation.
bool pvf_read_ascii32(Stream* in, PvfSample* sample) {
    int32_t v;
    if (!pvf_scan_int(in, &v)) return fail(sample);
    *sample = v;
    return true;
}

// "%d\n" without the cost of a formatted-output call per sample.
static void write_decimal_line(Stream* out, int32_t v) {
    // Room for a sign, ten digits, the newline and the NUL. The text is built from the end
    // backwards because division yields the lowest digit first.
    char text[13];
    char* end = text + sizeof text;
    char* p = end;
    *--p = '\0';
    *--p = '\n';
    // Negating in unsigned arithmetic also works for INT32_MIN, giving 2147483648, where -v would
    // overflow.
    uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // The body runs before the test so that 0 still produces a digit.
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

// ---- blocks -------------------------------------------------------------------------------

// Binary samples: converted in a plain loop between the block and the stream's window, or a
// local copy of the bytes where the window does not hold them all.
template <int Bits>
std::size_t read_binary_block(Stream* in, PvfSample* block, std::size_t count) {
    constexpr std::size_t B = Bits / 8;
    // Holds one pass, so count must not exceed PVF_BLOCK_SAMPLES; pvf_read_block keeps to that.
    unsigned char local[PVF_BLOCK_SAMPLES * B];
    const unsigned char* bytes = stream_take(in, count * B);
    std::size_t got = count;
    if (!bytes) {
        // stream_read counts whole items, so a partial sample at the end of the input is left out
        // of got.
        got = stream_read(local, B, count, in);
        bytes = local;
    }
    for (std::size_t i = 0; i < got; ++i) block[i] = from_binary<Bits>(bytes + i * B);
    return got;
}
template <int Bits>
void write_binary_block(Stream* out, const PvfSample* block, std::size_t count) {
    constexpr std::size_t B = Bits / 8;
    unsigned char local[PVF_BLOCK_SAMPLES * B];
    // With a window the samples are converted straight into the stream's own memory and no write
    // call follows; otherwise they are collected in local and written at the end.
    unsigned char* window = stream_take(out, count * B);
    unsigned char* bytes = window ? window : local;
    for (std::size_t i = 0; i < count; ++i) to_binary<Bits>(bytes + i * B, block[i]);
    if (!window) stream_write(local, B, count, out);
}

// One pass of the block loops: at most PVF_BLOCK_SAMPLES samples.
static std::size_t read_pass(Stream* in, const PvfHeader& header, PvfSample* block,
                             std::size_t count) {
    // The coding alone picks the path: a function installed in read_sample is called only if
    // coding is Functions.
    switch (header.coding) {
        case PvfCoding::Binary8:
            return read_binary_block<8>(in, block, count);
        case PvfCoding::Binary16:
            return read_binary_block<16>(in, block, count);
        case PvfCoding::Binary32:
            return read_binary_block<32>(in, block, count);
        case PvfCoding::Functions:
            break;
    }
    // A failed read leaves PVF_READ_FAILED in block[got], but that slot is not counted, so callers
    // must use only the first got samples.
    std::size_t got = 0;
    while (got < count && header.read_sample(in, &block[got])) ++got;
    return got;
}

static void write_pass(Stream* out, const PvfHeader& header, const PvfSample* block,
                       std::size_t count) {
    switch (header.coding) {
        case PvfCoding::Binary8:
            return write_binary_block<8>(out, block, count);
        case PvfCoding::Binary16:
            return write_binary_block<16>(out, block, count);
        case PvfCoding::Binary32:
            return write_binary_block<32>(out, block, count);
        case PvfCoding::Functions:
            break;
    }
    for (std::size_t i = 0; i < count; ++i) header.write_sample(out, block[i]);
}

// A count of 2500 is read in passes of 1024, 1024 and 452 samples.
std::size_t pvf_read_block(Stream* in, const PvfHeader& header, PvfSample* block,
                           std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const std::size_t want =
            count - done < PVF_BLOCK_SAMPLES ? count - done : PVF_BLOCK_SAMPLES;
        const std::size_t got = read_pass(in, header, block + done, want);
        done += got;
        // A short pass has to end the loop: a text reader stopped at a byte that is no digit could
        // return 0 on each further try, and done would never reach count.
        if (got < want) break;
    }
    return done;
}

// The last pass takes the remainder, and a count of 0 writes nothing.
void pvf_write_block(Stream* out, const PvfHeader& header, const PvfSample* block,
                     std::size_t count) {
    for (std::size_t at = 0; at < count; at += PVF_BLOCK_SAMPLES)
        write_pass(out, header, block + at,
                   count - at < PVF_BLOCK_SAMPLES ? count - at : PVF_BLOCK_SAMPLES);
}

}  // namespace mv
