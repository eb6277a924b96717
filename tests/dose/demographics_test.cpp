// Whether a dose profile fits the patient and which fitting profile is reported: the four
// demographic classes of age band and gender (an age below one day counts as not given), the
// weight band (with ideal or lean body weight when the profile says so) and the BSA band tested
// only when the weight band is not, the verdict rows (contraindicated, complex, no recommendation)
// with the exact texts of their warnings (line breaks of the catalogue texts included); the
// preference among fitting profiles (initial/maintenance lists, band group, per-kg and per-m2
// basis, duration, the by-weight note winning its bucket); and the adjustment notes in their order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/well_formed.h"
#include "dose/demographics.h"
#include "dose/dose_warnings.h"
#include "engine/messages.h"
#include "screening/screening_run.h"
#include "screening/screening_store.h"
#include "store/database.h"
#include "xml/reader.h"

namespace Quorvel_v4::testing::screening {
namespace {

// The ids of the top-level Warning elements of `text`, in order.
std::vector<std::string> idsOf(std::string_view text) {
  // Each search restarts one character past the previous match, so adjacent warnings are all
  // found. Each id runs from just after the opening quote up to the next double quote. If no
  // closing quote follows, the length passed to substr exceeds the remaining text and substr
  // clamps it, so the id runs to the end.
  std::vector<std::string> ids;
  const std::string_view open = "<Warning id=\"";
  for (std::size_t at = text.find(open); at != std::string_view::npos;
       at = text.find(open, at + 1)) {
    const std::size_t from = at + open.size();
    ids.emplace_back(text.substr(from, text.find('"', from) - from));
  }
  return ids;
}

// A dose context over an empty store, for the checks that read only the patient and the profile.
class Harness {
 public:
  // Members are built in declaration order, so file_ exists before store_ opens its path. The
  // language is set before any warning text is produced, so every expected text below is English.
  // run_ is emplaced in the body only after the store is open and the interaction element is
  // parsed, because both are passed to it.
  Harness() : file_(ScreeningStore().build()) {
    setLanguage("en");
    store_.openDatabase(file_.path());
    interaction_ = parseXmlText("<Interaction><Prescribing/></Interaction>", true);
    run_.emplace(store_, nullptr, interaction_, ovXML_Element());
    tables_ = DoseTables::of(store_);
  }

  // A new DoseContext is built on each call around the shared run, its tables, the run's dose and
  // the given patient. The patient must therefore outlive only this call. `acceptable` defaults to
  // true; the weight, BSA and basis tests below pass false to see what an unacceptable profile
  // loses.
  Applicability applies(const PatientProfile& patient, const DoseProfile& profile,
                        bool acceptable = true) {
    DoseContext context{*run_, *tables_, run_->dose(), &patient};
    return profileApplies(context, profile, acceptable);
  }

  // `patient` may be null, and the tests use that for the no-profile cases. The notes go into a
  // fresh WarningText on every call. The adjustment result is copied out only when a destination
  // is given, and it then overwrites the whole struct.
  WarningText notes(const PatientProfile* patient, const DoseProfile& profile,
                    const DoseRequest& request, AdjustmentResult* result = nullptr) {
    DoseContext context{*run_, *tables_, run_->dose(), patient};
    WarningText w;
    const AdjustmentResult r = addAdjustmentNotes(context, profile, request, w);
    if (result != nullptr) *result = r;
    return w;
  }

 private:
  // Members are destroyed in reverse order, so the run and tables go before the store, and the
  // temporary file goes last.
  TempFile file_;
  ovDatabase store_;
  ovXML_Element interaction_;
  // Held in an optional so the run can be constructed after the store is opened rather than in the
  // initialiser list.
  std::optional<ScreeningRun> run_;
  std::shared_ptr<const DoseTables> tables_;
};

// Age is in years and gender is a code. -1 as an age means not given, and every other patient
// field keeps its default.
PatientProfile patient(double age, int gender) {
  PatientProfile p;
  p.age = age;
  p.gender = gender;
  return p;
}

// Band bounds count days, not years. For example, an age of 1 year is 365 days, which lies in
// 300..365 but not in 366..400. from = to = 0 is the profile without an age band, and an empty
// gender fits any gender.
DoseProfile banded(uint32_t from, uint32_t to, std::string_view gender) {
  DoseProfile p;
  p.ageFrom = from;
  p.ageTo = to;
  p.gender = gender;
  return p;
}

// 0 is used below for a gender that is not given, and 3 for a code that is neither of these.
constexpr int kMale = 1;
constexpr int kFemale = 2;

// Age is not tested when it is not given. Then a patient without gender fits, and a patient with a
// gender fits only a profile of that gender; a banded profile for any gender does not fit. Ages
// are truncated to whole days: 0.001 years × 365 = 0.365 becomes 0 days, which counts as no age.
// 0.01 years × 365 = 3.65 becomes 3 days, which falls below the 100..200 band.
TEST(DoseDemographicsApplies, AgeBandAndGenderClasses) {
  Harness h;
  const struct {
    const char* what;
    double age;  // years
    int gender;
    uint32_t from, to;
    const char* profileGender;
    bool applies;
  } cases[] = {
      {"age in band, same gender", 30, kFemale, 0, 40000, "f", true},
      {"gender compared after lower-casing", 30, kFemale, 0, 40000, "F", true},
      {"age in band, profile for any gender", 30, kFemale, 0, 40000, "", true},
      {"age in band, patient gender not given", 30, 0, 0, 40000, "m", true},
      {"age in band, other gender", 30, kFemale, 0, 40000, "m", false},
      {"age outside band, any gender", 30, kFemale, 0, 100, "", false},
      {"no band, same gender", 30, kFemale, 0, 0, "f", true},
      {"no band, other gender", 30, kFemale, 0, 0, "m", false},
      {"no band, any gender", 30, kFemale, 0, 0, "", true},
      {"neither age nor gender given", -1, 0, 100, 200, "m", true},
      {"gender without age, same gender", -1, kFemale, 100, 200, "f", true},
      {"gender without age, banded profile for any gender", -1, kFemale, 100, 200, "", false},
      // 0.365 days truncate to none: the age counts as not given.
      {"0.001 years is no age", 0.001, kFemale, 100, 200, "f", true},
      {"3 days is an age", 0.01, kFemale, 100, 200, "f", false},
      {"band ends are inclusive", 1, kFemale, 300, 365, "", true},
      {"one day past the band", 1, kFemale, 366, 400, "", false},
      {"an unrecognised gender fits no gender-specific profile", -1, 3, 0, 0, "f", false},
  };
  for (const auto& c : cases) {
    const Applicability a =
        h.applies(patient(c.age, c.gender), banded(c.from, c.to, c.profileGender));
    EXPECT_EQ(a.applies, c.applies) << c.what;
    // None of these profiles sets its limit values, and none of them produces a verdict.
    EXPECT_TRUE(a.verdict.empty()) << c.what;
  }
}

// A verdict row still fits the patient. Which contraindication is given depends on what the
// profile states: with a gender it is the gender warning, even when an age band is also present.
// With only an age band it is the age warning, and with neither it is the demographic group
// warning.
TEST(DoseDemographicsApplies, VerdictRowsGiveTheirWarning) {
  Harness h;
  const std::string gender =
      "<Warning id=\"IDS_CONTRAINDICATED_GENDER_WARNING\">The use of this drug for this gender is "
      "contraindicated!\r\n Female\r\n.</Warning>";
  // 30 years of 365 days.
  const std::string age =
      "<Warning id=\"IDS_CONTRAINDICATED_AGE_WARNING\">The use of this drug for this age is "
      "contraindicated!\r\n [ 30 year(s)\r\n ].</Warning>";
  const std::string group =
      "<Warning id=\"IDS_CONTRAINDICATED_DEMO_GROUP_WARNING\">Use of drug is contraindicated for "
      "the patient's demographic group.\r\n</Warning>";
  const std::string complex =
      "<Warning id=\"IDS_DOSE_COMPLEX_WARNING\">No dose recommendation available. Please refer to "
      "product literature for dosing guidelines.\r\n</Warning>";
  const std::string none =
      "<Warning id=\"IDS_DOSE_NO_RECOMMENDATION_WARNING\">No dose recommendation available.\r\n"
      "</Warning>";
  // All four values read 0 (including "0.0") for a contraindication, -1 for a complex row and -2
  // for no recommendation. Any empty text or any disagreement between the four leaves the verdict
  // empty.
  const struct {
    const char* what;
    double age;
    int gender;
    uint32_t from, to;
    const char* profileGender;
    // MxSnglV, MnDailyV, MxDailyV, AbDailyV
    const char* values[4];
    std::string verdict;
  } cases[] = {
      {"age and gender in profile", 30, kFemale, 0, 40000, "f", {"0", "0", "0", "0"}, gender},
      {"gender only", 30, kFemale, 0, 0, "f", {"0", "0.0", "0", "0"}, gender},
      {"age band only", 30, kFemale, 0, 40000, "", {"0", "0", "0", "0"}, age},
      {"neither band nor gender", 30, kFemale, 0, 0, "", {"0", "0", "0", "0"}, group},
      {"no patient data", -1, 0, 0, 0, "", {"0", "0", "0", "0"}, group},
      {"all -1", 30, kFemale, 0, 0, "", {"-1", "-1", "-1", "-1"}, complex},
      {"all -2", 30, kFemale, 0, 0, "", {"-2", "-2", "-2", "-2"}, none},
      // Read as the leading number of each text.
      {"numbers with trailing text", 30, kFemale, 0, 0, "", {"-2mg", "-2", "-2.0", "-2"}, none},
      {"one text empty", 30, kFemale, 0, 0, "", {"", "0", "0", "0"}, ""},
      {"mixed values", 30, kFemale, 0, 0, "", {"0", "0", "-1", "0"}, ""},
      {"ordinary limits", 30, kFemale, 0, 0, "", {"5", "1", "10", "20"}, ""},
  };
  for (const auto& c : cases) {
    DoseProfile p = banded(c.from, c.to, c.profileGender);
    // The four texts go into the fields in the same order as the table's `values` comment.
    p.maxSingleValue = c.values[0];
    p.minDailyValue = c.values[1];
    p.maxDailyValue = c.values[2];
    p.absDailyValue = c.values[3];
    const Applicability a = h.applies(patient(c.age, c.gender), p);
    EXPECT_TRUE(a.applies) << c.what;
    EXPECT_EQ(a.verdict.text(), c.verdict) << c.what;
  }
}

// A harness is not needed here, but the language must still be set for the English texts. Days
// split into 365-day years, then 30-day months, then the remainder below 30 into 7-day weeks and
// days, and parts that come to zero are left out. For example, 400 = 365 + 30 + 5, 390 = 365 + 21
// + 4, 364 = 12 × 30 + 4, and 29 = 4 × 7 + 1.
TEST(DoseDemographicsApplies, AgeTextCountsYearsMonthsWeeksAndDays) {
  setLanguage("en");
  const struct {
    int64_t days;
    std::string text;
  } cases[] = {
      {400, " [ 1 year(s)\r\n 1 month(s)\r\n 5 day(s)\r\n ]."},
      {390, " [ 1 year(s)\r\n 3 week(s)\r\n 4 day(s)\r\n ]."},
      {364, " [ 12 month(s)\r\n 4 day(s)\r\n ]."},
      {29, " [ 4 week(s)\r\n 1 day(s)\r\n ]."},
      {7, " [ 1 week(s)\r\n ]."},
      {1, " [ 1 day(s)\r\n ]."},
      // Ages beyond three digits of years are written whole.
      {365 * 12345 + 31, " [ 12345 year(s)\r\n 1 month(s)\r\n 1 day(s)\r\n ]."},
  };
  for (const auto& c : cases) {
    WarningText w;
    addAgeContraindication(w, c.days);
    EXPECT_EQ(
        w.text(),
        "<Warning id=\"IDS_CONTRAINDICATED_AGE_WARNING\">The use of this drug for this age is "
        "contraindicated!\r\n" +
            c.text + "</Warning>")
        << c.days;
    // holds() finds the warning by its id as well as by its rendered text.
    EXPECT_TRUE(w.holds("IDS_CONTRAINDICATED_AGE_WARNING"));
  }
  // The gender name is written from the code, here 1 for Male.
  WarningText male;
  addGenderContraindication(male, kMale);
  EXPECT_EQ(
      male.text(),
      "<Warning id=\"IDS_CONTRAINDICATED_GENDER_WARNING\">The use of this drug for this gender "
      "is contraindicated!\r\n Male\r\n.</Warning>");
}

// The weight band is inclusive at both ends (40 fits 25..40, 40.5 does not). The ideal or lean
// body weight replaces the weight when the profile flags it. When the tested weight is known and
// the band is stated in full, the band alone decides, and the BSA band is never consulted. A
// missing weight, an unknown IBW or a band missing one end leaves the BSA band to decide; for
// example, 1.2 lies outside 2..3, so the profile does not fit.
TEST(DoseDemographicsApplies, WeightBandThenBsaBand) {
  Harness h;
  const struct {
    const char* what;
    double weight, ibw, lbw, bsa;
    const char* weightFrom;
    const char* weightTo;
    const char* bsaFrom;
    const char* bsaTo;
    bool ideal, lean, acceptable;
    bool applies, weightMatched, bsaMatched;
  } cases[] = {
      {"below the weight band", 20, -1, -1, -1, "25", "40", "", "", false, false, true, false,
       false, false},
      {"within the weight band", 30, -1, -1, -1, "25", "40", "", "", false, false, true, true, true,
       false},
      {"band ends are inclusive", 40, -1, -1, -1, "25", "40", "", "", false, false, true, true,
       true, false},
      {"above the weight band", 40.5, -1, -1, -1, "25", "40", "", "", false, false, true, false,
       false, false},
      {"a profile that is not acceptable matches no band", 30, -1, -1, -1, "25", "40", "", "",
       false, false, false, true, false, false},
      {"ideal body weight tested instead of weight", 20, 30, -1, -1, "25", "40", "", "", true,
       false, true, true, true, false},
      {"ideal body weight outside the band", 30, 20, -1, -1, "25", "40", "", "", true, false, true,
       false, false, false},
      {"lean body weight tested instead of weight", 20, -1, 30, -1, "25", "40", "", "", false, true,
       true, true, true, false},
      {"the weight test keeps the BSA band from being tested", 30, -1, -1, 1.2, "25", "40", "2",
       "3", false, false, true, true, true, false},
      {"without a weight the BSA band decides", -1, -1, -1, 1.2, "25", "40", "2", "3", false, false,
       true, false, false, false},
      {"within the BSA band", -1, -1, -1, 2.5, "25", "40", "2", "3", false, false, true, true,
       false, true},
      {"a half-stated weight band is no band", 30, -1, -1, 1.2, "25", "", "2", "3", false, false,
       true, false, false, false},
      {"ideal body weight unknown: the BSA band decides", 30, -1, -1, 1.2, "25", "40", "2", "3",
       true, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    PatientProfile p = patient(30, kFemale);
    p.weight = c.weight;
    p.ibw = c.ibw;
    p.lbw = c.lbw;
    p.bsa = c.bsa;
    DoseProfile profile;
    profile.weightFrom = c.weightFrom;
    profile.weightTo = c.weightTo;
    profile.bsaFrom = c.bsaFrom;
    profile.bsaTo = c.bsaTo;
    profile.idealWeight = c.ideal;
    profile.leanWeight = c.lean;
    const Applicability a = h.applies(p, profile, c.acceptable);
    EXPECT_EQ(a.applies, c.applies) << c.what;
    // The match flags mean something only for a fitting profile. An unacceptable profile fits, but
    // both of its flags stay false.
    if (!a.applies) continue;
    EXPECT_EQ(a.weightBandMatched, c.weightMatched) << c.what;
    EXPECT_EQ(a.bsaBandMatched, c.bsaMatched) << c.what;
  }
}

// The per-kg basis needs a weight and the per-m2 basis needs a BSA. Either unit can state the
// basis, compared regardless of case ("MG/KG" counts), but "mg/kg/day" does not count. When both
// bases are possible, per kg wins, and an unacceptable profile gets neither.
TEST(DoseDemographicsApplies, BasisPerKgOrPerSquareMetre) {
  Harness h;
  const struct {
    const char* what;
    double weight, bsa;
    const char* minUnit;
    const char* maxUnit;
    bool acceptable, perKg, perSquareMetre;
  } cases[] = {
      {"per kg with a weight", 30, 1.2, "MG/KG", "mg", true, true, false},
      {"per kg without a weight", -1, 1.2, "mg", "mg/kg", true, false, false},
      {"per m2 with a BSA", 30, 1.2, "", "mg/m2", true, false, true},
      {"per m2 without a BSA", 30, -1, "mg/m2", "", true, false, false},
      {"per kg comes first", 30, 1.2, "mg/kg", "mg/m2", true, true, false},
      {"not acceptable: no basis", 30, 1.2, "mg/kg", "mg/m2", false, false, false},
      {"other units", 30, 1.2, "mg/kg/day", "g", true, false, false},
  };
  for (const auto& c : cases) {
    PatientProfile p = patient(30, kFemale);
    p.weight = c.weight;
    p.bsa = c.bsa;
    DoseProfile profile;
    profile.minDailyUnit = c.minUnit;
    profile.maxDailyUnit = c.maxUnit;
    const Applicability a = h.applies(p, profile, c.acceptable);
    // These profiles state no bands, so every case is expected to fit. ASSERT stops at the first
    // case that does not, before the basis flags are read.
    ASSERT_TRUE(a.applies) << c.what;
    EXPECT_EQ(a.perKg, c.perKg) << c.what;
    EXPECT_EQ(a.perSquareMetre, c.perSquareMetre) << c.what;
  }
}

// A candidate, described by a few letters: I initial profile, M maintenance profile, i holds the
// initial-only note, m the maintenance-only note, W the by-weight note, S the by-BSA note, B
// weight band matched, b BSA band matched, K per kg, Q per m2, D duration acceptable.
DoseCandidate candidate(const std::string& name, std::string_view flags) {
  DoseCandidate c;
  c.name = name;
  const auto has = [&](char f) { return flags.find(f) != std::string_view::npos; };
  c.initialProfile = has('I');
  c.maintenanceProfile = has('M');
  if (has('i')) c.warnings.add("IDS_DOSE_INITIAL_ONLY_WARNING", "i");
  if (has('m')) c.warnings.add("IDS_DOSE_MAINTENANCE_ONLY_WARNING", "m");
  if (has('W')) c.warnings.add("IDS_DOSE_BY_WEIGHT_WARNING", "w");
  if (has('S')) c.warnings.add("IDS_DOSE_BY_BSA_WARNING", "s");
  c.weightBandMatched = has('B');
  c.bsaBandMatched = has('b');
  c.perKg = has('K');
  c.perSquareMetre = has('Q');
  c.durationAcceptable = has('D');
  return c;
}

// Preference goes in layers. The first layer is the list for the dose type: for an initial dose,
// initial profile, then general, then maintenance-only; for a maintenance dose, maintenance
// profile, then general, then initial-only; with neither, general, then maintenance-only, then
// initial-only. Next comes the band group (weight, then BSA, then none), then the basis (per kg,
// then per m2, then neither), then acceptable duration. Ties go to the last candidate, and `count`
// is the number of candidates tied.
TEST(DoseDemographicsPreference, ChoosesByListBandBasisDurationAndWeightNote) {
  const struct {
    const char* what;
    std::vector<DoseCandidate> candidates;
    int32_t initialDose, maintenanceDose;
    std::string chosen;
    std::size_t count;
  } cases[] = {
      {"initial dose: the initial profile first",
       {candidate("general", ""), candidate("initial", "I"), candidate("general2", "D")},
       1,
       0,
       "initial",
       1},
      {"initial dose: a maintenance-only profile only when nothing else fits",
       {candidate("maintenance", "m"), candidate("general", "")},
       1,
       0,
       "general",
       1},
      {"initial dose: a maintenance-only profile alone",
       {candidate("maintenance", "m")},
       1,
       0,
       "maintenance",
       1},
      {"maintenance dose: the maintenance profile first",
       {candidate("initial", "i"), candidate("maintenance", "M"), candidate("general", "")},
       0,
       1,
       "maintenance",
       1},
      {"maintenance dose: an initial-only profile after a general one",
       {candidate("general", ""), candidate("initial", "i")},
       0,
       1,
       "general",
       1},
      {"neither: a general profile first",
       {candidate("initial", "i"), candidate("general", ""), candidate("maintenance", "m")},
       0,
       0,
       "general",
       1},
      {"neither: maintenance-only before initial-only",
       {candidate("maintenance", "m"), candidate("initial", "i")},
       0,
       0,
       "maintenance",
       1},
      {"the weight band group first, whatever the basis",
       {candidate("per-kg", "KD"), candidate("weight band", "B"), candidate("bsa band", "bKD")},
       0,
       0,
       "weight band",
       1},
      {"the BSA band group before no band",
       {candidate("per-kg", "KD"), candidate("bsa band", "b")},
       0,
       0,
       "bsa band",
       1},
      {"per kg before neither",
       {candidate("neither", "D"), candidate("per-kg", "K"), candidate("neither2", "")},
       0,
       0,
       "per-kg",
       1},
      {"per m2 between per kg and neither",
       {candidate("neither", "D"), candidate("per-m2", "Q")},
       0,
       0,
       "per-m2",
       1},
      {"duration acceptable first within a basis",
       {candidate("long", "K"), candidate("fits", "KD"), candidate("long2", "K")},
       0,
       0,
       "fits",
       1},
      {"equally preferred: the last, counted",
       {candidate("first", "D"), candidate("second", "D"), candidate("other", "")},
       0,
       0,
       "second",
       2},
      {"the by-weight note wins its bucket and counts alone",
       {candidate("weight", "W"), candidate("plain", "")},
       0,
       0,
       "weight",
       1},
      {"the by-weight note wins also after a plain one",
       {candidate("plain", ""), candidate("weight", "W")},
       0,
       0,
       "weight",
       1},
      {"the by-weight note wins over the by-BSA note",
       {candidate("bsa", "S"), candidate("weight", "W"), candidate("bsa2", "S")},
       0,
       0,
       "weight",
       1},
      {"two by-weight notes: the last, counted",
       {candidate("weight", "W"), candidate("plain", ""), candidate("weight2", "W")},
       0,
       0,
       "weight2",
       2},
      {"the by-BSA note without a by-weight note",
       {candidate("bsa", "S"), candidate("plain", "")},
       0,
       0,
       "bsa",
       1},
      {"notes count only in the first bucket",
       {candidate("weight", "W"), candidate("per-kg", "K"), candidate("per-kg2", "K")},
       0,
       0,
       "per-kg2",
       2},
  };
  // Besides the name and count, the chosen profile must carry exactly the chosen candidate's own
  // warnings. A candidate without notes gives warnings that are only space.
  for (const auto& c : cases) {
    const PreferredProfile p =
        choosePreferredProfile(c.candidates, c.initialDose, c.maintenanceDose);
    EXPECT_EQ(p.name, c.chosen) << c.what;
    EXPECT_EQ(p.count, c.count) << c.what;
    const auto chosen = std::find_if(c.candidates.begin(), c.candidates.end(),
                                     [&](const DoseCandidate& d) { return d.name == p.name; });
    ASSERT_NE(chosen, c.candidates.end()) << c.what;
    if (chosen->warnings.empty()) {
      EXPECT_TRUE(p.warnings.isSpace()) << c.what;
    } else {
      EXPECT_EQ(p.warnings.text(), chosen->warnings.text()) << c.what;
    }
  }
  // An empty list yields an empty name, a count of zero and blank warnings.
  const PreferredProfile none = choosePreferredProfile({}, 0, 0);
  EXPECT_TRUE(none.warnings.isSpace());
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.count, 0u);
}

// The nine notes always come in this fixed order. An age that is not given triggers both the
// paediatric and the geriatric note. A plain request with no dose type triggers both the
// initial-only and the maintenance-only note.
TEST(DoseDemographicsNotes, AdjustmentNotesInTheirOrder) {
  Harness h;
  const auto all = [] {
    DoseProfile p;
    p.noPaediatric = p.noGeriatric = p.pregnancy = p.lactation = true;
    p.initialOnly = p.maintenanceOnly = p.unlicensed = p.hepatic = p.renal = true;
    return p;
  };
  PatientProfile expecting = patient(-1, kFemale);
  expecting.pregnant = true;
  expecting.nursing = 1;
  const DoseRequest plain;
  EXPECT_EQ(idsOf(h.notes(&expecting, all(), plain).text()),
            (std::vector<std::string>{
                "IDS_DOSE_ADJ_PEDIATRIC_WARNING", "IDS_DOSE_ADJ_GERIATRIC_WARNING",
                "IDS_DOSE_ADJ_PREGNANCY_WARNING", "IDS_DOSE_ADJ_LACTATION_WARNING",
                "IDS_DOSE_INITIAL_ONLY_WARNING", "IDS_DOSE_MAINTENANCE_ONLY_WARNING",
                "IDS_DOSE_UNLICENSED_WARNING", "IDS_DOSE_ADJ_HEPATIC_IMPAIRMENT_WARNING",
                "IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING"}));

  DoseProfile renal;
  renal.renal = true;
  DoseProfile unlicensed;
  unlicensed.unlicensed = true;
  // With no patient, only notes that do not depend on the patient appear. Appending keeps the
  // first text before the second, and this checks the exact wording and line ends of both.
  WarningText both = h.notes(nullptr, unlicensed, plain);
  both.append(h.notes(nullptr, renal, plain));
  EXPECT_EQ(both.text(),
            "<Warning id=\"IDS_DOSE_UNLICENSED_WARNING\">The dose is checked against an indication "
            "which could be unlicensed in your country.\r\n</Warning>"
            "<Warning id=\"IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING\">Refer to product literature for "
            "dose adjustments in renal impairment.\r\n</Warning>");
}

// Each profile below sets a single flag, so each case shows the condition for one note in
// isolation.
TEST(DoseDemographicsNotes, WhenEachNoteApplies) {
  Harness h;
  DoseProfile children;
  children.noPaediatric = true;
  DoseProfile elderly;
  elderly.noGeriatric = true;
  DoseProfile pregnancy;
  pregnancy.pregnancy = true;
  DoseProfile lactation;
  lactation.lactation = true;
  DoseProfile initial;
  initial.initialOnly = true;
  DoseProfile maintenance;
  maintenance.maintenanceOnly = true;
  DoseProfile general;
  DoseRequest initialDose;
  initialDose.initialDose = 1;
  DoseRequest maintenanceDose;
  maintenanceDose.maintenanceDose = 1;
  const DoseRequest plain;
  PatientProfile pregnant = patient(30, kFemale);
  pregnant.pregnant = true;
  PatientProfile secondTrimester = patient(30, kFemale);
  secondTrimester.trimester = 2;
  PatientProfile notPregnant = patient(30, kFemale);
  notPregnant.trimester = 0;
  PatientProfile nursing = patient(30, kFemale);
  nursing.nursing = 1;
  PatientProfile notNursing = patient(30, kFemale);
  notNursing.nursing = 0;
  const PatientProfile noAge = patient(-1, kFemale);
  const PatientProfile unreadableAge = patient(-2, kFemale);
  const PatientProfile child = patient(10, kFemale);
  const PatientProfile eighteen = patient(18, kFemale);
  const PatientProfile adult = patient(18.5, kFemale);
  const PatientProfile sixtyFive = patient(65, kFemale);
  const PatientProfile elder = patient(65.5, kFemale);
  const PatientProfile zero = patient(0, kFemale);

  const std::string kChildren = "IDS_DOSE_ADJ_PEDIATRIC_WARNING";
  const std::string kElderly = "IDS_DOSE_ADJ_GERIATRIC_WARNING";
  const struct {
    const char* what;
    const PatientProfile* patient;
    const DoseProfile* profile;
    const DoseRequest* request;
    std::vector<std::string> ids;
  } cases[] = {
      {"children, no patient profile", nullptr, &children, &plain, {kChildren}},
      {"children, age not given", &noAge, &children, &plain, {kChildren}},
      {"children, age unreadable", &unreadableAge, &children, &plain, {}},
      {"children, 10 years", &child, &children, &plain, {kChildren}},
      {"children, 18 years", &eighteen, &children, &plain, {kChildren}},
      {"children, 18.5 years", &adult, &children, &plain, {}},
      {"children, age 0", &zero, &children, &plain, {}},
      {"elderly, no patient profile", nullptr, &elderly, &plain, {kElderly}},
      {"elderly, age not given", &noAge, &elderly, &plain, {kElderly}},
      {"elderly, 65 years", &sixtyFive, &elderly, &plain, {}},
      {"elderly, 65.5 years", &elder, &elderly, &plain, {kElderly}},
      {"pregnancy, no patient profile", nullptr, &pregnancy, &plain, {}},
      {"pregnancy stated", &pregnant, &pregnancy, &plain, {"IDS_DOSE_ADJ_PREGNANCY_WARNING"}},
      {"pregnancy by trimester",
       &secondTrimester,
       &pregnancy,
       &plain,
       {"IDS_DOSE_ADJ_PREGNANCY_WARNING"}},
      {"not pregnant", &notPregnant, &pregnancy, &plain, {}},
      {"lactation, nursing", &nursing, &lactation, &plain, {"IDS_DOSE_ADJ_LACTATION_WARNING"}},
      {"lactation, not nursing", &notNursing, &lactation, &plain, {}},
      {"lactation, no patient profile", nullptr, &lactation, &plain, {}},
      {"initial-only, no flag", nullptr, &initial, &plain, {"IDS_DOSE_INITIAL_ONLY_WARNING"}},
      {"initial-only, initial dose", nullptr, &initial, &initialDose, {}},
      {"initial-only, maintenance dose",
       nullptr,
       &initial,
       &maintenanceDose,
       {"IDS_DOSE_INITIAL_ONLY_WARNING"}},
      {"maintenance-only, no flag",
       nullptr,
       &maintenance,
       &plain,
       {"IDS_DOSE_MAINTENANCE_ONLY_WARNING"}},
      {"maintenance-only, maintenance dose", nullptr, &maintenance, &maintenanceDose, {}},
      {"general profile, no flag", nullptr, &general, &plain, {}},
      {"general profile, initial dose",
       nullptr,
       &general,
       &initialDose,
       {"IDS_NO_INITIAL_MAINTENANCE_DOSE_WARNING"}},
      {"general profile, maintenance dose",
       nullptr,
       &general,
       &maintenanceDose,
       {"IDS_NO_INITIAL_MAINTENANCE_DOSE_WARNING"}},
  };
  // Each case compares the ids of the produced notes, in order, with the expected list; an empty
  // list means no note at all.
  for (const auto& c : cases) {
    EXPECT_EQ(idsOf(h.notes(c.patient, *c.profile, *c.request).text()), c.ids) << c.what;
  }

  // initialProfile is set only when an initial-only profile meets an initial dose, and
  // maintenanceProfile only when a maintenance-only profile meets a maintenance dose. Each call
  // overwrites both flags, so the last call shows that a plain request clears a flag left by the
  // first.
  AdjustmentResult result;
  h.notes(nullptr, initial, initialDose, &result);
  EXPECT_TRUE(result.initialProfile);
  EXPECT_FALSE(result.maintenanceProfile);
  h.notes(nullptr, maintenance, maintenanceDose, &result);
  EXPECT_FALSE(result.initialProfile);
  EXPECT_TRUE(result.maintenanceProfile);
  h.notes(nullptr, initial, plain, &result);
  EXPECT_FALSE(result.initialProfile);
}

// End to end: one product dosed on the oral route against the profiles of one dose class.
const std::string kOral = ref("0C", "1");
// These references are shared by the store rows and the request XML, so both must come from these
// constants to match.
const std::string kAlpha = ref("05", "1");
const std::string kDoseClass = ref("12", "D1");

// The store holds one oral route, one product, and a row tying the product on that route to the
// dose class. Each row is taken by value, so the ICRef appended to each profile row leaves the
// caller's rows untouched, and every profile ends up in that one class.
ScreeningStore store(const std::vector<ScreeningStore::Row>& profiles) {
  ScreeningStore s;
  s.add("ListDRou", {{"RouRef", kOral}, {"RouName", "Oral"}});
  s.add("ListProd", {{"ProdRef", kAlpha}, {"ProdName", "Alpha"}});
  s.add("IntProd",
        {{"ProdRef", kAlpha}, {"ClasKind", 'R'}, {"RouRef", kOral}, {"ICRef", kDoseClass}});
  for (ScreeningStore::Row row : profiles) {
    row.emplace_back("ICRef", kDoseClass);
    s.add("IntDose", row);
  }
  return s;
}

// `dosing` goes inside the Product element after its route. An empty string gives a request with
// no Dosing at all.
std::string alpha(const std::string& dosing) {
  return "<Prescribing><Product reference=\"" + kAlpha + "\"><RouteOfAdministration reference=\"" +
         kOral + "\"/>" + dosing + "</Product></Prescribing>";
}

// A single 5 mg dose; its value plays no part in which profile or verdict is chosen.
const std::string kDosing = "<Dosing><Dose><Value>5</Value><Unit>mg</Unit></Dose></Dosing>";

// The DoseCheck section of Alpha with `inner` between its route element and its close tag.
std::string section(const std::string& inner) {
  // This is the exact shape the engine writes. Whatever is expected, such as a Profile element and
  // then a Warnings element, goes after the route.
  return "<DoseCheck><Product reference=\"" + kAlpha +
         "\" name=\"Alpha\"><RouteOfAdministration reference=\"" + kOral + "\" name=\"Oral\" />" +
         inner + "</Product></DoseCheck>";
}

// 12 is the length of "</DoseCheck>", so the slice includes the closing tag. An answer with no
// DoseCheck section yields an empty string.
std::string doseCheckOf(const ScreeningEngine::Answer& a) {
  const std::size_t begin = a.result.find("<DoseCheck>");
  if (begin == std::string::npos) return {};
  return a.result.substr(begin, a.result.find("</DoseCheck>") + 12 - begin);
}

TEST(DoseDemographicsSection, VerdictRowsWriteTheirWarning) {
  using Row = ScreeningStore::Row;
  // `more` is taken by value and gets a name, a band name and the same value in all four limit
  // fields. The profile then appears as "Row[Band]", and its verdict depends only on `v` and on
  // the extra columns.
  const auto verdict = [](const std::string& v, Row more) {
    more.insert(more.end(), {{"Name", "Row"},
                             {"AgeBName", "Band"},
                             {"MxSnglV", v},
                             {"MnDailyV", v},
                             {"MxDailyV", v},
                             {"AbDailyV", v}});
    return more;
  };
  // 13 months: 390 days.
  const std::string female = "<Gender>f</Gender><Age><Month>13</Month></Age>";
  const std::string profile = "<Profile name=\"Row[Band]\" />";
  const struct {
    // The 390-day patient falls in the 300..400 band, so the age text is the one for 390 days. The
    // gender row states no age band, so it gives the gender warning.
    const char* what;
    Row row;
    std::string dosing;
    std::string inner;
  } cases[] = {
      {"age band", verdict("0", {{"AgeFrVal", 300}, {"AgeToVal", 400}}), kDosing,
       profile +
           "<Warnings><Warning id=\"IDS_CONTRAINDICATED_AGE_WARNING\">The use of this drug for "
           "this age is contraindicated!\r\n [ 1 year(s)\r\n 3 week(s)\r\n 4 day(s)\r\n ]."
           "</Warning></Warnings>"},
      {"gender", verdict("0", {{"Gender", "f"}}), kDosing,
       profile +
           "<Warnings><Warning id=\"IDS_CONTRAINDICATED_GENDER_WARNING\">The use of this drug for "
           "this gender is contraindicated!\r\n Female\r\n.</Warning></Warnings>"},
      {"demographic group", verdict("0", {}), kDosing,
       profile + "<Warnings><Warning id=\"IDS_CONTRAINDICATED_DEMO_GROUP_WARNING\">Use of drug is "
                 "contraindicated for the patient's demographic group.\r\n</Warning></Warnings>"},
      {"complex", verdict("-1", {}), kDosing,
       profile +
           "<Warnings><Warning id=\"IDS_DOSE_COMPLEX_WARNING\">No dose recommendation available. "
           "Please refer to product literature for dosing guidelines.\r\n</Warning></Warnings>"},
      {"no recommendation", verdict("-2", {}), kDosing,
       profile +
           "<Warnings><Warning id=\"IDS_DOSE_NO_RECOMMENDATION_WARNING\">No dose recommendation "
           "available.\r\n</Warning></Warnings>"},
      // Without Dosing no profile is chosen, but the verdict is still told.
      {"no recommendation, without Dosing", verdict("-2", {}), "",
       "<Warnings><Warning id=\"IDS_DOSE_NO_RECOMMENDATION_WARNING\">No dose recommendation "
       "available.\r\n</Warning></Warnings>"},
  };
  for (const auto& c : cases) {
    ScreeningStore s = store({c.row});
    const ScreeningEngine engine(s);
    const auto a = engine.screen(alpha(c.dosing), female);
    EXPECT_EQ(doseCheckOf(a), section(c.inner)) << c.what;
    // Every answer must also be well-formed XML as a whole, not just its DoseCheck section.
    EXPECT_EQ(wellFormedError(a.result), "") << c.what;
  }
}

TEST(DoseDemographicsSection, WeightBandDecidesWhetherTheProfileIsChecked) {
  // Child fits by actual weight and carries the hepatic note. Ideal is tested by ideal body weight
  // and carries the renal note, so the note that appears shows which profile was chosen.
  ScreeningStore s = store({{{"Name", "Child"},
                             {"AgeBName", "25-40 kg"},
                             {"WeightFr", "25"},
                             {"WeightTo", "40"},
                             {"HepaImp", 1}},
                            {{"Name", "Ideal"},
                             {"AgeBName", "25-40 kg IBW"},
                             {"WeightFr", "25"},
                             {"WeightTo", "40"},
                             {"IdealWt", 1},
                             {"RenalImp", 1}}});
  const ScreeningEngine engine(s);
  // This is the text given when neither profile fits the patient.
  const std::string nothing =
      "<Warnings><Warning id=\"IDS_DOSE_NO_SPECIFIC_INFO_WARNING\">No dose recommendation "
      "available. Please refer to product literature for dosing guidelines.\r\n"
      "</Warning></Warnings>";
  const std::string child =
      "<Profile name=\"Child[25-40 kg]\" /><Warnings><Warning "
      "id=\"IDS_DOSE_ADJ_HEPATIC_IMPAIRMENT_WARNING\">Refer to product literature for dose "
      "adjustments in hepatic impairment.\r\n</Warning></Warnings>";
  // The IBW note comes with every limit check of such a profile.
  const std::string ideal =
      "<Profile name=\"Ideal[25-40 kg IBW]\" /><Warnings><Warning id=\"IDS_DOSE_BY_IBW_WARNING\">"
      "This drug is dosed by ideal body weight (IBW). Please ensure that the weight provided in "
      "the "
      "patient's profile is the IBW.\r\n</Warning><Warning "
      "id=\"IDS_DOSE_ADJ_RENAL_IMPAIRMENT_WARNING\">Refer to product literature for dose "
      "adjustments in renal impairment.\r\n</Warning></Warnings>";
  const struct {
    const char* what;
    std::string patient;
    std::string inner;
  } cases[] = {
      // 100 cm at 10 years: an IBW of 100 * 100 * 1.65 / 1000 = 16.5 kg.
      {"20 kg and an IBW of 16.5 kg fit neither band",
       "<Age><Year>10</Year></Age><Gender>m</Gender><Weight>20</Weight><Height>100</Height>",
       nothing},
      {"30 kg fits the weight band",
       "<Age><Year>10</Year></Age><Gender>m</Gender><Weight>30</Weight><Height>100</Height>",
       child},
      // 140 cm at 10 years: an IBW of 140 * 140 * 1.65 / 1000 = 32.34 kg.
      {"20 kg and an IBW of 32.34 kg fit the IBW band",
       "<Age><Year>10</Year></Age><Gender>m</Gender><Weight>20</Weight><Height>140</Height>",
       ideal},
      // Without a height there is no IBW to test, so the IBW band does not exclude.
      {"an unknown IBW is not tested",
       "<Age><Year>10</Year></Age><Gender>m</Gender><Weight>20</Weight>", ideal},
  };
  // A 20 kg patient fits Child only if their weight falls in 25..40, and fits Ideal only if their
  // IBW does. A 30 kg patient with an IBW of 16.5 therefore gets Child.
  for (const auto& c : cases) {
    const auto a = engine.screen(alpha(kDosing), c.patient);
    EXPECT_EQ(doseCheckOf(a), section(c.inner)) << c.what;
  }
}

TEST(DoseDemographicsSection, InitialAndMaintenanceFlagsChooseTheProfile) {
  // The three profiles share a band name and differ only in the initial and maintenance flags, so
  // the dose flags of the request alone decide between them.
  ScreeningStore s = store({{{"Name", "Loading"}, {"AgeBName", "Adult"}, {"Init", 1}},
                            {{"Name", "General"}, {"AgeBName", "Adult"}},
                            {{"Name", "Keeping"}, {"AgeBName", "Adult"}, {"MainTain", 1}}});
  const ScreeningEngine engine(s);
  const std::string general =
      "<Profile name=\"General[Adult]\" /><Warnings><Warning "
      "id=\"IDS_NO_INITIAL_MAINTENANCE_DOSE_WARNING\">The dose is checked against a general "
      "(non-Initial and non-Maintenance) dose profile.\r\n</Warning></Warnings>";
  const struct {
    const char* flags;
    std::string inner;
  } cases[] = {
      // The chosen profile has no warnings: no Warnings element.
      {"<InitialDose>true</InitialDose>", "<Profile name=\"Loading[Adult]\" />"},
      {"<MaintenanceDose>true</MaintenanceDose>", "<Profile name=\"Keeping[Adult]\" />"},
      {"", "<Profile name=\"General[Adult]\" />"},
  };
  for (const auto& c : cases) {
    // A 40-year-old patient with no weight or gender fits all three profiles, so only the
    // preference picks the one shown.
    const auto a = engine.screen(alpha("<Dosing><Dose><Value>5</Value><Unit>mg</Unit></Dose>" +
                                       std::string(c.flags) + "</Dosing>"),
                                 "<Age><Year>40</Year></Age>");
    EXPECT_EQ(doseCheckOf(a), section(c.inner)) << c.flags;
  }
  // Without the maintenance profile, a maintenance dose is checked against the general one.
  ScreeningStore two = store({{{"Name", "Loading"}, {"AgeBName", "Adult"}, {"Init", 1}},
                              {{"Name", "General"}, {"AgeBName", "Adult"}}});
  // Here General is the only choice for a maintenance dose. Because a dose type was requested, it
  // carries the note that a general profile was used, unlike the plain case above where General
  // comes without notes.
  const ScreeningEngine engineOfTwo(two);
  const auto a = engineOfTwo.screen(alpha("<Dosing><Dose><Value>5</Value><Unit>mg</Unit></Dose>"
                                          "<MaintenanceDose>true</MaintenanceDose></Dosing>"),
                                    "<Age><Year>40</Year></Age>");
  EXPECT_EQ(doseCheckOf(a), section(general));
}

}  // namespace
}  // namespace Quorvel_v4::testing::screening
