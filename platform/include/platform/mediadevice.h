// The media device: mciSendCommand carries out the commands of media/mediacommands.h.
#pragma once

#include "media/mediacommands.h"
#include "platform/postmessage.h"

namespace quorel {

// Sends `command` to device `deviceId` (0 for MCI_OPEN) with `flags` and the command's
// parameter record (MCI_GENERIC_PARMS for stop and close; may be null when no field is
// needed). Returns 0 on success.
DWORD mciSendCommand(UINT deviceId, UINT command, DWORD flags, void* params);

}  // namespace quorel
