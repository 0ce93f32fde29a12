#include <span>

#include "driver/run.h"

int main(int argc, char** argv) { return runCarshufl(std::span<char* const>(argv, static_cast<std::size_t>(argc))); }
