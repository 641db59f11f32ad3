/* seek_probe FILE RAW: plays FILE through decodebin into an appsink, seeks to the middle of its
 * duration, and checks that what follows is RAW's samples from the first sample at or after that
 * time, that the first buffer starts there, and that the position and duration queries agree.
 * Then plays FILE through csfdec linked by hand, twice, stopped between, each time to RAW's
 * samples. Exit status 0 when all holds; otherwise a line on standard error says what differed. */
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what) {
  fprintf(stderr, "seek_probe: %s\n", what);
  return 1;
}

static unsigned char* read_file(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  *size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char* bytes = malloc((size_t)*size + 1);
  if (bytes && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
    free(bytes);
    bytes = NULL;
  }
  fclose(f);
  return bytes;
}

/* Waits for the pipeline to reach its state, or for an error. */
static int settled(GstElement* pipeline) {
  GstState state;
  return gst_element_get_state(pipeline, &state, NULL, 30 * GST_SECOND) != GST_STATE_CHANGE_FAILURE;
}

/* Plays the pipeline from its start to its end: whether its sink got exactly RAW's samples. */
static int plays_all(GstElement* pipeline, GstAppSink* sink, const unsigned char* raw, long raw_size) {
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  if (!settled(pipeline)) return 0;
  long at = 0;
  int same = 1;
  GstSample* sample;
  while ((sample = gst_app_sink_pull_sample(sink)) != NULL) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    same = same && at + (long)map.size <= raw_size && memcmp(map.data, raw + at, map.size) == 0;
    at += (long)map.size;
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  return same && at == raw_size;
}

/* csfdec's pad, linked by hand rather than by decodebin, stays linked when it runs again. */
static int plays_twice(const char* location, const unsigned char* raw, long raw_size) {
  gchar* description = g_strdup_printf(
      "filesrc location=\"%s\" ! csfdec ! appsink name=sink sync=false caps=audio/x-raw,format=U8", location);
  GstElement* pipeline = gst_parse_launch(description, NULL);
  g_free(description);
  if (!pipeline) return fail("no pipeline with csfdec alone");
  GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));
  int failures = 0;
  if (!plays_all(pipeline, sink, raw, raw_size)) failures += fail("csfdec alone does not play the samples");
  /* Through READY to NULL and back: appsink itself does not start again from READY after its end. */
  gst_element_set_state(pipeline, GST_STATE_NULL);
  if (!plays_all(pipeline, sink, raw, raw_size))
    failures += fail("csfdec alone does not play the samples again");
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return failures;
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: seek_probe FILE RAW");
  gst_init(&argc, &argv);
  long raw_size = 0;
  unsigned char* raw = read_file(argv[2], &raw_size);
  if (!raw) return fail("cannot read the raw samples");

  gchar* location = g_strescape(argv[1], NULL);
  gchar* description = g_strdup_printf(
      "filesrc location=\"%s\" ! decodebin ! appsink name=sink sync=false caps=audio/x-raw,format=U8",
      location);
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(description, &error);
  g_free(description);
  if (!pipeline) return fail(error ? error->message : "no pipeline");
  GstAppSink* sink = GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), "sink"));

  int failures = 0;
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  if (!settled(pipeline)) return fail("the pipeline did not preroll");
  gint64 duration = -1, samples = -1;
  if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) || duration <= 0)
    return fail("no duration");
  GstSample* preroll = gst_app_sink_pull_preroll(sink);
  const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(preroll), 0);
  gint rate = 0;
  gst_structure_get_int(caps, "rate", &rate);
  gst_sample_unref(preroll);
  if (rate <= 0) return fail("no rate in the caps");
  samples = raw_size;
  if (duration != (gint64)gst_util_uint64_scale_int((guint64)samples, GST_SECOND, rate))
    failures += fail("the duration is not the sound's");

  const gint64 middle = duration / 2;
  if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                               middle))
    return fail("the seek was refused");
  if (!settled(pipeline)) return fail("the pipeline did not preroll after the seek");
  const guint64 first = gst_util_uint64_scale_int_ceil((guint64)middle, rate, GST_SECOND);
  gint64 position = -1;
  if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) || position < 0 ||
      (guint64)position > (guint64)middle + GST_SECOND / (guint64)rate)
    failures += fail("the position after the seek is not the middle");

  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  guint64 at = first;
  gboolean first_buffer = TRUE;
  GstSample* sample;
  while ((sample = gst_app_sink_pull_sample(sink)) != NULL) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (first_buffer && GST_BUFFER_PTS(buffer) != gst_util_uint64_scale_int(first, GST_SECOND, rate))
      failures += fail("the first buffer after the seek does not start at the sample sought");
    first_buffer = FALSE;
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    if (at + map.size > (guint64)raw_size || memcmp(map.data, raw + at, map.size) != 0) {
      failures += fail("the samples after the seek differ");
      gst_buffer_unmap(buffer, &map);
      gst_sample_unref(sample);
      break;
    }
    at += map.size;
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  if (at != (guint64)raw_size) failures += fail("the samples after the seek end before the sound does");

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  failures += plays_twice(location, raw, raw_size);
  g_free(location);
  free(raw);
  if (error) g_error_free(error);
  return failures == 0 ? 0 : 1;
}
