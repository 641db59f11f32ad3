/* pipeline_probe DESCRIPTION: plays a gst-launch-1.0 pipeline description to its end, waiting on
 * its bus. Exit status 0 at the end of the stream; 1 with the error's text on standard error.
 * gst-launch-1.0 (1.22) quits its main loop from a bus handler that runs in the thread that posts
 * the error: an error posted while its first state change is still running quits a loop that has
 * not started yet, and the tool then waits for ever. A damaged file's error comes that early, so
 * the checks that expect an error run the pipeline here. */
#include <gst/gst.h>

#include <stdio.h>

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: pipeline_probe DESCRIPTION\n");
    return 2;
  }
  GError* error = NULL;
  GstElement* pipeline = gst_parse_launch(argv[1], &error);
  if (!pipeline) {
    fprintf(stderr, "pipeline_probe: %s\n", error ? error->message : "no pipeline");
    return 2;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  int status = 1;
  /* A state change that fails posts its error on the bus, which is read either way. */
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 50 * GST_SECOND, GST_MESSAGE_EOS | GST_MESSAGE_ERROR);
  if (!message) {
    fprintf(stderr, "pipeline_probe: the pipeline neither ended nor failed within 50 s\n");
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    status = 0;
  } else {
    GError* failure = NULL;
    gchar* debug = NULL;
    gst_message_parse_error(message, &failure, &debug);
    fprintf(stderr, "ERROR: from element %s: %s\n%s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
            failure->message, debug ? debug : "");
    g_clear_error(&failure);
    g_free(debug);
  }
  if (message) gst_message_unref(message);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return status;
}
