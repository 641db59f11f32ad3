// A thread that writes a decompression's rounds of samples into the output file while the
// pool decodes the next ones: the writes to one file go one after another in the file system
// whoever makes them, so one thread makes them all, beside the decoding rather than after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace quorel {

class CSampleWriter {
public:
  // A run of bytes and the file offset it goes to.
  struct Part {
    const unsigned char* data;
    std::size_t bytes;
    unsigned long long offset;
  };

  CSampleWriter() = default;
  ~CSampleWriter();  // waits for the writes under way, then ends the thread
  CSampleWriter(const CSampleWriter&) = delete;
  CSampleWriter& operator=(const CSampleWriter&) = delete;

  enum Into {
    FileToKeep,   // a file: its span is then handed to the disk's writeback
    ScratchFile,  // a file that is read back and removed: no writeback
    Stream,       // a pipe: the parts go in order with plain writes, their offsets unused
  };
  // Writes `parts`, which follow one another in the file from the first one's offset, into fd
  // on the writer's thread (started on first use) and returns at once. The bytes must stay as
  // they are until Wait returns. Requires: no write under way (Wait first).
  void Write(int fd, std::vector<Part> parts, Into into);
  // Waits for the writes under way: 0, or the errno of the first one that failed since the
  // last Wait.
  int Wait();

private:
  void Serve();

  std::thread Thread;
  std::mutex Guard;
  std::condition_variable Changed;
  std::vector<Part> Parts;  // the writes handed over
  int File = -1;
  Into Target = ScratchFile;
  bool Busy = false;    // writes handed over and not yet done
  bool Ending = false;  // the destructor asks the thread to end
  int Error = 0;
};

}  // namespace quorel
