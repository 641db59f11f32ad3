// Everything the program's windows are written against, in one include.
#pragma once

#include "platform/application.h"
#include "platform/drop.h"
#include "platform/filedialog.h"
#include "platform/drawing.h"
#include "platform/geometry.h"
#include "platform/message.h"
#include "platform/msgbox.h"
#include "platform/resource.h"
#include "platform/scroller.h"
#include "platform/windowops.h"
#include "platform/window.h"
#include "platform/postmessage.h"
