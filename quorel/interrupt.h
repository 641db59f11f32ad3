// SIGINT, SIGTERM and SIGHUP end the program in an orderly way: the unfinished outputs of
// running jobs and the scratch folder are removed, then the process ends by the signal as it
// would have without a handler.
#pragma once

void InstallInterruptHandlers();
