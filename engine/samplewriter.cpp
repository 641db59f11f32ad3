#include "samplewriter.h"

#include "general/file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>

namespace quorel {

namespace {

// Writes the parts, which follow one another in the file from parts[0].offset: 0, or the
// errno of the write that failed (EIO for one that took nothing, as a full disk can). One
// call for all of them: the file system then fills its pages a long stretch at a time.
int WriteParts(int fd, const std::vector<CSampleWriter::Part>& parts) {
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  std::vector<iovec> runs;
  for (const CSampleWriter::Part& part : parts)
    if (part.bytes > 0) runs.push_back({const_cast<unsigned char*>(part.data), part.bytes});
  if (runs.empty()) return 0;
  unsigned long long offset = parts.front().offset;
  std::size_t first = 0;
  while (first < runs.size()) {
    const int count = int(std::min<std::size_t>(runs.size() - first, IOV_MAX));
    ssize_t put = calls.WriteRunsAt(fd, runs.data() + first, count, off_t(offset));
    if (put == -1 && errno == EINTR) continue;
    if (put <= 0) return put == 0 ? EIO : errno;
    offset += static_cast<unsigned long long>(put);
    // Past what was written: a write may take only part of the runs.
    while (first < runs.size() && std::size_t(put) >= runs[first].iov_len)
      put -= ssize_t(runs[first++].iov_len);
    if (first < runs.size()) {
      runs[first].iov_base = static_cast<char*>(runs[first].iov_base) + put;
      runs[first].iov_len -= std::size_t(put);
    }
  }
  return 0;
}

// Writes the parts in order where the stream stands: 0, or the errno of the write that failed.
int StreamParts(int fd, const std::vector<CSampleWriter::Part>& parts) {
  const FileSystemCalls& calls = CurrentFileSystemCalls();
  for (const CSampleWriter::Part& part : parts) {
    const unsigned char* data = part.data;
    std::size_t left = part.bytes;
    while (left > 0) {
      const ssize_t put = calls.Write(fd, data, left);
      if (put == -1 && errno == EINTR) continue;
      if (put <= 0) return put == 0 ? EIO : errno;
      data += put;
      left -= std::size_t(put);
    }
  }
  return 0;
}

}  // namespace

CSampleWriter::~CSampleWriter() {
  if (!Thread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(Guard);
    Changed.wait(lock, [this] { return !Busy; });
    Ending = true;
  }
  Changed.notify_all();
  Thread.join();
}

void CSampleWriter::Write(int fd, std::vector<Part> parts, Into into) {
  if (!Thread.joinable()) Thread = std::thread([this] { Serve(); });
  {
    const std::lock_guard<std::mutex> lock(Guard);
    Parts = std::move(parts);
    File = fd;
    Target = into;
    Busy = true;
  }
  Changed.notify_all();
}

int CSampleWriter::Wait() {
  std::unique_lock<std::mutex> lock(Guard);
  Changed.wait(lock, [this] { return !Busy; });
  const int error = Error;
  Error = 0;
  return error;
}

void CSampleWriter::Serve() {
  std::unique_lock<std::mutex> lock(Guard);
  for (;;) {
    Changed.wait(lock, [this] { return Busy || Ending; });
    if (!Busy) return;
    const std::vector<Part> parts = std::move(Parts);
    const int fd = File;
    const Into into = Target;
    lock.unlock();
    const int error = into == Stream ? StreamParts(fd, parts) : WriteParts(fd, parts);
    unsigned long long bytes = 0;
    for (const Part& part : parts) bytes += part.bytes;
    const FileSystemCalls& calls = CurrentFileSystemCalls();
    if (!error && into == FileToKeep && calls.StartWriteback && bytes > 0)
      calls.StartWriteback(fd, off_t(parts.front().offset), off_t(bytes));
    lock.lock();
    if (error && !Error) Error = error;
    Busy = false;
    Changed.notify_all();
  }
}

}  // namespace quorel
