// Shared test helpers: byte strings, temporary files, and running one conversion with its input
// and output in a file or in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api.h"

using namespace std::literals;

using Bytes = std::vector<uint8_t>;

enum class Where { File, Memory };
const char* where_name(Where w);

Bytes bytes_of(const std::string& text);
Bytes concat(const Bytes& a, const Bytes& b);
std::string hex(const Bytes& bytes);

// A fresh directory under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const;

private:
    std::string root_;
};

bool file_exists(const std::string& path);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

// What one conversion did.
struct Outcome {
    int32_t code = 0;
    // File output: the file was created. Memory output: the output was handed back.
    bool produced = false;
    Bytes output;
};

// Runs `fn` on `input` with the given locations (restored to files afterwards). A memory input
// may carry a separate RMD header. A handed-back buffer is checked for a non-null address,
// copied and released as a host does.
Outcome convert(const Api& api, ConvertFn fn, const Bytes& input, Where in, Where out,
                const Bytes* rmd_header = nullptr);

// A test that drives the library through an Api table, from and back to the load-time settings.
class ApiTest : public ::testing::Test {
protected:
    explicit ApiTest(const Api& table = loaded_api()) : api(table) {}
    void SetUp() override { api.reset(); }
    void TearDown() override { api.reset(); }
    const Api& api;
};

// A device on which every write fails (/dev/full), or null where the system has none.
char* full_device();

// Releases a buffer handed back by the library.
void release_buffer(void* data);

// Runs the conversion for all four location pairs and expects the same result code from each,
// the same output bytes wherever an output was produced, and a produced output on success;
// returns the file-to-file outcome.
Outcome convert_everywhere(const Api& api, ConvertFn fn, const Bytes& input);

// Little-endian PVF and sample builders.
Bytes pvf_header(const std::string& magic_and_line);
Bytes le16(int v);
Bytes le32(uint32_t v);
