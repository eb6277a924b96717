// ClassPairs: the drug-drug interactions (IntD2D rows) between the classes of one screening.
//
// Every ordered pair of drugs compares each class of one with each class of the other, so a
// screening asks for the same few dozen classes' interactions again and again. ClassPairs reads,
// once per class of the screened drug, which of the screening's drug-drug classes it meets and the
// first row of each such pair, in one merge of the class's rows with the screening's classes.
// What it finds is what narrowing IntD2D by the two classes would find, for an index sorted as
// stores are; in a damaged one it finds less, never reads outside the store and never fails.
// Made for one screening run, after its drug list is complete; single-threaded.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "screening/keyed_table.h"
#include "store/guid.h"
#include "store/table.h"

namespace Quorvel_v4 {

class ClassPairs {
 public:
  // `interactions` is IntD2D; `classes` every drug-drug class of the screening's drugs.
  ClassPairs(const KeyedTable& interactions, std::vector<ovGUID> classes);

  // The first row of the interaction of class `cls` with class `other`, when there is one.
  std::optional<ovRecord> find(const ovGUID& cls, const ovGUID& other);

 private:
  using Hits = std::vector<std::pair<ovGUID, ovRecord>>;
  const Hits& hitsOf(const ovGUID& cls);

  const KeyedTable& interactions_;
  std::vector<ovGUID> classes_;  // sorted, each once
  std::map<ovGUID, Hits> hits_;  // by class; each sorted by the other class
};

}  // namespace Quorvel_v4
