// buildScreeningOrder: the Interaction request that screens what a CDS Hooks call describes, as
// the XML text any client of the engine would send, so that nothing is screened differently.
//
// Medications become items (the order being prescribed under Prescribing, the rest under
// Prescribed) with their route and, where the order gives a dose, a Dosing; the patient becomes a
// PatientProfile (gender, age on `today` from the birth date, weight, height, pregnancy week,
// nursing); conditions become health issues or health-issue codes; allergies become allergy
// entries. Codes are read through the coding map and resolved in the knowledge file by an
// ovCodeResolver. What cannot be matched is not dropped: each such thing is listed in `unmatched`
// in words a clinician can read, for the service to show.
//
// A medication coded by ATC is screened as the first product on the market classified under that
// substance (7 characters), or the first product at all when none is; an allergen coded by ATC
// stands for every product classified under the code, at any level. Food, duplicate therapy
// (level 3) and duplicate ingredient checks are always asked for.
//
// Every text taken from the call is escaped for XML, and characters XML 1.0 cannot hold become
// U+FFFD, so no call can make the request ill-formed.
//
// The request carries each thing once: conditions that map to the same health-issue code (or
// reference) fold into one entry, and the allergy entries of all allergies form one set, an
// expansion made for a coding being reused for every allergy coded the same. The engine's answer
// does not depend on such repeats (it names codes by the file's names, not the call's), so the
// cards stay the same. Medications are not folded: two orders of one product are screened
// against each other and their doses added up, as the engine does for any client.
//
// The request stays within the request limits of `bounds`, checked here before the engine sees
// it: more draft orders to screen than interaction-items allows raises ovHookError 422, since
// the call itself asks for more than can be screened. The record's own data (its medications,
// whichever their role, conditions, allergies) is screened as far as it fits, the first in the
// call's order after folding; what does not fit is listed in `notScreened`. The deadline of
// `bounds` is checked per medication, condition and allergy; once passed, ovBoundExceeded is
// raised.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cds/coding_map.h"
#include "cds/hook_request.h"
#include "support/call_bounds.h"

namespace Quorvel_v4 {

// Finds products in the knowledge file; the service answers it with List requests.
class ovCodeResolver {
 public:
  struct Product {
    std::string reference;
    std::string name;
    bool offMarket = false;
  };
  virtual ~ovCodeResolver() = default;
  // Products classified under an ATC code (any level), in the file's list order.
  virtual std::vector<Product> productsByAtc(std::string_view code) = 0;
  virtual std::vector<Product> productsByIdentifier(std::string_view identifierType,
                                                    std::string_view identifier) = 0;
  virtual std::vector<Product> productsByPackageIdentifier(std::string_view identifierType,
                                                           std::string_view identifier) = 0;
};

// Record data of one kind left out of a screening because it would have passed a request limit.
struct ovNotScreened {
  std::string what;  // "medications", "conditions", "allergies"
  RequestLimit limit = RequestLimit::kInteractionItems;
  std::uint64_t limitValue = 0;
  std::size_t of = 0;                // how many of that kind the record had to screen
  std::vector<std::string> entries;  // each one left out, in words a clinician can read
};

struct ScreeningOrder {
  // One screened medication, in the order of HookRequest::medications (unmatched ones left out).
  struct Item {
    std::string reference;  // the product screened
    std::string name;       // its name in the file
    std::string label;      // what the call called it
    bool prescribing = false;
    // "MedicationRequest/<id>" for a draft order of the call that has an id, which a card may
    // suggest removing; empty for the record's own medications.
    std::string draftOrder;
  };
  std::string requestXml;
  std::vector<Item> items;
  std::vector<std::string> unmatched;
  std::vector<ovNotScreened> notScreened;
};

ScreeningOrder buildScreeningOrder(const HookRequest& request, const ovCodingMap& map,
                                   ovCodeResolver& resolver, std::chrono::sys_days today,
                                   const ovCallBounds& bounds = ovCallBounds());

// `text` appended for an XML attribute value or element content: escaped, and characters XML
// 1.0 cannot hold replaced with U+FFFD.
void appendXmlText(std::string& out, std::string_view text);

}  // namespace Quorvel_v4
