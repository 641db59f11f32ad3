/* The media types of the plugin's pads, shared by the type finder and the elements. */
#ifndef GSTQUOREL_CSFCAPS_H
#define GSTQUOREL_CSFCAPS_H

/* A ".csf" file, the same name as the file type the desktop knows it by. */
#define CSF_MEDIA_TYPE "audio/x-quorel-csf"
/* The samples: one channel of unsigned bytes, at the rates the format holds. */
#define CSF_RAW_CAPS \
  "audio/x-raw, format=(string)U8, layout=(string)interleaved, channels=(int)1, rate=(int)[1, 65535]"

#endif
