// The words for a failure's reason (creason.h), as csf prints them after "csf: FILE: ". All
// texts for reasons are here, in one table, so that every front end says the same thing.
#pragma once

#include "general/creason.h"

#include <string>

namespace quorel {

// The text of `reason`. outputName names the output in the texts of a failed output; when
// it is empty they say "the output".
std::string FailureText(const FailureReason& reason, const std::string& outputName = "");

}  // namespace quorel
