/*
 * Finds the dose tables of an open store once and reads IntDose rows into DoseProfile values. The
 * constructor opens each table through keyed, which leaves a member empty when the store lacks
 * that table. It finds IntDose's fields in four groups, and only when IntDose exists. The
 * functions of and profileOf keep the tables and each profile among the store's derived values, so
 * every screening on the store shares them. While reading a row, profile resolves the minimum and
 * maximum frequency through frequency.
 */
#include "dose/dose_tables.h"

#include "dose/dose_numbers.h"
#include "screening/screening_tables.h"

namespace Quorvel_v4 {
namespace {

// Empty when the store has no such table, so callers must test the member before use.
std::optional<KeyedTable> keyed(const ovDatabase& store, const ovName8& table, const ovName8& index,
                                std::initializer_list<ovName8> names) {
  const std::optional<ovTable> found = store.findTable(table);
  if (!found) return std::nullopt;
  return KeyedTable(*found, index, names);
}

}  // namespace

DoseTables::DoseTables(const ovDatabase& store) {
  profiles = keyed(store, "IntDose", "ICRef", {"ICRef"});
  indicationsByRef = keyed(store, "ListInd", "IndiRef", {"IndiName", "IndiRef"});
  indicationsByName = keyed(store, "ListInd", "IndiName", {"IndiName", "IndiRef"});
  formsByRef = keyed(store, "ListHL7", "HL7Ref", {"HL7Name"});
  formsByName = keyed(store, "ListHL7", "HL7Name", {"HL7Ref"});
  convertByEntity = keyed(store, "Convert", "Entity", {"Entity", "NEntity", "Multiply"});
  convertByTarget = keyed(store, "Convert", "NEntity", {"Entity", "NEntity", "Multiply"});
  convertByRef = keyed(store, "Convert", "EntitRef", {"Entity", "NEntity", "Multiply"});
  frequenciesByName = keyed(store, "Frequenc", "FreqDesc", {"AmtHr", "PerAmtHr"});
  frequenciesByRef = keyed(store, "Frequenc", "FreqGuid", {"AmtHr", "PerAmtHr"});
  moleculeDoseClasses = keyed(store, "IntMol", "MolRef", {"ICRef"});
  productCompositions = keyed(store, "ProdAC", "ProdRef", {"ACRef"});
  compositionMolecules = keyed(store, "ListAC", "ACRef", {"DetMols"});
  // The field groups exist only with IntDose, so profile may be called only for rows of profiles.
  if (profiles) {
    const ovTable& t = profiles->table();
    idsAndNames_.emplace(
        t, std::initializer_list<ovName8>{"ICRef", "IndiRef", "HL7Ref", "Name", "AgeBName",
                                          "Gender", "AgeFrVal", "AgeToVal", "IdealWt", "LeanWt"});
    bands_.emplace(
        t, std::initializer_list<ovName8>{"WeightFr", "WeightTo", "BsaFromV", "BsaToV", "MnFreq",
                                          "MxFreq", "MnDuraV", "MnDuraU", "MxDuraV", "MxDuraU"});
    limits_.emplace(t, std::initializer_list<ovName8>{"MxSnglV", "MxSnglU", "MnDailyV", "MnDailyU",
                                                      "MxDailyV", "MxDailyU", "AbDailyV",
                                                      "AbDailyU", "MxLifeV", "MxLifeU"});
    rest_.emplace(t, std::initializer_list<ovName8>{"NoPaedIa", "NoGeri", "Spreg", "Slact", "Init",
                                                    "MainTain", "Unlic", "HepaImp", "RenalImp"});
  }
}

// Positions follow the name lists given to each group in the constructor; for example, position 3
// of the first group is Name.
DoseProfile DoseTables::profile(const ovRecord& row) const {
  DoseProfile p;
  const RowFields& a = *idsAndNames_;
  p.cls = a.guid(row, 0);
  p.indication = a.guid(row, 1);
  p.form = a.guid(row, 2);
  p.name = a.text(row, 3);
  p.ageBandName = a.text(row, 4);
  p.gender = a.text(row, 5);
  p.ageFrom = a.field(row, 6).asNumber();
  p.ageTo = a.field(row, 7).asNumber();
  // A flag is set only when its stored number is exactly 1. Any other value, 0 or 2 alike, reads
  // as false.
  p.idealWeight = a.field(row, 8).asNumber() == 1;
  p.leanWeight = a.field(row, 9).asNumber() == 1;

  const RowFields& b = *bands_;
  p.weightFrom = b.text(row, 0);
  p.weightTo = b.text(row, 1);
  p.bsaFrom = b.text(row, 2);
  p.bsaTo = b.text(row, 3);
  p.minFrequency = b.text(row, 4);
  p.maxFrequency = b.text(row, 5);
  p.minDurationValue = b.text(row, 6);
  p.minDurationUnit = b.text(row, 7);
  p.maxDurationValue = b.text(row, 8);
  p.maxDurationUnit = b.text(row, 9);

  const RowFields& l = *limits_;
  p.maxSingleValue = l.text(row, 0);
  p.maxSingleUnit = l.text(row, 1);
  p.minDailyValue = l.text(row, 2);
  p.minDailyUnit = l.text(row, 3);
  p.maxDailyValue = l.text(row, 4);
  p.maxDailyUnit = l.text(row, 5);
  p.absDailyValue = l.text(row, 6);
  p.absDailyUnit = l.text(row, 7);
  p.maxLifeValue = l.text(row, 8);
  p.maxLifeUnit = l.text(row, 9);

  const RowFields& r = *rest_;
  const auto flag = [&](std::size_t i) { return r.field(row, i).asNumber() == 1; };
  p.noPaediatric = flag(0);
  p.noGeriatric = flag(1);
  p.pregnancy = flag(2);
  p.lactation = flag(3);
  p.initialOnly = flag(4);
  p.maintenanceOnly = flag(5);
  p.unlicensed = flag(6);
  p.hepatic = flag(7);
  p.renal = flag(8);
  // Frequencies are looked up by description alone, with a null reference. An empty text leaves
  // the code default-made.
  if (!p.minFrequency.empty()) p.minFrequencyCode = frequency(p.minFrequency, ovGUID());
  if (!p.maxFrequency.empty()) p.maxFrequencyCode = frequency(p.maxFrequency, ovGUID());
  return p;
}

CodedFrequency DoseTables::frequency(std::string_view description, const ovGUID& reference) const {
  const ovName8 kFreqDesc{"FreqDesc"};
  const ovName8 kFreqGuid{"FreqGuid"};
  const ovName8 kEntity{"Entity"};
  const ovName8 kEntitRef{"EntitRef"};
  const ovName8 kEntityTp{"EntityTp"};
  constexpr signed char kFrequencyRow = 'F';
  if (frequenciesByName) {
    // Both Frequenc members come from the same table, so testing the name index stands for both.
    // An empty description selects the search by reference.
    const KeyedTable& table = description.empty() ? *frequenciesByRef : *frequenciesByName;
    const ovRange rows = description.empty() ? table.all().searchGUID(kFreqGuid, reference)
                                             : table.all().searchFoldedText(kFreqDesc, description);
    if (rows.isEmpty()) return {};
    // Only the first matching row is read; any further rows for the same description or reference
    // are ignored.
    const ovRecord row = table.row(rows, 0);
    const std::string_view interval = table.fields().text(row, dosefields::kIntervalHours);
    const std::string_view period = table.fields().text(row, dosefields::kPeriodHours);
    // A row without both numbers states no interval and leaves the period as it was.
    if (interval.empty() || period.empty()) return {true, 0, false, 0};
    // Each text is read as its leading number, so AmtHr "8" and PerAmtHr "24" give 8 and 24.
    return {true, leadingNumber(interval), true, leadingNumber(period)};
  }
  // Without Frequenc, Convert serves instead, limited to rows whose EntityTp is 'F'. Such a row
  // gives a single Multiply number and no period.
  const KeyedTable& table = description.empty() ? need(convertByRef) : need(convertByEntity);
  const ovRange rows =
      description.empty()
          ? table.all().searchGUID(kEntitRef, reference).searchChar(kEntityTp, kFrequencyRow)
          : table.all().searchFoldedText(kEntity, description).searchChar(kEntityTp, kFrequencyRow);
  if (rows.isEmpty()) return {};
  return {true,
          leadingNumber(table.fields().text(table.row(rows, 0), dosefields::kConvertMultiply)),
          false, 0};
}

std::shared_ptr<const DoseProfile> DoseTables::profileOf(const ovDatabase& store,
                                                         const ovRecord& row) const {
  // The key pairs a label with the row's address, so each IntDose row is read once per open store
  // and later screenings share the same profile.
  return store.derived<DoseProfile>({"dose profile", row.value().address()},
                                    [&] { return profile(row); });
}

std::shared_ptr<const DoseTables> DoseTables::of(const ovDatabase& store) {
  // One DoseTables per store, made on its first request.
  return store.derived<DoseTables>({"dose tables"}, [&] { return DoseTables(store); });
}

}  // namespace Quorvel_v4
