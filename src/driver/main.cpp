#include "driver/run.h"
#include "platform/console.h"

int main(int argc, char** argv) { return runCarshufl(platform::startConsole(argc, argv)); }
