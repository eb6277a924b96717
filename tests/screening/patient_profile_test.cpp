// The patient profile: what readPatientProfile makes of each child (gender, pregnancy, age,
// height, weight, BSA, nursing), the body measures derived from them, and the warnings the
// validation pass gives a complete request for doubtful values, in their fixed order.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/well_formed.h"
#include "screening/patient_profile.h"
#include "screening/screening_store.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

// The record of "<PatientProfile>content</PatientProfile>".
PatientProfile profileOf(std::string_view content) {
  // The content is pasted in unescaped between the tags, so each test string brings its own
  // markup. With an empty view the root has no children at all, which is the first case of the
  // not-given test.
  const ovXML_Element root =
      parseXmlText("<PatientProfile>" + std::string(content) + "</PatientProfile>");
  // Only the parse of the wrapped text reaches readPatientProfile, so every expectation below is
  // about that one call on a PatientProfile root.
  return readPatientProfile(root);
}

// Builds "<name>content</name>" with no escaping and never a self-closing tag: element("Age", "")
// gives "<Age></Age>", and element("Pregnancy", "<Week>12</Week>") gives
// "<Pregnancy><Week>12</Week></Pregnancy>".
std::string element(std::string_view name, std::string_view content) {
  return "<" + std::string(name) + ">" + std::string(content) + "</" + std::string(name) + ">";
}

// ---- Reading the profile ----

TEST(PatientProfile, AProfileWithoutRecognisedChildrenHoldsNotGivenValues) {
  // The second text puts the recognised names only below an unknown Other element, not as direct
  // children of the root, next to an unknown Sex element and bare text. None of them may be read.
  for (const std::string_view content :
       {std::string_view(), std::string_view("<Sex>m</Sex><Other><Gender>m</Gender><Age><Year>3"
                                             "</Year></Age></Other>plain text")}) {
    SCOPED_TRACE(content);
    const PatientProfile p = profileOf(content);
    // Gender 0 means no Gender element at all; a Gender element that is present but not recognised
    // gives 3, as the next test shows.
    EXPECT_EQ(p.gender, 0);
    // Age uses -1 for "not given" and, as later rows show, -2 for "not recognised", so an absent
    // age and an unreadable one stay distinguishable.
    EXPECT_EQ(p.age, -1.0);
    EXPECT_EQ(p.height, -1);
    EXPECT_EQ(p.weight, -1.0);
    EXPECT_EQ(p.bsa, -1.0);
    EXPECT_EQ(p.ibw, -1.0);
    EXPECT_EQ(p.lbw, -1.0);
    // Trimester has three low codes: -1 for no Pregnancy element, 0 for one with nothing counted,
    // and -2 for one not recognised.
    EXPECT_EQ(p.trimester, -1);
    EXPECT_EQ(p.gestationWeeks, -1);
    EXPECT_FALSE(p.pregnant);
    EXPECT_FALSE(p.overdue);
    // Nursing 2 is "not given"; 1 and 0 are the exact texts true and false, and 3 is anything
    // else.
    EXPECT_EQ(p.nursing, 2);
    // The Given flags record that an element was present, whether or not its value could be read.
    EXPECT_FALSE(p.ageGiven);
    EXPECT_FALSE(p.heightGiven);
    EXPECT_FALSE(p.weightGiven);
    EXPECT_FALSE(p.bsaGiven);
  }
}

TEST(PatientProfile, GenderAndNursingAreExactTexts) {
  // Only the exact lower-case texts m and f are recognised. Upper case, a leading space, a longer
  // word or a child element all give 3, and an empty element still counts as present, so it gives
  // 3 rather than 0.
  const std::pair<std::string, int> genders[] = {
      {"<Gender>m</Gender>", 1},
      {"<Gender>f</Gender>", 2},
      {"<Gender>M</Gender>", 3},
      {"<Gender>F</Gender>", 3},
      {"<Gender/>", 3},
      {"<Gender> m</Gender>", 3},
      {"<Gender>male</Gender>", 3},
      {"<Gender><m/></Gender>", 3},
      // The first element of the name counts.
      {"<Gender>f</Gender><Gender>m</Gender>", 2},
  };
  for (const auto& [content, gender] : genders)
    EXPECT_EQ(profileOf(content).gender, gender) << content;

  // The texts are matched exactly, as for gender. With two Nursing elements only the first is
  // looked at, so "yes" before "true" still gives 3.
  const std::pair<std::string, int> nursing[] = {
      {"", 2},
      {"<Nursing>true</Nursing>", 1},
      {"<Nursing>false</Nursing>", 0},
      {"<Nursing>TRUE</Nursing>", 3},
      {"<Nursing>1</Nursing>", 3},
      {"<Nursing/>", 3},
      {"<Nursing>yes</Nursing><Nursing>true</Nursing>", 3},
  };
  for (const auto& [content, value] : nursing)
    EXPECT_EQ(profileOf(content).nursing, value) << content;
}

TEST(PatientProfile, PregnancyStageFromDaysWeeksAndMonths) {
  // Each row names the Pregnancy content and the stage expected from it; pregnant defaults to
  // false, so only a row that sets it expects true.
  struct Case {
    std::string pregnancy;  // the Pregnancy element's content
    int trimester;
    // Not checked when not given: the stage of an unreadable pregnancy is only "not recognised".
    std::optional<int> weeks;
    std::optional<bool> overdue;
    bool pregnant = false;
  };
  // The rows fit a day count of Month × 30 + Week × 7 + Day, with weeks as that count over 7
  // rounded up and trimesters split after 91 and 182 days. For example, Month 1, Week 1, Day 1 is
  // 30 + 7 + 1 = 38 days, and 38 / 7 = 5.4, so week 6. Day 92 is 13.1, so week 14 and the second
  // trimester. A leading "+" or space is accepted; anything after the digits is not.
  const Case cases[] = {
      {"<Week>12</Week>", 1, 12, false},
      {"<Week>13</Week>", 1, 13, false},  // 91 days
      {"<Day>92</Day>", 2, 14, false},
      {"<Day>182</Day>", 2, 26, false},
      {"<Day>183</Day>", 3, 27, false},
      {"<Month>3</Month>", 1, 13, false},  // 90 days
      {"<Month>1</Month><Week>1</Week><Day>1</Day>", 1, 6, false},
      {"<Day>1</Day>", 1, 1, false},
      {"<Week>+2</Week>", 1, 2, false},
      {"<Week> 2</Week>", 1, 2, false},
      // Beyond the third trimester: still the third, overdue only past 280 days.
      {"<Week>40</Week>", 3, 40, false},
      {"<Week>40</Week><Day>1</Day>", 3, 41, true},
      {"<Week>41</Week>", 3, 41, true},
      {"<Month>12</Month>", 3, 52, true},
      {"<Week>1000000000000000000000000</Week>", 3, INT_MAX, true},
      // Nothing counted: not pregnant, or the stage not stated.
      {"<Day>0</Day>", 0, 0, false},
      {"<Week></Week><Day/>", 0, 0, false},
      {"", 0, 0, false},
      {"false", 0, 0, false},
      {"true", 0, 0, false, true},
      // Not recognised.
      {"TRUE", -2, {}, {}},
      {"yes", -2, {}, {}},
      {"12", -2, {}, {}},
      {"<Week>-1</Week>", -2, {}, {}},
      {"<Week>12w</Week>", -2, {}, {}},
      {"<Week>12 </Week>", -2, {}, {}},
      {"<Week>1.5</Week>", -2, {}, {}},
      {"<Year>1</Year>", -2, {}, {}},
      {"<Week>12</Week><Trimester>1</Trimester>", -2, {}, {}},
      {"<Week>50</Week><Day>x</Day>", -2, {}, {}},
  };
  // Every row is read from its own Pregnancy element, so the trace names the content of the
  // failing row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pregnancy);
    const PatientProfile p = profileOf(element("Pregnancy", c.pregnancy));
    EXPECT_EQ(p.trimester, c.trimester);
    if (c.weeks) {
      // The over-long Week row expects INT_MAX weeks, so a count beyond int is held at the top
      // instead of wrapping, and it still lands in the third trimester and overdue.
      EXPECT_EQ(p.gestationWeeks, *c.weeks);
    }
    if (c.overdue) {
      EXPECT_EQ(p.overdue, *c.overdue);
    }
    // pregnant is checked on every row, and only the bare text "true" expects it set; a counted
    // stage such as Week 12 still leaves it false.
    EXPECT_EQ(p.pregnant, c.pregnant);
  }
}

TEST(PatientProfile, AgeInWholeYearsOrThirtyDayMonthsAndNewbornsInDays) {
  struct Case {
    std::string age;  // the Age element's content
    double years;
  };
  // Worked rows: Month 18 is 540 days, already whole months, so 540/365. Month 13 is 390 days but
  // has no year above 0, so it stays 390/365 instead of becoming 1.0. Week 6 is 42 days, cut to
  // one 30-day month. Year 1 with Month 6 keeps just 1.0, the six months dropped.
  const Case cases[] = {
      {"<Year>1</Year>", 1.0},
      {"<Year>30</Year>", 30.0},
      {"<Year>+30</Year>", 30.0},
      {"<Year>200</Year>", 200.0},
      // With a year above 0 and more than 364 days: whole years.
      {"<Year>1</Year><Month>6</Month>", 1.0},
      {"<Year>2</Year><Day>200</Day>", 2.0},
      // Otherwise whole 30-day months.
      {"<Month>18</Month>", 540.0 / 365},
      {"<Month>13</Month>", 390.0 / 365},
      {"<Year>0</Year><Month>6</Month>", 180.0 / 365},
      {"<Month>12</Month>", 360.0 / 365},
      {"<Day>365</Day>", 360.0 / 365},
      {"<Week>6</Week>", 30.0 / 365},
      {"<Day>45</Day>", 30.0 / 365},
      {"<Day>30</Day>", 30.0 / 365},
      // A newborn younger than one month: days, not the 0 of no whole month.
      {"<Day>10</Day>", 10.0 / 365},
      {"<Day>29</Day>", 29.0 / 365},
      {"<Week>2</Week>", 14.0 / 365},
      {"<Year>0</Year><Day>1</Day>", 1.0 / 365},
      // No days at all.
      {"<Day>0</Day>", 0.0},
      {"<Year>0</Year>", 0.0},
      {"<Year></Year>", 0.0},
      // Held within bounds, however large.
      {"<Year>99999999999999999999999999</Year>", 2739726027397.0},
      // Not recognised.
      {"30", -2.0},
      {"", -2.0},
      {"<Year>30y</Year>", -2.0},
      {"<Year>3.5</Year>", -2.0},
      {"<Year>-1</Year>", -2.0},
      {"<Year>1</Year><Day>-1</Day>", -2.0},
      {"<Decade>3</Decade>", -2.0},
      {"<Year>30</Year><Hour>1</Hour>", -2.0},
  };
  // An empty Age gives -2 but an empty Year gives 0: an Age needs at least one part, while an
  // empty part counts as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    const PatientProfile p = profileOf(element("Age", c.age));
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so the expected fractions are written
    // as day counts over 365 rather than rounded decimals.
    EXPECT_DOUBLE_EQ(p.age, c.years);
    // ageGiven is expected even for the -2 rows: an Age element that cannot be read still counts
    // as given.
    EXPECT_TRUE(p.ageGiven);
  }
}

TEST(PatientProfile, HeightIsAWholeNumberOfCentimetres) {
  // The text is read as a 32-bit signed whole number: 2147483647 is accepted and 2147483648
  // already gives -1, as does any trailing character, decimal point or exponent, while a leading
  // space or plus is skipped. Zero and negative values are kept as read, so judging them falls to
  // validation.
  const std::pair<std::string, int32_t> cases[] = {
      {"170", 170},
      {" 170", 170},
      {"+170", 170},
      {"2147483647", 2147483647},
      // Empty reads as 0, which validation calls unreadable.
      {"", 0},
      {"0", 0},
      {"-5", -5},
      // Not a number, or text after it: -1.
      {"170cm", -1},
      {"170.5", -1},
      {"1e2", -1},
      {"170 ", -1},
      {"cm", -1},
      {"nan", -1},
      {"inf", -1},
      {"2147483648", -1},
      {"99999999999999999999999", -1},
      {"-99999999999999999999999", -1},
  };
  for (const auto& [text, height] : cases) {
    SCOPED_TRACE(text);
    const PatientProfile p = profileOf(element("Height", text));
    EXPECT_EQ(p.height, height);
    // heightGiven is set even for a -1 reading, and weightGiven stays false, so reading one child
    // leaves the other's flag untouched.
    EXPECT_TRUE(p.heightGiven);
    EXPECT_FALSE(p.weightGiven);
  }
}

TEST(PatientProfile, WeightAndBsaAreDecimalNumbers) {
  // Weight and BSA share one decimal reading. Exponents and a leading point are accepted, and a
  // 23-digit integer becomes the nearest double, 1e23. A unit, a comma, hexadecimal, nan, NaN,
  // inf, -inf, infinity, and 1e400 (which overflows a double) all give -1. Empty reads as 0, as
  // for height.
  const std::pair<std::string, double> cases[] = {
      {"62.5", 62.5},
      {"+70", 70.0},
      {" 70", 70.0},
      {"1e2", 100.0},
      {".5", 0.5},
      {"", 0.0},
      {"0", 0.0},
      {"-3", -3.0},
      {"62.5kg", -1.0},
      {"62,5", -1.0},
      {"kg", -1.0},
      {"nan", -1.0},
      {"NaN", -1.0},
      {"inf", -1.0},
      {"-inf", -1.0},
      {"infinity", -1.0},
      {"1e400", -1.0},
      {"0x10", -1.0},
      {"99999999999999999999999", 1e23},
  };
  // Each text is read twice, once as Weight and once as BSA, showing that both parse the same way
  // and each sets only its own flag.
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    // Without a height nothing is derived, so the readings stay as read.
    const PatientProfile weight = profileOf(element("Weight", text));
    EXPECT_DOUBLE_EQ(weight.weight, value);
    EXPECT_TRUE(weight.weightGiven);
    EXPECT_FALSE(weight.bsaGiven);
    const PatientProfile bsa = profileOf(element("BSA", text));
    EXPECT_DOUBLE_EQ(bsa.bsa, value);
    EXPECT_TRUE(bsa.bsaGiven);
    EXPECT_FALSE(bsa.weightGiven);
  }
}

TEST(PatientProfile, BodySurfaceIdealAndLeanWeightAreDerived) {
  // Body surface from centimetres and kilograms: for 120 cm and 25 kg, 120 × 25 / 3600 = 0.8333,
  // whose root is 0.9129, the value checked after the loop.
  auto bsaOf = [](double h, double w) { return std::sqrt(h * w / 3600); };
  // Adult ideal weight is a base plus 2.3 for each inch over 60, with height turned into inches by
  // dividing by 2.54. The rows use base 50 for m and 45.5 otherwise, so a man of 180 cm gets 50 +
  // (70.87 − 60) × 2.3 = 74.99.
  auto adultIbw = [](double base, double h) { return base + (h / 2.54 - 60) * 2.3; };
  // Child ideal weight grows with the square of height: 140 cm gives 140 × 140 × 1.65 / 1000 =
  // 32.34.
  auto childIbw = [](double h) { return h * h * 1.65 / 1000; };
  // Lean weight falls with the square of weight over height: a man of 180 cm and 80 kg gets 88 −
  // 128 × 0.4444² = 62.72.
  auto maleLbw = [](double h, double w) { return 1.1 * w - 128 * (w / h) * (w / h); };
  auto femaleLbw = [](double h, double w) { return 1.07 * w - 148 * (w / h) * (w / h); };
  struct Case {
    const char* what;
    std::string profile;
    double bsa, ibw, lbw;
  };
  // The rows show what each measure needs. BSA needs a height and a weight. Ideal weight needs a
  // height, a gender and a usable age: 18 and a newborn take the child formula, 30 and 40 the
  // adult one. Lean weight needs a height, a weight and a gender, but no age. A given BSA of 1 or
  // more is kept, and a lower one is replaced only when BSA can be derived. An unrecognised gender
  // gets the 45.5 base and a lean weight of 0. An unreadable or zero age, a zero weight, or a -1
  // reading stops the measures that need it.
  const Case cases[] = {
      {"a BSA below 1 is replaced", "<Height>120</Height><Weight>25</Weight><BSA>0.8</BSA>",
       bsaOf(120, 25), -1, -1},
      {"an empty BSA is replaced", "<Height>120</Height><Weight>25</Weight><BSA/>", bsaOf(120, 25),
       -1, -1},
      {"a negative BSA is replaced", "<Height>120</Height><Weight>25</Weight><BSA>-1</BSA>",
       bsaOf(120, 25), -1, -1},
      {"a BSA of 1 or more is kept",
       "<Gender>m</Gender><Age><Year>30</Year></Age><Height>180</Height><Weight>80</Weight>"
       "<BSA>1.9</BSA>",
       1.9, adultIbw(50, 180), maleLbw(180, 80)},
      {"a woman",
       "<Gender>f</Gender><Age><Year>30</Year></Age><Height>165</Height>"
       "<Weight>60</Weight>",
       bsaOf(165, 60), adultIbw(45.5, 165), femaleLbw(165, 60)},
      {"a boy",
       "<Gender>m</Gender><Age><Year>10</Year></Age><Height>140</Height>"
       "<Weight>30</Weight>",
       bsaOf(140, 30), childIbw(140), maleLbw(140, 30)},
      {"18 years is still a child",
       "<Gender>f</Gender><Age><Year>18</Year></Age>"
       "<Height>160</Height>",
       -1, childIbw(160), -1},
      {"a newborn in days",
       "<Gender>f</Gender><Age><Day>10</Day></Age><Height>50</Height>"
       "<Weight>3.5</Weight>",
       bsaOf(50, 3.5), childIbw(50), femaleLbw(50, 3.5)},
      {"a gender not recognised",
       "<Gender>x</Gender><Age><Year>40</Year></Age>"
       "<Height>170</Height><Weight>70</Weight>",
       bsaOf(170, 70), adultIbw(45.5, 170), 0},
      {"no gender", "<Age><Year>40</Year></Age><Height>170</Height><Weight>70</Weight>",
       bsaOf(170, 70), -1, -1},
      {"no age", "<Gender>m</Gender><Height>170</Height><Weight>70</Weight>", bsaOf(170, 70), -1,
       maleLbw(170, 70)},
      {"an age not recognised", "<Gender>m</Gender><Age>40</Age><Height>170</Height>", -1, -1, -1},
      {"an age of 0", "<Gender>m</Gender><Age><Day>0</Day></Age><Height>170</Height>", -1, -1, -1},
      {"an empty weight", "<Gender>m</Gender><Height>170</Height><Weight/>", -1, -1, -1},
      {"a height not a number",
       "<Gender>m</Gender><Age><Year>30</Year></Age><Height>170cm</Height><Weight>70</Weight>"
       "<BSA>0.5</BSA>",
       0.5, -1, -1},
      {"a weight not a number", "<Gender>m</Gender><Height>170</Height><Weight>nan</Weight>", -1,
       -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PatientProfile p = profileOf(c.profile);
    EXPECT_DOUBLE_EQ(p.bsa, c.bsa);
    EXPECT_DOUBLE_EQ(p.ibw, c.ibw);
    EXPECT_DOUBLE_EQ(p.lbw, c.lbw);
  }
  // A child of 120 cm and 25 kg given a BSA of 0.8, which the derived one replaces.
  EXPECT_NEAR(profileOf("<Height>120</Height><Weight>25</Weight><BSA>0.8</BSA>").bsa, 0.9129,
              0.00005);
}

// ---- The warnings of a complete request ----

struct Message {
  // Both views point into string literals, so the constants below stay valid for the whole run; id
  // fills the attribute and text the element body.
  std::string_view id;
  std::string_view text;
};

// These ids and texts are compared byte for byte with the engine's output, so their spelling and
// spacing are kept exactly as the engine writes them.
const Message kAgeUnreadable{"IDS_CANNOT_RECOGNIZE_AGE_WARNING",
                             "Cannot recognize age in patient profile."};
const Message kAgeWrong{"IDS_AGE_IS_WRONG_WARNING", "Age is wrong in patient profile."};
const Message kGenderUnreadable{"IDS_CANNOT_RECOGNIZE_GENDER_WARNING",
                                "Cannot recognize gender in patient profile."};
const Message kHeightUnreadable{"IDS_CANNOT_RECOGNIZE_HEIGHT_WARNING",
                                "Cannot recognize height in patient profile."};
const Message kHeightWrong{"IDS_HEIGHT_IS_WRONG_WARNING", "Height is wrong in patient profile."};
const Message kWeightUnreadable{"IDS_CANNOT_RECOGNIZE_WEIGHT_WARNING",
                                "Cannot recognize weight in patient profile."};
const Message kWeightWrong{"IDS_WEIGHT_IS_WRONG_WARNING", "Weight is wrong in patient profile."};
const Message kBsaUnreadable{"IDS_CANNOT_RECOGNIZE_BSA_WARNING",
                             "Cannot recognize BSA in patient profile."};
const Message kBsaWrong{"IDS_BSA_IS_WRONG_WARNING", "BSA is wrong in patient profile."};
const Message kPregnancyUnreadable{"IDS_CANNOT_RECOGNIZE_PREGNANCY_WARNING",
                                   "Cannot recognize pregnancy in patient profile."};
// Drawn only when a pregnancy with a counted stage has no Gender element; nursing without a gender
// draws kGenderWrong instead.
const Message kGenderUnknown{"IDS_UNKNOW_GENDER_WARNING", "Unknow gender in patient profile."};
const Message kGenderWrong{"IDS_WRONG_GENDER_WARNING", "Wrong gender in patient profile."};
// In the rows below this is drawn for a pregnant patient aged 10 years; 11 draws nothing, and an
// unknown age draws nothing either.
const Message kTooYoung{"IDS_TOO_YOUNG_PREGNANT_WARNING",
                        "Patient is less than 15 years;  this module only caters to women of "
                        "childbearing age (15-44 years)."};
const Message kNursingUnreadable{"IDS_CANNOT_RECOGNIZE_NURSING_WARNING",
                                 "Cannot recognize nursing in patient profile."};

// The "Warnings" text of these warnings, empty for none.
std::string warnings(const std::vector<Message>& list) {
  // An empty list gives no Warnings element at all, matching the interaction of a request with
  // nothing to warn about.
  if (list.empty()) return {};
  std::string text = "<Warnings>";
  for (const Message& m : list)
    text += "<Warning id=\"" + std::string(m.id) + "\">" + std::string(m.text) + "\r\n</Warning>";
  return text + "</Warnings>";
}

TEST(PatientProfileWarnings, DoubtfulValuesAreWarnedInTheirFixedOrder) {
  // The engine is built from the store s declared just before it, which lives until the end of the
  // test.
  ScreeningStore s;
  const ScreeningEngine engine(s);
  const std::string adult = "<Gender>f</Gender><Age><Year>30</Year></Age>";
  struct Case {
    const char* what;
    std::string profile;
    // An empty list means the interaction must be exactly the DuplicateTherapy element.
    std::vector<Message> expected;
  };
  // The fixed order is age, gender, height, weight, BSA, pregnancy, nursing, whatever the order of
  // the children. For height, weight and BSA a value of 0, empty included, draws the "cannot
  // recognize" warning, while a negative value or a -1 reading draws the "is wrong" one. An age
  // read as -2 is unreadable and an age of 0 is wrong.
  const Case cases[] = {
      {"nothing doubtful",
       adult + "<Height>165</Height><Weight>60</Weight><BSA>1.7</BSA><Pregnancy><Week>12"
               "</Week></Pregnancy><Nursing>false</Nursing>",
       {}},
      {"no recognised child", "<Other/>", {}},
      // Written in the reverse order: the warnings keep theirs.
      {"everything unreadable",
       "<Nursing>yes</Nursing><Pregnancy>maybe</Pregnancy><BSA/><Weight/><Height/>"
       "<Gender>M</Gender><Age>30</Age>",
       {kAgeUnreadable, kGenderUnreadable, kHeightUnreadable, kWeightUnreadable, kBsaUnreadable,
        kPregnancyUnreadable, kNursingUnreadable}},
      {"everything wrong",
       "<BSA>nan</BSA><Weight>-2</Weight><Height>170cm</Height><Age><Day>0</Day></Age>",
       {kAgeWrong, kHeightWrong, kWeightWrong, kBsaWrong}},
      // Age.
      {"age as plain text", "<Age>30</Age>", {kAgeUnreadable}},
      {"age without parts", "<Age/>", {kAgeUnreadable}},
      {"a negative year", "<Age><Year>-1</Year></Age>", {kAgeUnreadable}},
      {"a year with text after it", "<Age><Year>30 years</Year></Age>", {kAgeUnreadable}},
      {"an unknown age part", "<Age><Decade>3</Decade></Age>", {kAgeUnreadable}},
      {"an age of 0 years", "<Age><Year>0</Year></Age>", {kAgeWrong}},
      {"an age of 0 days", "<Age><Day>0</Day></Age>", {kAgeWrong}},
      {"a newborn of 10 days", "<Age><Day>10</Day></Age>", {}},
      {"a newborn of 2 weeks", "<Age><Week>2</Week></Age>", {}},
      {"a very old patient", "<Age><Year>200</Year></Age>", {}},
      // Gender.
      {"an upper-case gender", "<Gender>F</Gender>", {kGenderUnreadable}},
      {"an empty gender", "<Gender/>", {kGenderUnreadable}},
      // Height, weight and BSA.
      {"a height of 0", "<Height>0</Height>", {kHeightUnreadable}},
      {"a height with its unit", "<Height>170cm</Height>", {kHeightWrong}},
      {"a negative height", "<Height>-170</Height>", {kHeightWrong}},
      {"a huge height", "<Height>99999999999</Height>", {kHeightWrong}},
      {"a decimal height", "<Height>170.5</Height>", {kHeightWrong}},
      {"a weight of 0", "<Weight>0</Weight>", {kWeightUnreadable}},
      {"an infinite weight", "<Weight>inf</Weight>", {kWeightWrong}},
      {"a weight out of range", "<Weight>1e400</Weight>", {kWeightWrong}},
      {"a weight with its unit", "<Weight>60 kg</Weight>", {kWeightWrong}},
      {"a BSA of 0", "<BSA>0</BSA>", {kBsaUnreadable}},
      {"a BSA not a number", "<BSA>nan</BSA>", {kBsaWrong}},
      {"a negative BSA", "<BSA>-1.5</BSA>", {kBsaWrong}},
      // A BSA below 1 is replaced by the derived one before validation sees it.
      {"an empty BSA with height and weight", "<Height>120</Height><Weight>25</Weight><BSA/>", {}},
      {"a negative BSA with height and weight",
       "<Height>120</Height><Weight>25</Weight><BSA>-1</BSA>",
       {}},
      // Pregnancy.
      {"a pregnancy not recognised",
       "<Gender>f</Gender><Pregnancy>yes</Pregnancy>",
       {kPregnancyUnreadable}},
      {"a pregnancy not recognised outweighs a male",
       "<Gender>m</Gender><Pregnancy><Week>-2"
       "</Week></Pregnancy>",
       {kPregnancyUnreadable}},
      {"a pregnancy without gender", "<Pregnancy><Week>12</Week></Pregnancy>", {kGenderUnknown}},
      {"a pregnant male",
       "<Gender>m</Gender><Pregnancy><Week>12</Week></Pregnancy>",
       {kGenderWrong}},
      {"a pregnant girl of 10",
       "<Gender>f</Gender><Age><Year>10</Year></Age>"
       "<Pregnancy><Week>12</Week></Pregnancy>",
       {kTooYoung}},
      {"a pregnant girl of 11",
       "<Gender>f</Gender><Age><Year>11</Year></Age>"
       "<Pregnancy><Week>12</Week></Pregnancy>",
       {}},
      {"a pregnant woman of unknown age",
       "<Gender>f</Gender><Pregnancy><Week>12</Week>"
       "</Pregnancy>",
       {}},
      {"a pregnancy with the gender unreadable",
       "<Gender>x</Gender><Age><Year>10</Year></Age><Pregnancy><Week>12</Week></Pregnancy>",
       {kGenderUnreadable, kTooYoung}},
      {"a male not pregnant", "<Gender>m</Gender><Pregnancy>false</Pregnancy>", {}},
      {"a male pregnant without stage", "<Gender>m</Gender><Pregnancy>true</Pregnancy>", {}},
      {"a male pregnant 0 days", "<Gender>m</Gender><Pregnancy><Day>0</Day></Pregnancy>", {}},
      // Nursing.
      {"nursing not recognised", "<Gender>f</Gender><Nursing>TRUE</Nursing>", {kNursingUnreadable}},
      {"a nursing male", "<Gender>m</Gender><Nursing>true</Nursing>", {kGenderWrong}},
      {"nursing without gender", "<Nursing>true</Nursing>", {kGenderWrong}},
      {"a nursing girl of 10",
       "<Gender>f</Gender><Age><Year>10</Year></Age>"
       "<Nursing>true</Nursing>",
       {kAgeWrong}},
      {"a nursing baby",
       "<Gender>f</Gender><Age><Month>6</Month></Age><Nursing>true</Nursing>",
       {kAgeWrong}},
      {"a nursing girl of 11",
       "<Gender>f</Gender><Age><Year>11</Year></Age>"
       "<Nursing>true</Nursing>",
       {}},
      {"a male not nursing", "<Gender>m</Gender><Nursing>false</Nursing>", {}},
      // Both.
      {"a pregnant and nursing girl of 10",
       "<Gender>f</Gender><Age><Year>10</Year></Age><Pregnancy><Week>12</Week></Pregnancy>"
       "<Nursing>true</Nursing>",
       {kTooYoung, kAgeWrong}},
      {"pregnant and nursing without gender",
       "<Pregnancy><Week>12</Week></Pregnancy><Nursing>true</Nursing>",
       {kGenderUnknown, kGenderWrong}},
  };
  // An unrecognised pregnancy takes the place of every gender check. A counted stage draws the
  // unknown-gender warning with no gender and the wrong-gender one with m, while a male whose
  // pregnancy counts nothing is not checked. Nursing true draws wrong gender for m and for no
  // gender alike. An age of 10 years or of six months draws the wrong-age warning.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // screen takes the Interaction content and then the profile content; the empty Prescribing
    // means only profile warnings can appear.
    const auto a = engine.screen("<Prescribing/>", c.profile);
    // The warnings come before the DuplicateTherapy element, which each of these interactions ends
    // with.
    EXPECT_EQ(a.interaction(), warnings(c.expected) + "<DuplicateTherapy/>");
    // An empty wellFormedError means the whole result still parses as XML, CRLF-terminated texts
    // included.
    EXPECT_EQ(wellFormedError(a.result), "");
  }
}

TEST(PatientProfileWarnings, AnIdRaisedTwiceIsAnsweredOnceWhereItFirstCame) {
  ScreeningStore s;
  // In the second request, DuplicateTherapy level 0 with HideEmptyInteraction leaves no
  // DuplicateTherapy element, so the expected text is the product followed by the warnings. The
  // male, pregnant and nursing, raises the wrong-gender id from both checks, and it is written
  // once. The height of -1 is negative, hence wrong rather than unreadable. The two route elements
  // on one product draw the route warning.
  const ScreeningEngine engine(s);
  // A pregnant, nursing male: the pregnancy and the nursing checks both find the wrong gender.
  EXPECT_EQ(engine
                .screen("<Prescribing/>",
                        "<Gender>m</Gender><Pregnancy><Week>20</Week></Pregnancy>"
                        "<Nursing>true</Nursing>")
                .interaction(),
            warnings({kGenderWrong}) + "<DuplicateTherapy/>");
  // An unreadable age and a height that is wrong keep their places around the single gender
  // warning, and the route warning comes last.
  EXPECT_EQ(engine
                .screen("<Prescribing><Product reference=\"" + ref("05", "1") +
                            "\"><RouteOfAdministration name=\"a\"/><RouteOfAdministration "
                            "name=\"b\"/></Product></Prescribing><DuplicateTherapy level=\"0\"/>"
                            "<HideEmptyInteraction/>",
                        "<Nursing>true</Nursing><Height>-1</Height><Pregnancy><Week>20</Week>"
                        "</Pregnancy><Age>x</Age><Gender>m</Gender>")
                .interaction(),
            "<Product reference=\"" + ref("05", "1") + "\" name=\"\"></Product>" +
                warnings({kAgeUnreadable,
                          kHeightWrong,
                          kGenderWrong,
                          {"IDS_INCORRECT_ROA_WARNING",
                           "Incorrect route of administration. Cannot use two different type of "
                           "route together and name of route can be use only once for each "
                           "item."}}));
}

TEST(PatientProfileWarnings, NoProfileNoProfileWarnings) {
  ScreeningStore s;
  const ScreeningEngine engine(s);
  // With a single argument no profile is sent, so only the DuplicateTherapy element comes back.
  EXPECT_EQ(engine.screen("<Prescribing/>").interaction(), "<DuplicateTherapy/>");
  // An empty PatientProfile element is a profile with nothing given.
  const auto a = engine.request(
      "<Request><Interaction><Prescribing/></Interaction><PatientProfile/></Request>");
  // An empty PatientProfile behaves like the "<Other/>" row above: nothing given, nothing warned.
  EXPECT_EQ(a.interaction(), "<DuplicateTherapy/>");
  // Profile children inside Interaction are not the profile.
  EXPECT_EQ(engine.screen("<Prescribing/><Gender>x</Gender><Age>x</Age>").interaction(),
            "<DuplicateTherapy/>");
}

TEST(PatientProfileWarnings, AnOverduePregnancyIsAlertedNotWarned) {
  ScreeningStore s;
  const ScreeningEngine engine(s);
  // The alert text ends with CRLF inside its Alert element, like the warning texts.
  const std::string alert =
      "<PregnancyCheck><Alert>Gestation period greater than 40 weeks!\r\n</Alert>"
      "</PregnancyCheck>";
  // echo holds the sections that xml() shows in every row, so the alert is the only difference
  // between rows.
  const std::string echo = "<Drug/><HealthIssues/><HealthIssueCodes/><Allergy/>";
  // Week 40 is 280 days and draws nothing. Week 40 with Day 1 is 281 days and Month 10 is 300,
  // both overdue, so both add the alert.
  const std::pair<std::string, std::string> cases[] = {
      {"<Week>40</Week>", echo},
      {"<Week>40</Week><Day>1</Day>", echo + alert},
      {"<Week>41</Week>", echo + alert},
      {"<Month>10</Month>", echo + alert},
  };
  for (const auto& [pregnancy, xml] : cases) {
    SCOPED_TRACE(pregnancy);
    // The profile gives gender f so that no gender warning can enter the interaction.
    const auto a =
        engine.screen("<Prescribing/>", "<Gender>f</Gender>" + element("Pregnancy", pregnancy));
    EXPECT_EQ(a.xml(), xml);
    // The interaction stays free of warnings in every row: overdue is reported only through the
    // alert in xml().
    EXPECT_EQ(a.interaction(), "<DuplicateTherapy/>");
  }
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
