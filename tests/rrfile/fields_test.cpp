// The record descriptions as a JSON reader sees them: every member of a
// record's JSON object in order, the variant parts with what chooses them,
// each member's form with its fault texts, and the setters into the record.
#include "rrfile/fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

namespace {

// Values are ints so that a test can write 0xFE or 'a' without a cast. Only the low eight bits of
// each are kept, so every value has to lie in 0 to 255.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// One member for each encoding under test. The member byte is 16 bits wide in memory but one byte
// in the file, so it can hold values that do not survive writing. After a read, text is owned by
// the record and goes with releaseRecord.
struct Sample {
  std::uint16_t word;
  std::int16_t signedWord;
  std::int32_t dword;
  std::uint16_t byte;
  char* text;
};

// The order here is the order in the file, whatever the order of the struct. The fixed members
// take 2 + 2 + 4 + 1 bytes, so byte lies at offset 8, the string's count at offset 9 and its
// characters from offset 10.
constexpr auto kSampleFields = std::tuple{word<&Sample::word>("word"), signedWord<&Sample::signedWord>("signedWord"),
                                          dword<&Sample::dword>("dword"), byteField<&Sample::byte>("byte"),
                                          countedString<&Sample::text>("text")};

// The sink is looked at only after finish, which also reports whether all the writing succeeded. A
// failure is recorded without ending the test, and the bytes are still returned.
std::vector<std::byte> written(const Sample& sample) {
  VectorSink sink;
  ByteWriter out(sink);
  writeRecord(out, sample, kSampleFields);
  EXPECT_TRUE(out.finish());
  return sink.bytes;
}

TEST(Encodings, NumbersAreLittleEndianAndAByteFieldIsItsLowByte) {
  // Read in pairs from the low byte: 34 12 is 0x1234, FE FF is 0xFFFE or -2 when signed, 78 56 34
  // 82 is 0x82345678, C8 is 200, and the count 2 announces the two characters.
  const auto stored = bytes({0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x82, 0xC8, 2, 'a', 'b'});
  ByteReader in(stored);
  Sample sample{};
  ASSERT_TRUE(readRecord(in, sample, kSampleFields));
  // Reading exactly up to the last byte does not count as meeting the end; only asking for more
  // than there is does.
  EXPECT_FALSE(in.metEnd());
  EXPECT_EQ(sample.word, 0x1234);
  EXPECT_EQ(sample.signedWord, -2);
  EXPECT_EQ(sample.dword, static_cast<std::int32_t>(0x82345678u));
  EXPECT_EQ(sample.byte, 200);
  EXPECT_STREQ(sample.text, "ab");
  EXPECT_EQ(written(sample), stored);
  // Release frees the string that the read made and nulls the pointer, so the record can be
  // written again below as one without text.
  releaseRecord(sample, kSampleFields);
  EXPECT_EQ(sample.text, nullptr);

  sample.byte = 300;  // only its low byte is stored
  // 300 is 0x12C, whose low byte 0x2C is 44. Index 8 follows the eight bytes of the two words and
  // the dword.
  EXPECT_EQ(written(sample)[8], std::byte{44});
}

TEST(Encodings, NoneAndTheEmptyStringAreOneZeroByte) {
  Sample none{};
  char empty[] = "";
  Sample blank{};
  blank.text = empty;
  // Nine bytes of fixed members and one count byte of zero. A null pointer and an empty string
  // give the same bytes, so a reader cannot tell them apart afterwards.
  EXPECT_EQ(written(none).size(), 10u);
  EXPECT_EQ(written(none).back(), std::byte{0});
  EXPECT_EQ(written(blank), written(none));
}

TEST(Encodings, ARecordCutShortLeavesWhatWasNotThere) {
  const auto stored = bytes({0x34, 0x12, 0xFE});
  ByteReader in(stored);
  // Each member starts with a value of its own, so that one the read touched would show.
  Sample sample{7, 8, 9, 10, nullptr};
  // The result is true although the input ended early: a caller that needs a whole record has to
  // ask metEnd as well.
  EXPECT_TRUE(readRecord(in, sample, kSampleFields));
  EXPECT_TRUE(in.metEnd());
  // Both bytes of word were in the input, yet it keeps 7: the members are not filled one by one up
  // to the cut.
  EXPECT_EQ(sample.word, 7);
  EXPECT_EQ(sample.byte, 10);
  EXPECT_EQ(sample.text, nullptr);
}

// "name:part" for each member, in order.
template <typename Record, typename Fields>
std::vector<std::string> membersOf(const Fields& fields) {
  std::vector<std::string> names;
  for (const JsonMember& m : jsonFormOf<Record>(fields).members) {
    // Part 0 is the record itself, and part n is parts[n - 1] of the form. The p marks a member
    // that is set into a record of the part's own: byteValue goes into a PieceExtension, whereas
    // pointCount, without the p, is set through the Figure.
    names.push_back(std::string(m.name) + ":" + std::to_string(m.part) + (m.payload ? "p" : ""));
  }
  return names;
}

// The result refers into the form's own list, so the form has to outlive it; callers keep theirs
// in a local. A misspelt name throws and fails the test at once instead of handing back a null.
const JsonMember& memberNamed(const JsonRecordForm& form, std::string_view name) {
  for (const JsonMember& m : form.members) {
    if (m.name == name) return m;
  }
  throw std::runtime_error("no member " + std::string(name));
}

TEST(JsonForms, AFigureListsItsOwnFieldsThenEachPayloadWithTheKindsThatChooseIt) {
  EXPECT_EQ(membersOf<Figure>(kFigureFields),
            (std::vector<std::string>{"kind:0", "attribute1:0", "attribute2:0", "attribute3:0", "attributeWord:0",
                                      "bounds:0", "textByte1:1p", "textByte2:1p", "textWord1:1p", "textWord2:1p",
                                      "textByte3:1p", "textByte4:1p", "textByte5:1p", "text:1p", "pairWord1:2p",
                                      "pairWord2:2p", "pairWord3:2p", "text1:2p", "text2:2p", "pointCount:3",
                                      "points:3"}));
  const JsonRecordForm form = jsonFormOf<Figure>(kFigureFields);
  ASSERT_EQ(form.parts.size(), 3u);
  for (const JsonPart& part : form.parts) EXPECT_EQ(part.selector, "kind");
  // The flags stand for parts 1 to 3 in order. Kind 4 chooses the first, 7 the second, 2 and 6
  // share the third, and 0 and 5 choose none. No kind here chooses two parts, so a figure has at
  // most one payload to read.
  const std::pair<std::int64_t, std::array<bool, 3>> cases[] = {
      {4, {true, false, false}}, {7, {false, true, false}}, {2, {false, false, true}},
      {6, {false, false, true}}, {0, {false, false, false}}, {5, {false, false, false}}};
  for (const auto& [kind, chosen] : cases) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(form.parts[k].selects(kind), chosen[k]) << kind << " " << k;
  }
}

TEST(JsonForms, APiecesWordsAreTwoArraysAndItsExtensionComesWithKindOne) {
  EXPECT_EQ(membersOf<Piece>(kPieceFields),
            (std::vector<std::string>{"kind:0", "pointB:0", "pointA:0", "wordsB:0", "wordsA:0", "flag:0",
                                      "pointC:1p", "extraPointB:1p", "extraPointA:1p", "pointD:1p", "pointE:1p",
                                      "extraWordB:1p", "extraWordA:1p", "byteValue:1p"}));
  // The pieces' only variant part is chosen by value 1, and a piece of kind 0 has just the six
  // members of part 0.
  const JsonRecordForm form = jsonFormOf<Piece>(kPieceFields);
  ASSERT_EQ(form.parts.size(), 1u);
  EXPECT_TRUE(form.parts[0].selects(1));
  EXPECT_FALSE(form.parts[0].selects(0));
}

TEST(JsonForms, ATrainsStoredValuesComeWithCarsAndItsCountIsNoMember) {
  EXPECT_EQ(membersOf<StoredTrain>(kTrainFields),
            (std::vector<std::string>{"storedWord1:1", "storedByte:1", "storedWord2:1"}));
  // Here the selector is not a kind but the member cars. No member has part 0, so a train that the
  // selector does not choose has no stored values to give.
  const JsonRecordForm form = jsonFormOf<StoredTrain>(kTrainFields);
  ASSERT_EQ(form.parts.size(), 1u);
  EXPECT_EQ(form.parts[0].selector, "cars");
  EXPECT_TRUE(form.parts[0].selects(1));
  EXPECT_FALSE(form.parts[0].selects(0));
}

// Each form's shape, range and fault texts, as the JSON reader prints them.
TEST(JsonForms, EachEncodingStatesItsShapeRangeAndFaults) {
  const JsonRecordForm header = jsonFormOf<FileHeader>(kHeaderFields);
  const JsonRecordForm piece = jsonFormOf<Piece>(kPieceFields);
  const JsonRecordForm figure = jsonFormOf<Figure>(kFigureFields);
  const JsonRecordForm globals = jsonFormOf<GlobalsBlock>(kGlobalsFields);
  const JsonRecordForm entry = jsonFormOf<DirectoryEntry>(kDirectoryEntryFields);
  // The range is compared only for the two shapes made of whole numbers; the other rows carry
  // zeros there. A single number has no needed text, hence the empty strings.
  struct Case {
    // A reference, not a copy, so the five record forms above are kept in locals for as long as
    // the cases are used.
    const JsonForm& form;
    JsonShape shape;
    std::int64_t least, most;
    std::string outOfRange;  // of 300
    std::string needed;
  };
  const Case cases[] = {
      {*memberNamed(piece, "kind").form, JsonShape::whole, 0, 255, "300 does not fit a byte", ""},
      {*memberNamed(figure, "attributeWord").form, JsonShape::whole, 0, 65535, "300 does not fit a word", ""},
      {*memberNamed(header, "version").form, JsonShape::whole, -32768, 32767, "300 does not fit a signed word", ""},
      {*memberNamed(entry, "offset").form, JsonShape::whole, -2147483648, 2147483647, "300 does not fit a dword", ""},
      {*memberNamed(piece, "flag").form, JsonShape::whole, 0, 4, "300 is not 0 or 4", ""},
      {*memberNamed(piece, "pointA").form, JsonShape::wholes, -32768, 32767, "300 does not fit a signed word",
       "an [x, y] point is needed"},
      {*memberNamed(figure, "bounds").form, JsonShape::wholes, -32768, 32767, "300 does not fit a signed word",
       "an [x0, y0, x1, y1] rectangle is needed"},
      {*memberNamed(globals, "bytes6").form, JsonShape::wholes, 0, 255, "300 does not fit a byte",
       "a list of 8 bytes is needed"},
      {*memberNamed(piece, "wordsB").form, JsonShape::wholes, 0, 65535, "300 does not fit a word",
       "a list of 3 words is needed"},
      {*memberNamed(header, "magic").form, JsonShape::byteString, 0, 0, "", "a string is needed"},
      {*memberNamed(figure, "text").form, JsonShape::countedString, 0, 0, "", "a string is needed"},
      {*memberNamed(figure, "points").form, JsonShape::points, 0, 0, "", "a list is needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.needed + c.outOfRange);
    EXPECT_EQ(c.form.shape, c.shape);
    EXPECT_EQ(c.form.needed(), c.needed);
    // Both ends of the range are accepted and their neighbours refused. The limits are 64-bit, so
    // even the dword's most + 1, 2147483648, is computed without overflow.
    if (c.shape == JsonShape::whole || c.shape == JsonShape::wholes) {
      EXPECT_EQ(c.form.least, c.least);
      EXPECT_EQ(c.form.most, c.most);
      EXPECT_TRUE(c.form.accepts(c.least));
      EXPECT_TRUE(c.form.accepts(c.most));
      EXPECT_FALSE(c.form.accepts(c.most + 1));
      EXPECT_FALSE(c.form.accepts(c.least - 1));
      // The number is passed as text and only put into the sentence, not tested against the range.
      // That is why 300 can serve for every row, even for a word, which it would fit.
      EXPECT_EQ(c.form.outOfRange("300"), c.outOfRange);
    }
  }
  // 2 lies between least 0 and most 4 but is refused: for this member the range alone does not
  // decide, so a reader has to ask accepts.
  EXPECT_FALSE(memberNamed(piece, "flag").form->accepts(2));
  EXPECT_EQ(JsonForm::notWhole("true"), "true is not a whole number");
  // An empty result means that the string fits. The magic is five bytes with its closing zero, so
  // the length is given explicitly below; a plain literal would end at four.
  EXPECT_EQ(memberNamed(header, "magic").form->misfit("KRLV"), "a string of 5 bytes is needed");
  EXPECT_EQ(memberNamed(header, "magic").form->misfit(std::string("KRLV\0", 5)), "");
  const JsonForm& text = *memberNamed(figure, "text").form;
  // The limit is what a one-byte count can state: 255 passes and 256 does not. A zero byte is
  // refused because the text is kept as a C string, which would end there.
  EXPECT_EQ(text.misfit(std::string(256, 'a')), "256 bytes do not fit a counted string (at most 255)");
  EXPECT_EQ(text.misfit(std::string("a\0b", 3)), "a counted string cannot hold U+0000");
  EXPECT_EQ(text.misfit(std::string(255, 'a')), "");
  EXPECT_EQ(memberNamed(figure, "points").form->element->needed(), "an [x, y] point is needed");
}

TEST(JsonForms, SettersPutSoundValuesIntoTheirRecord) {
  const JsonRecordForm form = jsonFormOf<Piece>(kPieceFields);
  Piece piece{};
  const std::vector<std::int64_t> kind{1};
  const std::vector<std::int64_t> point{-3, 4};
  const std::vector<std::int64_t> words{7, 8, 65535};
  // A setter takes the address of the record and a list of numbers, even for a single value, which
  // is a list of one. It is handed values that have already been found sound.
  memberNamed(form, "kind").set(&piece, kind);
  memberNamed(form, "pointB").set(&piece, point);
  memberNamed(form, "wordsA").set(&piece, words);
  EXPECT_EQ(piece.kind, 1);
  EXPECT_EQ(piece.pointB, (Point{-3, 4}));
  EXPECT_EQ(piece.wordsA, (std::array<std::uint16_t, 3>{7, 8, 65535}));
  // A 16-bit whole number says where it lies, for a reader that stores it.
  EXPECT_EQ(memberNamed(form, "kind").offset, offsetof(Piece, kind));
  // -1 says that the member offers no such place and goes through its setter: flag admits only 0
  // and 4, and a point is two numbers.
  EXPECT_EQ(memberNamed(form, "flag").offset, -1);
  EXPECT_EQ(memberNamed(form, "pointB").offset, -1);

  // A member of an owned part is set into that part's own record.
  PieceExtension extension{};
  const std::vector<std::int64_t> byte{200};
  memberNamed(form, "byteValue").set(&extension, byte);
  EXPECT_EQ(extension.byteValue, 200);

  const JsonRecordForm car = jsonFormOf<Car>(kCarFields);
  Car c{};
  std::string name = "TANK";
  memberNamed(car, "name").setBytes(&c, name);
  EXPECT_STREQ(c.name, "TANK");
}

TEST(JsonForms, APointListIsSetFromItsNumbersAndReleasedWithItsFigure) {
  const JsonRecordForm form = jsonFormOf<Figure>(kFigureFields);
  Figure figure{};
  // The kind comes first, since it decides which part the figure has and so what the two setters
  // below work on.
  figure.kind = kPointList;
  const std::vector<std::int64_t> count{2};
  // Points come as one flat list of x and y in turn, so four numbers make the two points that the
  // count announces.
  const std::vector<std::int64_t> points{1, -2, 30, 40};
  memberNamed(form, "pointCount").set(&figure, count);
  memberNamed(form, "points").set(&figure, points);
  ASSERT_NE(pointListOf(figure), nullptr);
  // The handle is copied out because the payload holding it is gone after releaseFigure, while the
  // registry can still be asked about it.
  const ArrayHandle list = pointListOf(figure)->points;
  ASSERT_EQ(arrayCount(list), 2);
  EXPECT_EQ(*arrayAt<Point>(list, 1), (Point{30, 40}));
  VectorSink sink;
  ByteWriter out(sink);
  writeRecord(out, figure, kFigureFields);
  ASSERT_TRUE(out.finish());
  // 18 bytes for the figure's own fields, 2 for the point count and 4 for each of the two points,
  // 28 in all.
  EXPECT_EQ(sink.bytes.size(), 18u + 2u + 8u);
  releaseFigure(figure);
  EXPECT_EQ(figure.payload, nullptr);
  EXPECT_EQ(registryDescriptor(list)->size, 0);
}

}  // namespace
