/* The plugin "quorel": the type finder of ".csf" streams, csfdec and csfenc. */
#include "csftypefind.h"
#include "gstcsfdec.h"
#include "gstcsfenc.h"

#include <gst/gst.h>

static gboolean plugin_init(GstPlugin* plugin) {
  gboolean ok = csf_type_find_register(plugin);
  ok &= GST_ELEMENT_REGISTER(csfdec, plugin);
  ok &= GST_ELEMENT_REGISTER(csfenc, plugin);
  return ok;
}

/* The macro leaves the descriptor's reserved fields to their zero default. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorel, "Quorel's compressed sound files (.csf)",
                  plugin_init, QUOREL_VERSION, "MIT/X11", "Quorel", "https://localhost/quorel")
#pragma GCC diagnostic pop
