#include "wavcmp_workers.h"

namespace quorel {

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

void CWorkers::Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  const int helpers = threads - 1 < int(count) - 1 ? threads - 1 : int(count) - 1;
  if (helpers <= 0) {
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(Lock);
    while (int(Threads.size()) < helpers) {
      const int self = int(Threads.size()) + 1;
      Threads.emplace_back([this, self] { Serve(self); });
    }
    Task = &task;
    Count = count;
    Next = 0;
    Finished = 0;
    Wanted = helpers;
    ++Round;
  }
  Wake.notify_all();
  TakeTasks();
  std::unique_lock<std::mutex> hold(Lock);
  Done.wait(hold, [&] { return Finished == Count; });
  Task = nullptr;
}

}  // namespace quorel
