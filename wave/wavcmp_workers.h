// A small pool of threads for one engine: Run(count, task) calls task(0) .. task(count - 1)
// spread over the pool's threads and the calling thread, and returns when all have
// returned. The threads are started on the first Run that needs them and ended by the
// destructor. One caller at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CWorkers {
public:
  CWorkers() = default;
  ~CWorkers();
  CWorkers(const CWorkers&) = delete;
  CWorkers& operator=(const CWorkers&) = delete;

  // Runs the tasks on at most `threads` threads, the caller's included.
  void Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task);

private:
  void Serve(int self);
  void TakeTasks();

  std::mutex Lock;
  std::condition_variable Wake;  // a new round of tasks, or the end
  std::condition_variable Done;  // the last task of a round returned
  std::vector<std::thread> Threads;
  const std::function<void(std::size_t)>* Task = nullptr;
  std::size_t Count = 0;
  std::size_t Next = 0;      // the next task to hand out
  std::size_t Finished = 0;  // tasks of this round that returned
  std::size_t Round = 0;     // counts the rounds, so that a thread takes part in each once
  int Wanted = 0;            // pool threads that take part in this round
  bool Ending = false;
};

// Work memory of the rounds: it grows to the largest size asked for and keeps it until
// Release. Growing neither copies nor zero-fills (each round writes what it then reads), so
// a page is first touched by the thread that fills it, and a pass that needs a little more
// than the one before (the compression's chunks after the analysis's pieces) finds it there.
template <typename T>
class CRoundBuffer {
public:
  void Ensure(std::size_t count) {
    if (count <= Size) return;
    Data.reset();
    Size = count + count / 8;
    Data.reset(new T[Size]);
  }
  T* data() const { return Data.get(); }
  void Release() {
    Data.reset();
    Size = 0;
  }

private:
  std::unique_ptr<T[]> Data;
  std::size_t Size = 0;
};
