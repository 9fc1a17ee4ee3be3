// orvo-doorlock-client: the integrators' command line for the door-lock port. See
// ClientCommandUnit for its commands and exit statuses.
#include <csignal>

#include "client/ClientCommandUnit.h"

int main(int argc, char** argv) {
  // A standard output that is a closed pipe gives a write error and exit status 3, not death
  // by SIGPIPE, whose status no script expects.
  std::signal(SIGPIPE, SIG_IGN);
  return RunDoorlockClient(argc, argv);
}
