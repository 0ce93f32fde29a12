// Where the system's messages go: one line each, on standard output unless a
// program chooses another stream (rrdump sends them to standard error).
#pragma once

#include <cstdio>
#include <string>

std::FILE* messageStream();
void setMessageStream(std::FILE* to);

// Prints one message on the message stream, formatted as printf formats,
// after the prefix. The messages of a load and a save come this way.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void printMessage(const char* format, ...);

// What comes before each message that printMessage prints: nothing unless a
// program chooses (rrdump's "rrdump: NAME: ").
void setMessagePrefix(std::string prefix);
