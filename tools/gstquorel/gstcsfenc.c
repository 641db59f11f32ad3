/*
 * Collects raw sample bytes under the GStreamer audio encoder base class and turns them into one
 * compressed file through libquorel. set_format fixes the rate, handle_frame appends to the byte
 * array, and encode_all spends that array when the stream ends. The end can arrive twice, through
 * sink_event and through the base class draining, so the encoded flag lets just the first arrival
 * encode. start, stop and a flush clear both the array and the flag for the next stream.
 */
#include "gstcsfenc.h"

#include "csfcaps.h"

#include <quorel/quorel.h>
#include <string.h>

GST_DEBUG_CATEGORY_STATIC(csf_enc_debug);
#define GST_CAT_DEFAULT csf_enc_debug

struct _GstCsfEnc {
  GstAudioEncoder parent;
  /* Stays 0 until set_format runs; the library takes 1 to 65535 and refuses other rates, which
     shows only when the stream ends. */
  guint rate;
  GByteArray* samples; /* every sample so far */
  gboolean encoded;    /* the file of this stream has gone out */
};

G_DEFINE_TYPE(GstCsfEnc, gst_csf_enc, GST_TYPE_AUDIO_ENCODER);
GST_ELEMENT_REGISTER_DEFINE_WITH_CODE(csfenc, "csfenc", GST_RANK_SECONDARY, GST_TYPE_CSF_ENC,
                                      GST_DEBUG_CATEGORY_INIT(csf_enc_debug, "csfenc", 0, "csf encoder"));

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(CSF_RAW_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(CSF_MEDIA_TYPE));

static void forget_samples(GstCsfEnc* enc) {
  if (enc->samples) g_byte_array_unref(enc->samples);
  enc->samples = NULL;
  enc->encoded = FALSE;
}

static gboolean start(GstAudioEncoder* base) {
  forget_samples(GST_CSF_ENC(base));
  return TRUE;
}

static gboolean stop(GstAudioEncoder* base) {
  forget_samples(GST_CSF_ENC(base));
  return TRUE;
}

static gboolean set_format(GstAudioEncoder* base, GstAudioInfo* info) {
  GstCsfEnc* enc = GST_CSF_ENC(base);
  /* One file holds one rate, so a change is refused once samples are held; before the first sample
     a new rate simply replaces the old one. */
  if (enc->samples && enc->samples->len > 0 && (guint)GST_AUDIO_INFO_RATE(info) != enc->rate) {
    GST_ELEMENT_ERROR(enc, STREAM, FORMAT, ("The sample rate changed within the sound."), (NULL));
    return FALSE;
  }
  enc->rate = (guint)GST_AUDIO_INFO_RATE(info);
  GstCaps* caps = gst_caps_new_empty_simple(CSF_MEDIA_TYPE);
  const gboolean set = gst_audio_encoder_set_output_format(base, caps);
  gst_caps_unref(caps);
  return set;
}

/* The whole sound as one ".csf" buffer, once the stream has ended: with the trailer that lets the
 * file check its samples (quorel_encode_to_memory writes it). */
static GstFlowReturn encode_all(GstCsfEnc* enc) {
  if (enc->encoded) return GST_FLOW_OK;
  enc->encoded = TRUE;
  /* With no samples the library gets a null pointer and count 0, which it reports as too few
     samples, so an empty stream ends in an error. */
  const guint8* samples = enc->samples ? enc->samples->data : NULL;
  const gsize count = enc->samples ? enc->samples->len : 0;
  unsigned char* file = NULL;
  size_t size = 0;
  const quorel_status status = quorel_encode_to_memory(samples, count, enc->rate, 8, &file, &size);
  forget_samples(enc);
  /* forget_samples has just cleared the flag; without setting it again, the drain after the end of
     stream would encode an empty sound and post a false error. */
  enc->encoded = TRUE;
  if (status != QUOREL_OK) {
    GST_ELEMENT_ERROR(enc, STREAM, ENCODE, ("%s", quorel_last_error()),
                      ("quorel_encode_to_memory: %s", quorel_status_text(status)));
    return GST_FLOW_ERROR;
  }
  /* The library's block must be released with quorel_free, so the buffer gets its own copy. */
  GstBuffer* buffer = gst_buffer_new_memdup(file, size);
  quorel_free(file);
  /* The -1 tells the base class that this buffer accounts for all samples handed over so far. */
  return gst_audio_encoder_finish_frame(GST_AUDIO_ENCODER(enc), buffer, -1);
}

/* Keeps each buffer; the end of the stream (a null buffer: the base class draining) encodes. */
static GstFlowReturn handle_frame(GstAudioEncoder* base, GstBuffer* buffer) {
  GstCsfEnc* enc = GST_CSF_ENC(base);
  if (!buffer) return encode_all(enc);
  if (!enc->samples) enc->samples = g_byte_array_new();
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
  /* The array's length is a guint, so the sum is taken in 64 bits: 4294967000 held plus 500 new
     gives 4294967500 and is refused, where 32 bits would wrap to 204. */
  if ((guint64)enc->samples->len + map.size > G_MAXUINT) {
    gst_buffer_unmap(buffer, &map);
    GST_ELEMENT_ERROR(enc, STREAM, ENCODE, ("%s", quorel_status_text(QUOREL_ERROR_TOO_LARGE)), (NULL));
    return GST_FLOW_ERROR;
  }
  g_byte_array_append(enc->samples, map.data, (guint)map.size);
  gst_buffer_unmap(buffer, &map);
  return GST_FLOW_OK;
}

static gboolean sink_event(GstAudioEncoder* base, GstEvent* event) {
  GstCsfEnc* enc = GST_CSF_ENC(base);
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !enc->encoded && encode_all(enc) == GST_FLOW_ERROR) {
    /* The error is posted; the end of stream still goes downstream. */
  }
  /* Samples from before a flush must not enter the file made from what follows it. */
  if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) forget_samples(enc);
  return GST_AUDIO_ENCODER_CLASS(gst_csf_enc_parent_class)->sink_event(base, event);
}

static void finalize(GObject* object) {
  forget_samples(GST_CSF_ENC(object));
  G_OBJECT_CLASS(gst_csf_enc_parent_class)->finalize(object);
}

static void gst_csf_enc_class_init(GstCsfEncClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstAudioEncoderClass* encoder_class = GST_AUDIO_ENCODER_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  encoder_class->start = start;
  encoder_class->stop = stop;
  encoder_class->set_format = set_format;
  encoder_class->handle_frame = handle_frame;
  encoder_class->sink_event = sink_event;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(
      element_class, "Quorel compressed sound encoder", "Codec/Encoder/Audio",
      "Encodes one channel of 8-bit samples as a .csf file", "Quorel developers");
}

static void gst_csf_enc_init(GstCsfEnc* enc) {
  enc->samples = NULL;
  enc->encoded = FALSE;
  enc->rate = 0;
}
