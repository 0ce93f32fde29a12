// Where the system's messages go: one line each, on standard output unless a
// program chooses another stream (rrdump sends them to standard error).
#pragma once

#include <cstdio>

std::FILE* messageStream();
void setMessageStream(std::FILE* to);
