/*
 * Builds a one-table store with the test writer and reads its fields back through ovField and
 * RowFields. The first row holds typical values and the second edge values. Each field is read
 * through every accessor, so the tests show what a read of the wrong kind returns. RowFields
 * resolves a list of names once per table and is checked against a plain look-up by name on every
 * row and name.
 */
#include "store/field.h"

#include <gtest/gtest.h>

#include <optional>

#include "store/row_fields.h"
#include "store/store_fixture.h"
#include "store/table.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::StoreDeclaration;
using storewriter::Value;

// One row holding a field of every kind, twice: with typical and with edge values.
testing::FixtureStore valuesStore() {
  StoreDeclaration declaration;
  auto& t = declaration.addTable("Values", {{"Text", FieldKind::kText},
                                            {"Small", FieldKind::kU16},
                                            {"Large", FieldKind::kU32},
                                            {"Char", FieldKind::kCharacter},
                                            {"Bytes", FieldKind::kBytes},
                                            {"Ref", FieldKind::kReference}});
  const unsigned char image[] = {0x89, 'P', 'N', 'G', 0};
  // 4294967295 is the largest value a 32-bit field can hold, so the Large field is read at its
  // upper edge.
  t.addRowInOrder({"Aspirin <b>", 7, 4294967295u, 'D', Value::bytes(image),
                   "{0A1B2C3D-0000-0000-0000-00000000FFFF}"});
  // Edge values: empty text, zero, a byte with the high bit set and an empty byte block. The
  // second row has no Large case in the table below.
  t.addRowInOrder({"", 0, 0, static_cast<char>(0x80), Value::bytes(std::string_view()),
                   "{00000000-0000-0000-0000-000000000000}"});
  return testing::FixtureStore(storewriter::writeStore(declaration));
}

// A read that does not suit the field's kind yields the neutral value, not an error. Numbers read
// as text give their decimal form, but characters, bytes and identifiers read as text give "".
// Only the Bytes field has a binary length.
TEST(Field, EachReadGivesItsValueOrTheNeutralOneForOtherTypes) {
  const auto store = valuesStore();
  const ovTable t = store.db().table("Values");
  struct Case {
    uint32_t row;
    const char* field;
    std::string text;
    uint32_t number;
    signed char character;
    uint32_t binaryLength;
  };
  const Case cases[] = {
      {0, "Text", "Aspirin <b>", 0, 0, 0},
      {0, "Small", "7", 7, 0, 0},
      {0, "Large", "4294967295", 4294967295u, 0, 0},
      {0, "Char", "", 0, 'D', 0},
      {0, "Bytes", "", 0, 0, 5},
      {0, "Ref", "", 0, 0, 0},
      {1, "Text", "", 0, 0, 0},
      {1, "Small", "0", 0, 0, 0},
      {1, "Char", "", 0, static_cast<signed char>(-128), 0},
      {1, "Bytes", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Every case fails at the same assertions, so the trace names the field and row that went
    // wrong.
    SCOPED_TRACE(std::string(c.field) + " of row " + std::to_string(c.row));
    const ovField f = t.row(c.row).field(c.field);
    EXPECT_EQ(f.name(), c.field);
    EXPECT_EQ(f.asText(), c.text);
    EXPECT_EQ(f.asNumber(), c.number);
    // asChar returns a signed char, so the 0x80 written into row 1 reads as -128.
    EXPECT_EQ(f.asChar(), c.character);
    EXPECT_EQ(f.binaryLength(), c.binaryLength);
  }
}

TEST(Field, BytesAndIdentifiersAreCopiedExactly) {
  const auto store = valuesStore();
  const ovRecord row = store.db().table("Values").row(0);
  // The block's final zero byte is kept, so the 5 bytes are not read as a zero-ended string.
  EXPECT_EQ(row.field("Bytes").asBinary(), (std::vector<unsigned char>{0x89, 'P', 'N', 'G', 0}));
  EXPECT_EQ(row.field("Ref").asGUID().toText(), "{0A1B2C3D-0000-0000-0000-00000000FFFF}");
  EXPECT_EQ(row.field("Text").textView(), "Aspirin <b>");
  // Unlike asText, which gives "4294967295" for this field, textView of a number field is empty.
  EXPECT_EQ(row.field("Large").textView(), "");
  EXPECT_TRUE(store.db().table("Values").row(1).field("Ref").asGUID().isNull());
}

// Fields found once by name read what a look-up by name reads, from every row; a name the rows
// lack fails only when it is read.
TEST(RowFields, ReadWhatTheLookUpByNameReads) {
  const auto store = valuesStore();
  const ovTable t = store.db().table("Values");
  // The list repeats "Text" and includes a name the table lacks, in an order unlike the
  // declaration. Each position must therefore resolve on its own.
  const ovName8 names[] = {"Ref", "Text", "Missing", "Large", "Bytes", "Text", "Char", "Small"};
  // Construction succeeds even though "Missing" cannot be resolved; the failure is left to the
  // reads below.
  const RowFields fields(t, names);
  for (uint32_t r = 0; r < t.rowCount(); ++r) {
    const ovRecord row = t.row(r);
    for (std::size_t i = 0; i < std::size(names); ++i) {
      const std::string name(names[i].text());
      SCOPED_TRACE(name + " of row " + std::to_string(r));
      if (name == "Missing") {
        EXPECT_THROW(fields.field(row, i), ovException);
        EXPECT_THROW(fields.text(row, i), ovException);
        continue;
      }
      const ovField expected = row.field(names[i]);
      const ovField f = fields.field(row, i);
      EXPECT_EQ(f.name(), expected.name());
      EXPECT_EQ(f.asText(), expected.asText());
      EXPECT_EQ(f.asNumber(), expected.asNumber());
      EXPECT_EQ(f.asChar(), expected.asChar());
      EXPECT_EQ(f.asBinary(), expected.asBinary());
      // fields.text is compared with textView, not asText, so number fields must give "" here as
      // well.
      EXPECT_EQ(fields.text(row, i), expected.textView());
      // An identifier read of another kind of field reads its bytes as a block offset, which may
      // lie outside the file: both reads must then fail alike.
      const auto guidOf = [](const auto& read) -> std::optional<ovGUID> {
        try {
          return read();
        } catch (const ovException&) {
          return std::nullopt;
        }
      };
      EXPECT_EQ(guidOf([&] { return fields.guid(row, i); }),
                guidOf([&] { return expected.asGUID(); }));
    }
  }
}

}  // namespace
}  // namespace Quorvel_v4
