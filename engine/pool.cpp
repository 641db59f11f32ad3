#include "pool.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace quorel {

CWorkers::~CWorkers() {
  WaitForRound();
  Ending.store(true);
  Wake.fetch_add(1);
  Wake.notify_all();
  for (std::thread& thread : Threads) thread.join();
}

// Takes tasks of the round handed out until none is left. A round is over only once every
// task taken has returned, so a task taken here belongs to the round still out, and so does
// the task function read after taking it.
void CWorkers::TakeTasks() {
  std::uint64_t word = Next.load();
  for (;;) {
    const std::uint64_t count = (word >> TaskBits) & TaskMask;
    const std::uint64_t index = word & TaskMask;
    if (index >= count) return;
    if (!Next.compare_exchange_weak(word, word + 1)) continue;
    (*Task.load())(std::size_t(index));
    if (Finished.fetch_add(1) + 1 == count) Finished.notify_all();
    word = Next.load();
  }
}

// `self`: the thread's place in the pool, from 1 (the caller of Run is 0).
void CWorkers::Serve(int self) {
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t now;
    while ((now = Wake.load()) == seen) Wake.wait(seen);
    seen = now;
    if (Ending.load()) return;
    if (self <= Wanted.load()) TakeTasks();
  }
}

void CWorkers::AddHelpers(int helpers) {
  try {
    while (Planned < helpers) {
      const int self = Planned + 1;
      Threads.emplace_back([this, self] { Serve(self); });
      ++Planned;
    }
  } catch (const std::system_error&) {
    // No more threads to be had: the tasks go on those there are.
  }
}

void CWorkers::Prepare(int threads) { AddHelpers(threads - 1); }

void CWorkers::Publish(int helpers, std::size_t count, const std::function<void(std::size_t)>* task) {
  // While the word says the last round's tasks are all taken, nothing is taken from it, so
  // the task and the counts can change first; the new word then opens the round.
  Task.store(task);
  Wanted.store(helpers);
  Finished.store(0);
  Count = std::uint32_t(count);
  Rounds = (Rounds + 1) & RoundMask;
  Next.store(std::uint64_t(Rounds) << (2 * TaskBits) | std::uint64_t(count) << TaskBits);
  Wake.fetch_add(1);
  Wake.notify_all();
}

void CWorkers::WaitForRound() {
  for (std::uint32_t done; (done = Finished.load()) != Count;) Finished.wait(done);
}

void CWorkers::Run(int threads, std::size_t count, const std::function<void(std::size_t)>& task) {
  Wait();
  for (std::size_t first = 0; first < count; first += RoundTaskLimit) {
    const std::size_t part = std::min(count - first, RoundTaskLimit);
    const int helpers = threads - 1 < int(part) - 1 ? threads - 1 : int(part) - 1;
    if (helpers <= 0) {
      for (std::size_t i = 0; i < part; ++i) task(first + i);
      continue;
    }
    const std::function<void(std::size_t)> offset = [&](std::size_t i) { task(first + i); };
    Prepare(helpers + 1);
    Publish(helpers, part, first == 0 ? &task : &offset);
    TakeTasks();
    WaitForRound();
  }
}

void CWorkers::Start(int threads, std::size_t count, std::function<void(std::size_t)> task) {
  Wait();
  if (count == 0) return;
  const int helpers = std::max(1, std::size_t(threads) < count ? threads : int(count));
  Prepare(helpers + 1);
  if (Planned == 0) {
    // No thread could be started: the caller runs them, and they are over on return.
    for (std::size_t i = 0; i < count; ++i) task(i);
    return;
  }
  if (count > RoundTaskLimit) {
    // Too many for one round: they run one after another on a single pool thread.
    Started = [task = std::move(task), count](std::size_t) {
      for (std::size_t i = 0; i < count; ++i) task(i);
    };
    Publish(1, 1, &Started);
    return;
  }
  Started = std::move(task);
  Publish(helpers, count, &Started);
}

bool CWorkers::Ready() const { return Finished.load() == Count; }

void CWorkers::Wait() {
  WaitForRound();
  Started = nullptr;
}

void CWorkers::Finish() {
  TakeTasks();
  Wait();
}

}  // namespace quorel
