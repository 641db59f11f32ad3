#include "csftypefind.h"

#include "csfcaps.h"

#include <string.h>

/* What the first 17 bytes of a ".csf" file hold (docs/csf-format.md): "csf", the version,
 * the compression type, the channels, the rate (16 bits), the bits per sample. */
enum {
  HeaderBytes = 17,
  VersionAt = 3,
  TypeAt = 4,
  ChannelsAt = 5,
  RateAt = 6,
  BitsAt = 8,
  Version = 10,
  MaxType = 1,
  MaxBits = 8
};

static void csf_type_find(GstTypeFind* find, gpointer user_data) {
  (void)user_data;
  const guint8* header = gst_type_find_peek(find, 0, HeaderBytes);
  if (!header || memcmp(header, "csf", 3) != 0) return;
  const guint rate = header[RateAt] | (guint)header[RateAt + 1] << 8;
  const gboolean fits = header[TypeAt] <= MaxType && header[ChannelsAt] == 1 && rate > 0 &&
                        header[BitsAt] > 0 && header[BitsAt] <= MaxBits;
  if (!fits) return;
  /* Three letters and a version are a weaker sign than the whole header of this version. */
  const guint probability = header[VersionAt] == Version ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY;
  gst_type_find_suggest_empty_simple(find, probability, CSF_MEDIA_TYPE);
}

gboolean csf_type_find_register(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(CSF_MEDIA_TYPE);
  const gboolean registered = gst_type_find_register(plugin, CSF_MEDIA_TYPE, GST_RANK_PRIMARY, csf_type_find,
                                                     "csf", caps, NULL, NULL);
  gst_caps_unref(caps);
  return registered;
}
