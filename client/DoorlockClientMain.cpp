// orvo-doorlock-client: the integrators' command line for the door-lock port. See
// ClientCommandUnit for its commands and exit statuses.
#include "client/ClientCommandUnit.h"

int main(int argc, char** argv) {
  return RunDoorlockClient(argc, argv);
}
