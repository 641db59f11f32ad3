/* csfenc: one channel of 8-bit samples (audio/x-raw, U8) to a ".csf" file. The format needs the
 * whole sound before its first byte, so the encoder keeps every sample until the end of the
 * stream and then hands out the file as one buffer. */
#ifndef GSTQUOREL_GSTCSFENC_H
#define GSTQUOREL_GSTCSFENC_H

#include <gst/audio/gstaudioencoder.h>
#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_CSF_ENC (gst_csf_enc_get_type())
G_DECLARE_FINAL_TYPE(GstCsfEnc, gst_csf_enc, GST, CSF_ENC, GstAudioEncoder)

GST_ELEMENT_REGISTER_DECLARE(csfenc);

G_END_DECLS

#endif
