// ScreeningRun: the state of one Interaction request while its stages run.
//
// Made by the screening driver for one request and dropped when it returns. Making it opens the
// screening tables (once per open store, screening_tables.h) and the customizing tables, and
// parses the request and the patient profile. The stages then read the request and the drug list
// and write through the run: warnings, the mirror register of drug-drug findings, and the
// resolver's look-ups. Raises ovException for a store lacking a table every screening needs,
// a customizing file lacking its tables, and a request that cannot be parsed. Single-threaded:
// one run serves one call.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "screening/class_pairs.h"
#include "dose/dose_working_state.h"
#include "screening/drug_resolution.h"
#include "screening/screening_request.h"
#include "screening/screening_tables.h"
#include "screening/warning_list.h"
#include "store/database.h"
#include "store/guid.h"
#include "xml/tree.h"

namespace Quorvel_v4 {

// One drug of the screening: an item of the request with the routes it is screened for.
struct Drug {
  ovGUID reference;
  int kind = 0;
  const ItemDescriptor* descriptor = nullptr;
  // Ordered, each route once.
  std::vector<ovGUID> routes;
};

class ScreeningRun {
 public:
  // `customizing` is null when the engine has no customizing file.
  ScreeningRun(const ovDatabase& store, const ovDatabase* customizing,
               const ovXML_Element& interaction, const ovXML_Element& patientProfile);
  ScreeningRun(const ScreeningRun&) = delete;
  ScreeningRun& operator=(const ScreeningRun&) = delete;

  const ovDatabase& store() const { return store_; }
  const ScreeningTables& tables() const { return *tables_; }
  // Null without a customizing file.
  const CustomizingTables* customizing() const { return customizing_.get(); }
  const ScreeningRequest& request() const { return request_; }
  ScreeningRequest& request() { return request_; }
  const std::vector<Drug>& drugs() const { return drugs_; }
  std::vector<Drug>& drugs() { return drugs_; }
  DrugResolver& resolver() { return resolver_; }
  const WarningList& warnings() const { return warnings_; }
  DoseWorkingState& dose() { return dose_; }

  // Adds a warning unless one with the same id is listed (warning_list.h).
  void addWarning(std::string_view id, std::string_view text) { warnings_.add(id, text); }

  // The mirror register of drug-drug findings: for a drug that was found to interact, the last
  // drug it was found to interact with. A drug that is a key here is written as a mirror when it
  // shows up among another drug's partners.
  std::map<ovGUID, ovGUID>& mirrorRegister() { return mirror_; }

  // The drug-drug interactions between the classes of the drug list; made on first use, once the
  // drug list is complete.
  ClassPairs& classPairs();

 private:
  const ovDatabase& store_;
  std::shared_ptr<const ScreeningTables> tables_;
  std::shared_ptr<const CustomizingTables> customizing_;
  ScreeningRequest request_;
  std::vector<Drug> drugs_;
  DrugResolver resolver_;
  WarningList warnings_;
  std::map<ovGUID, ovGUID> mirror_;
  std::optional<ClassPairs> classPairs_;
  DoseWorkingState dose_;
};

}  // namespace Quorvel_v4
