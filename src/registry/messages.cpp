#include "registry/messages.h"

namespace {

std::FILE* stream = nullptr;  // none: standard output

}  // namespace

std::FILE* messageStream() { return stream != nullptr ? stream : stdout; }

void setMessageStream(std::FILE* to) { stream = to; }
