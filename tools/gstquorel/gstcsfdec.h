/* csfdec: a ".csf" stream to its samples (audio/x-raw, U8, one channel).
 *
 * The format can only be decoded whole (its words are read from the last one back), so the
 * element takes the whole file before the first sample: in pull mode (a file, as decodebin gives
 * it) it reads the file from its upstream at once, and then answers duration and position queries
 * and seeks in time or in samples; in push mode (a pipe, a network stream) it collects the stream
 * until its end and then pushes the samples, without seeking. */
#ifndef GSTQUOREL_GSTCSFDEC_H
#define GSTQUOREL_GSTCSFDEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CSF_DEC (gst_csf_dec_get_type())
G_DECLARE_FINAL_TYPE(GstCsfDec, gst_csf_dec, GST, CSF_DEC, GstElement)

GST_ELEMENT_REGISTER_DECLARE(csfdec);

G_END_DECLS

#endif
