// The demo: synthesis, the round trips and the table.
#include "demo.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert.h"
#include "modemvoice_engine.h"
#include "output.h"
#include "platform.h"

namespace cli {

namespace {

// Synthesises a few seconds of speech-like sound, writes it as a WAV file and sends that file
// through convert_file to RMD and back for each coding in the modem table. run_demo drives the
// steps and prints a row for each coding that succeeds. The samples from speech_like stay in
// memory as the reference for aligned_snr, so write_wav, wav_samples and the reference must share
// one scale and one rate. A folder or source file that cannot be made ends the run, while a failed
// coding is reported and the loop goes on.
constexpr int32_t RATE = 8000;
constexpr double SECONDS = 3.0;
constexpr double PI = 3.14159265358979323846;
// The demo's samples are 16-bit values on a 24-bit scale (v * 256), full scale at 2^23.
constexpr double FULL_SCALE = 0x800000;

// A voiced sound: a glottal tone whose pitch glides (95 to 190 Hz and back), harmonics shaped by
// three formants that move between vowels, syllables of about a fifth of a second with short
// gaps, and a little breath noise. Deterministic: the noise is a fixed linear congruential
// sequence.
std::vector<int32_t> speech_like() {
    const int n = static_cast<int>(SECONDS * RATE);
    std::vector<double> v(static_cast<std::size_t>(n));
    uint32_t seed = 12345;
    double phase = 0.0, peak = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        const double f0 =
            140.0 + 45.0 * std::sin(2.0 * PI * 0.33 * t) + 10.0 * std::sin(2.0 * PI * 2.1 * t);
        // The phase is accumulated step by step, so a change of pitch alters only the slope of the
        // wave and causes no jump between samples.
        phase += 2.0 * PI * f0 / RATE;
        // Taking off a full turn changes no harmonic, because k is a whole number in sin(k *
        // phase).
        if (phase > 2.0 * PI) phase -= 2.0 * PI;
        // Formants gliding between an "a" and an "i".
        const double vowel = 0.5 + 0.5 * std::sin(2.0 * PI * 0.7 * t);
        // With vowel at 0 the first two formants lie at 700 and 1200 Hz, with vowel at 1 at 300
        // and 2200 Hz; the third stays put.
        const double formants[3] = {700.0 - 400.0 * vowel, 1200.0 + 1000.0 * vowel, 2600.0};
        double voiced = 0.0;
        // Harmonics stop below 3800 Hz, under the 4000 Hz that a rate of 8000 can carry. At a
        // pitch of 140 Hz the last one is k = 27, at 3780 Hz.
        for (int k = 1; k * f0 < 3800.0; ++k) {
            const double f = k * f0;
            double gain = 0.0;
            for (double formant : formants) {
                // A harmonic right on a formant gains 1 from it, and one 150 Hz away gains 0.5.
                const double d = (f - formant) / 150.0;
                gain += 1.0 / (1.0 + d * d);
            }
            voiced += gain / k * std::sin(k * phase);
        }
        // Syllables: a raised cosine of 0.2 s, then a gap of 0.05 s.
        const double syllable = std::fmod(t, 0.25);
        // The envelope is 0 at the start of a syllable, 1 after 0.1 s and 0 again at 0.2 s, so
        // syllables begin and end without a click.
        const double envelope =
            syllable < 0.2 ? 0.5 - 0.5 * std::cos(2.0 * PI * syllable / 0.2) : 0.0;
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The upper 24 bits
        // are then mapped to noise between -0.04 and 0.04.
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.08;
        // The noise is added outside the envelope, so the gaps are not silent and the peak that
        // everything is divided by later is above zero.
        v[static_cast<std::size_t>(i)] = envelope * voiced + noise;
        peak = std::max(peak, std::fabs(v[static_cast<std::size_t>(i)]));
    }
    // 16-bit samples peaking at about -3 dBFS, on the PVF scale.
    std::vector<int32_t> samples(v.size());
    // The loudest sample becomes 22937 and is stored as 22937 * 256 = 5871872. Rounding comes
    // before the multiplication, so each value is a multiple of 256 and fits a 16-bit sample
    // without loss.
    for (std::size_t i = 0; i < v.size(); ++i)
        samples[i] = static_cast<int32_t>(std::lrint(v[i] / peak * 0.7 * 32767.0)) * 256;
    return samples;
}

bool make_folder(const std::string& folder, std::string& error) {
    const PathInfo info = look_at(folder);
    if (info.exists) {
        if (info.directory) return true;
        error = "is not a directory";
        return false;
    }
    int errnum = 0;
    // EEXIST is not a failure here, since the folder may have appeared between the look and the
    // attempt to create it.
    if (!create_folder(folder, errnum) && errnum != EEXIST) {
        error = "cannot create it: " + error_text(errnum);
        return false;
    }
    return true;
}

// The samples of a WAV file as the engine reads them, mixed to mono, on the demo's scale.
bool wav_samples(const std::string& path, std::vector<int32_t>& samples, int32_t& rate) {
    mve_end* end = mve_end_path(path.c_str());
    mve_reader* reader = mve_reader_open(end, nullptr, nullptr);
    bool ok = reader != nullptr;
    if (ok) {
        rate = mve_reader_rate(reader);
        const int32_t channels = mve_reader_channels(reader);
        std::vector<double> block(static_cast<std::size_t>(channels) * 4096);
        // Each read gives a count of frames, not of single values. Zero ends the loop normally; a
        // negative count clears ok, which stops the loop before another read and makes the
        // function return false.
        for (int64_t got;
             ok && (got = mve_reader_read(reader, block.data(), 4096, nullptr)) != 0;) {
            ok = got > 0;
            for (int64_t i = 0; ok && i < got; ++i) {
                double sum = 0.0;
                for (int32_t c = 0; c < channels; ++c)
                    sum += block[static_cast<std::size_t>(i * channels + c)];
                // Averaging the channels keeps the mix within the range of one channel. A mean of
                // 0.5 becomes 4194304, half of FULL_SCALE. Samples are appended, so the caller
                // passes an empty vector.
                samples.push_back(static_cast<int32_t>(std::lrint(sum / channels * FULL_SCALE)));
            }
        }
        mve_reader_close(reader);
    }
    mve_end_free(end);
    return ok && rate > 0;
}

// The synthesised samples as a 16-bit WAV file.
bool write_wav(const std::string& path, const std::vector<int32_t>& samples, Report& report) {
    OutputTarget target;
    if (!plan_output(path, FileId{}, target, report)) return false;
    PendingOutput pending;
    if (!pending.open(target, report)) return false;
    pending.close_fd();
    mve_options* options = mve_options_new();
    mve_end* end = mve_end_path(pending.temp_path());
    // The data goes to the temporary path, while the end is given the name of the final output.
    mve_end_set_name(end, path.c_str());
    mve_status status{};
    // This value stands if the options or the end could not be allocated, or if an option is
    // refused, because no later line sets the code then.
    int32_t code = MVE_ERR_MEMORY;
    if (options && end && mve_options_set(options, "to", "wav", &status) == MVE_OK &&
        mve_options_set(options, "bits", "16", &status) == MVE_OK) {
        if (mve_writer* writer = mve_writer_open(end, RATE, 1, options, &status)) {
            std::vector<double> frames(samples.size());
            // This undoes the scaling of wav_samples: 5871872 becomes about 0.7. With one channel,
            // the number of values is also the number of frames.
            for (std::size_t i = 0; i < samples.size(); ++i) frames[i] = samples[i] / FULL_SCALE;
            code = mve_writer_write(writer, frames.data(), static_cast<int64_t>(frames.size()),
                                    &status);
            // The writer is closed (and freed) whatever the write did.
            const int32_t closed = mve_writer_close(writer, code == MVE_OK ? &status : nullptr);
            // An error from closing counts only if the write succeeded; otherwise the first error,
            // with its message in status, is the one reported.
            if (code == MVE_OK) code = closed;
        } else {
            code = status.code;
        }
    }
    mve_end_free(end);
    mve_options_free(options);
    if (code != MVE_OK) {
        report.fail(path, "cannot write: " + std::string(code == MVE_ERR_MEMORY && !*status.message
                                                             ? "out of memory"
                                                             : status.message));
        return false;
    }
    // The commit comes after the writer is closed, and only on success.
    return pending.commit(report);
}

// Every coding of every modem of the engine's table, and the files it is demonstrated in.
struct Coding {
    std::string modem;
    int32_t compression;
    std::string words;  // "GSM 06.10"
    std::string file;   // "usr-gsm"
};

std::vector<Coding> codings() {
    std::vector<Coding> all;
    // The compressions, names and file words of a modem are parallel arrays, so one index picks
    // all three.
    for (const Modem* m : modems())
        for (int32_t i = 0; i < m->compression_count; ++i)
            all.push_back({m->word, m->compressions[i], m->coding_names[i],
                           std::string(m->word) + "-" + m->coding_words[i]});
    return all;
}

// The rate an RMD file was written at, as the engine reads its header (0 when it cannot).
int32_t rmd_rate(const std::string& path) {
    int32_t rate = 0;
    mve_end* end = mve_end_path(path.c_str());
    mve_status status{};
    if (mve_info* info = end ? mve_info_read(end, nullptr, &status) : nullptr) {
        for (int32_t i = 0; i < mve_info_count(info); ++i)
            if (std::string(mve_info_fact(info, i)->key) == "speed")
                rate = static_cast<int32_t>(std::atol(mve_info_fact(info, i)->json));
        mve_info_free(info);
    }
    mve_end_free(end);
    return rate;
}

}  // namespace

double aligned_snr(const std::vector<int32_t>& original, const std::vector<int32_t>& decoded,
                   int max_lag, int* lag_found) {
    const auto n = static_cast<long>(original.size());
    const auto m = static_cast<long>(decoded.size());
    // decoded[i + lag] is compared with original[i].
    const auto overlap = [&](long lag, double& signal, double& noise, double& cross) {
        signal = noise = cross = 0.0;
        // For a negative lag the start moves up so that i + lag is never below 0: with a lag of -3
        // the first i is 3.
        for (long i = std::max(0L, -lag); i < n && i + lag < m; ++i) {
            const double x = original[static_cast<std::size_t>(i)];
            const double y = decoded[static_cast<std::size_t>(i + lag)];
            signal += x * x;
            noise += (x - y) * (x - y);
            cross += x * y;
        }
    };
    long best = 0;
    // The start value lies far below any real sum, so the first lag is accepted even when its
    // correlation is negative. On a tie the smaller lag stays.
    double best_cross = -1e300;
    for (long lag = -max_lag; lag <= max_lag; ++lag) {
        double s, e, c;
        overlap(lag, s, e, c);
        if (c > best_cross) {
            best_cross = c;
            best = lag;
        }
    }
    double s, e, c;
    overlap(best, s, e, c);
    if (lag_found) *lag_found = static_cast<int>(best);
    // Identical signals, or no overlap at all, give zero noise; the fixed 99 avoids dividing by
    // it. Otherwise noise with a hundredth of the signal's energy gives 20 dB.
    if (e <= 0.0) return 99.0;
    return 10.0 * std::log10(s / e);
}

int run_demo(const std::string& folder) {
    std::string error;
    if (!make_folder(folder, error)) {
        std::fprintf(stderr, "modemvoice: %s: %s\n", folder.c_str(), error.c_str());
        return 1;
    }
    const std::string base = folder + "/";
    const std::vector<int32_t> original = speech_like();
    Report report;
    const std::string source = base + "speech.wav";
    if (!write_wav(source, original, report)) {
        std::fputs(report.lines.c_str(), stderr);
        return 1;
    }

    std::printf("modemvoice demo: %.1f s of synthetic speech (%d Hz, 16-bit) in %s\n", SECONDS,
                RATE, native_path(source).c_str());
    std::printf("through each modem coding and back to %d Hz WAV:\n\n", RATE);
    std::printf("%-10s %-22s %6s %8s %9s %8s  %s\n", "modem", "compression", "rate", "bytes",
                "duration", "SNR", "files");
    int status = 0;
    const std::vector<Coding> all = codings();
    for (const Coding& coding : all) {
        ConvertOptions to_rmd;
        to_rmd.modem = coding.modem;
        to_rmd.compression = coding.compression;
        const std::string rmd = base + coding.file + ".rmd";
        const std::string back = base + coding.file + ".wav";
        // Quiet mode covers both conversions and is switched off again before the failure branch
        // can leave this round of the loop.
        set_quiet(true);
        Report step = convert_file(source, rmd, to_rmd);
        if (!step.failed) {
            ConvertOptions to_wav;
            // The modem may have used another rate, and aligned_snr compares sample by sample, so
            // the way back must return to the rate of the original.
            to_wav.rate = RATE;
            to_wav.bits = 16;
            step.append(convert_file(rmd, back, to_wav));
        }
        set_quiet(false);
        std::vector<int32_t> decoded;
        int32_t rate = 0;
        if (step.failed || !wav_samples(back, decoded, rate)) {
            std::fputs(step.lines.c_str(), stderr);
            status = 1;
            continue;
        }
        // The search covers 400 samples each way, which is 50 ms at 8000 Hz.
        const double snr = aligned_snr(original, decoded, 400, nullptr);
        const std::string compression =
            std::to_string(coding.compression) + " (" + coding.words + ")";
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3f s",
                      static_cast<double>(decoded.size()) / rate);
        std::printf("%-10s %-22s %6d %8llu %9s %5.1f dB  %s.rmd, %s.wav\n", coding.modem.c_str(),
                    compression.c_str(), rmd_rate(rmd),
                    static_cast<unsigned long long>(look_at(rmd).size), duration, snr,
                    coding.file.c_str(), coding.file.c_str());
    }
    std::printf(
        "\nSNR: the decoded sound against the original, after aligning for the codec's "
        "delay.\n");
    // How to play the first coding, for the shells of the platform.
    const std::vector<PlayCommand> players = play_commands(base + all.front().file + ".wav");
    // The indent of the later lines is as wide as "Listen: ", so the commands line up.
    for (std::size_t i = 0; i < players.size(); ++i) {
        const std::string shell =
            *players[i].shell ? std::string(" (") + players[i].shell + ")" : "";
        std::printf("%s%s%s\n", i == 0 ? "Listen: " : "        ", players[i].line.c_str(),
                    shell.c_str());
    }
    std::fflush(stdout);
    return status;
}

}  // namespace cli
