// The entry point: makes the application object, runs it, returns its status.
#include "cquorel.h"
#include "interrupt.h"
#include "resources.h"
#include "window.h"

int main() {
  RegisterResources();
  InstallInterruptHandlers();
  CQuorel* application = new CQuorel("Quorel", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = application;
  CApplication = application;
  application->Run();
  const int status = application->Status;
  delete application;
  return status;
}
