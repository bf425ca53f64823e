// One conversion: the formats found, the shape the output takes (fitted for an RMD output's
// modem), then either one library driver straight from input to output, or frames from the
// input's reader through the fitting stage into the output's writer.
#include "engine/calls/convert_call.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <type_traits>

#include "engine/fitting/fit.h"
#include "engine/formats/library_bridge.h"
#include "engine/formats/rmd_form.h"
#include "engine/formats/row_turns.h"
#include "engine/formats/sndfile_common.h"
#include "engine/io/path.h"

namespace mve {

namespace {

constexpr int64_t BLOCK_FRAMES = 4096;
// A greeting whose peak is below -20 dBFS is said to be quiet.
const double QUIET_PEAK = std::pow(10.0, -20.0 / 20.0);

class Conversion {
public:
    Conversion(mve_end& input, mve_end& output, const Options& options, mve_progress progress,
               void* user, Status& status)
        : input_(input),
          output_(output),
          o_(options),
          progress_(progress),
          user_(user),
          status_(status) {}

    bool run() {
        if (writes_over_input()) {
            status_.about_output = true;
            return status_.fail(MVE_ERR_WRITE, "is the input itself; refusing to write over it");
        }
        source_ = open_source(input_, status_);
        // Normalizing reads the input twice: a pipe is copied into a temporary file first.
        if (source_ && o_.normalize && !source_->seekable())
            source_ = spool_source(*source_, status_);
        if (!source_ || !find_formats()) return false;
        const std::string source_words = o_.write_tags ? described_source() : "";
        // A WAV the library reads has its tags read by libsndfile (the library reads none).
        if (o_.write_tags && from_->library && std::strcmp(from_->info.name, "wav") == 0)
            source_tags_ = sndfile_tags(*source_);
        if (!open_reader()) return false;
        if (!plan()) return false;
        // A WAV keeps the library's own bytes (what the exports write) unless tags are asked
        // for; every other container that holds tags gets them.
        if (o_.write_tags && (std::strcmp(to_->info.name, "wav") != 0 || !o_.tags.empty()))
            target_.tags = tags(source_words);
        note_rmd_recoding();
        // One driver where one does it (and streams); frames from the reader to the writer else.
        if (!changes_ && from_->library && to_->library && !to_->library->from_pvf_gathers &&
            !(to_->library->writer_codes && to_->library->writer_codes(o_)) &&
            from_->library->is_pvf != to_->library->is_pvf)
            return through_driver();
        return through_frames();
    }

private:
    // Whether the output is the input's file, before either is opened: the output's path, or
    // the file its name gives (a front end that writes a temporary file and renames it over
    // that name sets it), against the input's path or name.
    bool writes_over_input() const {
        auto file_of = [](const mve_end& end) {
            return end.kind == mve_end::Kind::Path ? end.path : end.name;
        };
        const std::string in = file_of(input_);
        if (in.empty()) return false;
        return same_file(in, file_of(output_)) ||
               (output_.kind == mve_end::Kind::Path && same_file(in, output_.name));
    }

    // ---- formats ----------------------------------------------------------------------------

    bool find_formats() {
        const auto& head = source_->head(DETECT_BYTES);
        from_ = input_format(head.data(), head.size(), end_name(input_), o_.from, status_);
        if (!from_) return false;
        if (!from_->info.readable || !from_->open_reader)
            return status_.fail(MVE_ERR_UNSUPPORTED, std::string("this build does not read ") +
                                                         shown_name(from_->info.name));
        if (!o_.to.empty()) {
            to_ = format_by_name(o_.to);
        } else {
            const std::string out = end_name(output_);
            if (!out.empty()) to_ = format_by_extension(out);
        }
        if (!to_) {
            status_.about_output = true;
            return status_.fail(MVE_ERR_FORMAT, "cannot tell the format to write (give --to)");
        }
        if (!to_->info.writable || !to_->open_writer) {
            status_.about_output = true;
            return status_.fail(MVE_ERR_UNSUPPORTED, std::string("this build does not write ") +
                                                         shown_name(to_->info.name));
        }
        keep_rmd_form();
        return check_output_options(from_, *to_, o_, status_);
    }

    // An RMD output of an RMD input is written for the input's modem, with its coding and rate,
    // where the options do not say otherwise: another modem's coding would be lossy, and what
    // the modem at hand would not play.
    void keep_rmd_form() {
        const auto& head = source_->head(DETECT_BYTES);
        RmdForm in;
        if (std::strcmp(from_->info.name, to_->info.name) != 0 ||
            !rmd_form(head.data(), head.size(), in))
            return;
        rmd_input_ = in;
        if (o_.modem_given) return;
        o_.modem = in.modem;
        if (!o_.compression) o_.compression = in.compression;
    }

    // What the options changed of an RMD input's form, said in a note.
    void note_rmd_recoding() {
        if (!rmd_input_) return;
        const RmdForm out{o_.modem, o_.compression.value_or(rmd_default_compression(o_.modem)),
                          target_.rate};
        const RmdForm& in = *rmd_input_;
        if (out.modem == in.modem && out.compression == in.compression && out.rate == in.rate) {
            return;
        }
        const bool rates = out.rate != in.rate;
        auto at = [&](const RmdForm& f) {
            return rates ? " at " + std::to_string(f.rate) + " Hz" : std::string();
        };
        status_.note("re-coded " + rmd_form_words(in) + at(in) + " as " + rmd_form_words(out) +
                     at(out));
    }

    // The input's reader, from the first row of its name that reads it.
    bool open_reader() {
        const FormatRow* row = first_row_that(
            from_, status_,
            [&](const FormatRow& r, Status& tried) {
                source_->rewind();
                reader_ = r.open_reader(*source_, o_, tried);
                return reader_ != nullptr;
            },
            [&] { return source_->rewind(); });
        if (!row) return false;
        from_ = row;
        return true;
    }

    // ---- tags -------------------------------------------------------------------------------

    // "RMD, ZyXEL 2864, 4-bit ZyXEL ADPCM, 8000 Hz": what a library format's header says, or "" for
    // any other input (its own tags say what is known) and one that cannot be read twice.
    std::string described_source() {
        // A WAV is an ordinary source: its own tags say what is known of it.
        if (!from_->library || !from_->describe || !source_->seekable() ||
            std::strcmp(from_->info.name, "wav") == 0)
            return "";
        Facts facts;
        Status ignored;
        const bool ok = source_->rewind() && from_->describe(*source_, o_, facts, ignored);
        source_->rewind();
        if (!ok) return "";
        std::string words = shown_name(from_->info.name), codec, rate;
        for (const Fact& f : facts) {
            // A header's modem field, as written there.
            if (f.key == "modem" && f.json.size() > 2 && f.json.find('\\') == std::string::npos)
                words += ", " + f.json.substr(1, f.json.size() - 2);
            if (f.key == "codec") codec = f.text;
            if (f.key == "rate" && f.json != "null") rate = f.json;
        }
        if (!codec.empty()) words += ", " + codec;
        if (!rate.empty()) words += ", " + rate + " Hz";
        return words;
    }

    // The output's tags: the input's own, else (with file-tags) its name and modification time,
    // and what its header says; then those given, which replace them.
    std::vector<std::pair<std::string, std::string>> tags(const std::string& source_words) {
        std::vector<std::pair<std::string, std::string>> found = reader_->tags();
        if (found.empty()) found = source_tags_;
        const auto has = [&](const char* key) {
            for (const auto& [k, v] : found)
                if (k == key) return true;
            return false;
        };
        std::string title = end_name(input_);
        const std::size_t slash = title.find_last_of("/\\");
        if (slash != std::string::npos) title.erase(0, slash + 1);
        const std::size_t dot = title.find_last_of('.');
        if (dot != std::string::npos && dot > 0) title.resize(dot);
        if (o_.file_tags && !title.empty() && !has("TITLE")) found.emplace_back("TITLE", title);
        int64_t seconds = 0;
        if (o_.file_tags && !has("DATE") && source_->modified(seconds)) {
            const std::time_t t = static_cast<std::time_t>(seconds);
            std::tm utc{};
#ifdef _WIN32
            const bool ok = gmtime_s(&utc, &t) == 0;
#else
            const bool ok = gmtime_r(&t, &utc) != nullptr;
#endif
            char text[32];
            if (ok && std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc))
                found.emplace_back("DATE", text);
        }
        if (!source_words.empty() && !has("COMMENT")) found.emplace_back("COMMENT", source_words);
        for (const auto& [key, value] : o_.tags) {
            bool replaced = false;
            for (auto& [k, v] : found)
                if (k == key) {
                    v = value;
                    replaced = true;
                }
            if (!replaced) found.emplace_back(key, value);
        }
        // In the order of the keys; the writing software is this conversion's, not the input's.
        std::vector<std::pair<std::string, std::string>> ordered;
        for (const std::string& key : tag_keys())
            for (const auto& [k, v] : found)
                if (k == key && (key != "SOFTWARE" || has_given("SOFTWARE"))) {
                    ordered.emplace_back(k, v);
                    break;
                }
        return ordered;
    }

    bool has_given(const char* key) const {
        for (const auto& [k, v] : o_.tags)
            if (k == key) return true;
        return false;
    }

    // A WAV written by the library's drivers gets its tags as a LIST/INFO chunk after its
    // data, with the RIFF length made whole again; libsndfile's rows write their own.
    bool append_wav_tags() {
        if (target_.tags.empty() || !written_by_ || !written_by_->library ||
            std::strcmp(written_by_->info.name, "wav") != 0 || !sink_->seekable())
            return true;
        static const std::pair<const char*, const char*> IDS[] = {
            {"TITLE", "INAM"},       {"ARTIST", "IART"},    {"ALBUM", "IPRD"},
            {"DATE", "ICRD"},        {"COMMENT", "ICMT"},   {"GENRE", "IGNR"},
            {"TRACKNUMBER", "ITRK"}, {"COPYRIGHT", "ICOP"}, {"SOFTWARE", "ISFT"}};
        std::vector<unsigned char> chunk = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
        const auto put32 = [](std::vector<unsigned char>& to, std::size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                to[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
        };
        for (const auto& [key, value] : target_.tags)
            for (const auto& [k, id] : IDS) {
                if (key != k) continue;
                const std::size_t at = chunk.size();
                chunk.insert(chunk.end(), id, id + 4);
                chunk.resize(chunk.size() + 4);
                put32(chunk, at + 4, static_cast<uint32_t>(value.size() + 1));
                chunk.insert(chunk.end(), value.begin(), value.end());
                chunk.push_back(0);
                if ((value.size() + 1) % 2) chunk.push_back(0);
            }
        if (chunk.size() == 12) return true;
        put32(chunk, 4, static_cast<uint32_t>(chunk.size() - 8));
        const int64_t end = sink_->seek(0, SEEK_END);
        if (end < 12) return write_failed(sink_->errnum() ? sink_->errnum() : EIO);
        // A data chunk of odd length is padded to an even one before the next chunk.
        if (end % 2 == 1) chunk.insert(chunk.begin(), 0);
        std::vector<unsigned char> riff(4);
        put32(riff, 0, static_cast<uint32_t>(end + static_cast<int64_t>(chunk.size()) - 8));
        if (!sink_->write(chunk.data(), static_cast<int64_t>(chunk.size())) ||
            sink_->seek(4, SEEK_SET) != 4 || !sink_->write(riff.data(), 4))
            return write_failed(sink_->errnum() ? sink_->errnum() : EIO);
        return true;
    }

    // ---- the output's shape -----------------------------------------------------------------

    bool plan() {
        shape_.channels = reader_->channels();
        shape_.rate = reader_->rate();
        shape_.bits = reader_->bits() ? reader_->bits() : 16;
        shape_.frames = reader_->frames();
        total_ = reader_->estimated_frames();
        target_ = shape_;
        // "rate" is a LIN input's own rate; for any other input, the rate to resample to.
        const bool rate_is_input = from_->reads_rate;
        if (o_.mono) target_.channels = 1;
        if (o_.rate && !rate_is_input) target_.rate = *o_.rate;
        if (to_->fit && o_.fit && !to_->fit(target_, o_.rate && !rate_is_input, o_, status_))
            return false;
        changes_ =
            target_.channels != shape_.channels || target_.rate != shape_.rate || o_.normalize;
        if (target_.rate != shape_.rate && shape_.rate <= 0)
            return status_.fail(MVE_ERR_UNSUPPORTED, "its sample rate is " +
                                                         std::to_string(shape_.rate) +
                                                         " Hz, so it cannot be resampled");
        if (target_.rate != shape_.rate) target_.frames = -1;
        return true;
    }

    // ---- one library driver -------------------------------------------------------------------

    bool through_driver() {
        // What the reader found out is all that was needed of it: the driver reads again.
        reader_.reset();
        if (!source_->rewind())
            return status_.fail(MVE_ERR_READ, "cannot read it again from its start");
        const Driver driver =
            from_->library->is_pvf ? to_->library->from_pvf : from_->library->to_pvf;
        if (!probe_writer()) return false;
        if (!open_output()) return false;
        written_by_ = to_;
        if (!report_progress(0)) return false;
        // Progress while the driver runs: the frames done in proportion to the bytes it has
        // taken. A stop asked for ends its input; the conversion then fails as cancelled.
        const int64_t size = source_->size();
        CountedSource counted(*source_, [&](int64_t taken) {
            if (total_ < 0 || size <= 0) return true;
            const auto done = static_cast<int64_t>(static_cast<double>(taken) / size * total_);
            return report_progress_in_input(done);
        });
        // An RMD's samples are counted in the PVF they become, against what its size promises.
        const bool count = is_rmd_row(from_) && to_->library->is_pvf;
        PvfCounter counter(*sink_);
        const DriverResult r =
            run_driver(driver, library_forms(o_), counted, count ? counter : *sink_);
        if (status_.code == MVE_ERR_CANCELLED) return false;
        if (!r.ok()) {
            if (sink_->errnum()) return write_failed(sink_->errnum());
            return status_.fail(r.code, library_refusal(r) + explain(r.code));
        }
        if (count && counter.samples() >= 0) note_damage(counter.samples());
        if (!report_progress_in_input(total_ >= 0 ? total_ : 0)) return false;
        return finish_output();
    }

    // A sink that passes everything on and counts the samples of the PVF written through it
    // (binary: the bytes after the two header lines; text: the lines after them); -1 where
    // the writer went back over what it wrote.
    class PvfCounter final : public ByteSink {
    public:
        explicit PvfCounter(ByteSink& inner) : ByteSink(inner.name()), inner_(inner) {}
        bool write(const void* buffer, int64_t bytes) override {
            if (!inner_.write(buffer, bytes)) {
                errnum_ = inner_.errnum();
                return false;
            }
            const auto* p = static_cast<const unsigned char*>(buffer);
            auto n = static_cast<std::size_t>(bytes);
            while (n > 0 && header_lines_ < 2) {
                if (header_.size() < 64) header_ += static_cast<char>(*p);
                if (*p == '\n') ++header_lines_;
                ++p;
                --n;
            }
            body_ += static_cast<int64_t>(n);
            lines_ += std::count(p, p + n, static_cast<unsigned char>('\n'));
            return true;
        }
        bool seekable() const override { return inner_.seekable(); }
        int64_t seek(int64_t offset, int whence) override {
            went_back_ = true;
            return inner_.seek(offset, whence);
        }
        int64_t tell() const override { return inner_.tell(); }
        int64_t read(void* buffer, int64_t bytes) override { return inner_.read(buffer, bytes); }
        int64_t size() override { return inner_.size(); }
        int64_t samples() const {
            int channels = 0, rate = 0, bits = 0;
            if (went_back_ || header_lines_ < 2 ||
                std::sscanf(header_.c_str() + 5, "%d %d %d", &channels, &rate, &bits) != 3 ||
                channels < 1 || bits < 8)
                return -1;
            if (header_.compare(0, 4, "PVF2") == 0) return lines_ / channels;
            return body_ / (bits / 8) / channels;
        }

    private:
        ByteSink& inner_;
        std::string header_;
        int header_lines_ = 0;
        int64_t body_ = 0, lines_ = 0;
        bool went_back_ = false;
    };

    // A source as it is, counting what is read from it; `taken` is told the bytes so far and
    // returns false to end the input there.
    class CountedSource final : public ByteSource {
    public:
        CountedSource(ByteSource& in, std::function<bool(int64_t)> taken)
            : ByteSource(in.name()), in_(in), taken_(std::move(taken)) {}
        bool seekable() const override { return in_.seekable(); }
        int64_t size() override { return in_.size(); }
        const std::string& path() const override { return in_.path(); }

    protected:
        int64_t raw_read(void* buffer, int64_t bytes) override {
            if (stopped_) return 0;
            const int64_t n = in_.read(buffer, bytes);
            if (n > 0 && !taken_(count_ += n)) stopped_ = true;
            errnum_ = in_.errnum();
            return n;
        }
        int64_t raw_seek(int64_t offset, int whence) override { return in_.seek(offset, whence); }

    private:
        ByteSource& in_;
        std::function<bool(int64_t)> taken_;
        int64_t count_ = 0;
        bool stopped_ = false;
    };

    // The output's writer, opened on scratch memory, refuses what it would refuse (a PVF holds
    // only what the library reads back) and notes what it would note.
    bool probe_writer() {
        Status check;
        mve_end scratch{mve_end::Kind::Buffer};
        auto sink = open_sink(scratch, check);
        auto writer = to_->open_writer(*sink, target_, o_, check);
        if (!writer) return status_.fail(check.code, check.message);
        status_.notes += check.notes;
        return true;
    }

    // ---- frames ---------------------------------------------------------------------------------

    bool through_frames() {
        if (changes_) {
            // What was fitted for a modem says so.
            reader_ = fit_reader_for(std::move(reader_), target_.rate, target_.channels,
                                     o_.normalize, to_->fit_for ? to_->fit_for(o_) : "", status_);
            if (!reader_) return false;
        }
        if (!open_output()) return false;
        std::unique_ptr<SampleWriter> writer;
        written_by_ = first_row_that(
            to_, status_,
            [&](const FormatRow& r, Status& tried) {
                writer = r.open_writer(*sink_, target_, o_, tried);
                return writer != nullptr;
            },
            [] { return true; });
        if (!written_by_) return false;
        if (!report_progress(0)) return false;
        // Between the library's own formats the samples go as they are: no rounding.
        if (!changes_ && reader_->gives_samples() && writer->takes_samples())
            return pump<int32_t>(*writer, &SampleReader::read_samples,
                                 &SampleWriter::write_samples);
        return pump<double>(*writer, &SampleReader::read, &SampleWriter::write);
    }

    // Reads blocks of frames and writes them until the input ends, then finishes the output.
    template <class Value>
    bool pump(SampleWriter& writer, int64_t (SampleReader::*read)(Value*, int64_t, Status&),
              bool (SampleWriter::*write)(const Value*, int64_t, Status&)) {
        std::vector<Value> frames(static_cast<std::size_t>(BLOCK_FRAMES * target_.channels));
        int64_t done = 0;
        // The highest and lowest values written, for the note on a quiet greeting only: the
        // scan is left out of every other conversion (an hour of RMD to WAV took 1.8 times
        // as long with it), and kept to comparisons that the compiler vectorises.
        const bool scan = quiet_note_possible();
        Value high = 0, low = 0;
        for (;;) {
            const int64_t n = ((*reader_).*read)(frames.data(), BLOCK_FRAMES, status_);
            if (n < 0) return status_.fail(MVE_ERR_READ, "cannot read all of it");
            if (n == 0) break;
            if (scan) {
                const Value* v = frames.data();
                for (std::size_t i = 0; i < static_cast<std::size_t>(n * target_.channels); ++i) {
                    high = v[i] > high ? v[i] : high;
                    low = v[i] < low ? v[i] : low;
                }
            }
            if (!(writer.*write)(frames.data(), n, status_)) return fail_writing();
            done += n;
            if (!report_progress(done)) return false;
        }
        note_damage(done);
        if (!writer.finish(status_)) return fail_writing();
        if (!finish_output()) return false;
        // The peak written, at full scale 1 (PVF samples at 0x800000).
        const double scale = std::is_same_v<Value, int32_t> ? 1.0 / 0x800000 : 1.0;
        if (scan)
            note_quiet_greeting(
                std::max(std::abs(static_cast<double>(high)), std::abs(static_cast<double>(low))) *
                scale);
        return true;
    }

    // How long the input promises to be (its header, or an RMD's size); 0 where unknown. The
    // library's formats only: other decoders' counts are estimates.
    double promised_seconds() {
        if (!from_->library || shape_.rate <= 0) return 0.0;
        int64_t frames = shape_.frames;
        RmdForm form;
        const auto& head = source_->head(DETECT_BYTES);
        if (rmd_form(head.data(), head.size(), form) && source_->size() >= 0)
            frames = rmd_promised_samples(form, source_->size());
        return frames > 0 ? static_cast<double>(frames) / shape_.rate : 0.0;
    }

    // Data that decodes to far less than it promises is damaged: said with both lengths.
    void note_damage(int64_t done) {
        const double promised = promised_seconds();
        const double decoded = static_cast<double>(done) / target_.rate;
        if (promised <= 0.0 || decoded >= promised * 0.9 || promised - decoded < 0.1) return;
        status_.note(
            std::string(done == 0 ? "no valid data after the header: " : "damaged data: ") +
            "decoded " + duration_words(decoded) + " of the " + duration_words(promised) +
            " its size promises");
    }

    static std::string duration_words(double seconds) {
        char text[32];
        if (seconds < 60.0)
            std::snprintf(text, sizeof text, "%.1f s", seconds);
        else if (seconds < 3600.0)
            std::snprintf(text, sizeof text, "%.1f min", seconds / 60.0);
        else
            std::snprintf(text, sizeof text, "%.1f h", seconds / 3600.0);
        return text;
    }

    // A greeting (audio made into modem data) that is quiet loses much of what the modem's
    // coding keeps of it: normalizing first is named.
    bool quiet_note_possible() const {
        return !o_.normalize && is_rmd_row(to_) && !is_rmd_row(from_);
    }
    void note_quiet_greeting(double peak) {
        if (!quiet_note_possible() || peak <= 0.0 || peak >= QUIET_PEAK) return;
        char text[160];
        std::snprintf(text, sizeof text,
                      "its peak is %.1f dBFS, which the modem's coding makes noisy: give "
                      "--normalize to raise it to %.1f dBFS first",
                      20.0 * std::log10(peak), NORMALIZED_PEAK_DBFS);
        status_.note(text);
    }

    bool fail_writing() {
        if (sink_->errnum()) return write_failed(sink_->errnum());
        if (status_.code == ERR_SPEED || status_.code == ERR_COMPRESSION)
            status_.message += explain(status_.code);
        return false;
    }

    // ---- the output -----------------------------------------------------------------------------

    bool open_output() {
        sink_ = open_sink(output_, status_);
        if (!sink_) {
            status_.about_output = true;
            return false;
        }
        return true;
    }

    bool finish_output() {
        if (!append_wav_tags()) return false;
        if (!sink_->finish()) return write_failed(sink_->errnum());
        return true;
    }

    bool write_failed(int errnum) {
        status_.about_output = true;
        status_.code = MVE_OK;
        return status_.fail(MVE_ERR_WRITE, "cannot write: " + std::string(std::strerror(errnum)));
    }

    // `done` counts the frames written; the total, the input's (at its own rate).
    bool report_progress(int64_t done) {
        if (target_.rate != shape_.rate && target_.rate > 0)
            done = static_cast<int64_t>(static_cast<double>(done) * shape_.rate / target_.rate);
        return report_progress_in_input(done);
    }
    // `done` counted in the input's frames.
    bool report_progress_in_input(int64_t done) {
        if (total_ >= 0 && done > total_) done = total_;
        if (progress_ && progress_(user_, done, total_) != 0)
            return status_.fail(MVE_ERR_CANCELLED, "cancelled");
        return true;
    }

    // What a library refusal is about, where the rows can say more.
    std::string explain(int32_t code) const {
        if (!to_->explain) return "";
        return to_->explain(code, shape_, o_);
    }

    mve_end& input_;
    mve_end& output_;
    Options o_;           // the caller's, with an RMD input's form where an RMD output keeps it
    int64_t total_ = -1;  // the progress total: the input's frames, or about how many
    mve_progress progress_;
    void* user_;
    Status& status_;
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<ByteSink> sink_;
    std::unique_ptr<SampleReader> reader_;
    const FormatRow* from_ = nullptr;
    const FormatRow* to_ = nullptr;
    const FormatRow* written_by_ = nullptr;  // the row whose writer made the output
    std::vector<std::pair<std::string, std::string>> source_tags_;
    AudioShape shape_, target_;
    bool changes_ = false;
    std::optional<RmdForm> rmd_input_;
};

}  // namespace

bool check_output_options(const FormatRow* from, const FormatRow& to, const Options& options,
                          Status& status) {
    for (const FormatRow* row = &to; row; row = format_next_by_name(row))
        if (row->check && !row->check(options, status)) return false;
    // A rate asked of the output must be one its fitting takes as it is.
    if (options.rate && !(from && from->reads_rate) && options.fit && to.fit) {
        AudioShape asked;
        asked.rate = *options.rate;
        if (!to.fit(asked, true, options, status)) return false;
    }
    return true;
}

bool convert(mve_end& input, mve_end& output, const Options& options, mve_progress progress,
             void* user, Status& status) {
    return Conversion(input, output, options, progress, user, status).run();
}

}  // namespace mve

extern "C" MVE_API int32_t mve_convert(mve_end* input, mve_end* output, const mve_options* options,
                                       mve_progress progress, void* user, mve_status* status) {
    mve::Status s;
    if (!input || !output)
        s.fail(MVE_ERR_USAGE, "a conversion needs an input and an output");
    else
        mve::convert(*input, *output, mve::options_of(options), progress, user, s);
    s.copy_to(status);
    return s.code;
}

extern "C" MVE_API int32_t mve_options_check(const mve_options* options, const char* from,
                                             const char* to, mve_status* status) {
    mve::Status s;
    const mve::Options& o = mve::options_of(options);
    const std::string from_word = from && *from ? from : o.from;
    const std::string to_word = to && *to ? to : o.to;
    const mve::FormatRow* in = from_word.empty() ? nullptr : mve::format_by_name(from_word);
    const mve::FormatRow* out = to_word.empty() ? nullptr : mve::format_by_name(to_word);
    if ((!from_word.empty() && !in) || (!to_word.empty() && !out)) {
        s.fail(MVE_ERR_USAGE, "'" + (in || from_word.empty() ? to_word : from_word) +
                                  "' is not a format this build knows");
    } else if (out && (!in || std::strcmp(in->info.name, out->info.name) != 0)) {
        // An output of the input's own format may keep the input's form (an RMD's modem),
        // which only the file tells: those checks wait for the conversion.
        mve::check_output_options(in, *out, o, s);
    }
    s.copy_to(status);
    return s.code;
}
