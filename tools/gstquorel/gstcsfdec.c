#include "gstcsfdec.h"

#include "csfcaps.h"

#include <quorel/quorel.h>

GST_DEBUG_CATEGORY_STATIC(csf_dec_debug);
#define GST_CAT_DEFAULT csf_dec_debug

/* Samples per buffer pushed: about a tenth of a second at 44100 samples per second. */
#define SAMPLES_PER_BUFFER 4096
/* Bytes per pull from upstream while the file is read. */
#define PULL_BYTES (1 << 20)
/* The largest file the element holds (a byte array's length is 32 bits): 4 GiB, which is a sound of
 * about 7 GiB or more. */
#define MAX_FILE_BYTES ((guint64)G_MAXUINT)

struct _GstCsfDec {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;

  gboolean pull_mode;
  gboolean src_added;    /* the source pad is the element's, from the first sound opened on (it stays
                          * linked when the element runs again) */
  GByteArray* collected; /* push mode: the stream so far */
  quorel_decoder* decoder;
  guint rate;
  guint64 samples;
  guint64 next_sample; /* the first sample of the next buffer */
  guint64 end_sample;  /* where the segment stops */
  GstSegment segment;  /* in time, on the source pad */
  gboolean segment_pending;
  gboolean discont;
  guint32 seek_seqnum;
};

G_DEFINE_TYPE(GstCsfDec, gst_csf_dec, GST_TYPE_ELEMENT);
GST_ELEMENT_REGISTER_DEFINE_WITH_CODE(csfdec, "csfdec", GST_RANK_PRIMARY, GST_TYPE_CSF_DEC,
                                      GST_DEBUG_CATEGORY_INIT(csf_dec_debug, "csfdec", 0, "csf decoder"));

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(CSF_MEDIA_TYPE));
/* The source pad is added once the first sound is open and its caps are set, in the thread that
 * then pushes its samples: decodebin links it as it is added. An always pad would be there before its
 * caps, and the pull task's first buffer could reach it before decodebin had linked it (seen under
 * load: not-linked, with the error dropped by decodebin while it set csfdec going, and the
 * pipeline never prerolled). */
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS(CSF_RAW_CAPS));

static GstClockTime sample_time(const GstCsfDec* dec, guint64 sample) {
  return gst_util_uint64_scale_int(sample, GST_SECOND, (gint)dec->rate);
}

/* The first sample at or after time t. */
static guint64 time_sample(const GstCsfDec* dec, GstClockTime t) {
  return gst_util_uint64_scale_int_ceil(t, (gint)dec->rate, GST_SECOND);
}

static void forget_sound(GstCsfDec* dec) {
  quorel_close(dec->decoder);
  dec->decoder = NULL;
  if (dec->collected) g_byte_array_unref(dec->collected);
  dec->collected = NULL;
  dec->rate = 0;
  dec->samples = dec->next_sample = dec->end_sample = 0;
  gst_segment_init(&dec->segment, GST_FORMAT_TIME);
  dec->segment_pending = TRUE;
  dec->discont = TRUE;
  dec->seek_seqnum = GST_SEQNUM_INVALID;
}

/* The stream's end within the segment: its stop, or the end of the sound. */
static void settle_end(GstCsfDec* dec) {
  dec->end_sample = dec->samples;
  if (GST_CLOCK_TIME_IS_VALID(dec->segment.stop)) {
    const guint64 stop = time_sample(dec, dec->segment.stop);
    if (stop < dec->end_sample) dec->end_sample = stop;
  }
}

/* Whether `more` bytes still fit beside `held`; posts the error when not. */
static gboolean still_fits(GstCsfDec* dec, guint64 held, guint64 more) {
  if (held + more <= MAX_FILE_BYTES) return TRUE;
  GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("The file is larger than csfdec can hold (4 GiB)."), (NULL));
  return FALSE;
}

/* Opens the whole file in `bytes`; posts the error and answers FALSE when it is no sound. */
static gboolean open_sound(GstCsfDec* dec, const guint8* bytes, gsize size) {
  const quorel_status status = quorel_open_memory(bytes, size, &dec->decoder);
  if (status != QUOREL_OK) {
    GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", quorel_last_error()),
                      ("quorel_open_memory: %s", quorel_status_text(status)));
    return FALSE;
  }
  gst_pad_set_active(dec->srcpad, TRUE);
  /* The stream upstream started, pushed; when the file is pulled, nothing upstream starts one. */
  GstEvent* start = dec->pull_mode ? NULL : gst_pad_get_sticky_event(dec->sinkpad, GST_EVENT_STREAM_START, 0);
  if (!start) {
    gchar* id = gst_pad_create_stream_id(dec->srcpad, GST_ELEMENT(dec), NULL);
    start = gst_event_new_stream_start(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    g_free(id);
  }
  gst_pad_push_event(dec->srcpad, start);
  dec->rate = quorel_rate(dec->decoder);
  dec->samples = quorel_samples(dec->decoder);
  gst_segment_init(&dec->segment, GST_FORMAT_TIME);
  dec->segment.duration = sample_time(dec, dec->samples);
  settle_end(dec);

  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "U8", "layout", G_TYPE_STRING,
                                      "interleaved", "channels", G_TYPE_INT, 1, "rate", G_TYPE_INT,
                                      (gint)dec->rate, NULL);
  gst_pad_set_caps(dec->srcpad, caps);
  gst_caps_unref(caps);
  if (!dec->src_added) {
    dec->src_added = gst_element_add_pad(GST_ELEMENT(dec), dec->srcpad);
    gst_element_no_more_pads(GST_ELEMENT(dec));
  }
  GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "Quorel compressed sound",
                                      GST_TAG_CONTAINER_FORMAT, "Quorel compressed sound (.csf)", NULL);
  gst_pad_push_event(dec->srcpad, gst_event_new_tag(tags));
  return TRUE;
}

/* Pull mode: the whole file from upstream, at once. */
static gboolean read_whole_file(GstCsfDec* dec) {
  gint64 length = -1;
  gst_pad_peer_query_duration(dec->sinkpad, GST_FORMAT_BYTES, &length);
  GByteArray* file = g_byte_array_new();
  for (guint64 offset = 0; length < 0 || offset < (guint64)length;) {
    GstBuffer* piece = NULL;
    const GstFlowReturn ret = gst_pad_pull_range(dec->sinkpad, offset, PULL_BYTES, &piece);
    if (ret == GST_FLOW_EOS) break;
    if (ret != GST_FLOW_OK) {
      GST_DEBUG_OBJECT(dec, "reading the file stopped at %" G_GUINT64_FORMAT ": %s", offset,
                       gst_flow_get_name(ret));
      g_byte_array_unref(file);
      if (ret != GST_FLOW_FLUSHING)
        GST_ELEMENT_ERROR(dec, STREAM, FAILED, ("Cannot read the file."), ("%s", gst_flow_get_name(ret)));
      return FALSE;
    }
    GstMapInfo map;
    const gsize got = gst_buffer_get_size(piece);
    if (!still_fits(dec, file->len, got)) {
      gst_buffer_unref(piece);
      g_byte_array_unref(file);
      return FALSE;
    }
    if (got > 0 && gst_buffer_map(piece, &map, GST_MAP_READ)) {
      g_byte_array_append(file, map.data, (guint)map.size);
      gst_buffer_unmap(piece, &map);
    }
    gst_buffer_unref(piece);
    if (got == 0) break;
    offset += got;
  }
  const gboolean opened = open_sound(dec, file->data, file->len);
  g_byte_array_unref(file);
  return opened;
}

/* Pushes the next buffer of samples; at the segment's end, the end of stream. */
static GstFlowReturn push_next(GstCsfDec* dec) {
  if (dec->segment_pending) {
    GstEvent* segment = gst_event_new_segment(&dec->segment);
    if (dec->seek_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(segment, dec->seek_seqnum);
    gst_pad_push_event(dec->srcpad, segment);
    dec->segment_pending = FALSE;
  }
  if (dec->next_sample >= dec->end_sample) return GST_FLOW_EOS;

  const guint64 count = MIN(SAMPLES_PER_BUFFER, dec->end_sample - dec->next_sample);
  GstBuffer* buffer = gst_buffer_new_allocate(NULL, count, NULL);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  size_t got = 0;
  const quorel_status status = quorel_read(dec->decoder, map.data, count, &got);
  gst_buffer_unmap(buffer, &map);
  if (status != QUOREL_OK || got == 0) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(dec, STREAM, DECODE,
                      ("%s", status != QUOREL_OK ? quorel_last_error() : "The sound ends early."), (NULL));
    return GST_FLOW_ERROR;
  }
  gst_buffer_set_size(buffer, got);
  GST_BUFFER_OFFSET(buffer) = dec->next_sample;
  GST_BUFFER_OFFSET_END(buffer) = dec->next_sample + got;
  GST_BUFFER_PTS(buffer) = sample_time(dec, dec->next_sample);
  GST_BUFFER_DURATION(buffer) = sample_time(dec, dec->next_sample + got) - GST_BUFFER_PTS(buffer);
  if (dec->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    dec->discont = FALSE;
  }
  dec->next_sample += got;
  dec->segment.position = sample_time(dec, dec->next_sample);
  return gst_pad_push(dec->srcpad, buffer);
}

static void push_end_of_stream(GstCsfDec* dec) {
  GstEvent* eos = gst_event_new_eos();
  if (dec->seek_seqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, dec->seek_seqnum);
  gst_pad_push_event(dec->srcpad, eos);
}

/* What a flow that stops the stream means: errors are posted, the end of stream sent. */
static void stop_flow(GstCsfDec* dec, GstFlowReturn ret) {
  if (ret == GST_FLOW_EOS) {
    push_end_of_stream(dec);
  } else if (ret == GST_FLOW_NOT_LINKED || ret < GST_FLOW_EOS) {
    if (ret != GST_FLOW_ERROR) GST_ELEMENT_FLOW_ERROR(dec, ret);
    push_end_of_stream(dec);
  }
}

/* decodebin adds an element with its state locked, sets it to PAUSED (which starts the task) and
 * only then stops filtering its errors and unlocks its state: an error posted before that, such as
 * a damaged file's, is lost, and the pipeline waits for ever. So the task begins once the state
 * is unlocked, or after two seconds for a parent that keeps it locked. */
static void wait_for_parent(GstCsfDec* dec) {
  for (int waited = 0;
       waited < 2000 && gst_element_is_locked_state(GST_ELEMENT(dec)) && !GST_PAD_IS_FLUSHING(dec->sinkpad);
       ++waited)
    g_usleep(1000);
}

/* The pull-mode task: read the file once, then one buffer per turn. */
static void pull_loop(GstPad* pad) {
  GstCsfDec* dec = GST_CSF_DEC(GST_PAD_PARENT(pad));
  if (!dec->decoder) wait_for_parent(dec);
  if (!dec->decoder && !read_whole_file(dec)) {
    push_end_of_stream(dec);
    gst_pad_pause_task(pad);
    return;
  }
  const GstFlowReturn ret = push_next(dec);
  if (ret != GST_FLOW_OK) {
    GST_DEBUG_OBJECT(dec, "pausing: %s", gst_flow_get_name(ret));
    gst_pad_pause_task(pad);
    stop_flow(dec, ret);
  }
}

/* Push mode: the collected stream, decoded and pushed at its end. */
static void push_collected(GstCsfDec* dec) {
  static const guint8 nothing[1];
  const gboolean opened = dec->collected ? open_sound(dec, dec->collected->data, dec->collected->len)
                                         : open_sound(dec, nothing, 0);
  if (dec->collected) g_byte_array_unref(dec->collected);
  dec->collected = NULL;
  if (!opened) return;
  GstFlowReturn ret;
  while ((ret = push_next(dec)) == GST_FLOW_OK) {
  }
  if (ret == GST_FLOW_NOT_LINKED || (ret < GST_FLOW_EOS && ret != GST_FLOW_ERROR))
    GST_ELEMENT_FLOW_ERROR(dec, ret);
}

static GstFlowReturn sink_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
  (void)pad;
  GstCsfDec* dec = GST_CSF_DEC(parent);
  if (!dec->collected) dec->collected = g_byte_array_new();
  if (!still_fits(dec, dec->collected->len, gst_buffer_get_size(buffer))) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    g_byte_array_append(dec->collected, map.data, (guint)map.size);
    gst_buffer_unmap(buffer, &map);
  }
  gst_buffer_unref(buffer);
  return GST_FLOW_OK;
}

static gboolean sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstCsfDec* dec = GST_CSF_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: /* the file's type: our own caps go downstream */
    case GST_EVENT_SEGMENT: /* in bytes of the file: ours is in time */ gst_event_unref(event); return TRUE;
    case GST_EVENT_EOS:
      if (!dec->pull_mode && !dec->decoder) {
        /* The stream is whole: its samples, then the end (also after an error, which is posted). */
        push_collected(dec);
        gst_event_unref(event);
        push_end_of_stream(dec);
        return TRUE;
      }
      break;
    case GST_EVENT_FLUSH_STOP:
      if (!dec->pull_mode) forget_sound(dec);
      break;
    default: break;
  }
  return gst_pad_event_default(pad, parent, event);
}

static gboolean sink_activate(GstPad* pad, GstObject* parent) {
  (void)parent;
  GstQuery* query = gst_query_new_scheduling();
  gboolean pull = FALSE;
  if (gst_pad_peer_query(pad, query))
    pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstCsfDec* dec = GST_CSF_DEC(parent);
  switch (mode) {
    case GST_PAD_MODE_PUSH: dec->pull_mode = FALSE; return TRUE;
    case GST_PAD_MODE_PULL:
      if (active) {
        dec->pull_mode = TRUE;
        return gst_pad_start_task(pad, (GstTaskFunction)pull_loop, pad, NULL);
      }
      return gst_pad_stop_task(pad);
    default: return FALSE;
  }
}

/* A seek in time or in samples, in pull mode: the task stops, the decoder moves, the task goes
 * on from the new place. */
static gboolean handle_seek(GstCsfDec* dec, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType start_type, stop_type;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (!dec->pull_mode || rate <= 0.0) return FALSE;
  if (format == GST_FORMAT_DEFAULT) {
    GST_OBJECT_LOCK(dec);
    const guint sound_rate = dec->rate;
    GST_OBJECT_UNLOCK(dec);
    if (sound_rate == 0) return FALSE;
    if (start_type != GST_SEEK_TYPE_NONE && start >= 0)
      start = (gint64)gst_util_uint64_scale_int(start, GST_SECOND, (gint)sound_rate);
    if (stop_type != GST_SEEK_TYPE_NONE && stop >= 0)
      stop = (gint64)gst_util_uint64_scale_int(stop, GST_SECOND, (gint)sound_rate);
    format = GST_FORMAT_TIME;
  }
  if (format != GST_FORMAT_TIME) return FALSE;
  const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  const guint32 seqnum = gst_event_get_seqnum(event);

  if (flush) {
    GstEvent* start_flush = gst_event_new_flush_start();
    gst_event_set_seqnum(start_flush, seqnum);
    gst_pad_push_event(dec->srcpad, start_flush);
  } else {
    gst_pad_pause_task(dec->sinkpad);
  }
  GST_PAD_STREAM_LOCK(dec->sinkpad);
  if (flush) {
    GstEvent* stop_flush = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(stop_flush, seqnum);
    gst_pad_push_event(dec->srcpad, stop_flush);
  }
  gboolean done = dec->decoder != NULL || read_whole_file(dec);
  if (done) {
    GstSegment segment = dec->segment;
    gboolean update;
    done = gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type, start, stop_type, stop,
                               &update);
    if (done) {
      guint64 target = time_sample(dec, segment.start);
      if (target > dec->samples) target = dec->samples;
      done = quorel_seek(dec->decoder, target) == QUOREL_OK;
      if (done) {
        dec->segment = segment;
        dec->segment.position = sample_time(dec, target);
        dec->next_sample = target;
        settle_end(dec);
        dec->segment_pending = TRUE;
        dec->discont = TRUE;
        dec->seek_seqnum = seqnum;
      } else {
        GST_ELEMENT_ERROR(dec, STREAM, DECODE, ("%s", quorel_last_error()), ("seeking"));
      }
    }
  }
  gst_pad_start_task(dec->sinkpad, (GstTaskFunction)pull_loop, dec->sinkpad, NULL);
  GST_PAD_STREAM_UNLOCK(dec->sinkpad);
  return done;
}

static gboolean src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstCsfDec* dec = GST_CSF_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    const gboolean done = handle_seek(dec, event);
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

static gboolean src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstCsfDec* dec = GST_CSF_DEC(parent);
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, NULL);
      if (!dec->decoder) break;
      if (format == GST_FORMAT_TIME) {
        gst_query_set_duration(query, format, (gint64)sample_time(dec, dec->samples));
        return TRUE;
      }
      if (format == GST_FORMAT_DEFAULT) {
        gst_query_set_duration(query, format, (gint64)dec->samples);
        return TRUE;
      }
      break;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, NULL);
      if (!dec->decoder) break;
      if (format == GST_FORMAT_TIME) {
        gst_query_set_position(query, format, (gint64)sample_time(dec, dec->next_sample));
        return TRUE;
      }
      if (format == GST_FORMAT_DEFAULT) {
        gst_query_set_position(query, format, (gint64)dec->next_sample);
        return TRUE;
      }
      break;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
      if (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) break;
      const gint64 end = !dec->decoder               ? -1
                         : format == GST_FORMAT_TIME ? (gint64)sample_time(dec, dec->samples)
                                                     : (gint64)dec->samples;
      gst_query_set_seeking(query, format, dec->pull_mode, 0, end);
      return TRUE;
    }
    default: break;
  }
  return gst_pad_query_default(pad, parent, query);
}

static GstStateChangeReturn change_state(GstElement* element, GstStateChange transition) {
  GstCsfDec* dec = GST_CSF_DEC(element);
  const GstStateChangeReturn ret =
      GST_ELEMENT_CLASS(gst_csf_dec_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) forget_sound(dec);
  return ret;
}

static void finalize(GObject* object) {
  GstCsfDec* dec = GST_CSF_DEC(object);
  forget_sound(dec);
  gst_object_unref(dec->srcpad);
  G_OBJECT_CLASS(gst_csf_dec_parent_class)->finalize(object);
}

static void gst_csf_dec_class_init(GstCsfDecClass* klass) {
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  element_class->change_state = change_state;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Quorel compressed sound decoder",
                                        "Codec/Decoder/Audio", "Decodes a .csf file into its 8-bit samples",
                                        "Quorel developers");
}

static void gst_csf_dec_init(GstCsfDec* dec) {
  dec->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(dec->sinkpad, sink_activate);
  gst_pad_set_activatemode_function(dec->sinkpad, sink_activate_mode);
  gst_pad_set_chain_function(dec->sinkpad, sink_chain);
  gst_pad_set_event_function(dec->sinkpad, sink_event);
  gst_element_add_pad(GST_ELEMENT(dec), dec->sinkpad);

  /* Held by the element from the start; its parent's while the sound is open. */
  dec->srcpad = gst_object_ref_sink(gst_pad_new_from_static_template(&src_template, "src"));
  gst_pad_set_event_function(dec->srcpad, src_event);
  gst_pad_set_query_function(dec->srcpad, src_query);
  gst_pad_use_fixed_caps(dec->srcpad);
  dec->src_added = FALSE;

  dec->collected = NULL;
  dec->decoder = NULL;
  forget_sound(dec);
}
