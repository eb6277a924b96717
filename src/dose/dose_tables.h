// DoseTables: every table dose checking reads, found once per open store; and DoseProfile, one
// row of IntDose read into a plain value.
//
// Made on a store's first dose check and kept with the store's derived values. IntDose, ListInd,
// ListHL7 and Convert are needed by every dose check and raise the store's "table not found in"
// when a check comes to need them; Frequenc is optional (coded frequencies are then read from
// Convert), and the tables of the combined check are needed only when it runs. Immutable once
// made, shared by every thread checking doses on the store.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "dose/dose_working_state.h"
#include "screening/keyed_table.h"
#include "store/database.h"
#include "store/guid.h"

namespace Quorvel_v4 {

// One dose profile. Texts are views of the mapped store, valid while it is open.
struct DoseProfile {
  ovGUID cls;
  ovGUID indication;  // all zero: not indication-based
  ovGUID form;        // all zero: any form
  std::string_view name;
  std::string_view ageBandName;
  std::string_view gender;
  uint32_t ageFrom = 0;  // days
  uint32_t ageTo = 0;
  std::string_view weightFrom, weightTo, bsaFrom, bsaTo;
  bool idealWeight = false;
  bool leanWeight = false;
  std::string_view maxSingleValue, maxSingleUnit;
  std::string_view minDailyValue, minDailyUnit;
  std::string_view maxDailyValue, maxDailyUnit;
  std::string_view absDailyValue, absDailyUnit;
  std::string_view maxLifeValue, maxLifeUnit;
  std::string_view minDurationValue, minDurationUnit;
  std::string_view maxDurationValue, maxDurationUnit;
  std::string_view minFrequency, maxFrequency;
  bool noPaediatric = false, noGeriatric = false, pregnancy = false, lactation = false;
  bool initialOnly = false, maintenanceOnly = false, unlicensed = false;
  bool hepatic = false, renal = false;
  // The minimum and maximum frequency as the data file codes them, found with the profile.
  CodedFrequency minFrequencyCode;
  CodedFrequency maxFrequencyCode;
};

struct DoseTables {
  std::optional<KeyedTable> profiles;              // IntDose by ICRef
  std::optional<KeyedTable> indicationsByRef;      // ListInd by IndiRef: IndiName, IndiRef
  std::optional<KeyedTable> indicationsByName;     // ListInd by IndiName: IndiName, IndiRef
  std::optional<KeyedTable> formsByRef;            // ListHL7 by HL7Ref: HL7Name
  std::optional<KeyedTable> formsByName;           // ListHL7 by HL7Name: HL7Ref
  std::optional<KeyedTable> convertByEntity;       // Convert by Entity: Entity, NEntity, Multiply
  std::optional<KeyedTable> convertByTarget;       // Convert by NEntity: the same
  std::optional<KeyedTable> convertByRef;          // Convert by EntitRef: the same
  std::optional<KeyedTable> frequenciesByName;     // Frequenc by FreqDesc: AmtHr, PerAmtHr
  std::optional<KeyedTable> frequenciesByRef;      // Frequenc by FreqGuid: the same
  std::optional<KeyedTable> moleculeDoseClasses;   // IntMol by MolRef: ICRef
  std::optional<KeyedTable> productCompositions;   // ProdAC by ProdRef: ACRef
  std::optional<KeyedTable> compositionMolecules;  // ListAC by ACRef: DetMols

  // The coded frequency of `description` (as stored: escaped for XML) or, without one, of
  // `reference`, from Frequenc or, in a data file without it, from Convert's "F" rows.
  CodedFrequency frequency(std::string_view description, const ovGUID& reference) const;

  // The profile row's values.
  DoseProfile profile(const ovRecord& row) const;
  // The same, read once per open store: every screening that doses the drug reads its profiles.
  std::shared_ptr<const DoseProfile> profileOf(const ovDatabase& store, const ovRecord& row) const;

  static std::shared_ptr<const DoseTables> of(const ovDatabase& store);

 private:
  explicit DoseTables(const ovDatabase& store);
  // IntDose's fields, found once, in four groups.
  std::optional<RowFields> idsAndNames_, bands_, limits_, rest_;
};

// Field positions of the KeyedTables above.
namespace dosefields {
inline constexpr std::size_t kIndicationName = 0, kIndicationRef = 1;
inline constexpr std::size_t kFormName = 0, kFormRef = 0;
inline constexpr std::size_t kConvertEntity = 0, kConvertTarget = 1, kConvertMultiply = 2;
inline constexpr std::size_t kIntervalHours = 0, kPeriodHours = 1;
inline constexpr std::size_t kMoleculeClass = 0;
inline constexpr std::size_t kComposition = 0;
inline constexpr std::size_t kCompositionMolecules = 0;
}  // namespace dosefields

}  // namespace Quorvel_v4
