// Everything the program's windows are written against, in one include.
#pragma once

#include "application.h"
#include "drop.h"
#include "filedialog.h"
#include "gdi.h"
#include "message.h"
#include "msgbox.h"
#include "resource.h"
#include "scroller.h"
#include "user.h"
#include "window.h"
#include "windef.h"
