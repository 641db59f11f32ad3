// A receiver of posted messages. Windows are message targets; a bare target serves
// where no window exists (the command-line tool, tests of the job layer).
#pragma once

#include "platform/postmessage.h"

namespace quorel {

class MessageTargetImpl;

class TMessageTarget {
public:
  TMessageTarget();
  virtual ~TMessageTarget();
  TMessageTarget(const TMessageTarget&) = delete;
  TMessageTarget& operator=(const TMessageTarget&) = delete;

  // The handle that PostMessage takes for this target.
  HWND Handle() const;

  // Called from the event loop for each message posted to Handle(), in posting order.
  virtual void ReceivePostedMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

private:
  MessageTargetImpl* impl;
};

// For programs without a window (the command-line tool): makes the process's event
// queue if there is none yet, and runs it for up to `maxMs` milliseconds or until
// nothing is left to do, whichever comes first after at least one wait.
void EnsureMessageQueue();
void PumpMessages(int maxMs);

}  // namespace quorel
