// A small pool of threads for one engine: Run(count, task) calls task(0) .. task(count - 1)
// spread over the pool's threads and the calling thread, and returns when all have
// returned. The threads are started on the first Run that needs them and ended by the
// destructor. One caller at a time; a Start lets the caller go on while the pool works.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <mutex>
#include <thread>
#include <vector>

namespace quorel {

class CWorkers {
public:
  CWorkers() = default;
  ~CWorkers();
  CWorkers(const CWorkers&) = delete;
  CWorkers& operator=(const CWorkers&) = delete;

  // Runs the tasks on at most `threads` threads, the caller's included.
  void Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task);
  // Starts the tasks on at most `threads` of the pool's threads, the caller's not among them,
  // and returns at once, so that the caller can do other work meanwhile. Ready says whether
  // they have all returned, Wait waits until they have; a Run or Start waits first.
  void Start(int threads, std::size_t count, std::function<void(std::size_t)> task);
  bool Ready();
  void Wait();

private:
  void Serve(int self);
  void TakeTasks();
  // Hands the tasks to `helpers` pool threads, starting those not yet there. With Lock held.
  void Hand(int helpers, std::size_t count, const std::function<void(std::size_t)>* task);

  std::mutex Lock;
  std::condition_variable Wake;  // a new round of tasks, or the end
  std::condition_variable Done;  // the last task of a round returned
  std::vector<std::thread> Threads;
  const std::function<void(std::size_t)>* Task = nullptr;
  std::function<void(std::size_t)> Started;  // the tasks of a Start
  std::size_t Count = 0;
  std::size_t Next = 0;      // the next task to hand out
  std::size_t Finished = 0;  // tasks of this round that returned
  std::size_t Round = 0;     // counts the rounds, so that a thread takes part in each once
  int Wanted = 0;            // pool threads that take part in this round
  bool Ending = false;
};

// Pages for CRoundBuffer, mapped from the system: zero until first touched, and given back
// whole when released. Null when the system has no memory.
void* MapRoundMemory(std::size_t bytes);
void UnmapRoundMemory(void* memory, std::size_t bytes);

// Work memory of the rounds (of a type that needs no construction): it grows to the
// largest size asked for and keeps it until Release. Growing copies nothing (each round
// writes what it then reads), so a page is first touched by the thread that fills it, and a
// pass that needs a little more than the one before (the compression's chunks after the
// analysis's pieces) finds it there.
template <typename T>
class CRoundBuffer {
public:
  CRoundBuffer() = default;
  ~CRoundBuffer() { Release(); }
  CRoundBuffer(const CRoundBuffer&) = delete;
  CRoundBuffer& operator=(const CRoundBuffer&) = delete;
  CRoundBuffer(CRoundBuffer&& other) noexcept : Data(other.Data), Size(other.Size) {
    other.Data = nullptr;
    other.Size = 0;
  }
  CRoundBuffer& operator=(CRoundBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      Data = other.Data;
      Size = other.Size;
      other.Data = nullptr;
      other.Size = 0;
    }
    return *this;
  }

  // Throws std::bad_alloc when the memory cannot be had, as a growing vector does.
  void Ensure(std::size_t count) {
    if (count <= Size) return;
    Release();
    const std::size_t size = count + count / 8;
    Data = static_cast<T*>(MapRoundMemory(size * sizeof(T)));
    if (!Data) throw std::bad_alloc();
    Size = size;
  }
  T* data() const { return Data; }
  void Release() {
    if (Data) UnmapRoundMemory(Data, Size * sizeof(T));
    Data = nullptr;
    Size = 0;
  }

private:
  T* Data = nullptr;
  std::size_t Size = 0;
};

}  // namespace quorel
