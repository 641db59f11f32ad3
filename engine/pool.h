// A small pool of threads for one engine: Run(count, task) calls task(0) .. task(count - 1)
// spread over the pool's threads and the calling thread, and returns when all have
// returned. Prepare starts the threads ahead of the first Run (else the first Run that
// needs them does), and the destructor ends them. One caller at a time; a Start lets the
// caller go on while the pool works.
//
// A round is handed out through one word that holds the round's number, its task count and
// the next task: a thread takes a task by moving that word on, so the tasks of a round that
// is over (or not yet out) are never taken. Sleeping threads are woken all at once on a
// word of their own, not one after another through a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace quorel {

class CWorkers {
public:
  CWorkers() = default;
  ~CWorkers();
  CWorkers(const CWorkers&) = delete;
  CWorkers& operator=(const CWorkers&) = delete;

  // Starts the threads that runs on `threads` threads need, if they are not there yet, and
  // returns without waiting for them to run.
  void Prepare(int threads);
  // Runs the tasks on at most `threads` threads, the caller's included.
  void Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task);
  // Starts the tasks on at most `threads` of the pool's threads, the caller's not among them,
  // and returns at once, so that the caller can do other work meanwhile. Ready says whether
  // they have all returned, Wait waits until they have; a Run or Start waits first.
  void Start(int threads, std::size_t count, std::function<void(std::size_t)> task);
  bool Ready() const;
  void Wait();
  // Waits as Wait does, and meanwhile takes on the calling thread the tasks not yet under way.
  void Finish();
  // The pool's threads started so far.
  int Helpers() const { return Planned; }

private:
  // The hand-out word: the round's number (16 bits), its task count and its next task (24
  // bits each).
  static constexpr int TaskBits = 24;
  static constexpr std::uint64_t TaskMask = (std::uint64_t(1) << TaskBits) - 1;
  static constexpr std::size_t RoundTaskLimit = std::size_t(TaskMask);
  static constexpr std::uint32_t RoundMask = 0xFFFF;  // the rest of the word

  void Serve(int self);
  void TakeTasks();
  // Starts pool threads numbered from Planned + 1 to `helpers`.
  void AddHelpers(int helpers);
  // Hands out a round of `count` tasks (at most RoundTaskLimit) to `helpers` pool threads.
  void Publish(int helpers, std::size_t count, const std::function<void(std::size_t)>* task);
  void WaitForRound();

  std::vector<std::thread> Threads;
  int Planned = 0;                         // pool threads started
  std::atomic<std::uint32_t> Wake{0};      // moves on with each round, and at the end
  std::atomic<std::uint64_t> Next{0};      // the hand-out word
  std::atomic<std::uint32_t> Finished{0};  // tasks of this round that returned
  std::atomic<const std::function<void(std::size_t)>*> Task{nullptr};
  std::atomic<int> Wanted{0};  // pool threads that take part in this round
  std::atomic<bool> Ending{false};
  std::uint32_t Rounds = 0;                  // the caller's count of rounds handed out
  std::uint32_t Count = 0;                   // the tasks of the round handed out last
  std::function<void(std::size_t)> Started;  // the tasks of a Start
};

}  // namespace quorel
