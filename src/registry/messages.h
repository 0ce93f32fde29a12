// Where the system's messages go: one line each, on standard output unless a
// program chooses another stream (rrdump sends them to standard error).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

std::FILE* messageStream();
void setMessageStream(std::FILE* to);

// Prints one message, text with its line end, on the message stream after
// the prefix. The messages of a load and a save come this way.
void printMessage(std::string_view text);

// What comes before each message that printMessage prints: nothing unless a
// program chooses (rrdump's "rrdump: NAME: ").
void setMessagePrefix(std::string prefix);
