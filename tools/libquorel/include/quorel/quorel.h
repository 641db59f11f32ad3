/* libquorel: reading and writing Quorel's compressed sound files (".csf") from any program.
 *
 * A ".csf" file holds one sound of one channel with 1 to 8 bits per sample, stored as unsigned
 * bytes (as in an 8-bit PCM WAVE file), without loss. This header is the whole interface: plain
 * C99 that also compiles as C++. Build with `pkg-config --cflags --libs quorel`.
 *
 * Decoding:
 *
 *     quorel_decoder* d;
 *     if (quorel_open_path("take.csf", &d) != QUOREL_OK) {
 *       fprintf(stderr, "%s\n", quorel_last_error());
 *       return 1;
 *     }
 *     unsigned char piece[4096];
 *     size_t got;
 *     while (quorel_read(d, piece, sizeof piece, &got) == QUOREL_OK && got > 0) use(piece, got);
 *     quorel_close(d);
 *
 * Encoding: quorel_encode_memory (samples in memory), quorel_encode_fd (samples read from a
 * descriptor), each to a descriptor, or quorel_encode_to_memory.
 *
 * Errors: every call that can fail returns a quorel_status. QUOREL_OK (0) is success; any other
 * code says what kind of failure it was (quorel_status_text gives a fixed text for each), and
 * quorel_last_error() the message of the calling thread's last failure with its detail, in the
 * words the csf tool prints ("damaged: the compressed data does not decode").
 *
 * Threads: the library keeps no state shared between handles. Different decoders may be used
 * on different threads at once; one decoder is used by one thread at a time.
 *
 * Untrusted files: any file may be damaged or hostile. The library reads no byte outside the
 * file, allocates memory in proportion to the file (or to the sound it holds), and reports a
 * damaged file with a status rather than crashing.
 *
 * Versions: the library's soname is libquorel.so.0; every name it exports starts with quorel_.
 * Later versions of soname 0 only add functions and status codes.
 */
#ifndef QUOREL_QUOREL_H
#define QUOREL_QUOREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUOREL_API __attribute__((visibility("default")))
#else
#define QUOREL_API
#endif

/* The library's version ("0.1.0"), as built. */
QUOREL_API const char* quorel_version(void);

/* What went wrong. Codes are never renumbered; new ones are added at the end. */
typedef enum quorel_status {
  QUOREL_OK = 0,
  QUOREL_ERROR_ARGUMENT = 1,             /* a null pointer, or a value out of range */
  QUOREL_ERROR_NO_MEMORY = 2,            /* the memory for the job cannot be had */
  QUOREL_ERROR_CANNOT_OPEN = 3,          /* the system refused to open the file */
  QUOREL_ERROR_CANNOT_READ = 4,          /* reading failed */
  QUOREL_ERROR_CANNOT_WRITE = 5,         /* writing the output failed */
  QUOREL_ERROR_NOT_REGULAR_FILE = 6,     /* a path names a pipe, device or socket */
  QUOREL_ERROR_NOT_COMPRESSED_SOUND = 7, /* no "csf" signature: another kind of file */
  QUOREL_ERROR_NOT_SUPPORTED = 8,        /* a sound of more than one channel or 8 bits */
  QUOREL_ERROR_DAMAGED = 9,              /* a header value or the data cannot be decoded */
  QUOREL_ERROR_CUT_SHORT = 10,           /* the file ends before what its header says */
  QUOREL_ERROR_TOO_LARGE = 11,           /* the sound is larger than the format can hold */
  QUOREL_ERROR_TOO_FEW_SAMPLES = 12,     /* encoding: fewer than two samples */
  QUOREL_ERROR_TOO_QUIET = 13,           /* encoding: no two neighbouring samples differ by 4 */
  QUOREL_ERROR_TOO_NOISY = 14,           /* encoding: too noisy for the coder */
  QUOREL_ERROR_CODER_FAILED = 15         /* encoding: what was written does not decode */
} quorel_status;

/* A fixed text for each status ("damaged file"); never null, also for an unknown code. */
QUOREL_API const char* quorel_status_text(quorel_status status);

/* The message of the calling thread's last failed call, with its detail, in csf's words; a
 * failed quorel_open_path names the file first ("take.csf: cut short: it holds less than its
 * header says"). "" when no call has failed on this thread. Valid until the thread's next call
 * into the library. */
QUOREL_API const char* quorel_last_error(void);

/* ---- Decoding ---- */

/* One open compressed sound and a position in it, counted in samples. */
typedef struct quorel_decoder quorel_decoder;

/* Opens a compressed sound. On success *out is the new decoder, positioned at the first
 * sample; on failure *out is null. Opening reads the headers and decodes the whole stream once:
 * the format does not store the number of samples, and a stream damaged anywhere is refused
 * here rather than half way through a read. Decoding runs at several hundred megabytes of sound
 * a second, so opening a long file takes a moment in proportion to it.
 *
 * quorel_open_path: a regular file, opened read-only.
 * quorel_open_fd: the bytes of descriptor fd. A regular file is read from its start, whatever
 *   the descriptor's offset; anything else (a pipe, a socket) is read from where it stands to its
 *   end first. The library opens its own view: the caller keeps fd and may close it on return.
 * quorel_open_memory: size bytes at data, copied; the caller may free data on return. */
QUOREL_API quorel_status quorel_open_path(const char* path, quorel_decoder** out);
QUOREL_API quorel_status quorel_open_fd(int fd, quorel_decoder** out);
QUOREL_API quorel_status quorel_open_memory(const void* data, size_t size, quorel_decoder** out);

/* Releases a decoder and everything it holds; null does nothing. */
QUOREL_API void quorel_close(quorel_decoder* decoder);

/* The sound's attributes. Requires: decoder is an open decoder. */
QUOREL_API unsigned quorel_rate(const quorel_decoder* decoder);     /* samples per second, 1 to 65535 */
QUOREL_API unsigned quorel_bits(const quorel_decoder* decoder);     /* bits per sample, 1 to 8 */
QUOREL_API unsigned quorel_channels(const quorel_decoder* decoder); /* always 1 */
QUOREL_API uint64_t quorel_samples(const quorel_decoder* decoder);  /* the sound's length in samples */
/* The compression type the file was written with: 0 (one digit per difference between
 * neighbouring samples) or 1 (symbols). */
QUOREL_API unsigned quorel_compression_type(const quorel_decoder* decoder);
/* 1 when the file carries a check of its samples (the trailer that Quorel writes after the
 * data words) that reading verifies, else 0: reading such a file to its end fails with
 * QUOREL_ERROR_DAMAGED when the samples do not match it. */
QUOREL_API int quorel_has_check(const quorel_decoder* decoder);

/* Decodes up to capacity samples from the current position into buffer, one unsigned byte
 * each, and sets *got to the number written: capacity or fewer at the end, 0 once the end is
 * reached. Pieces of any size give the same samples. After a failure the decoder stays
 * unusable until quorel_seek. */
QUOREL_API quorel_status quorel_read(quorel_decoder* decoder, unsigned char* buffer, size_t capacity,
                                     size_t* got);

/* Moves to sample `sample` (0 to quorel_samples(); the end is allowed). The format can only be
 * decoded from its start, so a seek backwards decodes again from the first sample: a seek costs
 * up to the time of decoding the sound once. */
QUOREL_API quorel_status quorel_seek(quorel_decoder* decoder, uint64_t sample);

/* The current position, in samples from the start. */
QUOREL_API uint64_t quorel_tell(const quorel_decoder* decoder);

/* ---- Encoding ---- */

/* Each encodes a whole sound of `count` samples (unsigned bytes; rate 1 to 65535 samples per
 * second, bits 1 to 8) as a ".csf" file. The encoder decodes what it made and compares it with
 * the samples before it hands anything out: QUOREL_ERROR_CODER_FAILED if they differ. A sound of
 * fewer than two samples, or one whose neighbouring samples never differ by 4 or more, cannot be
 * encoded (QUOREL_ERROR_TOO_FEW_SAMPLES, QUOREL_ERROR_TOO_QUIET). The format holds at most
 * 4294967295 samples.
 *
 * The file carries the check that Quorel's files carry: after the stream, a trailer with the
 * number of samples and a CRC-32 of them, so that quorel_has_check says 1 for it and reading it
 * fails with QUOREL_ERROR_DAMAGED when its samples have changed. The original file it keeps is the
 * WAVE file of the samples that Quorel's decompression writes (its canonical 44-byte header, then
 * the samples), whose own check decompressing verifies too: the file is byte for byte what
 * `csf` makes of that WAVE file. Readers of the stream alone ignore the trailer.
 *
 * quorel_encode_memory: the samples at `samples`; the file is written to descriptor out_fd at
 *   its current offset, and nothing is written when encoding fails.
 * quorel_encode_fd: the samples are every byte read from in_fd to its end, raw (no WAVE header).
 * quorel_encode_to_memory: the file goes into a new block; on success *out points to it and
 *   *out_size is its length. Release it with quorel_free.
 * quorel_encode_to_memory_flags: quorel_encode_to_memory with flags (0: the same file);
 *   QUOREL_ENCODE_NO_TRAILER leaves the trailer out, giving the stream alone, the bytes of the
 *   format's original design that `csf --no-trailer` writes. Unknown flags: QUOREL_ERROR_ARGUMENT. */
QUOREL_API quorel_status quorel_encode_memory(const unsigned char* samples, size_t count, unsigned rate,
                                              unsigned bits, int out_fd);
QUOREL_API quorel_status quorel_encode_fd(int in_fd, unsigned rate, unsigned bits, int out_fd);
QUOREL_API quorel_status quorel_encode_to_memory(const unsigned char* samples, size_t count, unsigned rate,
                                                 unsigned bits, unsigned char** out, size_t* out_size);

#define QUOREL_ENCODE_NO_TRAILER 1u /* the stream alone: no check of the samples */
QUOREL_API quorel_status quorel_encode_to_memory_flags(const unsigned char* samples, size_t count,
                                                       unsigned rate, unsigned bits, unsigned flags,
                                                       unsigned char** out, size_t* out_size);

/* Releases a block the library handed out; null does nothing. */
QUOREL_API void quorel_free(void* block);

#ifdef __cplusplus
}
#endif

#endif /* QUOREL_QUOREL_H */
