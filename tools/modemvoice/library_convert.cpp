// The conversion of one file through the exports, for builds without the engine (the Windows
// cross build until it has one).
#include <cerrno>
#include <vector>

#include "convert.h"
#include "fit.h"
#include "internals.h"
#include "output.h"
#include "platform.h"

namespace cli {

namespace {

// Enough for the magic and the longest PVF header line.
constexpr std::size_t HEAD_BYTES = 512;

// Tells an output that could not be stored from an input that the library refused. step_failed
// asks this so that a full disk is reported against the output file.
bool is_write_error(int errnum) {
    switch (errnum) {
        case ENOSPC:
        case EFBIG:
        case EIO:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EROFS:
        case EPIPE:
            return true;
        default:
            return false;
    }
}

// One conversion from start to end. open_input fetches the head or the whole input, find_formats
// settles both formats, plan_output picks the target, and convert chains library steps and
// fitting. The result goes out through final_step, when a library export writes it, or
// write_bytes, when the PVF code made it. A helper that returns false has already put its reason
// in the report, so callers just return.
class Conversion {
public:
    Conversion(const std::string& input, const std::string& output, const ConvertOptions& options,
               Report& report)
        : options_(options),
          report_(report),
          input_(input),
          output_(output),
          input_shown_(shown_input(input)) {}

    // The order matters: plan_output needs the input's id from open_input, and no output is
    // planned until both formats are known. convert reports failures through the report and
    // returns normally, so the current file is cleared after a failure too.
    void run() {
        if (!open_input() || !find_formats()) return;
        if (!plan_output(output_, input_id_, target_, report_)) return;
        set_current_file(input_shown_, target_.shown);
        convert();
        clear_current_file();
    }

private:
    // ---- the input ------------------------------------------------------------------------

    bool open_input() {
        // Leaves one of two states: the whole input in bytes_ with in_memory_ set, or only its
        // head in head_, with the library reading the path itself. Standard input, pipes and
        // devices take the first, since they cannot be opened again from the start.
        int errnum = 0;
        if (input_ == "-") {
            if (!read_standard_input(bytes_, errnum))
                return fail_input("cannot read: " + error_text(errnum));
            return held_whole();
        }
        const PathInfo info = look_at(input_);
        if (info.directory) return fail_input("cannot read: it is a directory");
        if (info.exists && !info.regular) {
            // A pipe or a device can be read only once: all of it, now.
            if (!read_file(input_, bytes_, errnum))
                return fail_input("cannot read: " + error_text(errnum));
            return held_whole();
        }
        // A path that does not exist also arrives here, and the failed open supplies the reason.
        if (!read_file_prefix(input_, HEAD_BYTES, head_, errnum))
            return fail_input("cannot open: " + error_text(errnum));
        input_id_ = file_id(input_);
        return true;
    }

    // The input was read whole into bytes_.
    bool held_whole() {
        // The head is filled here as well, so that format detection and the header readers can use
        // head_ whichever way the input came.
        in_memory_ = true;
        head_.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(bytes_.size(), HEAD_BYTES)));
        return true;
    }

    // The whole input in memory (a file is read only when fitting needs its samples).
    bool load_input() {
        // Does nothing when the input is already held, which matters for standard input: it cannot
        // be read twice.
        if (in_memory_) return true;
        int errnum = 0;
        if (!read_file(input_, bytes_, errnum))
            return fail_input("cannot read: " + error_text(errnum));
        in_memory_ = true;
        return true;
    }

    // The returned end points into this object, at input_buffer_ and bytes_ or at input_, so it
    // must be used before release_input or another change to bytes_.
    End input_end() {
        End end;
        if (in_memory_) {
            // An empty vector may have a null data(), so an empty input gets the address of empty_
            // with size 0. For input held from the start, find_formats has already made sure that
            // the size fits 32 bits.
            input_buffer_ = MemoryBuffer{bytes_.empty() ? empty_ : bytes_.data(),
                                         static_cast<uint32_t>(bytes_.size()), nullptr};
            end.memory = &input_buffer_;
        } else {
            end.path = input_.c_str();
        }
        return end;
    }

    // The input format comes from --from first, then the extension, then the content. Content that
    // is not recognised does not contradict a name, so such a file is taken at its extension's
    // word.
    bool find_formats() {
        const auto found = format_from_content(head_.data(), head_.size());
        if (options_.from) {
            // With --from the content is not compared at all, which is how a misnamed file can be
            // forced through. The word must be a known one by now, as it is dereferenced without a
            // check.
            from_ = *format_from_word(*options_.from);
        } else if (const auto named = format_from_extension(input_)) {
            from_ = *named;
            // The name says one format, the content another.
            if (found && *found != from_)
                return fail_input(std::string("its name says ") + format_name(from_) +
                                  " but it holds " + format_name(*found) +
                                  " (give --from to choose)");
        } else if (found) {
            from_ = *found;
        } else {
            return fail_input("cannot tell its format from its name or content (give --from)");
        }
        // The limit comes from the descriptor's 32-bit size, so it applies only to input held in
        // memory; a file that the library opens by path is not stopped here.
        if (in_memory_ && bytes_.size() > UINT32_MAX)
            return fail_input("is too large to convert in memory (4 GiB at most)");
        // --to wins over the output's extension. A failure is reported against the output's name,
        // not the input's, because that is what the user has to change.
        const auto to = options_.to ? format_from_word(*options_.to) : format_from_extension(output_);
        if (!to) {
            report_.fail(shown_output(output_), "cannot tell the format to write (give --to)");
            return false;
        }
        to_ = *to;
        return true;
    }

    // ---- planning -------------------------------------------------------------------------

    const Modem& modem() const { return *modem_by_index(options_.library.modem); }

    // Works out what fitting has to do to audio of this form. The caller then asks changes()
    // whether that leaves anything to do, and skips the fitting pass if not.
    FitRequest request_for(const internals::PvfForm& form) const {
        FitRequest request;
        request.mono = options_.mono;
        request.normalize = options_.normalize;
        // For LIN, which has no header, --rate says how the samples are to be read and is not a
        // request to resample.
        if (from_ != Format::Lin && options_.rate) request.rate = *options_.rate;
        // RMD output is made mono and brought to a rate that the modem takes. A rate from the user
        // is kept as given; otherwise a speed the modem accepts stays, which avoids resampling,
        // and another goes to the nearest. With --no-fit none of this is added, and the library
        // judges the audio as it is.
        if (to_ == Format::Rmd && options_.fit) {
            request.mono = true;
            if (!request.rate)
                request.rate = takes_rate(modem(), form.speed) ? form.speed
                                                               : nearest_rate(modem(), form.speed);
        }
        return request;
    }

    // Asked only when the output is PVF, so the automatic fitting for RMD has no part in it.
    bool asks_for_fitting() const {
        return options_.mono || options_.normalize || (from_ != Format::Lin && options_.rate);
    }

    // The PVF between two steps: binary, and as narrow as holds every sample exactly. 8-bit
    // PCM and 8-bit LIN give multiples of 65536 (PVF 8); 16-bit PCM, A-law, mu-law and 16-bit
    // LIN multiples of 256 (PVF 16); RMD decoding and anything else may need all 32 bits.
    // Fewer bytes in memory between the steps is most of the two-step conversion's cost.
    LibrarySettings lossless() const {
        // For example, a 16-bit sample of 1000 stands as 1000 * 256 = 256000 in a PVF. Its low
        // eight bits are zero, so a 16-bit PVF drops nothing.
        LibrarySettings s = options_.library;
        s.pvf_text = 0;
        // The fallback for whatever is not recognised below, such as 24-bit PCM or a WAV header
        // that does not fit in the head. It costs memory, never precision.
        s.pvf_bits = 32;
        if (from_ == Format::Lin) {
            s.pvf_bits = options_.library.lin_16bit ? 16 : 8;
        } else if (from_ == Format::Wav) {
            internals::WavFields wav;
            std::string message;
            const auto& bytes = in_memory_ ? bytes_ : head_;
            if (internals::read_wav_header(bytes.data(), bytes.size(), wav, message)) {
                // Companded samples take 8 bits in the file but expand to 16-bit values, so
                // judging by the stored width alone would cut them to 8 bits.
                const bool companded = wav.format_tag == internals::WAV_FORMAT_ALAW ||
                                       wav.format_tag == internals::WAV_FORMAT_MULAW;
                if (wav.bits_per_sample == 16 || (wav.bits_per_sample == 8 && companded))
                    s.pvf_bits = 16;
                else if (wav.bits_per_sample == 8)
                    s.pvf_bits = 8;
            }
        }
        return s;
    }

    // Picks the shortest route. PVF input goes straight to the last step, with fitting before it
    // if needed. Other input to PVF takes a single export unless fitting is asked for. Everything
    // else is first turned into a PVF in memory, then fitted if needed, then converted on. PVF to
    // PVF has no export, so the PVF code reads and writes it itself.
    void convert() {
        if (from_ == Format::Pvf) {
            internals::PvfForm form;
            const bool header_ok = internals::read_pvf_header(head_.data(), head_.size(), form);
            // Kept for step_failed, which names the speed and channels when an RMD is refused for
            // its speed.
            if (header_ok) shape_ = form;
            if (to_ == Format::Pvf) {
                if (!header_ok) {
                    fail_input(std::string("the library refused it: ") +
                               result_meaning(ERR_PVF_HEADER_READ));
                    return;
                }
                if (!load_input()) return;
                OwnedBuffer pvf;
                if (fitted_pvf(bytes_.data(), bytes_.size(), request_for(form), user_form(), pvf))
                    write_bytes(pvf.buffer);
                return;
            }
            // A header that cannot be read does not stop here: the direct step below lets the
            // library refuse the file, and its own code becomes the message.
            if (header_ok && request_for(form).changes(form.channels, form.speed)) {
                if (!load_input()) return;
                OwnedBuffer pvf;
                if (!fitted_pvf(bytes_.data(), bytes_.size(), request_for(form), lossless_form(),
                                pvf))
                    return;
                // The fitted copy is all that the last step reads, so the original bytes need not
                // stay in memory beside it. The end below points at the copy.
                release_input();
                End in{nullptr, &pvf.buffer};
                final_step(step_from_pvf(to_), options_.library, in);
                return;
            }
            final_step(step_from_pvf(to_), options_.library, input_end());
            return;
        }

        // A single export does the whole job here, in the PVF form the user chose.
        if (to_ == Format::Pvf && !asks_for_fitting()) {
            final_step(step_to_pvf(from_), options_.library, input_end());
            return;
        }

        // Two library conversions, or one and the PVF code: a 32-bit PVF in memory between.
        OwnedBuffer first;
        if (!memory_step(step_to_pvf(from_), lossless(), input_end(), first)) return;
        internals::PvfForm form;
        // The library can write a PVF whose header it then refuses to read, for example from a WAV
        // at 96000 Hz when a PVF carries at most 50000. Only the head is parsed, as only the form
        // is needed yet.
        if (!internals::read_pvf_header(
                first.buffer.data, std::min<std::size_t>(first.buffer.size, HEAD_BYTES), form)) {
            fail_input(beyond_pvf());
            return;
        }
        // Not before the check above: beyond_pvf reads the input's header again, and for standard
        // input bytes_ is the only full copy. From here on everything works from the PVF in first.
        release_input();
        shape_ = form;
        const FitRequest request = request_for(form);
        if (to_ == Format::Pvf) {
            OwnedBuffer pvf;
            if (fitted_pvf(first.buffer.data, first.buffer.size, request, user_form(), pvf))
                write_bytes(pvf.buffer);
            return;
        }
        if (request.changes(form.channels, form.speed)) {
            OwnedBuffer fitted;
            if (!fitted_pvf(first.buffer.data, first.buffer.size, request, lossless_form(), fitted))
                return;
            // Released before the last step rather than at the end of the function, so that the
            // unfitted PVF does not sit in memory while the library builds its output.
            release_buffer(first.buffer);
            End in{nullptr, &fitted.buffer};
            final_step(step_from_pvf(to_), options_.library, in);
            return;
        }
        End in{nullptr, &first.buffer};
        final_step(step_from_pvf(to_), options_.library, in);
    }

    void release_input() {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<unsigned char>().swap(bytes_);
        // After this input_end would name the path again, so call it only when no later step reads
        // the input. head_ stays, and the failure messages can still look at it.
        in_memory_ = false;
    }

    // Only the encoding is the user's choice here. Channels and speed keep their defaults until
    // fitted_pvf sets them from the audio.
    internals::PvfForm user_form() const {
        internals::PvfForm form;
        form.text = options_.library.pvf_text != 0;
        form.bits = options_.library.pvf_bits;
        return form;
    }
    // The default form is binary at 32 bits. Mixing, scaling or resampling can use the low bits,
    // so the narrower widths that lossless() picks would not do after fitting.
    static internals::PvfForm lossless_form() { return internals::PvfForm{}; }

    // Why the library's PVF of a non-PVF input cannot be read back: a rate or channel count
    // beyond what a PVF header carries.
    std::string beyond_pvf() const {
        // The RMD header is 32 bytes long, so the head of 512 always reaches past it when the file
        // does.
        if (from_ == Format::Rmd) {
            internals::RmdFields rmd;
            if (internals::read_rmd_header(head_.data(), head_.size(), rmd))
                return "its RMD header's speed of " + std::to_string(rmd.speed) +
                       " Hz is not a rate that a PVF can carry (0 to " +
                       std::to_string(internals::PVF_MAX_SPEED) + " Hz)";
        }
        if (from_ == Format::Wav) {
            internals::WavFields wav;
            std::string message;
            std::vector<unsigned char> head;
            int errnum = 0;
            // A WAV may carry other chunks before its data, so a file is read again for up to 1 <<
            // 20 = 1048576 bytes, in place of the 512 in head_.
            const bool have = in_memory_ || read_file_prefix(input_, 1 << 20, head, errnum);
            const auto& bytes = in_memory_ ? bytes_ : head;
            if (have && internals::read_wav_header(bytes.data(), bytes.size(), wav, message)) {
                // The rate is tested first. If it is within range, the channel count is what
                // remains to be blamed.
                if (wav.sample_rate > static_cast<uint32_t>(internals::PVF_MAX_SPEED))
                    return "its rate of " + std::to_string(wav.sample_rate) + " Hz is above the " +
                           std::to_string(internals::PVF_MAX_SPEED) + " Hz that a PVF can carry";
                return "its " + std::to_string(wav.channels) +
                       " channels are more than a PVF can carry (1 to 32)";
            }
        }
        return "the library's PVF of it cannot be read back (its rate or channel count is beyond "
               "what a PVF carries)";
    }

    // A PVF that the library wrote, checked before it is kept: the command writes nothing that
    // it cannot read back.
    bool readable_pvf(const unsigned char* data, std::size_t size) {
        // On false the reason is already reported, so callers return without adding another.
        internals::PvfForm form;
        if (internals::read_pvf_header(data, std::min(size, HEAD_BYTES), form)) return true;
        return fail_input(beyond_pvf());
    }

    // ---- fitting --------------------------------------------------------------------------

    bool fitted_pvf(const unsigned char* data, std::size_t size, const FitRequest& request,
                    internals::PvfForm form, OwnedBuffer& result) {
        // Decodes the PVF, lets fit change the samples, and encodes them again into result, which
        // the caller owns. Of the form passed in only the text flag and the bits count: its
        // channels and speed are replaced by those of the fitted audio.
        Audio audio;
        internals::PvfForm found;
        if (!internals::read_pvf(data, size, found, audio.samples))
            return fail_input(std::string("the library refused it: ") +
                              result_meaning(ERR_PVF_HEADER_READ));
        audio.channels = found.channels;
        audio.rate = found.speed;
        std::string done, error;
        // Resampling needs a ratio of two positive rates. A PVF header may state 0 Hz; that is
        // refused only when another rate is asked for, and passes unchanged otherwise.
        if (request.rate && *request.rate != audio.rate && audio.rate <= 0)
            return fail_input("its sample rate is " + std::to_string(audio.rate) +
                              " Hz, so it cannot be resampled");
        if (!fit(audio, request, done, error)) return fail_input(error);
        // The text is empty when nothing was changed, and then no note is made.
        if (!done.empty()) {
            if (to_ == Format::Rmd) done += std::string(" for ") + modem().option;
            report_.note(input_shown_, done);
        }
        form.channels = audio.channels;
        form.speed = audio.rate;
        if (!internals::write_pvf(form, audio.samples.data(), audio.samples.size(), result.buffer))
            return fail_input("cannot convert: out of memory");
        return true;
    }

    // ---- running the library and writing --------------------------------------------------

    bool memory_step(Step step, const LibrarySettings& settings, const End& input,
                     OwnedBuffer& result) {
        // Passes false for a file output: whatever errno says, no output file was being written,
        // so a failure belongs to the input.
        End out{nullptr, &result.buffer};
        const StepResult r = run_step(step, settings, input, out);
        if (!r.ok()) return step_failed(step, r, false);
        return true;
    }

    // Runs the last export and delivers its output. A file is written under a temporary name and
    // committed at the end; any other target gets the bytes from memory through write_direct.
    bool final_step(Step step, const LibrarySettings& settings, const End& input) {
        if (target_.kind == OutputKind::File) {
            PendingOutput pending;
            if (!pending.open(target_, report_)) return false;
            // The library opens the temporary file itself, by path, so the descriptor is closed
            // before the call.
            pending.close_fd();
            End out{pending.temp_path(), nullptr};
            const StepResult r = run_step(step, settings, input, out);
            if (!r.ok()) return step_failed(step, r, true);
            // Checked on the temporary file, before commit, so that a PVF found unreadable is not
            // put in the target's place.
            if (to_ == Format::Pvf) {
                std::vector<unsigned char> head;
                int errnum = 0;
                if (read_file_prefix(pending.temp_path(), HEAD_BYTES, head, errnum) &&
                    !readable_pvf(head.data(), head.size()))
                    return false;
            }
            return pending.commit(report_);
        }
        OwnedBuffer result;
        End out{nullptr, &result.buffer};
        const StepResult r = run_step(step, settings, input, out);
        if (!r.ok()) return step_failed(step, r, false);
        if (to_ == Format::Pvf && !readable_pvf(result.buffer.data, result.buffer.size))
            return false;
        return write_direct(target_, result.buffer.data, result.buffer.size, report_);
    }

    // For a PVF that the command encoded itself. The bytes go through the pending file's own
    // descriptor, which therefore stays open here, unlike in final_step.
    bool write_bytes(const MemoryBuffer& bytes) {
        if (target_.kind != OutputKind::File)
            return write_direct(target_, bytes.data, bytes.size, report_);
        PendingOutput pending;
        if (!pending.open(target_, report_)) return false;
        int errnum = 0;
        if (!write_all(pending.fd(), bytes.data, bytes.size, errnum)) {
            report_.fail(target_.shown, "cannot write: " + error_text(errnum));
            return false;
        }
        return pending.commit(report_);
    }

    // ---- failures -------------------------------------------------------------------------

    bool fail_input(const std::string& text) {
        // Returns false so that a check can report and leave in one statement.
        report_.fail(input_shown_, text);
        return false;
    }

    std::string code_words(int32_t code) const {
        return std::string(result_meaning(code)) + " (" + result_name(code) + ")";
    }

    // Turns a failed step into one report line, from the most specific cause to the least: an end
    // that did not open, a write error, lack of memory, then a refusal by the library. Each test
    // returns, so the order decides which file is blamed.
    bool step_failed(Step step, const StepResult& r, bool file_output) {
        const int32_t code = r.code;
        // When the library failed to open an end but left errno at 0, a likely cause stands in, so
        // the message does not come out as an error of 0.
        if (code == ERR_OPEN_INPUT)
            return fail_input("cannot open: " + error_text(r.errnum ? r.errnum : ENOENT));
        if (code == ERR_OPEN_OUTPUT) {
            report_.fail(target_.shown, "cannot open: " + error_text(r.errnum ? r.errnum : EACCES));
            return false;
        }
        // Only a step that wrote a file can blame the output. For a step into memory the same
        // errno, EIO for one, is not a write error and falls through to the refusal below.
        if (file_output && is_write_error(r.errnum)) {
            report_.fail(target_.shown,
                         "cannot write: " + error_text(r.errnum) + "; " + code_words(code));
            return false;
        }
        if (r.errnum == ENOMEM) return fail_input("cannot convert: " + error_text(ENOMEM));
        std::string text = "the library refused it: ";
        if (!r.library_message.empty())
            text += r.library_message + "; " + code_words(code);
        else
            text += code_words(code);
        // shape_ holds the form before any fitting, so the message gives the speed and channels of
        // the user's own audio. It is empty when no PVF header could be read, and then the detail
        // is left out.
        if (step == Step::PvfToRmd && code == ERR_SPEED && shape_) {
            text += ": it is " + std::to_string(shape_->speed) + " Hz " +
                    channel_words(shape_->channels) + " and " + modem().option + " takes " +
                    rate_list(modem());
            if (!options_.fit) text += "; leave out --no-fit to resample it";
        }
        if (step == Step::RmdToPvf && (code == ERR_COMPRESSION || code == ERR_MODEM_TYPE)) {
            internals::RmdFields rmd;
            // Either source holds the file's start, and the RMD header is short enough for the
            // head alone.
            const auto& bytes = in_memory_ ? bytes_ : head_;
            if (internals::read_rmd_header(bytes.data(), bytes.size(), rmd))
                text += ": its header names modem \"" + rmd.modem + "\" with compression " +
                        std::to_string(rmd.compression);
        }
        return fail_input(text);
    }

    // Held by reference, so both must outlive the object; convert_file keeps it within a single
    // statement.
    const ConvertOptions& options_;
    Report& report_;
    std::string input_, output_, input_shown_;
    Format from_ = Format::Lin, to_ = Format::Lin;
    std::vector<unsigned char> head_, bytes_;
    bool in_memory_ = false;
    FileId input_id_;
    OutputTarget target_;
    MemoryBuffer input_buffer_{nullptr, 0, nullptr};
    // The form of the PVF as first read, whether it was the input or the result of the first step;
    // empty until then.
    std::optional<internals::PvfForm> shape_;
    unsigned char empty_[1] = {0};
};

}  // namespace

// Only bits can be set in this build, and why is written only on refusal: bits with 24 gives "bits
// '24' is not one of 8, 16 or 32".
bool takes_option(const std::string& key, const std::string& value, std::string& why) {
    if (key == "bits" && (value == "8" || value == "16" || value == "32")) return true;
    // Said as the engine says it: the option's key first.
    why = key == "bits" ? "bits '" + value + "' is not one of 8, 16 or 32"
                        : key + " is not available in this build";
    return false;
}

// Each call has its own state and report, and failures come back in the report. The library's
// settings are shared by all calls, however, so files are to be converted one after another.
Report convert_file(const std::string& input, const std::string& output,
                    const ConvertOptions& options) {
    Report report;
    Conversion(input, output, options, report).run();
    return report;
}

}  // namespace cli
