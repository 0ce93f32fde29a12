/*
 * Serialises an RrSpec to bytes and predicts what the tool should save for it. writeRr lays the
 * sections out once through layoutOf to learn their offsets, then writes the header, the sections
 * again and the trailer. Both passes share writeSections, so measured offsets match the bytes
 * written. Stored counts can be overridden separately from the lists, which is how malformed input
 * is made. savedForm works on the spec alone, and its result can be passed to writeRr for
 * comparison.
 */
#include "rr_writer.h"

namespace fixture {
namespace {

// Appends values in little-endian order whatever the host's own order: s32(-2) gives FE FF FF FF.
class Bytes {
 public:
  void u8(std::uint8_t v) { out.push_back(static_cast<std::byte>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v & 0xFF));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void s16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void s32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    u16(static_cast<std::uint16_t>(u & 0xFFFF));
    u16(static_cast<std::uint16_t>(u >> 16));
  }
  void xy(const XY& p) {
    s16(p.x);
    s16(p.y);
  }
  // One length byte comes first, so a string may hold at most 255 characters; zero characters
  // inside it are written like others.
  void text(const std::string& s) {
    u8(static_cast<std::uint8_t>(s.size()));
    for (const char c : s) u8(static_cast<std::uint8_t>(c));
  }
  template <std::size_t N>
  void raw(const std::array<std::uint8_t, N>& bytes) {
    for (const auto b : bytes) u8(b);
  }

  std::vector<std::byte> out;
};

void writeFigure(Bytes& b, const FigureSpec& f) {
  b.u8(f.kind);
  b.u8(f.attribute1);
  b.u8(f.attribute2);
  b.u8(f.attribute3);
  b.u16(f.attributeWord);
  for (const auto v : f.bounds) b.s16(v);
  b.raw(f.reserved);
  if (f.kind == 2 || f.kind == 6) {
    // The override changes the stored count, not how many points follow: a count of 1 or more is
    // followed by the whole list, a count of 0 or less by none.
    const auto n = f.pointCount.value_or(static_cast<std::int16_t>(f.points.size()));
    b.s16(n);
    if (n >= 1) {
      for (const auto& p : f.points) b.xy(p);
    }
  } else if (f.kind == 4) {
    b.raw(f.textBytes12);
    b.u16(f.textWord1);
    b.u16(f.textWord2);
    b.raw(f.textBytes345);
    b.raw(f.payloadReserved);
    b.text(f.text);
  } else if (f.kind == 7) {
    b.u16(f.pairWord1);
    b.u16(f.pairWord2);
    b.u16(f.pairWord3);
    b.raw(f.payloadReserved);
    b.text(f.text1);
    b.text(f.text2);
  }
}

// Each B value is stored before its A partner, the reverse of the order in PieceSpec.
void writePiece(Bytes& b, const PieceSpec& p) {
  b.u8(p.kind);
  b.xy(p.pointB);
  b.xy(p.pointA);
  for (std::size_t i = 0; i < 3; ++i) {
    b.u16(p.wordsB[i]);
    b.u16(p.wordsA[i]);
  }
  b.u8(p.flag);
  b.raw(p.reservedAfterFlag);
  if (p.kind == 1) {
    b.xy(p.pointC);
    b.xy(p.extraPointB);
    b.xy(p.extraPointA);
    b.xy(p.pointD);
    b.xy(p.pointE);
    b.u16(p.extraWordB);
    b.u16(p.extraWordA);
    b.u8(p.byteValue);
  }
  b.raw(p.reservedAtEnd);
}

void writeGlobals(Bytes& b, const GlobalsSpec& g) {
  for (const auto w : g.words1to5) b.u16(w);
  b.raw(g.bytes6);
  for (const auto w : g.words7to14) b.u16(w);
}

// A count of 0 ends the record after 2 bytes and a negative one after 7. Otherwise each car takes
// 16 bytes plus its name.
void writeTrain(Bytes& b, const TrainSpec& t) {
  const auto n = t.storedCount.value_or(static_cast<std::int16_t>(t.cars.size()));
  b.s16(n);
  if (n == 0) return;
  b.u16(t.storedWord1);
  b.u8(t.storedByte);
  b.u16(t.storedWord2);
  if (n < 0) return;
  for (const auto& c : t.cars) {
    b.u8(c.kind);
    b.u8(c.idByte1);
    b.u8(c.idByte2);
    b.u16(c.keptWord1);
    b.u16(c.keptWord2);
    b.u8(c.keptByte);
    b.u8(c.idByte3);
    b.u16(c.idWord1);
    b.u16(c.idWord2);
    b.u16(c.keptWord3);
    b.text(c.name);
  }
}

std::int16_t countOf(const RrSpec& spec, int type, std::size_t size) {
  return spec.counts[static_cast<std::size_t>(type)].value_or(static_cast<std::int16_t>(size));
}

// Writes the sections; records where each begins.
void writeSections(Bytes& b, const RrSpec& spec, Layout& layout) {
  // Offsets are positions in b, so they count from the start of the file just when b already holds
  // the 44 header bytes.
  layout.sectionAt[0] = b.out.size();
  for (const auto& f : spec.firstFigures) writeFigure(b, f);
  layout.sectionAt[1] = b.out.size();
  for (const auto& p : spec.pieces) writePiece(b, p);
  // The globals block belongs to the pieces section and comes before sectionAt[2] is taken.
  if (!spec.pieces.empty() || spec.writeGlobals) writeGlobals(b, spec.globals);
  layout.sectionAt[2] = b.out.size();
  for (const auto& f : spec.secondFigures) writeFigure(b, f);
  layout.sectionAt[3] = b.out.size();
  for (const auto& t : spec.trains) writeTrain(b, t);
  layout.trailerAt = b.out.size();
}

std::string cutAtZero(const std::string& s) { return s.substr(0, s.find('\0')); }

}  // namespace

Layout layoutOf(const RrSpec& spec) {
  Bytes b;
  // Stands in for the header: 8 bytes up to the version, four entries of 6 bytes, and 12 reserved
  // bytes.
  b.out.resize(44);
  Layout layout;
  writeSections(b, spec, layout);
  return layout;
}

std::vector<std::byte> writeRr(const RrSpec& spec) {
  // The header comes first but holds offsets known only after layout, hence the separate measuring
  // pass.
  const Layout layout = layoutOf(spec);
  Bytes b;
  b.raw(spec.magic);
  b.u8(spec.reserved5);
  b.s16(spec.version);
  const std::array<std::size_t, 4> sizes{spec.firstFigures.size(), spec.pieces.size(), spec.secondFigures.size(),
                                         spec.trains.size()};
  for (int type = 0; type < 4; ++type) {
    const auto t = static_cast<std::size_t>(type);
    b.s16(countOf(spec, type, sizes[t]));
    b.s32(spec.measureOffsets ? static_cast<std::int32_t>(layout.sectionAt[t]) : spec.offsets[t]);
  }
  b.raw(spec.reservedTail);
  Layout ignored;
  writeSections(b, spec, ignored);
  for (const auto w : spec.trailer) b.u16(w);
  return b.out;
}

RrSpec savedForm(RrSpec spec) {
  spec.version = 101;
  spec.measureOffsets = true;
  spec.magic = {'K', 'R', 'L', 'V', 0};
  spec.writeGlobals = false;
  // Reads spec.counts, so its uses must come before the counts are reset below.
  const auto negative = [&spec](int type) {
    const auto& count = spec.counts[static_cast<std::size_t>(type)];
    return count && *count < 0;
  };
  // A negative count loads as an empty list; a file without trains keeps the
  // default train.
  if (negative(0)) spec.firstFigures.clear();
  if (negative(1)) spec.pieces.clear();
  if (negative(2)) spec.secondFigures.clear();
  if (negative(3)) spec.trains.clear();
  // A negative train count is the exception: its list stays empty and gets no default train.
  if (spec.trains.empty() && !negative(3)) spec.trains.push_back(TrainSpec{});
  spec.counts = {};
  for (auto* list : {&spec.firstFigures, &spec.secondFigures}) {
    for (auto& f : *list) {
      f.reserved = {};
      f.payloadReserved = {};
      if (f.kind == 4) f.attribute3 = 0;
      f.text = cutAtZero(f.text);
      f.text1 = cutAtZero(f.text1);
      f.text2 = cutAtZero(f.text2);
    }
  }
  for (auto& p : spec.pieces) {
    // Any nonzero flag becomes 4, so 0x81 is saved as 4.
    p.flag = p.flag != 0 ? 4 : 0;
    p.reservedAfterFlag = {};
    p.reservedAtEnd = {};
  }
  for (auto& t : spec.trains) {
    // Replaces the whole record, so its stored words and cars go too and just the two count bytes
    // remain.
    if (t.storedCount && *t.storedCount < 0) t = TrainSpec{.storedCount = 0};
    for (auto& c : t.cars) c.name = cutAtZero(c.name);
  }
  return spec;
}

}  // namespace fixture
