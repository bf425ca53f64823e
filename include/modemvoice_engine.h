/* modemvoice engine: any audio to and from voice-modem data, one call per conversion.
 * The public C header of libmodemvoice-engine; it sits above the 19-export library. */
#ifndef MODEMVOICE_ENGINE_H
#define MODEMVOICE_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include "modemvoice_version.h"

/* MVE_API marks the engine's functions: exported while the engine is built, imported by hosts
 * of the Windows DLL, default ELF visibility elsewhere. MVE_STATIC: linked in statically. */
#if defined(_WIN32) && !defined(MVE_STATIC)
#if defined(MVE_BUILDING)
#define MVE_API __declspec(dllexport)
#else
#define MVE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define MVE_API __attribute__((visibility("default")))
#else
#define MVE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every function may be called from several threads at once; the engine keeps no
 * process-wide state that a call can change. One object (options, end, info, reader, writer)
 * is used by one thread at a time. */

/* ---- Version ------------------------------------------------------------------------------ */

/* MVE_VERSION_MAJOR, MVE_VERSION_MINOR and MVE_VERSION_PATCH (modemvoice_version.h) are the
 * version of this header; mve_version() gives that of the engine that runs ("1.2.0"), which may
 * be a later one. */
MVE_API const char* mve_version(void);

/* ---- Result codes ------------------------------------------------------------------------- */

/* Every call that can fail returns a result code: CONVERT_OK (40) on success, one of the
 * library's codes (11 ... 30, see modemvoice.h) where the library refused, or one of these. */
#define MVE_OK 40
#define MVE_ERR_USAGE 50       /* an option, its value or a combination of them is not valid */
#define MVE_ERR_FORMAT 51      /* the format cannot be told, or the file is not of that format */
#define MVE_ERR_READ 52        /* the input cannot be opened or read, or it is damaged */
#define MVE_ERR_WRITE 53       /* the output cannot be created or written */
#define MVE_ERR_UNSUPPORTED 54 /* a format, coding or option this build cannot handle */
#define MVE_ERR_MEMORY 55      /* memory ran out */
#define MVE_ERR_CANCELLED 56   /* the progress callback asked to stop */

/* The name ("ERR_OPEN_INPUT", "MVE_ERR_FORMAT", "CONVERT_OK") and the meaning in words of a
 * code, from the library's and the engine's tables; NULL for a code that is in neither. */
MVE_API const char* mve_result_name(int32_t code);
MVE_API const char* mve_result_meaning(int32_t code);

/* What one call did. `message` is one line in words naming what was found and what to do
 * (the library's own messages are part of it); `notes` holds lines, each ended by '\n', about
 * what a successful call did that a user may want to know (resampling, an assumed LIN form).
 * The engine itself writes nothing to standard output or standard error.
 * The caller sets `size` to sizeof(mve_status) (MVE_STATUS_INIT does), or zeroes the whole
 * struct, a size of 0 standing for this layout; the engine writes only the fields that lie
 * within `size`. A later version adds fields at the end only, so a program built with this
 * header keeps working with it. */
typedef struct mve_status {
    uint32_t size;
    int32_t code;
    int32_t about_output; /* 1 when `message` is about the output, 0 when about the input */
    char message[1024];
    char notes[1024];
} mve_status;
#define MVE_STATUS_INIT \
    { sizeof(mve_status), 0, 0, "", "" }

/* ---- Tables ------------------------------------------------------------------------------- */

/* One row per format. `name` is the word --from/--to take ("rmd", "flac"); `extensions` the
 * file name endings, lower case, space separated (".wav .wave"); `options` the option keys the
 * format takes, space separated. `readable`/`writable` say what this build does with it.
 * `read_options` are the options that say what an input of a headerless format holds, which
 * its file cannot ("rate lin-16bit lin-signed" for LIN; "" for the others): reading a file of
 * it back needs the same values it was written with. */
typedef struct mve_format_info {
    const char* name;
    const char* description;
    const char* extensions;
    const char* options;
    int32_t readable;
    int32_t writable;
    const char* read_options;
} mve_format_info;
MVE_API int32_t mve_format_count(void);
MVE_API const mve_format_info* mve_format_get(int32_t index); /* NULL out of range */
/* The format a word names, as "from" and "to" take it: a name or one of its extensions
 * without the dot, in any case ("RAW" is LIN); NULL for none. */
MVE_API const mve_format_info* mve_format_by_word(const char* word);
/* The format a file name's extension stands for ("greeting.WAV" is WAV); NULL for none. */
MVE_API const mve_format_info* mve_format_by_path(const char* path);

/* One row per modem, from the library's modem table; a program lists modems from it, never by
 * their words. */
typedef struct mve_modem_info {
    const char* word; /* the command's word: "usr", "zyxel1496", "zyxel2864" */
    const char* name; /* the name in an RMD header: "US Robotics", ... */
    int32_t index;    /* the library's modem number (SetRmdParameters) */
    const int32_t* compressions;
    int32_t compression_count;
    int32_t default_compression;
    const int32_t* rates; /* ascending */
    int32_t rate_count;
    int32_t default_rate; /* what a header's speed 0 stands for */
    /* For each compression, in the same order: its coding in words ("GSM 06.10",
     * "2-bit ZyXEL ADPCM") and a short word for it in file names ("gsm", "adpcm2"). */
    const char* const* coding_names;
    const char* const* coding_words;
} mve_modem_info;
MVE_API int32_t mve_modem_count(void);
MVE_API const mve_modem_info* mve_modem_get(int32_t index); /* NULL out of range */

/* One row per option key. `value` shows what it takes ("N", "usr|zyxel1496|zyxel2864",
 * "0|1" for a switch); `help` is one sentence. */
typedef struct mve_option_info {
    const char* key;
    const char* value;
    const char* help;
} mve_option_info;
MVE_API int32_t mve_option_count(void);
MVE_API const mve_option_info* mve_option_get(int32_t index); /* NULL out of range */

/* ---- Options ------------------------------------------------------------------------------ */

/* The settings of one call, as key/value text: "from", "to" (format names), "modem",
 * "compression", "rate", "bits", "pvf-bits", "pvf-text", "lin-16bit", "lin-signed", "fit",
 * "mono", "normalize", "opus-bitrate", "mp3-quality", ... (mve_option_get lists them all).
 * Unset keys take the engine's defaults. An options object belongs to one thread at a time;
 * a conversion only reads it. */
typedef struct mve_options mve_options;
MVE_API mve_options* mve_options_new(void);
MVE_API void mve_options_free(mve_options* options);
/* MVE_OK, or MVE_ERR_USAGE (with the reason in `status`) for an unknown key or a value it
 * does not take. `status` may be NULL. */
MVE_API int32_t mve_options_set(mve_options* options, const char* key, const char* value,
                                mve_status* status);

/* ---- Ends: where a call reads or writes ---------------------------------------------------- */

/* Caller-supplied I/O, as a file would do it. read/write return the bytes moved (0 at the
 * end of input), or -1 on failure. seek (whence 0, 1, 2 as in stdio) returns the new position
 * or -1, and is NULL when the stream cannot seek; size is NULL or returns -1 when unknown. */
typedef struct mve_io {
    int64_t (*read)(void* user, void* buffer, int64_t bytes);
    int64_t (*write)(void* user, const void* buffer, int64_t bytes);
    int64_t (*seek)(void* user, int64_t offset, int whence);
    int64_t (*size)(void* user);
    void* user;
} mve_io;

typedef struct mve_end mve_end;
/* A file by its path (UTF-8, also on Windows). */
MVE_API mve_end* mve_end_path(const char* path);
/* Input bytes in memory; they must stay valid while the end is in use. */
MVE_API mve_end* mve_end_memory(const void* data, size_t size);
/* An output into memory that the engine grows; mve_end_data gives it afterwards. */
MVE_API mve_end* mve_end_buffer(void);
/* The caller's I/O; the structure is copied. */
MVE_API mve_end* mve_end_io(const mve_io* io);
/* The name that formats are told from when the end is not a path (or to override a path's).
 * A conversion whose output is the input's file is refused (MVE_ERR_WRITE, before anything is
 * written): the same file by a path, a link or another name, also where the output is a
 * temporary file whose name is set to the file it will be renamed over. */
MVE_API void mve_end_set_name(mve_end* end, const char* name);
/* The bytes written to a buffer end; valid until the end is freed. NULL for other ends. */
MVE_API const void* mve_end_data(const mve_end* end, size_t* size);
MVE_API void mve_end_free(mve_end* end);

/* ---- Calls -------------------------------------------------------------------------------- */

/* Called now and then with the input's frames done and all of them (-1 when not known).
 * Returning nonzero stops the call with MVE_ERR_CANCELLED. */
typedef int (*mve_progress)(void* user, int64_t done, int64_t total);

/* Converts `input` to `output`, formats told from `options` ("from", "to"), else from the
 * names, else (for inputs) from the content. An RMD output is fitted to its modem (mixed down
 * and resampled) unless "fit" is "0". Either end may be read or written more than once
 * (normalizing reads its input twice). `options`, `progress` and `status` may be NULL.
 * A file output is complete when the call returns MVE_OK: every failed write, seek or close
 * is MVE_ERR_WRITE with the system's reason. On failure its content is not defined (the command
 * writes to a temporary file and renames it). */
MVE_API int32_t mve_convert(mve_end* input, mve_end* output, const mve_options* options,
                            mve_progress progress, void* user, mve_status* status);
/* The checks of mve_convert that need no file, for a conversion from the format `from` to the
 * format `to` (words as "from" and "to" take them; NULL or "" for the options' own, or for one
 * told later from a name or the content): MVE_OK, or MVE_ERR_USAGE with the reason, as the
 * conversion would refuse. A front end refuses a command line or a batch with it before
 * converting anything. An output of the input's own format is checked by the conversion only
 * (it may keep the input's form). */
MVE_API int32_t mve_options_check(const mve_options* options, const char* from, const char* to,
                                  mve_status* status);

/* What a file holds. The facts come in a fixed order per format; every format gives at least
 * "format", "container", "codec", "channels", "rate", "bits", "frames" and
 * "duration_seconds" (the last four as JSON null where unknown). */
typedef struct mve_fact {
    const char* key;   /* JSON member name */
    const char* label; /* words for the text listing; "" for facts that only JSON carries */
    const char* json;  /* the value as JSON text */
    const char* text;  /* the value for people ("8000 Hz") */
} mve_fact;
typedef struct mve_info mve_info;
/* NULL on failure, with the reason in `status`. */
MVE_API mve_info* mve_info_read(mve_end* input, const mve_options* options, mve_status* status);
MVE_API int32_t mve_info_count(const mve_info* info);
MVE_API const mve_fact* mve_info_fact(const mve_info* info, int32_t index);
/* All facts as one JSON object on one line, without "file". */
MVE_API const char* mve_info_json(const mve_info* info);
MVE_API void mve_info_free(mve_info* info);

/* ---- Samples ------------------------------------------------------------------------------ */

/* Reading any readable format as interleaved frames. Values are full scale at +-1.0 (a PVF
 * sample v is v / 0x800000, so modem data may go beyond); none are clipped. */
typedef struct mve_reader mve_reader;
MVE_API mve_reader* mve_reader_open(mve_end* input, const mve_options* options, mve_status* status);
MVE_API int32_t mve_reader_channels(const mve_reader* reader);
MVE_API int32_t mve_reader_rate(const mve_reader* reader);
/* The frames the input holds, -1 when not known; for MP3 the decoder's estimate, which a
   damaged or cut last frame makes high. */
MVE_API int64_t mve_reader_frames(const mve_reader* reader);
/* Frames read into `frames` (channels * count values): 0 at the end, -1 on failure. */
MVE_API int64_t mve_reader_read(mve_reader* reader, double* frames, int64_t count,
                                mve_status* status);
/* The sample types of mve_reader_read_as and mve_writer_write_as. Floats are full scale at
 * +-1.0 as above; integers are those values times 32768 (int16_t) or 2^31 (int32_t), rounded to
 * the nearest (ties to even) and clipped, so that 8-, 16- and 32-bit data comes back exactly. */
#define MVE_SAMPLES_DOUBLE 0
#define MVE_SAMPLES_FLOAT 1
#define MVE_SAMPLES_INT16 2
#define MVE_SAMPLES_INT32 3
/* As mve_reader_read, into frames of `type` (channels * count values). Where the input holds
 * such samples (16-bit PCM as int16_t) they are moved without passing through doubles. */
MVE_API int64_t mve_reader_read_as(mve_reader* reader, void* frames, int64_t count, int32_t type,
                                   mve_status* status);
/* Moves to frame `frame` (0: the first), so that the next read starts there; a frame past the
 * end leaves nothing more to read. Where every frame has a place of its own (PCM in WAV, LIN,
 * binary PVF and libsndfile's formats) the input is read from there; elsewhere (ZyXEL ADPCM and
 * GSM, whose decoders carry state from frame to frame, text PVF) the frames before it are decoded
 * and dropped, so that the frames read are always those of a read from the start. MVE_OK, or
 * MVE_ERR_READ where going back needs a second pass that the input cannot give. */
MVE_API int32_t mve_reader_seek(mve_reader* reader, int64_t frame, mve_status* status);
MVE_API void mve_reader_close(mve_reader* reader);

/* Writing any writable format from interleaved frames at `rate` with `channels`; an RMD
 * output is fitted as mve_convert fits it ("normalize" is refused here: it needs two passes). */
typedef struct mve_writer mve_writer;
MVE_API mve_writer* mve_writer_open(mve_end* output, int32_t rate, int32_t channels,
                                    const mve_options* options, mve_status* status);
MVE_API int32_t mve_writer_write(mve_writer* writer, const double* frames, int64_t count,
                                 mve_status* status);
/* As mve_writer_write, from frames of `type` (MVE_SAMPLES_*); the output is the same. */
MVE_API int32_t mve_writer_write_as(mve_writer* writer, const void* frames, int64_t count,
                                    int32_t type, mve_status* status);
/* Finishes the output and frees the writer; MVE_OK when the output is complete. */
MVE_API int32_t mve_writer_close(mve_writer* writer, mve_status* status);

#ifdef __cplusplus
}
#endif

#endif /* MODEMVOICE_ENGINE_H */
