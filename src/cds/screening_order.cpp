/*
 * Builds the screening engine's XML Request for one CDS Hooks call, along with the items screened,
 * notes on what could not be matched, and lists of what limits kept out. OrderWriter works in a
 * fixed order. It first resolves medications to products, draft orders before the record's own,
 * then writes conditions, allergies and the patient profile. Each part checks the call's deadline
 * per entry and its own limit from ovCallBounds. Codings go through the coding map to learn how
 * their system is used, and product lookups go through the resolver. Values written through
 * attribute() and element() are escaped by appendXmlText.
 */
#include "cds/screening_order.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Quorvel_v4 {

namespace {

// Shortest text that reads back as `value`.
std::string number(double value) {
  // Without a format, to_chars writes the shortest text that reads back exactly: 8.0 gives "8" and
  // 0.1 gives "0.1". On failure the text is "0".
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string codingText(const FhirCoding& c) {
  // "system|code", or the code alone when there is no system.
  return c.system.empty() ? c.code : c.system + "|" + c.code;
}

// How a concept is named in an unmatched note: its label and its codings.
std::string describe(const FhirConcept& named) {
  // Example: label "X" with one coding (s, 1) gives "X (s|1)"; with no codings it gives "X (not
  // coded)".
  std::string out = named.label();
  if (out.empty()) out = "(no name)";
  if (named.codings.empty()) return out + " (not coded)";
  out += " (";
  for (std::size_t i = 0; i < named.codings.size(); ++i) {
    if (i > 0) out += ", ";
    out += codingText(named.codings[i]);
  }
  return out + ")";
}

// The product a medication's coding names, when the map knows its system and the file has it.
std::optional<ovCodeResolver::Product> medicationProduct(const FhirCoding& coding,
                                                         const CodeSystemUse& use,
                                                         ovCodeResolver& resolver) {
  // Among several matches, the first product not off the market wins, else the first match. A
  // reference code is taken as given once it has reference form, with no resolver lookup and an
  // empty name.
  std::vector<ovCodeResolver::Product> found;
  switch (use.kind) {
    case CodeSystemUse::Kind::kAtc:
      // Only a substance is a medication; a group names many.
      if (coding.code.size() != 7) return std::nullopt;
      found = resolver.productsByAtc(coding.code);
      break;
    case CodeSystemUse::Kind::kReference:
      if (!isReferenceText(coding.code)) return std::nullopt;
      return ovCodeResolver::Product{coding.code, "", false};
    case CodeSystemUse::Kind::kProductIdentifier:
      if (coding.code.empty()) return std::nullopt;
      found = resolver.productsByIdentifier(use.identifierType, coding.code);
      break;
    case CodeSystemUse::Kind::kPackageIdentifier:
      if (coding.code.empty()) return std::nullopt;
      found = resolver.productsByPackageIdentifier(use.identifierType, coding.code);
      break;
    // Other system uses do not name medications.
    default:
      return std::nullopt;
  }
  for (const ovCodeResolver::Product& p : found) {
    if (!p.offMarket) return p;
  }
  if (!found.empty()) return found.front();
  return std::nullopt;
}

std::optional<double> hoursPer(std::string_view unit) {
  // Hours per UCUM time unit, with a month counted as 30 days (720 h) and a year as 365 days (8760
  // h).
  if (unit == "s") return 1.0 / 3600;
  if (unit == "min") return 1.0 / 60;
  if (unit == "h") return 1.0;
  if (unit == "d") return 24.0;
  if (unit == "wk") return 168.0;
  if (unit == "mo") return 720.0;
  if (unit == "a") return 8760.0;
  return std::nullopt;
}

// The engine's duration element per unit. A duration in seconds has none and is dropped.
const char* durationElement(std::string_view unit) {
  if (unit == "min") return "Minute";
  if (unit == "h") return "Hour";
  if (unit == "d") return "Day";
  if (unit == "wk") return "Week";
  if (unit == "mo") return "Month";
  if (unit == "a") return "Year";
  return nullptr;
}

// The coded unit, or the unit as shown when no code is given.
std::string_view unitOf(const FhirQuantity& q) {
  return q.code.empty() ? std::string_view(q.unit) : std::string_view(q.code);
}

std::optional<double> kilograms(const FhirQuantity& q) {
  const std::string_view unit = unitOf(q);
  if (unit == "kg") return q.value;
  if (unit == "g") return q.value / 1000;
  // The international avoirdupois pound, exactly.
  if (unit == "[lb_av]" || unit == "lb") return q.value * 0.45359237;
  return std::nullopt;
}

std::optional<double> centimetres(const FhirQuantity& q) {
  const std::string_view unit = unitOf(q);
  if (unit == "cm") return q.value;
  if (unit == "m") return q.value * 100;
  if (unit == "mm") return q.value / 10;
  if (unit == "[in_i]" || unit == "in") return q.value * 2.54;
  return std::nullopt;
}

std::optional<double> gestationDays(const FhirQuantity& q) {
  const std::string_view unit = unitOf(q);
  if (unit == "wk") return q.value * 7;
  if (unit == "d") return q.value;
  return std::nullopt;
}

// "YYYY", "YYYY-MM" or "YYYY-MM-DD"; a missing month is January, a missing day the first.
std::optional<std::chrono::year_month_day> birthDate(std::string_view text) {
  int y = 0;
  unsigned m = 1, d = 1;
  // Each part must be exactly `length` digits at `at`, so "YYYY-M" fails for want of a second
  // month digit.
  auto read = [&](std::size_t at, std::size_t length, auto& value) {
    if (text.size() < at + length) return false;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    return error == std::errc() && end == text.data() + at + length;
  };
  if (!read(0, 4, y)) return std::nullopt;
  if (text.size() > 4 && (text[4] != '-' || !read(5, 2, m))) return std::nullopt;
  // Characters after the day are not read.
  if (text.size() > 7 && (text[7] != '-' || !read(8, 2, d))) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                         std::chrono::day(d)};
  // ok() rejects impossible dates such as month 13 or day 30 of month 2.
  if (!date.ok()) return std::nullopt;
  return date;
}

// A key for a (system, code) pair that no two different pairs share.
std::string pairKey(std::string_view system, std::string_view code) {
  // The length prefix keeps splits apart: ("ab", "c") gives "2:abc" but ("a", "bc") gives "1:abc".
  std::string key = std::to_string(system.size());
  key += ':';
  key += system;
  key += code;
  return key;
}

// A reference as a key: the engine reads references without regard to case.
std::string referenceKey(std::string_view reference) {
  std::string key(reference);
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Whether `id` has the form of a FHIR id (letters, digits, '-' and '.', 1 to 64 of them): only
// such an id makes a relative reference a client reads as one resource.
bool fhirId(std::string_view id) {
  // Relative references for removal are built only from ids that pass this test.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

// One writer per call; write() moves order_ out, so it runs once.
class OrderWriter {
 public:
  OrderWriter(const HookRequest& request, const ovCodingMap& map, ovCodeResolver& resolver,
              std::chrono::sys_days today, const ovCallBounds& bounds)
      : request_(request), map_(map), resolver_(resolver), today_(today), bounds_(bounds) {}

  // Medications are built into two buffers first, because one walk in call order feeds both
  // Prescribing and Prescribed. Conditions and allergies are appended inside Interaction, and the
  // profile after it. Food and both duplicate checks are always asked.
  ScreeningOrder write() {
    std::string prescribing, prescribed;
    addMedications(prescribing, prescribed);
    std::string& x = order_.requestXml;
    x += "<Request><Interaction><Prescribing>";
    x += prescribing;
    x += "</Prescribing>";
    if (!prescribed.empty()) {
      x += "<Prescribed>";
      x += prescribed;
      x += "</Prescribed>";
    }
    addConditions();
    addAllergies();
    x += "<Food/><DuplicateTherapy level=\"3\"/><DuplicateIngredient/></Interaction>";
    addProfile();
    x += "</Request>";
    return std::move(order_);
  }

 private:
  using Product = ovCodeResolver::Product;

  // The value is escaped; the name is written as given.
  void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    appendXmlText(out, value);
    out += '"';
  }

  void element(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    appendXmlText(out, text);
    out += "</";
    out += name;
    out += '>';
  }

  // None yet of the `of` things of a kind the record holds that `limit` keeps out.
  ovNotScreened leftOut(std::string what, RequestLimit limit, std::size_t of) const {
    // `of` counts the things of that kind; entries start empty and the limit's value is copied in.
    return {std::move(what), limit, bounds_[limit], of, {}};
  }

  // The product a medication names; each coding is resolved once per call, however many orders
  // carry it.
  std::optional<Product> productOf(const HookMedication& m) {
    // Misses are cached too (as nullopt), so a coding that names nothing is not looked up again.
    // The first coding of a known system that resolves wins, and later codings are not tried.
    for (const FhirCoding& coding : m.medication.codings) {
      const CodeSystemUse* use = map_.medication(coding.system);
      if (use == nullptr) continue;
      const auto [known, fresh] = products_.try_emplace(pairKey(coding.system, coding.code));
      if (fresh) known->second = medicationProduct(coding, *use, resolver_);
      if (known->second) return known->second;
    }
    return std::nullopt;
  }

  // The draft orders come first: past interaction-items they end the call. The record's
  // medications (under Prescribing too for patient-view) then fill what room is left, in the
  // call's order; the rest are not resolved, only listed.
  void addMedications(std::string& prescribing, std::string& prescribed) {
    const std::vector<HookMedication>& medications = request_.medications;
    const std::uint64_t limit = bounds_[RequestLimit::kInteractionItems];
    const auto asked = [](const HookMedication& m) { return m.draft; };
    std::vector<std::optional<Product>> products(medications.size());
    std::uint64_t items = 0;
    // First pass, drafts only. Each one that resolves takes room. Drafts past the limit fail the
    // whole call with 422 rather than being dropped.
    for (std::size_t i = 0; i < medications.size(); ++i) {
      if (!asked(medications[i])) continue;
      bounds_.checkDeadline();
      products[i] = productOf(medications[i]);
      if (products[i] && ++items > limit) {
        throw ovHookError(422, "the draft orders ask to screen more than " + std::to_string(limit) +
                                   " medications (limit interaction-items)");
      }
    }
    // `of` counts only the record's medications, which are the ones that can be left out.
    ovNotScreened left = leftOut("medications", RequestLimit::kInteractionItems, 0);
    for (std::size_t i = 0; i < medications.size(); ++i) {
      const HookMedication& m = medications[i];
      if (!asked(m)) {
        bounds_.checkDeadline();
        ++left.of;
        // Once the room is full, the remaining record medications are listed and not resolved.
        // Example: limit 3 and two resolved drafts; of three record medications, the first
        // resolves and fills the room, and the other two are listed, with of == 3.
        if (items == limit) {
          left.entries.push_back("Medication " + describe(m.medication));
          continue;
        }
        products[i] = productOf(m);
        // A record medication that resolves to nothing takes no room.
        if (products[i]) ++items;
      }
      // Drafts that failed in the first pass get the same note here, in call order.
      if (!products[i]) {
        order_.unmatched.push_back("Medication " + describe(m.medication) +
                                   ": not found in the knowledge file by any of its codes");
        continue;
      }
      const bool isPrescribing = m.role == HookMedication::Role::kPrescribing;
      addMedication(m, *products[i], isPrescribing ? prescribing : prescribed);
    }
    if (!left.entries.empty()) order_.notScreened.push_back(std::move(left));
  }

  void addMedication(const HookMedication& m, const Product& product, std::string& out) {
    // Only a draft MedicationRequest whose id has FHIR id form gets "MedicationRequest/<id>"; all
    // others get an empty string.
    const bool removable = m.draft && m.resourceType == "MedicationRequest" && fhirId(m.id);
    order_.items.push_back({product.reference, product.name, m.medication.label(),
                            m.role == HookMedication::Role::kPrescribing,
                            removable ? "MedicationRequest/" + m.id : std::string()});
    out += "<Product";
    attribute(out, "reference", product.reference);
    if (!product.name.empty()) attribute(out, "name", product.name);
    out += '>';
    // The first route coding the map names is used. A route given but not named by the map is
    // noted, and no route element is written.
    if (!m.route.codings.empty() || !m.route.text.empty()) {
      std::optional<std::string> route;
      for (const FhirCoding& coding : m.route.codings) {
        if ((route = map_.routeName(coding))) break;
      }
      if (route) {
        out += "<RouteOfAdministration";
        attribute(out, "name", *route);
        out += "/>";
      } else {
        order_.unmatched.push_back("Route " + describe(m.route) + " of " + m.medication.label() +
                                   ": not known, so every route of the product was screened");
      }
    }
    addDosing(m, out);
    out += "</Product>";
  }

  void addDosing(const HookMedication& m, std::string& out) {
    std::string dosing;
    if (m.dose) {
      dosing += "<Dose>";
      element(dosing, "Value", number(m.dose->value));
      element(dosing, "Unit", unitOf(*m.dose));
      dosing += "</Dose>";
    }
    // Frequency is sent as hours between doses. Example: 3 per 1 d gives 1 × 24 / 3 = 8. All four
    // values must be present and positive and the unit known; otherwise no Frequency is written.
    if (m.frequency && m.period && *m.frequency > 0 && *m.period > 0) {
      if (const std::optional<double> hours = hoursPer(m.periodUnit)) {
        dosing += "<Frequency>";
        element(dosing, "Hour", number(*m.period * *hours / *m.frequency));
        dosing += "</Frequency>";
      }
    }
    if (m.duration) {
      if (const char* unit = durationElement(unitOf(*m.duration))) {
        dosing += "<Duration>";
        element(dosing, unit, number(m.duration->value));
        dosing += "</Duration>";
      }
    }
    // No Dosing element when neither dose, frequency nor duration was written.
    if (dosing.empty()) return;
    out += "<Dosing>";
    out += dosing;
    out += "</Dosing>";
  }

  // Each health issue reference and each code once: the engine names what it finds by the
  // file's names, so a repeat (a condition recorded twice, or under another display) adds
  // nothing to the cards. A condition whose code is new once the limit is reached is not
  // screened.
  void addConditions() {
    std::string issues, codes;
    std::unordered_set<std::string> issuesGiven, codesGiven;
    const std::size_t of = request_.conditions.size();
    ovNotScreened byIssues = leftOut("conditions", RequestLimit::kHealthIssues, of);
    ovNotScreened byCodes = leftOut("conditions", RequestLimit::kHealthIssueCodes, of);
    for (const FhirConcept& condition : request_.conditions) {
      bounds_.checkDeadline();
      bool matched = false;
      for (const FhirCoding& coding : condition.codings) {
        const CodeSystemUse* use = map_.condition(coding.system);
        // Codings of systems the map does not use for conditions, or with empty codes, are
        // skipped. Reference codings must also have reference form.
        if (use == nullptr || coding.code.empty()) continue;
        const bool byReference = use->kind == CodeSystemUse::Kind::kReference;
        if (byReference && !isReferenceText(coding.code)) continue;
        matched = true;
        std::unordered_set<std::string>& given = byReference ? issuesGiven : codesGiven;
        ovNotScreened& left = byReference ? byIssues : byCodes;
        // References are keyed without case. Codes are keyed by code type and code, so one code
        // reached through two systems of the same code type counts once.
        std::string key =
            byReference ? referenceKey(coding.code) : pairKey(use->codeType, coding.code);
        // The first usable coding decides for the whole condition. A repeat adds nothing and is
        // not listed as left out.
        if (given.count(key) != 0) break;
        // Repeats are checked first, so only a new key can be refused. With a limit of 2, the
        // third distinct key is listed instead of sent.
        if (given.size() >= left.limitValue) {
          left.entries.push_back("Condition " + describe(condition));
          break;
        }
        given.insert(std::move(key));
        if (byReference) {
          issues += "<HealthIssue";
          attribute(issues, "reference", coding.code);
          issues += "/>";
        } else {
          codes += "<HealthIssueCode";
          attribute(codes, "name", condition.label());
          attribute(codes, "codeType", use->codeType);
          attribute(codes, "code", coding.code);
          codes += "/>";
        }
        break;
      }
      // Only a condition with no usable coding at all is noted as unmatched.
      if (!matched) {
        order_.unmatched.push_back("Condition " + describe(condition) +
                                   ": no code this service can match");
      }
    }
    std::string& x = order_.requestXml;
    if (!issues.empty()) x += "<HealthIssues>" + issues + "</HealthIssues>";
    if (!codes.empty()) x += "<HealthIssueCodes>" + codes + "</HealthIssueCodes>";
    // Each limit's list is kept only when something was left out by it.
    for (ovNotScreened* left : {&byIssues, &byCodes}) {
      if (!left->entries.empty()) order_.notScreened.push_back(std::move(*left));
    }
  }

  // What an allergen coding stands for in the file: entries of one element kind.
  struct Expansion {
    const char* element = "Product";
    std::vector<std::string> references;
    bool screened = false;  // its entries are in the request
  };

  // ATC and identifier codes expand to every product the resolver finds. Reference-like kinds give
  // their one reference under the matching element. A code without reference form leaves the list
  // empty, so the coding is skipped.
  Expansion expand(const FhirCoding& coding, const CodeSystemUse& use) {
    Expansion e;
    std::vector<Product> products;
    switch (use.kind) {
      case CodeSystemUse::Kind::kAtc:
        products = resolver_.productsByAtc(coding.code);
        break;
      case CodeSystemUse::Kind::kProductIdentifier:
        products = resolver_.productsByIdentifier(use.identifierType, coding.code);
        break;
      case CodeSystemUse::Kind::kPackageIdentifier:
        products = resolver_.productsByPackageIdentifier(use.identifierType, coding.code);
        break;
      case CodeSystemUse::Kind::kReference:
      case CodeSystemUse::Kind::kMolecule:
      case CodeSystemUse::Kind::kSubstanceClass:
        if (!isReferenceText(coding.code)) break;
        e.element = use.kind == CodeSystemUse::Kind::kMolecule         ? "Molecule"
                    : use.kind == CodeSystemUse::Kind::kSubstanceClass ? "SubstanceClass"
                                                                       : "Product";
        e.references.push_back(coding.code);
        return e;
      default:
        break;
    }
    e.references.reserve(products.size());
    for (Product& p : products)
      e.references.push_back(std::move(p.reference));
    return e;
  }

  // The entries of every allergy form one set. An allergy is screened whole or not at all: one
  // whose new entries would take the set past the limit is not screened, and later ones still
  // are when they fit.
  void addAllergies() {
    std::unordered_map<std::string, Expansion> expansions;  // by coding
    std::unordered_set<std::string> given;                  // element and reference
    std::vector<std::pair<std::string, const std::string*>> added;
    std::string entries;
    ovNotScreened left = leftOut("allergies", RequestLimit::kAllergies, request_.allergies.size());
    for (const FhirConcept& allergy : request_.allergies) {
      bounds_.checkDeadline();
      bool matched = false;
      for (const FhirCoding& coding : allergy.codings) {
        const CodeSystemUse* use = map_.allergy(coding.system);
        if (use == nullptr || coding.code.empty()) continue;
        // Expansions are cached by coding across all allergies of the call.
        const auto [known, fresh] = expansions.try_emplace(pairKey(coding.system, coding.code));
        if (fresh) known->second = expand(coding, *use);
        Expansion& e = known->second;
        // An unscreened expansion with no references names nothing, so the next coding is tried. A
        // screened one had its references cleared, and the flag keeps it matched.
        if (!e.screened && e.references.empty()) continue;
        matched = true;
        // Another allergy already sent this coding's entries, so there is nothing to add or count.
        if (e.screened) break;
        // Only the entries no allergy gave yet: keys, and the references as sent.
        added.clear();
        // The key pairs the element kind with the reference without case, so one reference as
        // Product and as Molecule counts twice, while case variants count once.
        for (const std::string& reference : e.references) {
          std::string key = e.element;
          key += ' ';
          key += referenceKey(reference);
          if (given.insert(key).second) added.emplace_back(std::move(key), &reference);
        }
        // Rollback example: limit 10 and 8 entries given. An allergy bringing 3 new entries
        // reaches 11, is undone back to 8 and listed; a later one bringing 2 reaches 10 and is
        // sent.
        if (given.size() > left.limitValue) {
          for (const auto& [key, reference] : added)
            given.erase(key);
          left.entries.push_back("Allergy " + describe(allergy));
          break;
        }
        // The references are written as the coding gave them, not lowercased.
        for (const auto& [key, reference] : added) {
          entries += '<';
          entries += e.element;
          attribute(entries, "reference", *reference);
          entries += "/>";
        }
        e.screened = true;
        // The entries are out, and the screened flag alone now marks this coding.
        e.references = {};
        break;
      }
      if (!matched) {
        order_.unmatched.push_back("Allergy " + describe(allergy) +
                                   ": not found in the knowledge file by any of its codes");
      }
    }
    if (!entries.empty()) order_.requestXml += "<Allergies>" + entries + "</Allergies>";
    if (!left.entries.empty()) order_.notScreened.push_back(std::move(left));
  }

  void addProfile() {
    const HookPatient& p = request_.patient;
    std::string profile;
    // Any other gender value is not sent.
    if (p.gender == "male" || p.gender == "female") {
      element(profile, "Gender", p.gender == "male" ? "m" : "f");
    }
    if (!p.birthDate.empty()) {
      const std::optional<std::chrono::year_month_day> born = birthDate(p.birthDate);
      // An unreadable date gets -1, so it takes the same note as a date after today.
      const long days = born ? (today_ - std::chrono::sys_days(*born)).count() : -1;
      if (days < 0) {
        order_.unmatched.push_back("Birth date " + p.birthDate + ": not a date before today");
      } else if (days < 365) {
        profile += "<Age>";
        element(profile, "Day", std::to_string(days));
        profile += "</Age>";
      } else {
        const std::chrono::year_month_day now{today_};
        // Whole years: the year difference, less one when today's month and day come before the
        // birthday's.
        int years = static_cast<int>(now.year()) - static_cast<int>(born->year());
        if (now.month() < born->month() ||
            (now.month() == born->month() && now.day() < born->day())) {
          --years;
        }
        profile += "<Age>";
        element(profile, "Year", std::to_string(years));
        profile += "</Age>";
      }
    }
    measure(profile, p.weight, "Weight", "weight", [](const FhirQuantity& q) {
      const std::optional<double> kg = kilograms(q);
      // Kilograms rounded to 3 decimals: 154 lb gives 69.853 22… and is sent as "69.853".
      return kg ? std::optional<std::string>(number(std::round(*kg * 1000) / 1000)) : std::nullopt;
    });
    measure(profile, p.height, "Height", "height", [](const FhirQuantity& q) {
      const std::optional<double> cm = centimetres(q);
      // Whole centimetres: 70 in gives 177.8, sent as "178".
      return cm ? std::optional<std::string>(std::to_string(std::lround(*cm))) : std::nullopt;
    });
    const bool statedPregnant = p.pregnancy && map_.meansPregnant(*p.pregnancy);
    std::optional<double> days;
    if (p.gestationalAge && p.gestationalAge->quantity) {
      days = gestationDays(*p.gestationalAge->quantity);
    }
    // A gestational age counts alone only when there is no pregnancy statement and it gives more
    // than zero days. A statement the map does not read as pregnant leaves pregnancy out, whatever
    // the gestational age.
    if (statedPregnant || (!p.pregnancy && days && *days > 0)) {
      // Days rounded to a whole number: 12 wk gives 84. Without a convertible age, only "true" is
      // sent.
      if (days && *days >= 0) {
        profile += "<Pregnancy>";
        element(profile, "Day", std::to_string(std::lround(*days)));
        profile += "</Pregnancy>";
      } else {
        profile += "<Pregnancy>true</Pregnancy>";
      }
    }
    if (p.breastfeeding && map_.meansBreastfeeding(*p.breastfeeding)) {
      profile += "<Nursing>true</Nursing>";
    }
    // No PatientProfile element when nothing was known.
    if (!profile.empty()) order_.requestXml += "<PatientProfile>" + profile + "</PatientProfile>";
  }

  template <class Convert>
  void measure(std::string& profile, const std::optional<FhirObservation>& observation,
               std::string_view name, const char* what, Convert convert) {
    // A missing observation or quantity is skipped silently; only an unconvertible unit is noted.
    if (!observation || !observation->quantity) return;
    if (const std::optional<std::string> value = convert(*observation->quantity)) {
      element(profile, name, *value);
    } else {
      order_.unmatched.push_back(std::string("Body ") + what + " in \"" +
                                 std::string(unitOf(*observation->quantity)) +
                                 "\": not a unit this service converts");
    }
  }

  const HookRequest& request_;
  const ovCodingMap& map_;
  ovCodeResolver& resolver_;
  std::chrono::sys_days today_;
  const ovCallBounds& bounds_;
  ScreeningOrder order_;
  // What each medication coding named in this call, by system and code.
  std::unordered_map<std::string, std::optional<Product>> products_;
};

}  // namespace

// Escapes the five markup characters. Control bytes other than tab, LF and CR, and the UTF-8
// sequences of U+FFFE and U+FFFF, become U+FFFD. Every other byte is copied as is, so multi-byte
// UTF-8 passes through unchanged.
void appendXmlText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        // The continue applies to the for loop, skipping the byte copy below.
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not XML characters either.
    const bool nonCharacter = c == 0xEF && i + 2 < text.size() &&
                              static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                              static_cast<unsigned char>(text[i + 2]) >= 0xBE;
    if (control || nonCharacter) {
      out += "\xEF\xBF\xBD";
      // Steps past the two bytes of the sequence already replaced.
      if (nonCharacter) i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

// A new writer per call, so the product and allergy caches never carry across calls.
ScreeningOrder buildScreeningOrder(const HookRequest& request, const ovCodingMap& map,
                                   ovCodeResolver& resolver, std::chrono::sys_days today,
                                   const ovCallBounds& bounds) {
  return OrderWriter(request, map, resolver, today, bounds).write();
}

}  // namespace Quorvel_v4
