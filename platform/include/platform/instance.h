// The channel by which a later copy of a program hands its command to the copy that already
// runs for the same user: a local socket in the user's runtime folder, served from the event
// loop of the first copy. Both ends check that the other runs as the same user. A lock beside
// the socket decides which of two copies started together is the first. Plain C++ only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quorel {

// What a later copy asks of the running one: a kind of the program's own choosing, and the
// absolute names of files (none: just come to the front).
struct TInstanceRequest {
  unsigned char Kind = 0;
  std::vector<std::string> Files;
};

// The user's runtime folder ($XDG_RUNTIME_DIR) when the channel may live there: an absolute
// folder owned by this user in which nobody else may write. Empty otherwise.
std::string UserRuntimeFolder();

class TInstanceChannel {
public:
  enum class TOpenResult { First, HandedOver, Failed };

  // The socket is `folder`/`name`.socket, its lock `folder`/`name`.lock. Nothing happens
  // before Open; an empty folder gives a channel that never connects.
  TInstanceChannel(const std::string& name, const std::string& folder);
  // Stops listening and removes the socket this copy made.
  ~TInstanceChannel();
  TInstanceChannel(const TInstanceChannel&) = delete;
  TInstanceChannel& operator=(const TInstanceChannel&) = delete;

  // When a copy runs: hands it `request` and returns HandedOver once it has accepted it, or
  // Failed with `problem` set (one line) when it refused or did not answer. When none runs,
  // this copy becomes the first: it listens for later copies (they wait until Serve) and
  // returns First. Also First, without listening, when the channel cannot be made (no safe
  // folder, a name too long for a socket): then every copy runs on its own.
  TOpenResult Open(const TInstanceRequest& request, std::string& problem);
  // Requires: Open returned First and the toolkit's application exists. From then on the
  // event loop calls `handler` for each well-formed request of a later copy of this user.
  void Serve(std::function<void(const TInstanceRequest&)> handler);

private:
  class Impl;
  Impl* impl;
};

}  // namespace quorel
