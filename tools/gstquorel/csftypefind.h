/* The type finder: a ".csf" stream known by its first bytes, whatever its name. */
#ifndef GSTQUOREL_CSFTYPEFIND_H
#define GSTQUOREL_CSFTYPEFIND_H

#include <gst/gst.h>

gboolean csf_type_find_register(GstPlugin* plugin);

#endif
