/* decode IN.csf OUT.raw: writes the samples of a compressed sound file as raw unsigned bytes.
 *
 * An example of libquorel's C API; it needs only the installed library:
 *     cc -std=c99 -o decode decode.c $(pkg-config --cflags --libs quorel)
 */
#include <quorel/quorel.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: decode IN.csf OUT.raw\n");
    return 2;
  }
  quorel_decoder* decoder;
  if (quorel_open_path(argv[1], &decoder) != QUOREL_OK) {
    fprintf(stderr, "decode: %s\n", quorel_last_error());
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    quorel_close(decoder);
    return 1;
  }
  printf("%s: %llu samples, %u per second, %u bits\n", argv[1], (unsigned long long)quorel_samples(decoder),
         quorel_rate(decoder), quorel_bits(decoder));
  unsigned char piece[4096];
  size_t got;
  quorel_status status;
  while ((status = quorel_read(decoder, piece, sizeof piece, &got)) == QUOREL_OK && got > 0) {
    if (fwrite(piece, 1, got, out) != got) break;
  }
  const int failed = status != QUOREL_OK || ferror(out);
  if (status != QUOREL_OK) fprintf(stderr, "decode: %s: %s\n", argv[1], quorel_last_error());
  if (fclose(out) != 0 || failed) {
    quorel_close(decoder);
    return 1;
  }
  quorel_close(decoder);
  return 0;
}
