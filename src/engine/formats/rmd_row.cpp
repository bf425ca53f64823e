// The RMD row: modem data with its 32-byte header, read and written through the library's RMD
// drivers (or, at a quality above standard, the searching ZyXEL encoder, and at best the searching
// GSM frame coder); the modems come from the library's modem table.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/arith.h"
#include "core/codec.h"
#include "core/report.h"
#include "core/results.h"
#include "engine/base/facts.h"
#include "engine/formats/gsm_search.h"
#include "engine/formats/library_bridge.h"
#include "engine/formats/rmd_form.h"
#include "rmd/modems.h"
#include "rmd/rmd.h"
#include "rmd/usr_gsm.h"
#include "rmd/zyxel.h"
#include "rmd/zyxel_search.h"

namespace mve {

namespace {

bool detect(const unsigned char* bytes, std::size_t size) {
    return size >= 4 && std::memcmp(bytes, "RMD1", 4) == 0;
}

struct Header {
    mv::RmdHeader raw;
    std::string modem;  // the field up to its terminator
    const mv::ModemRow* row;
};

bool read_header(ByteSource& in, Header& h, Status& status) {
    const auto& head = in.head(mv::RMD_HEADER_BYTES);
    if (head.size() < mv::RMD_HEADER_BYTES || !detect(head.data(), head.size()))
        return status.fail(ERR_RMD_HEADER_READ,
                           std::string("not an RMD file the library reads: ") +
                               mv::result_by_code(ERR_RMD_HEADER_READ)->meaning);
    h.raw = mv::rmd_header_from_bytes(head.data());
    const void* nul = std::memchr(h.raw.modem, '\0', sizeof h.raw.modem);
    h.modem.assign(h.raw.modem,
                   nul ? static_cast<const char*>(nul) - h.raw.modem : sizeof h.raw.modem);
    h.row = mv::modem_by_name(h.raw.modem);
    return true;
}

// The table's name for a modem's coding of a compression ("4-bit ZyXEL ADPCM"), or "unknown".
std::string coding_name(const mv::ModemRow* row, int32_t compression) {
    if (!row) return "unknown";
    for (std::size_t i = 0; i < row->compressions.size(); ++i)
        if (row->compressions[i] == compression) return row->codings[i].name;
    return "unknown";
}

// The rate a header stands for: its speed, or the modem's default for 0.
int32_t header_rate(const Header& h) {
    if (h.raw.speed == 0 && h.row) return h.row->default_rate;
    return h.raw.speed;
}

int64_t data_bytes(ByteSource& in);

// GSM data's unit: 38-byte records, or plain 33-byte frames where the length says so; 160
// samples in each.
int64_t gsm_unit(int64_t data) { return data % 38 != 0 && data % 33 == 0 ? 33 : 38; }

// The frames `data` bytes decode to: a ZyXEL code in every `compression` bits; 160 for each GSM
// unit after those that finding the layout takes (the first record, or four plain frames),
// where no frame holds the records' trail bytes of its own and the codec takes every frame.
int64_t data_frames(const Header& h, int64_t data) {
    if (h.raw.compression != 1) return data * 8 / h.raw.compression;
    const int64_t unit = gsm_unit(data);
    return std::max<int64_t>(data / unit - (unit == 38 ? 1 : 4), 0) * 160;
}

std::unique_ptr<SampleReader> open_reader(ByteSource& in, const Options&, Status& status) {
    Header h;
    if (!read_header(in, h, status)) return nullptr;
    if (!h.row) {
        status.fail(MVE_ERR_UNSUPPORTED, "modem '" + h.modem + "' is not supported");
        return nullptr;
    }
    if (!mv::modem_takes_compression(*h.row, h.raw.compression)) {
        status.fail(ERR_COMPRESSION, "the library refused it: " + code_words(ERR_COMPRESSION) +
                                         ": its header names modem \"" + h.modem +
                                         "\" with compression " +
                                         std::to_string(h.raw.compression));
        return nullptr;
    }
    const int32_t rate = header_rate(h);
    if (rate < 0 || rate > mv::PVF_MAX_SPEED) {
        status.fail(MVE_ERR_READ, "its RMD header's speed of " + std::to_string(h.raw.speed) +
                                      " Hz is not a rate that a PVF can carry (0 to " +
                                      std::to_string(mv::PVF_MAX_SPEED) + " Hz)");
        return nullptr;
    }
    AudioShape shape;
    shape.rate = rate;
    shape.channels = 1;
    shape.bits = 16;  // what the codecs carry; no wider output is asked for by default
    // ZyXEL data holds a code in every `compression` bits; GSM's count shows only in decoding
    // (a frame may end it early), so it is given as an estimate, for progress.
    if (in.size() >= 0) {
        const int64_t frames = data_frames(h, data_bytes(in));
        (h.raw.compression == 1 ? shape.estimated_frames : shape.frames) = frames;
    }
    const mv::ModemRow* row = h.row;
    const int32_t compression = h.raw.compression;
    CodecInput codec{[row, compression] { return row->decoder(compression); },
                     static_cast<int64_t>(mv::RMD_HEADER_BYTES), ERR_RMD_TO_PVF};
    return codec_reader(in, codec, shape, status);
}

// The library's own encoder's codes behind the header that the library's driver writes, with
// its refusals.
std::unique_ptr<SampleWriter> library_writer(ByteSink& out, const AudioShape& shape,
                                             const Options& options, Status& status) {
    const mv::RmdForm form = library_forms(options).rmd;
    CodecOutput codec;
    codec.failure_code = ERR_PVF_TO_RMD;
    const mv::ModemRow* modem = mv::modem_by_index(form.modem);
    // Only the low 8 bits of the setting count, as a signed number.
    const int32_t compression = static_cast<int8_t>(static_cast<uint8_t>(form.compression & 0xFF));
    if (!modem)
        codec.refusal = ERR_MODEM_TYPE;
    else if (!mv::modem_takes_compression(*modem, compression))
        codec.refusal = ERR_COMPRESSION;
    else if (!mv::modem_takes_rate(*modem, shape.rate))
        codec.refusal = ERR_SPEED;
    if (modem) {
        mv::RmdHeader header = mv::RMD_DEFAULT_HEADER;
        std::memcpy(header.modem, modem->name, std::strlen(modem->name) + 1);
        header.compression = static_cast<int16_t>(compression);
        header.speed = static_cast<int16_t>(static_cast<uint16_t>(shape.rate & 0xFFFF));
        header.bits = static_cast<int8_t>(compression);
        codec.header.resize(mv::RMD_HEADER_BYTES);
        mv::rmd_header_to_bytes(header, codec.header.data());
        codec.make = [modem, compression] { return modem->encoder(compression); };
    }
    return codec_writer(out, std::move(codec), shape, status);
}

// The search a call asks for: the ZyXEL code width it searches, or GSM frames, or neither (width
// 0) for the library's own encoder, which also makes every refusal of the modem, compression and
// rate. Only the low 8 bits of the compression setting count, as a signed number, as in the
// library.
struct Search {
    const mv::ZyxelSearch* search = nullptr;
    int32_t width = 0;
    bool gsm = false;
};

// Whether this build has the searching GSM frame coder (it needs libgsm's source tree).
#ifdef MVE_GSM_SEARCH
constexpr bool HAS_GSM_SEARCH = true;
#else
constexpr bool HAS_GSM_SEARCH = false;
#endif

// The search the quality asks for, whether or not this build has it.
Search asked_search(const Options& o, const AudioShape* shape) {
    const QualityLevel& level = quality_levels()[static_cast<std::size_t>(o.quality)];
    const mv::RmdForm form = library_forms(o).rmd;
    const mv::ModemRow* modem = mv::modem_by_index(form.modem);
    const int32_t compression = static_cast<int8_t>(static_cast<uint8_t>(form.compression & 0xFF));
    if (!modem || !mv::modem_takes_compression(*modem, compression) ||
        (shape && !mv::modem_takes_rate(*modem, shape->rate)))
        return {};
    if (compression == 1) return level.gsm_search ? Search{nullptr, 1, true} : Search{};
    if (level.search.paths == 0 || mv::zyxel_width(compression) == 0) return {};
    return {&level.search, compression};
}

Search search_for(const Options& o, const AudioShape* shape) {
    const Search search = asked_search(o, shape);
    return search.gsm && !HAS_GSM_SEARCH ? Search{} : search;
}

bool writer_codes(const Options& o) { return search_for(o, nullptr).width != 0; }

// The header the library's driver writes, then the searched codes of every sample (of all
// channels, interleaved, as the library codes them).
class SearchWriter final : public SampleWriter {
public:
    SearchWriter(ByteSink& out, std::unique_ptr<mv::SampleEncoder> encoder)
        : out_(out), encoder_(std::move(encoder)) {}

    bool open(const Options& o, const AudioShape& shape, Status& status) {
        const mv::RmdForm form = library_forms(o).rmd;
        const mv::ModemRow& modem = *mv::modem_by_index(form.modem);
        mv::RmdHeader header = mv::RMD_DEFAULT_HEADER;
        std::memcpy(header.modem, modem.name, std::strlen(modem.name) + 1);
        header.compression = static_cast<int8_t>(static_cast<uint8_t>(form.compression & 0xFF));
        header.speed = static_cast<int16_t>(static_cast<uint16_t>(shape.rate & 0xFFFF));
        header.bits = static_cast<int8_t>(header.compression);
        channels_ = shape.channels;
        unsigned char bytes[mv::RMD_HEADER_BYTES];
        mv::rmd_header_to_bytes(header, bytes);
        return put(bytes, sizeof bytes, status);
    }
    bool write(const double* frames, int64_t count, Status& status) override {
        mv::PvfSample block[BLOCK];
        const int64_t total = count * channels_;
        for (int64_t at = 0; at < total; at += BLOCK) {
            const int64_t n = std::min<int64_t>(BLOCK, total - at);
            for (int64_t i = 0; i < n; ++i) block[i] = to_pvf_sample(frames[at + i]);
            if (!code(block, n, status)) return false;
        }
        return true;
    }
    bool takes_samples() const override { return true; }
    bool write_samples(const int32_t* samples, int64_t count, Status& status) override {
        const int64_t total = count * channels_;
        for (int64_t at = 0; at < total; at += BLOCK)
            if (!code(samples + at, std::min<int64_t>(BLOCK, total - at), status)) return false;
        return true;
    }
    bool finish(Status& status) override {
        bytes_.resize(encoder_->max_bytes(0));
        return put(bytes_.data(), encoder_->flush(bytes_.data()), status);
    }

private:
    static constexpr int64_t BLOCK = 4096;

    bool code(const int32_t* samples, int64_t n, Status& status) {
        bytes_.resize(encoder_->max_bytes(static_cast<std::size_t>(n)));
        return put(bytes_.data(),
                   encoder_->encode(samples, static_cast<std::size_t>(n), bytes_.data()), status);
    }
    bool put(const unsigned char* bytes, std::size_t n, Status& status) {
        if (n == 0 || out_.write(bytes, static_cast<int64_t>(n))) return true;
        return status.fail(
            MVE_ERR_WRITE,
            "cannot write: " + std::string(std::strerror(out_.errnum() ? out_.errnum() : EIO)));
    }

    ByteSink& out_;
    std::unique_ptr<mv::SampleEncoder> encoder_;
    int32_t channels_ = 1;
    std::vector<unsigned char> bytes_;
};

#ifdef MVE_GSM_SEARCH
// The searching GSM frame coder, in the library's US Robotics records.
class GsmSearchCoder final : public mv::GsmFrameCoder {
public:
    // The library's decoder finds the records' layout in the first one and plays the rest.
    GsmSearchCoder() : coder_(mvgsm_search_create(1)) {}
    ~GsmSearchCoder() override { mvgsm_search_destroy(coder_); }
    GsmSearchCoder(const GsmSearchCoder&) = delete;
    GsmSearchCoder& operator=(const GsmSearchCoder&) = delete;

    bool made() const { return coder_ != nullptr; }
    void code(const int16_t* samples, unsigned char* frame) override {
        mvgsm_search_code(coder_, samples, frame, nullptr);
    }

private:
    mvgsm_search* coder_;
};
#endif

std::unique_ptr<mv::SampleEncoder> search_encoder(const Search& search) {
#ifdef MVE_GSM_SEARCH
    if (search.gsm) {
        auto coder = std::make_unique<GsmSearchCoder>();
        return coder->made() ? mv::usr_gsm_encoder(std::move(coder)) : nullptr;
    }
#endif
    return search.search ? mv::zyxel_search_encoder(search.width, *search.search) : nullptr;
}

std::unique_ptr<SampleWriter> open_writer(ByteSink& out, const AudioShape& shape,
                                          const Options& options, Status& status) {
    const Search search = search_for(options, &shape);
    if (auto encoder = search_encoder(search)) {
        auto writer = std::make_unique<SearchWriter>(out, std::move(encoder));
        if (!writer->open(options, shape, status)) return nullptr;
        return writer;
    }
    if (asked_search(options, &shape).gsm)
        status.note(
            "quality best coded the GSM frames as standard does: this build has no "
            "searching GSM coder (it is built with libgsm's source tree)");
    return library_writer(out, shape, options, status);
}

// The bytes after the header, counted by reading where the size is not known.
int64_t data_bytes(ByteSource& in) {
    int64_t size = in.size();
    if (size < 0) {
        unsigned char chunk[64 * 1024];
        size = 0;
        for (int64_t n; (n = in.read(chunk, sizeof chunk)) > 0;) size += n;
    }
    return size > static_cast<int64_t>(mv::RMD_HEADER_BYTES)
               ? size - static_cast<int64_t>(mv::RMD_HEADER_BYTES)
               : 0;
}

// The samples `data` bytes of a coding hold.
int64_t promised_samples(int32_t compression, int64_t data) {
    if (compression == 1) return data / gsm_unit(data) * 160;
    return data * 8 / compression;
}

bool describe(ByteSource& in, const Options&, Facts& facts, Status& status) {
    Header h;
    if (!read_header(in, h, status)) return false;
    FactList f(facts);
    const std::string codec = coding_name(h.row, h.raw.compression);
    f.common("RMD", codec);
    f.text("modem", "modem", h.modem,
           quoted_field(h.modem) + (h.row ? std::string(" (") + h.row->word + ")" : " (unknown)"));
    f.add("modem_option", "", h.row ? json_string(h.row->word) : "null", "");
    f.number("compression", "compression", h.raw.compression);
    const int32_t rate = header_rate(h);
    if (h.raw.speed == 0 && h.row)
        f.number("speed", "speed", rate, "0, the modem's default: " + std::to_string(rate) + " Hz");
    else
        f.number("speed", "speed", h.raw.speed, std::to_string(h.raw.speed) + " Hz");
    f.number("speed_stored", "", h.raw.speed, "");
    const int64_t data = data_bytes(in);
    f.number("data_bytes", "data", data, std::to_string(data) + " bytes");
    std::optional<int64_t> samples;
    if (codec != "unknown") {
        if (h.raw.compression == 1) {
            const int64_t unit = gsm_unit(data);
            f.number("records", "records", data / unit,
                     std::to_string(data / unit) +
                         (unit == 38 ? " records of 38 bytes" : " frames of 33 bytes"));
        }
        samples = promised_samples(h.raw.compression, data);
        f.number("samples", "samples", *samples);
    }
    f.shape(1, rate, std::nullopt, samples);
    return true;
}

const mv::ModemRow& modem_of(const Options& o) {
    const mv::ModemRow* row = mv::modem_by_index(o.modem);
    return row ? *row : mv::modem_table()[0];
}

bool check(const Options& o, Status& status) {
    const mv::ModemRow& modem = modem_of(o);
    if (o.compression && !mv::modem_takes_compression(modem, *o.compression))
        return status.fail(MVE_ERR_USAGE, "compression " + std::to_string(*o.compression) +
                                              " is not one the " + modem.word + " modem takes (" +
                                              number_list(modem.compressions) + ")");
    return true;
}

// The accepted rate nearest to `rate` (the higher one on a tie).
int32_t nearest_rate(const mv::ModemRow& modem, int32_t rate) {
    int32_t best = modem.rates.front();
    for (int32_t r : modem.rates)
        if (std::abs(r - rate) <= std::abs(best - rate)) best = r;
    return best;
}

bool fit(AudioShape& target, bool rate_given, const Options& o, Status& status) {
    const mv::ModemRow& modem = modem_of(o);
    target.channels = 1;
    if (mv::modem_takes_rate(modem, target.rate)) return true;
    if (rate_given)
        return status.fail(MVE_ERR_USAGE, "rate " + std::to_string(target.rate) +
                                              " is not a rate the " + modem.word +
                                              " modem takes (" + number_list(modem.rates) + " Hz)");
    target.rate = nearest_rate(modem, target.rate);
    return true;
}

std::string fit_for(const Options& o) { return modem_of(o).word; }

std::string explain(int32_t code, const AudioShape& source, const Options& o) {
    if (code != ERR_SPEED) return "";
    const mv::ModemRow& modem = modem_of(o);
    std::string text = ": it is " + std::to_string(source.rate) + " Hz " +
                       channel_words(source.channels) + " and " + modem.word + " takes " +
                       number_list(modem.rates) + " Hz";
    if (!o.fit) text += "; leave out --no-fit to resample it";
    return text;
}

}  // namespace

bool rmd_form(const unsigned char* bytes, std::size_t size, RmdForm& form) {
    if (size < mv::RMD_HEADER_BYTES || !detect(bytes, size)) return false;
    Header h;
    h.raw = mv::rmd_header_from_bytes(bytes);
    h.row = mv::modem_by_name(h.raw.modem);
    if (!h.row || !mv::modem_takes_compression(*h.row, h.raw.compression)) return false;
    form = {h.row->index, h.raw.compression, header_rate(h)};
    return true;
}

std::string rmd_form_words(const RmdForm& form) {
    const mv::ModemRow* row = mv::modem_by_index(form.modem);
    return std::string(row ? row->name : "an unknown modem") + " (" +
           coding_name(row, form.compression) + ")";
}

int32_t rmd_default_compression(int32_t modem) {
    const mv::ModemRow* row = mv::modem_by_index(modem);
    return row ? row->default_compression : 1;
}

extern const LibraryFormat RMD_LIBRARY = {false, Driver::RmdToPvf, Driver::PvfToRmd, false,
                                          writer_codes};

extern const FormatRow RMD_ROW = {{"rmd", "voice modem data (US Robotics GSM, ZyXEL ADPCM)", ".rmd",
                                   "modem compression fit quality", 1, 1, ""},
                                  detect,
                                  open_reader,
                                  open_writer,
                                  describe,
                                  &RMD_LIBRARY,
                                  check,
                                  fit,
                                  fit_for,
                                  explain};

bool is_rmd_row(const FormatRow* row) { return row == &RMD_ROW; }

int64_t rmd_promised_samples(const RmdForm& form, int64_t size) {
    const auto header = static_cast<int64_t>(mv::RMD_HEADER_BYTES);
    return size > header ? promised_samples(form.compression, size - header) : 0;
}

}  // namespace mve
