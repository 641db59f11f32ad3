// The entry point. Answers --help and --version without starting the toolkit. When Quorel
// already runs for this user, hands the files to its window and ends; otherwise makes the
// application object, gives it the files and the channel for later copies, runs it and
// returns its status.
#include "commandline.h"
#include "cquorel.h"
#include "platform/display.h"
#include "platform/instance.h"
#include "jobs/interrupt.h"
#include "jobs/jobsettings.h"
#include "languages.h"
#include "resources.h"
#include "platform/window.h"

#include <cstdio>

namespace quorel {

namespace {
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
const char ChannelName[] = "quorel";
}  // namespace

int Main(int argc, char** argv) {
  StartOptions options;
  std::string problem;
  switch (ParseStartOptions(argc, argv, options, problem)) {
    case StartAction::Help: std::fputs(StartUsageText().c_str(), stdout); return 0;
    case StartAction::Version: std::fputs(StartVersionText().c_str(), stdout); return 0;
    case StartAction::UsageError:
      std::fprintf(stderr, "quorel: %s\nTry 'quorel --help' for more information.\n", problem.c_str());
      return ExitUsage;
    case StartAction::Run: break;
  }
  const uchar kind = RequestKind(options);

  TInstanceChannel channel(ChannelName, UserRuntimeFolder());
  switch (channel.Open(TInstanceRequest{kind, options.files}, problem)) {
    case TInstanceChannel::TOpenResult::HandedOver: return 0;
    case TInstanceChannel::TOpenResult::Failed:
      std::fprintf(stderr, "quorel: %s\n", problem.c_str());
      return ExitFailed;
    case TInstanceChannel::TOpenResult::First: break;
  }
  if (!DisplayAvailable(problem)) {
    std::fprintf(stderr, "quorel: cannot open the window: %s\n", problem.c_str());
    return ExitFailed;
  }

  RegisterResources();
  InstallInterruptHandlers({});
  CQuorel* application = new CQuorel("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  LoadProgramTranslations();
  Quorel = application;
  CApplication = application;
  application->OpenRequested(options.files, kind);
  channel.Serve([](const TInstanceRequest& request) {
    if (Quorel) Quorel->OpenRequested(request.Files, request.Kind);
  });
  application->Run();
  const int status = application->Status;
  delete application;
  return status;
}

}  // namespace quorel

int main(int argc, char** argv) { return quorel::Main(argc, argv); }
