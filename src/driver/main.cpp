/*
 * Passes the prepared arguments to runCarshufl and its status through cli::finishOutput.
 */
#include "cli/command_line.h"
#include "driver/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  return cli::finishOutput("carshufl", runCarshufl(platform::startConsole(argc, argv)));
}
