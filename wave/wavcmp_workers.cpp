/*
 * Runs numbered tasks on pool threads that sleep between rounds, and maps pages for work memory.
 * Run and Start wait for the previous round, then Hand sets up the next under Lock and Wake rouses
 * the helpers. Threads claim indexes from the shared Next; the round ends, and Done is signalled,
 * when Finished reaches Count.
 */
#include "wavcmp_workers.h"

#include <sys/mman.h>

namespace quorel {

void* MapRoundMemory(std::size_t bytes) {
  // mmap rejects a length of 0, so an empty request maps one byte; UnmapRoundMemory must adjust
  // the same way.
  void* const memory =
      ::mmap(nullptr, bytes == 0 ? 1 : bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void UnmapRoundMemory(void* memory, std::size_t bytes) {
  if (memory) ::munmap(memory, bytes == 0 ? 1 : bytes);
}

CWorkers::~CWorkers() {
  {
    std::lock_guard<std::mutex> hold(Lock);
    Ending = true;
  }
  Wake.notify_all();
  for (std::thread& thread : Threads) thread.join();
}

// Takes tasks of the current round until none is left. Called with Lock free.
void CWorkers::TakeTasks() {
  for (;;) {
    std::size_t index;
    const std::function<void(std::size_t)>* task;
    {
      std::lock_guard<std::mutex> hold(Lock);
      if (Next >= Count) return;
      index = Next++;
      // Read under the same lock as the index, so a late thread cannot pair it with another
      // round's task.
      task = Task;
    }
    (*task)(index);
    bool last;
    {
      std::lock_guard<std::mutex> hold(Lock);
      last = ++Finished == Count;
    }
    if (last) Done.notify_all();
  }
}

// `self`: the thread's place in the pool, from 1 (the caller of Run is 0).
void CWorkers::Serve(int self) {
  // Hand advances Round before releasing Lock, so a new thread joins the round it was created for.
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(Lock);
      Wake.wait(hold, [&] { return Ending || (Round != seen && self <= Wanted); });
      if (Ending) return;
      seen = Round;
    }
    TakeTasks();
  }
}

void CWorkers::Hand(int helpers, std::size_t count, const std::function<void(std::size_t)>* task) {
  while (int(Threads.size()) < helpers) {
    const int self = int(Threads.size()) + 1;
    Threads.emplace_back([this, self] { Serve(self); });
  }
  Task = task;
  Count = count;
  Next = 0;
  Finished = 0;
  Wanted = helpers;
  ++Round;
}

void CWorkers::Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task) {
  Wait();
  if (count == 0) return;
  // The caller works too: 4 threads and 3 tasks give min(3, 2) = 2 helpers.
  const int helpers = threads - 1 < int(count) - 1 ? threads - 1 : int(count) - 1;
  if (helpers <= 0) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(Lock);
    Hand(helpers, count, &task);
  }
  Wake.notify_all();
  TakeTasks();
  std::unique_lock<std::mutex> hold(Lock);
  // No index is left to claim, but helpers may still be inside `task`.
  Done.wait(hold, [&] { return Finished == Count; });
  Task = nullptr;
}

void CWorkers::Start(int threads, std::size_t count, std::function<void(std::size_t)> task) {
  Wait();
  if (count == 0) return;
  const int helpers = std::size_t(threads) < count ? threads : int(count);
  {
    std::lock_guard<std::mutex> hold(Lock);
    // Kept in a member because the tasks can outlive this call.
    Started = std::move(task);
    Hand(helpers < 1 ? 1 : helpers, count, &Started);
  }
  Wake.notify_all();
}

bool CWorkers::Ready() {
  std::lock_guard<std::mutex> hold(Lock);
  return Finished == Count;
}

void CWorkers::Wait() {
  std::unique_lock<std::mutex> hold(Lock);
  Done.wait(hold, [&] { return Finished == Count; });
  Task = nullptr;
  Started = nullptr;
}

}  // namespace quorel
