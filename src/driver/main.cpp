/*
 * Runs runCarshufl through cli::runMain, whose result becomes the exit status.
 */
#include "cli/command_line.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  return cli::runMain(
      "carshufl", [](std::span<const std::string> args) { return runCarshufl(args); }, argc, argv);
}
