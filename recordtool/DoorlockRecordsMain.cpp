// orvo-doorlock-records: the hotel IT's tool for the card-record database. See
// RecordToolCommandUnit for its commands and exit statuses.
#include <csignal>

#include "platform/ExePathUnit.h"
#include "recordtool/RecordToolCommandUnit.h"

int main(int argc, char** argv) {
  // A standard output that is a closed pipe gives a write error and exit status 1, not death
  // by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  return RunRecordTool(argc, argv, DataDir());
}
