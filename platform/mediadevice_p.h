// Private to the platform layer: what the media device knows beyond what its callers ask of it.
#pragma once

#include "media/mediacommands.h"

namespace quorel {

// Status item: the sound's length, in the time format.
constexpr DWORD MCI_STATUS_LENGTH = 1;

// The time format a device opens with.
constexpr DWORD MCI_FORMAT_MILLISECONDS = 0;

// Results beside those of mediacommands.h.
constexpr DWORD MCIERR_INVALID_DEVICE_ID = 257;     // no open device of that number
constexpr DWORD MCIERR_UNRECOGNIZED_COMMAND = 258;  // not one of the commands
constexpr DWORD MCIERR_BAD_FLAGS = 259;             // a flag the command does not take
constexpr DWORD MCIERR_MISSING_PARAMETER = 260;     // the command's field flag is absent
constexpr DWORD MCIERR_NULL_PARAMETER_BLOCK = 261;  // the command needs a record
constexpr DWORD MCIERR_BAD_STATUS_ITEM = 267;
constexpr DWORD MCIERR_OUT_OF_DEVICES = 268;
constexpr DWORD MCIERR_OUTPUT_FAILED = 269;  // the output refused to start

}  // namespace quorel
