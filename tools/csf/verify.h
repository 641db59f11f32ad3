// The check of -V: the new compressed file decodes to exactly the input's samples.
#pragma once

#include <string>

namespace quorel {

class Cwave;

// Data words csf decodes per step: as many as the 2500 samples of a compress step. The window
// takes a quarter of that a step to keep answering between them; csf has no window, and the
// calls of the shorter steps cost it 7-12% of the decoding. Any step decodes to the same samples.
constexpr unsigned short DecodeWordsPerStep = 2500;

// Decodes `compressedName` with the engine and compares it, block by block, with the
// samples of the wave file `waveName`, and its header with the wave's format. True when
// they match; otherwise `detail` says where they part, in a user's words. Leaves no error
// pending.
//
// Test hook: when the environment variable CSF_TEST_VERIFY_MISMATCH is set and not
// empty, the first decoded sample is altered before it is compared, so that the tests can
// drive the mismatch path through the real binary. Nothing else reads it.
// `threads`: what the decoding may use (see CCompressEngine::SetThreads). withTrailer: the new
// file must carry a trailer, whose checks must match the decoded samples and the whole input
// (without: it must carry none).
bool CompressedMatchesWave(const char* compressedName, const char* waveName, std::string& detail,
                           int threads = 1, bool withTrailer = true);
// The same against a wave file already open: the very file a job read, whatever its name
// refers to now.
bool CompressedMatchesWave(const char* compressedName, Cwave& wave, std::string& detail, int threads = 1,
                           bool withTrailer = true);

}  // namespace quorel
