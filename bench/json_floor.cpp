// The floor for a JSON reader that holds nothing: RapidJSON's SAX reader over
// a 64 KiB buffer, touching every value and keeping nothing but a checksum.
//   json_floor FILE.json
// Exit 0 when the document is well-formed (the checksum and the number of
// values on standard output), 1 when it is not or cannot be read, 2 for a
// wrong command line.
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Folds every value into a sum, so that no value goes unread.
struct TouchEveryValue : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TouchEveryValue> {
  std::uint64_t sum = 0;
  std::uint64_t values = 0;

  bool Default() {
    ++values;
    return true;
  }
  bool Bool(bool b) {
    sum += b ? 1u : 0u;
    return Default();
  }
  bool Int(int i) {
    sum += static_cast<std::uint64_t>(i);
    return Default();
  }
  bool Uint(unsigned u) {
    sum += u;
    return Default();
  }
  bool Int64(std::int64_t i) {
    sum += static_cast<std::uint64_t>(i);
    return Default();
  }
  bool Uint64(std::uint64_t u) {
    sum += u;
    return Default();
  }
  bool Double(double d) {
    sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    return Default();
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    sum += length;
    if (length > 0) sum += static_cast<unsigned char>(text[0]);
    return Default();
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_floor FILE.json\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> buffer(std::size_t{1} << 16);
  rapidjson::FileReadStream stream(in, buffer.data(), buffer.size());
  rapidjson::Reader reader;
  TouchEveryValue handler;
  const rapidjson::ParseResult result = reader.Parse(stream, handler);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "json_floor: %s: cannot be read\n", argv[1]);
    return 1;
  }
  if (result.IsError()) {
    std::fprintf(stderr, "json_floor: %s: at byte %zu: %s\n", argv[1], result.Offset(),
                 rapidjson::GetParseError_En(result.Code()));
    return 1;
  }
  std::printf("%llu values, checksum %llu\n", static_cast<unsigned long long>(handler.values),
              static_cast<unsigned long long>(handler.sum));
  return 0;
}
