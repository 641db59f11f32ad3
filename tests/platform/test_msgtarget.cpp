/*
 * Checks how posted messages travel: PostMessage puts them in a queue, and the event loop later
 * hands them to the target's ReceivePostedMessage. A handle stands for one target and stops
 * working when that target is destroyed, even with messages still waiting. The tests therefore
 * post, look, and then run the loop, and some handlers post again or delete their own target on
 * the way.
 */
#include "platform/msgtarget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

namespace quorel {

namespace {

using Message = std::tuple<UINT, WPARAM, LPARAM>;

class RecordingTarget : public TMessageTarget {
public:
  void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Stored before the handler is called, because the handler may delete this object; no member
    // is touched after it.
    received.emplace_back(message, wParam, lParam);
    if (onReceive) onReceive(message);
  }
  std::vector<Message> received;
  std::function<void(UINT)> onReceive;
};

void DeliverPending() { QCoreApplication::processEvents(); }

TEST(MessageTarget, DeliversFromTheEventLoopInPostingOrderWithParametersIntact) {
  // The values fill the full width of the parameters: 0xFFFFFFFF would show a narrowed lParam, and
  // MAKELONG(7, 9) is 0x00090007, with both halves in use.
  RecordingTarget target;
  ASSERT_TRUE(PostMessage(target.Handle(), 0x0400, 1, 0xFFFFFFFFu));
  ASSERT_TRUE(PostMessage(target.Handle(), 0x03B9, 0xFFFF, MAKELONG(7, 9)));
  ASSERT_TRUE(PostMessage(target.Handle(), 0x0400, 3, 0));
  EXPECT_TRUE(target.received.empty()) << "nothing may be delivered inside PostMessage";

  DeliverPending();
  EXPECT_EQ(
      target.received,
      (std::vector<Message>{{0x0400, 1, 0xFFFFFFFFu}, {0x03B9, 0xFFFF, MAKELONG(7, 9)}, {0x0400, 3, 0}}));
}

TEST(MessageTarget, MessagesPostedByAHandlerComeAfterThoseAlreadyWaiting) {
  RecordingTarget target;
  target.onReceive = [&](UINT message) {
    if (message == 1) PostMessage(target.Handle(), 3, 0, 0);
  };
  PostMessage(target.Handle(), 1, 0, 0);
  PostMessage(target.Handle(), 2, 0, 0);
  // A message posted during delivery may need another pass. The limit of three makes a lost
  // message fail the test instead of looping forever.
  for (int i = 0; i < 3 && target.received.size() < 3; ++i) DeliverPending();
  ASSERT_EQ(target.received.size(), 3u);
  EXPECT_EQ(std::get<0>(target.received[0]), 1u);
  EXPECT_EQ(std::get<0>(target.received[1]), 2u);
  EXPECT_EQ(std::get<0>(target.received[2]), 3u);
}

TEST(MessageTarget, EachTargetGetsOnlyItsOwnMessages) {
  RecordingTarget first, second;
  EXPECT_NE(first.Handle(), second.Handle());
  PostMessage(first.Handle(), 10, 0, 0);
  PostMessage(second.Handle(), 20, 0, 0);
  DeliverPending();
  ASSERT_EQ(first.received.size(), 1u);
  ASSERT_EQ(second.received.size(), 1u);
  EXPECT_EQ(std::get<0>(first.received[0]), 10u);
  EXPECT_EQ(std::get<0>(second.received[0]), 20u);
}

TEST(MessageTarget, NullOrDestroyedHandleIsRefusedAndQueuedMessagesAreDropped) {
  EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));

  auto target = std::make_unique<RecordingTarget>();
  const HWND stale = target->Handle();
  // Accepted because the target is still alive; the message has to be dropped later, when its turn
  // comes.
  ASSERT_TRUE(PostMessage(stale, 1, 0, 0));  // queued, then its target goes
  target.reset();
  EXPECT_FALSE(PostMessage(stale, 2, 0, 0));

  // A newer target never inherits the old handle, even at the same address.
  RecordingTarget newer;
  EXPECT_NE(newer.Handle(), stale);
  EXPECT_FALSE(PostMessage(stale, 3, 0, 0));
  DeliverPending();  // must not touch the destroyed target
  EXPECT_TRUE(newer.received.empty());
}

TEST(MessageTarget, TargetDestroyedByItsOwnHandlerGetsNoFurtherMessages) {
  auto* target = new RecordingTarget;
  int calls = 0;
  target->onReceive = [&](UINT) {
    // Counted before the delete, since the captures live in the target's own onReceive and go with
    // it.
    ++calls;
    delete target;
  };
  const HWND handle = target->Handle();
  PostMessage(handle, 1, 0, 0);
  PostMessage(handle, 2, 0, 0);
  DeliverPending();
  // A second pass gives the waiting message another chance to arrive wrongly, which would raise
  // calls to 2.
  DeliverPending();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(PostMessage(handle, 3, 0, 0));
}

TEST(MessageTarget, PumpMessagesDeliversAndReturnsWithinItsTime) {
  RecordingTarget target;
  PostMessage(target.Handle(), 5, 0, 0);
  PumpMessages(1000);
  ASSERT_EQ(target.received.size(), 1u);

  // Nothing to do: it waits at most its time and comes back.
  QElapsedTimer clock;
  clock.start();
  PumpMessages(30);
  // The bound is far above the 30 ms asked for, so a slow machine passes and a pump that does not
  // return in time fails.
  EXPECT_LT(clock.elapsed(), 1000);
}

}  // namespace

}  // namespace quorel
