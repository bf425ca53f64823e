// Shared test helpers.
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fs = std::filesystem;

const char* where_name(Where w) { return w == Where::File ? "file" : "memory"; }

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// The space goes in before each byte except the first, so bytes 0A FF give "0A FF" and an empty
// input gives an empty string.
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        fs::path p = fs::temp_directory_path() / ("modemvoice-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns true only when it made the directory itself. A name already
        // taken therefore leads to another random number, and the object never adopts, and later
        // deletes, a directory it did not create.
        if (fs::create_directory(p, ec)) {
            root_ = p.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string TempDir::path(const std::string& name) const {
    return (fs::path(root_) / name).string();
}

bool file_exists(const std::string& path) { return fs::exists(path); }

// A file that cannot be opened reads as empty bytes, the same as an empty file, so convert checks
// existence first. Binary mode keeps Windows from translating line endings.
Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

char* full_device() {
#if defined(_WIN32)
    return nullptr;
#else
    // Static storage keeps the returned pointer valid after the call, and the array is writable
    // because the return type is a non-const char*.
    static char path[] = "/dev/full";
    return fs::exists(path) ? path : nullptr;
#endif
}

void release_buffer(void* data) {
#if defined(_WIN32)
    // The address itself is passed as the handle, which holds for fixed global memory.
    GlobalFree(reinterpret_cast<HGLOBAL>(data));
#else
    std::free(data);
#endif
}

Outcome convert(const Api& api, ConvertFn fn, const Bytes& input, Where in, Where out,
                const Bytes* rmd_header) {
    TempDir dir;
    const std::string in_path = dir.path("input");
    const std::string out_path = dir.path("output");
    // A memory input holds a copy on the heap, so that reads past its end are caught.
    std::vector<uint8_t> in_copy(input);
    MemoryBuffer in_buffer{in_copy.empty() ? nullptr : in_copy.data(),
                           static_cast<uint32_t>(in_copy.size()),
                           rmd_header ? rmd_header->data() : nullptr};
    // An empty memory input still has an address, as a host's buffer would.
    uint8_t empty_byte = 0;
    if (in_copy.empty()) in_buffer.data = &empty_byte;
    // The odd size is a marker: if the conversion hands back no buffer, the check at the end
    // expects to find it unchanged.
    MemoryBuffer out_buffer{nullptr, 0xDEADu, nullptr};

    if (in == Where::File) write_file(in_path, input);
    api.SetInputLocation(in == Where::File ? LOCATION_FILE : LOCATION_MEMORY);
    api.SetOutputLocation(out == Where::File ? LOCATION_FILE : LOCATION_MEMORY);
    // Each argument is either a path or a MemoryBuffer descriptor behind an untyped pointer, so
    // its kind must match the location set just above.
    const void* in_arg = in == Where::File ? static_cast<const void*>(in_path.c_str()) : &in_buffer;
    void* out_arg =
        out == Where::File ? const_cast<char*>(out_path.c_str()) : static_cast<void*>(&out_buffer);
    Outcome r;
    r.code = fn(in_arg, out_arg);
    api.SetInputLocation(LOCATION_FILE);
    api.SetOutputLocation(LOCATION_FILE);

    if (out == Where::File) {
        // The directory is new for this call, so an existing output file can only come from this
        // conversion.
        r.produced = file_exists(out_path);
        if (r.produced) r.output = read_file(out_path);
    } else if (out_buffer.data) {
        // A non-null address counts as output even when size is 0; the bytes are copied before the
        // buffer is released.
        r.produced = true;
        r.output.assign(out_buffer.data, out_buffer.data + out_buffer.size);
        release_buffer(out_buffer.data);
    } else {
        EXPECT_EQ(out_buffer.size, 0xDEADu) << "size changed without a hand-back";
    }
    return r;
}

Outcome convert_everywhere(const Api& api, ConvertFn fn, const Bytes& input) {
    const Outcome reference = convert(api, fn, input, Where::File, Where::File);
    for (Where in : {Where::File, Where::Memory}) {
        for (Where out : {Where::File, Where::Memory}) {
            // File to file runs a second time here, five runs in all, which also shows whether a
            // repeat gives the same result.
            const Outcome r = convert(api, fn, input, in, out);
            EXPECT_EQ(r.code, reference.code) << where_name(in) << " to " << where_name(out);
            if (r.code == CONVERT_OK) {
                EXPECT_TRUE(r.produced) << where_name(in) << " to " << where_name(out);
            }
            if (r.produced && reference.produced) {
                // Comparing hex text makes a mismatch print as readable bytes.
                EXPECT_EQ(hex(r.output), hex(reference.output))
                    << where_name(in) << " to " << where_name(out);
            }
        }
    }
    return reference;
}

Bytes pvf_header(const std::string& magic_and_line) { return bytes_of(magic_and_line); }

// Bits above the low 16 are dropped: 0x1234 gives 34 12, and -2 gives FE FF.
Bytes le16(int v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
}

// Each cast keeps the low eight bits of the shifted value, so 0x12345678 gives 78 56 34 12.
Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
