// The option keys of a call: one row per key with what it takes, its help and its parser.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/audio.h"
#include "rmd/modems.h"

// The C API's handle, declared outside the namespace to match the public header's type. A new one
// holds the same values as default_options(), both coming from the member initializers of Options.
struct mve_options {
    mve::Options values;
};

namespace mve {

namespace {

// Options::quality is an index into these rows, so their order matters: a row put before "good"
// shifts the default, which the assertion below catches. The help of "quality" describes the
// levels by hand and has to follow a change here.
constexpr QualityLevel QUALITY_LEVELS[] = {
    {"standard", {0, 0}, false},
    {"good", mv::ZYXEL_SEARCH_GOOD, false},
    {"best", mv::ZYXEL_SEARCH_BEST, true},
};
static_assert(std::string_view(QUALITY_LEVELS[DEFAULT_QUALITY].name) == "good");

// "standard|good|best", from the table at compile time.
constexpr std::size_t quality_words_size() {
    // Each name counts one byte extra, for the "|" after it or, for the last name, the terminating
    // null: 9 + 5 + 5 = 19.
    std::size_t n = 0;
    for (const QualityLevel& q : QUALITY_LEVELS) n += std::string_view(q.name).size() + 1;
    return n;
}
// The array starts zeroed and the loop fills 18 of its 19 bytes, so the last one stays null and
// data() can serve as a C string in the "quality" row.
constexpr auto QUALITY_WORDS = [] {
    std::array<char, quality_words_size()> text{};
    std::size_t at = 0;
    for (const QualityLevel& q : QUALITY_LEVELS) {
        if (at > 0) text[at++] = '|';
        for (char c : std::string_view(q.name)) text[at++] = c;
    }
    return text;
}();

using Setter = bool (*)(Options& o, const std::string& value, std::string& why);

// What a row shows that comes from another table (the modems): its value and help, made once.
struct Shown {
    // These strings own the text that a row's `info` points into, so they must outlive the row and
    // stay where they are.
    std::string value, help;
};

// A row: the key, what it takes and its help (the C API's record), and its parser. A row whose
// words come from another table has `shown` instead of them.
struct OptionRow {
    // In a row whose `shown` is set, the value and help of `info` are null in OPTIONS;
    // option_rows() fills them in its own copy.
    mve_option_info info;
    Setter set;
    Shown (*shown)() = nullptr;
};

// The modem table's words joined by "|", and "the modem ... (default <first row's word>)".
Shown modem_shown() {
    // The first row's word is named as the default, in step with Options::modem starting at 0. The
    // table must not be empty, since front() is read.
    Shown s;
    for (const mv::ModemRow& m : mv::modem_table()) {
        if (!s.value.empty()) s.value.append("|");
        s.value.append(m.word);
    }
    s.help.append("the modem an RMD output is written for (default ")
        .append(mv::modem_table().front().word)
        .append(")");
    return s;
}

// "the coding ...: 1 for usr, 2 or 4 for zyxel1496, ... (default 1 for usr, 4 for ...)".
Shown compression_shown() {
    // Both lists are built in the modem table's order, so a new modem row shows up in the help
    // without a change here.
    std::vector<std::string> taken, defaults;
    for (const mv::ModemRow& m : mv::modem_table()) {
        taken.push_back(number_list(m.compressions).append(" for ").append(m.word));
        defaults.push_back(std::to_string(m.default_compression).append(" for ").append(m.word));
    }
    Shown s{"N", "the coding of an RMD output, one its modem takes: "};
    s.help.append(list_words(taken, ", "))
        .append(" (default ")
        .append(list_words(defaults, ", "))
        .append(")");
    return s;
}

// Parses a decimal number into `value`, which is left alone on failure. `why` then gets the end of
// a sentence that mve_options_set begins with the key and the value.
bool parse_int(const std::string& text, long lo, long hi, int32_t& value, std::string& why) {
    // strtol would stop at once on an empty text, with `end` at the terminating null, and the
    // checks below would take it for 0.
    if (text.empty()) {
        why = "is not a number";
        return false;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise look
    // like a failure of this call. The check on `end` refuses trailing characters, as in "12x".
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0) {
        why = "is not a whole number";
        return false;
    }
    // The range is checked while the number is still a long, so the cast below cannot cut it as
    // long as lo and hi fit in 32 bits.
    if (v < lo || v > hi) {
        why = "is not within " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// The words are matched exactly, in lower case only: "Yes" is refused. On failure `value` keeps
// what it had.
bool parse_switch(const std::string& text, bool& value, std::string& why) {
    if (text == "1" || text == "yes" || text == "true" || text == "on") {
        value = true;
        return true;
    }
    if (text == "0" || text == "no" || text == "false" || text == "off") {
        value = false;
        return true;
    }
    why = "is not 0 or 1";
    return false;
}

bool set_format(std::string& slot, const std::string& value, std::string& why) {
    // An empty value is accepted and clears an earlier choice, so the format is again told from
    // the name or content.
    if (!value.empty() && !format_by_name(value)) {
        why = "is not a format this build knows";
        return false;
    }
    slot = value;
    return true;
}

// A whole number from lo to hi, into one field of the options (most numeric options).
template <auto Field, int32_t Lo, int32_t Hi>
bool set_number(Options& o, const std::string& v, std::string& why) {
    // Field is a pointer to a member, plain or optional. Assigning to an optional one marks it as
    // given, and this happens only after the whole check has passed, so a refused value changes
    // nothing.
    int32_t n;
    if (!parse_int(v, Lo, Hi, n, why)) return false;
    o.*Field = n;
    return true;
}

const OptionRow OPTIONS[] = {
    {{"from", "FORMAT", "the input's format (else told from its name, then its content)"},
     [](Options& o, const std::string& v, std::string& why) { return set_format(o.from, v, why); }},
    {{"to", "FORMAT", "the output's format (else told from its name)"},
     [](Options& o, const std::string& v, std::string& why) { return set_format(o.to, v, why); }},
    {{"modem", nullptr, nullptr},
     [](Options& o, const std::string& v, std::string& why) {
         for (const mv::ModemRow& m : mv::modem_table())
             if (v == m.word) {
                 o.modem = m.index;
                 // Recorded apart from the number, because asking for modem 0 by name would
                 // otherwise look the same as not asking, and an RMD input's own modem would be
                 // kept.
                 o.modem_given = true;
                 return true;
             }
         why = "is not a modem this build knows";
         return false;
     },
     modem_shown},
    {{"compression", nullptr, nullptr},
     set_number<&Options::compression, -128, 127>,
     compression_shown},
    {{"rate", "HZ", "the rate of a LIN input (default 8000); any other input is resampled to it"},
     set_number<&Options::rate, 1, 50000>},
    {{"bits", "N",
      "the sample width of a WAV output: 8, 16 or 32 (default 16, or the source's where wider)"},
     set_number<&Options::bits, 8, 64>},
    {{"pvf-bits", "8|16|32", "the sample width of a PVF output (default 8)"},
     [](Options& o, const std::string& v, std::string& why) {
         // Goes through a local variable, as parse_int stores anything from 8 to 32: 24 passes it
         // and is refused only by the next test, with pvf_bits still untouched.
         int32_t b;
         if (!parse_int(v, 8, 32, b, why)) return false;
         if (b != 8 && b != 16 && b != 32) {
             why = "is not 8, 16 or 32";
             return false;
         }
         o.pvf_bits = b;
         return true;
     }},
    {{"pvf-text", "0|1", "a PVF output as decimal text (PVF2) instead of binary"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.pvf_text, why);
     }},
    {{"lin-16bit", "0|1", "LIN samples are 16-bit little-endian (else 8-bit)"},
     [](Options& o, const std::string& v, std::string& why) {
         // parse_switch needs a plain bool, while the option is optional. Storing even a false
         // makes it count as given, so lin_form_given() becomes true for "lin-16bit" set to 0.
         bool b;
         if (!parse_switch(v, b, why)) return false;
         o.lin_16bit = b;
         return true;
     }},
    {{"lin-signed", "0|1", "LIN samples are signed (else offset binary)"},
     [](Options& o, const std::string& v, std::string& why) {
         bool b;
         if (!parse_switch(v, b, why)) return false;
         o.lin_signed = b;
         return true;
     }},
    {{"fit", "0|1",
      "mix down and resample what an RMD output's modem does not take, and mix a LIN output "
      "down to mono, as it reads back (default 1)"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.fit, why);
     }},
    {{"mono", "0|1", "mix the output down to mono"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.mono, why);
     }},
    {{"normalize", "0|1", "move the peak to -1 dBFS"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.normalize, why);
     }},
    {{"opus-bitrate", "BPS",
      "the bit rate of an Opus output in bits per second (default 12000 per channel up to "
      "12 kHz, as voice modems record, else 24000 per channel)"},
     set_number<&Options::opus_bitrate, 6000, 510000>},
    {{"mp3-quality", "0-9",
      "the quality of an MP3 output: 0 best, 9 smallest (default: one for voice)"},
     [](Options& o, const std::string& v, std::string& why) {
         char* end = nullptr;
         const double q = std::strtod(v.c_str(), &end);
         // The empty text is tested by itself because strtod leaves `end` at its terminating null
         // and returns 0. The range is written as a negated condition so that NaN, for which both
         // comparisons are false, is refused as well.
         if (v.empty() || *end != '\0' || !(q >= 0.0 && q <= 9.0)) {
             why = "is not a number from 0 to 9";
             return false;
         }
         o.mp3_quality = q;
         return true;
     }},
    {{"quality", QUALITY_WORDS.data(),
      "how the codes of an RMD output are chosen: standard is the library's own encoder; "
      "good and best search for the ZyXEL codes that the modem plays closest to the input "
      "(best: wider, slower), and best also for the US Robotics GSM frames (default good)"},
     [](Options& o, const std::string& v, std::string& why) {
         const std::size_t n = std::size(QUALITY_LEVELS);
         // The refusal is put together while the names are searched, giving "is not standard, good
         // or best". After a match `why` holds a partial text, which mve_options_set does not read
         // on success.
         why = "is not ";
         for (std::size_t i = 0; i < n; ++i) {
             if (v == QUALITY_LEVELS[i].name) {
                 o.quality = static_cast<int32_t>(i);
                 return true;
             }
             why += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + QUALITY_LEVELS[i].name;
         }
         return false;
     }},
    {{"tag", "KEY=VALUE",
      "a tag for the output, added or in place of the one found (KEY: TITLE, ARTIST, ALBUM, "
      "DATE, COMMENT, GENRE, TRACKNUMBER, COPYRIGHT, LICENSE or SOFTWARE); each setting adds one"},
     [](Options& o, const std::string& v, std::string& why) {
         // The first "=" splits the setting, so the value may hold more of them: "title=a=b" gives
         // TITLE with "a=b". Without any "=", the key is empty and the setting is refused below.
         const std::size_t eq = v.find('=');
         std::string key = v.substr(0, eq == std::string::npos ? 0 : eq);
         // Only ASCII letters are raised, independent of the locale, to match the capitals of
         // tag_keys().
         for (char& c : key)
             if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
         bool known = false;
         for (const std::string& k : tag_keys()) known = known || k == key;
         if (eq == std::string::npos || !known) {
             why = "is not KEY=VALUE with a KEY that every tagged format holds";
             return false;
         }
         // A key given again replaces its value in place, so `tags` holds a key at most once, in
         // the order of first setting.
         for (auto& [k, value] : o.tags)
             if (k == key) {
                 value = v.substr(eq + 1);
                 return true;
             }
         o.tags.emplace_back(key, v.substr(eq + 1));
         return true;
     }},
    {{"tags", "0|1",
      "write tags into the output: those of the input, what a modem recording's header says "
      "of it, and those given (default 1)"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.write_tags, why);
     }},
    {{"file-tags", "0|1",
      "also tag the output with the input file's name (TITLE) and modification time (DATE)"},
     [](Options& o, const std::string& v, std::string& why) {
         return parse_switch(v, o.file_tags, why);
     }},
};

// The rows as the C API lists them, with the words of the rows that take theirs from elsewhere.
const std::vector<OptionRow>& option_rows() {
    // Made on the first call rather than at start-up, since the words come from the modem table.
    // There is one entry for each row of OPTIONS, empty where the row has its own words, so that
    // both share an index.
    static const std::vector<Shown> shown = [] {
        std::vector<Shown> s;
        for (const OptionRow& row : OPTIONS) s.push_back(row.shown ? row.shown() : Shown{});
        return s;
    }();
    // A copy, because OPTIONS is const and its modem rows lack their words. The pointers set here
    // lead into `shown`, which must therefore be complete first and never change afterwards.
    static const std::vector<OptionRow> rows = [] {
        std::vector<OptionRow> r(std::begin(OPTIONS), std::end(OPTIONS));
        for (std::size_t i = 0; i < r.size(); ++i)
            if (r[i].shown) {
                r[i].info.value = shown[i].value.c_str();
                r[i].info.help = shown[i].help.c_str();
            }
        return r;
    }();
    return rows;
}

}  // namespace

std::span<const QualityLevel> quality_levels() { return QUALITY_LEVELS; }

const std::vector<std::string>& tag_keys() {
    // AudioShape::tags follows this order. The help of the "tag" option lists the same keys by
    // hand, so a change here needs one there.
    static const std::vector<std::string> keys = {"TITLE",   "ARTIST",  "ALBUM",       "DATE",
                                                  "COMMENT", "GENRE",   "TRACKNUMBER", "COPYRIGHT",
                                                  "LICENSE", "SOFTWARE"};
    return keys;
}

const Options& default_options() {
    static const Options defaults;
    return defaults;
}

}  // namespace mve

extern "C" {

MVE_API int32_t mve_option_count(void) { return static_cast<int32_t>(mve::option_rows().size()); }

MVE_API const mve_option_info* mve_option_get(int32_t index) {
    // The rows are static and not altered once made, so the returned record stays valid between
    // calls and needs no freeing. A negative index is refused before the cast, which would turn it
    // into a huge one.
    const auto& rows = mve::option_rows();
    if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(index)].info;
}

// Gives null instead of throwing when there is no memory for the object; the caller releases it
// with mve_options_free, which accepts null.
MVE_API mve_options* mve_options_new(void) { return new (std::nothrow) mve_options; }

MVE_API void mve_options_free(mve_options* options) { delete options; }

// Finds the key's row and lets its parser store the value. A refused value leaves the options as
// they were, so the same object can be used further.
MVE_API int32_t mve_options_set(mve_options* options, const char* key, const char* value,
                                mve_status* status) {
    mve::Status s;
    // Tested first, because the string_view and std::string made from these pointers below must
    // not be given null.
    if (!options || !key || !value) {
        s.fail(MVE_ERR_USAGE, "an option needs a key and a value");
    } else {
        const mve::OptionRow* row = nullptr;
        for (const auto& r : mve::option_rows())
            if (std::string_view(key) == r.info.key) row = &r;
        // The parser supplies the end of the message: "rate" with "0" reads "rate '0' is not
        // within 1 to 50000".
        std::string why;
        if (!row)
            s.fail(MVE_ERR_USAGE, std::string("unknown option '") + key + "'");
        else if (!row->set(options->values, value, why))
            s.fail(MVE_ERR_USAGE, std::string(key) + " '" + value + "' " + why);
    }
    // Done on success too, so the caller's record reports this call and not an earlier one.
    s.copy_to(status);
    return s.code;
}

}  // extern "C"

namespace mve {
const Options& options_of(const mve_options* options) {
    // The result refers to the caller's own object, not a copy: it must not be freed while the
    // reference is in use, and later settings show through it.
    return options ? options->values : default_options();
}
}  // namespace mve
