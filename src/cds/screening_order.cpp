#include "cds/screening_order.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace Quorvel_v4 {

namespace {

// Shortest text that reads back as `value`.
std::string number(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string codingText(const FhirCoding& c) {
  return c.system.empty() ? c.code : c.system + "|" + c.code;
}

// How a concept is named in an unmatched note: its label and its codings.
std::string describe(const FhirConcept& named) {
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
  if (unit == "s") return 1.0 / 3600;
  if (unit == "min") return 1.0 / 60;
  if (unit == "h") return 1.0;
  if (unit == "d") return 24.0;
  if (unit == "wk") return 168.0;
  if (unit == "mo") return 720.0;
  if (unit == "a") return 8760.0;
  return std::nullopt;
}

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
  auto read = [&](std::size_t at, std::size_t length, auto& value) {
    if (text.size() < at + length) return false;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + length, value);
    return error == std::errc() && end == text.data() + at + length;
  };
  if (!read(0, 4, y)) return std::nullopt;
  if (text.size() > 4 && (text[4] != '-' || !read(5, 2, m))) return std::nullopt;
  if (text.size() > 7 && (text[7] != '-' || !read(8, 2, d))) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                         std::chrono::day(d)};
  if (!date.ok()) return std::nullopt;
  return date;
}

class OrderWriter {
 public:
  OrderWriter(const HookRequest& request, const ovCodingMap& map, ovCodeResolver& resolver,
              std::chrono::sys_days today)
      : request_(request), map_(map), resolver_(resolver), today_(today) {}

  ScreeningOrder write() {
    std::string prescribing, prescribed;
    for (const HookMedication& m : request_.medications) {
      const bool isPrescribing = m.role == HookMedication::Role::kPrescribing;
      addMedication(m, isPrescribing ? prescribing : prescribed);
    }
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

  void addMedication(const HookMedication& m, std::string& out) {
    std::optional<ovCodeResolver::Product> product;
    for (const FhirCoding& coding : m.medication.codings) {
      if (const CodeSystemUse* use = map_.medication(coding.system)) {
        product = medicationProduct(coding, *use, resolver_);
        if (product) break;
      }
    }
    if (!product) {
      order_.unmatched.push_back("Medication " + describe(m.medication) +
                                 ": not found in the knowledge file by any of its codes");
      return;
    }
    order_.items.push_back({product->reference, product->name, m.medication.label(),
                            m.role == HookMedication::Role::kPrescribing});
    out += "<Product";
    attribute(out, "reference", product->reference);
    if (!product->name.empty()) attribute(out, "name", product->name);
    out += '>';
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
    if (dosing.empty()) return;
    out += "<Dosing>";
    out += dosing;
    out += "</Dosing>";
  }

  void addConditions() {
    std::string issues, codes;
    for (const FhirConcept& condition : request_.conditions) {
      bool matched = false;
      for (const FhirCoding& coding : condition.codings) {
        const CodeSystemUse* use = map_.condition(coding.system);
        if (use == nullptr || coding.code.empty()) continue;
        if (use->kind == CodeSystemUse::Kind::kReference) {
          if (!isReferenceText(coding.code)) continue;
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
        matched = true;
        break;
      }
      if (!matched) {
        order_.unmatched.push_back("Condition " + describe(condition) +
                                   ": no code this service can match");
      }
    }
    std::string& x = order_.requestXml;
    if (!issues.empty()) x += "<HealthIssues>" + issues + "</HealthIssues>";
    if (!codes.empty()) x += "<HealthIssueCodes>" + codes + "</HealthIssueCodes>";
  }

  void addAllergies() {
    std::string entries;
    for (const FhirConcept& allergy : request_.allergies) {
      bool matched = false;
      for (const FhirCoding& coding : allergy.codings) {
        const CodeSystemUse* use = map_.allergy(coding.system);
        if (use == nullptr || coding.code.empty()) continue;
        std::vector<ovCodeResolver::Product> products;
        const char* element = "Product";
        switch (use->kind) {
          case CodeSystemUse::Kind::kAtc:
            products = resolver_.productsByAtc(coding.code);
            break;
          case CodeSystemUse::Kind::kProductIdentifier:
            products = resolver_.productsByIdentifier(use->identifierType, coding.code);
            break;
          case CodeSystemUse::Kind::kPackageIdentifier:
            products = resolver_.productsByPackageIdentifier(use->identifierType, coding.code);
            break;
          case CodeSystemUse::Kind::kReference:
          case CodeSystemUse::Kind::kMolecule:
          case CodeSystemUse::Kind::kSubstanceClass:
            if (!isReferenceText(coding.code)) break;
            element = use->kind == CodeSystemUse::Kind::kMolecule         ? "Molecule"
                      : use->kind == CodeSystemUse::Kind::kSubstanceClass ? "SubstanceClass"
                                                                          : "Product";
            products.push_back({coding.code, "", false});
            break;
          default:
            break;
        }
        for (const ovCodeResolver::Product& p : products) {
          entries += '<';
          entries += element;
          attribute(entries, "reference", p.reference);
          entries += "/>";
        }
        if (!products.empty()) {
          matched = true;
          break;
        }
      }
      if (!matched) {
        order_.unmatched.push_back("Allergy " + describe(allergy) +
                                   ": not found in the knowledge file by any of its codes");
      }
    }
    if (!entries.empty()) order_.requestXml += "<Allergies>" + entries + "</Allergies>";
  }

  void addProfile() {
    const HookPatient& p = request_.patient;
    std::string profile;
    if (p.gender == "male" || p.gender == "female") {
      element(profile, "Gender", p.gender == "male" ? "m" : "f");
    }
    if (!p.birthDate.empty()) {
      const std::optional<std::chrono::year_month_day> born = birthDate(p.birthDate);
      const long days = born ? (today_ - std::chrono::sys_days(*born)).count() : -1;
      if (days < 0) {
        order_.unmatched.push_back("Birth date " + p.birthDate + ": not a date before today");
      } else if (days < 365) {
        profile += "<Age>";
        element(profile, "Day", std::to_string(days));
        profile += "</Age>";
      } else {
        const std::chrono::year_month_day now{today_};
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
      return kg ? std::optional<std::string>(number(std::round(*kg * 1000) / 1000)) : std::nullopt;
    });
    measure(profile, p.height, "Height", "height", [](const FhirQuantity& q) {
      const std::optional<double> cm = centimetres(q);
      return cm ? std::optional<std::string>(std::to_string(std::lround(*cm))) : std::nullopt;
    });
    const bool statedPregnant = p.pregnancy && map_.meansPregnant(*p.pregnancy);
    std::optional<double> days;
    if (p.gestationalAge && p.gestationalAge->quantity) {
      days = gestationDays(*p.gestationalAge->quantity);
    }
    if (statedPregnant || (!p.pregnancy && days && *days > 0)) {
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
    if (!profile.empty()) order_.requestXml += "<PatientProfile>" + profile + "</PatientProfile>";
  }

  template <class Convert>
  void measure(std::string& profile, const std::optional<FhirObservation>& observation,
               std::string_view name, const char* what, Convert convert) {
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
  ScreeningOrder order_;
};

}  // namespace

void appendXmlText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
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
      if (nonCharacter) i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

ScreeningOrder buildScreeningOrder(const HookRequest& request, const ovCodingMap& map,
                                   ovCodeResolver& resolver, std::chrono::sys_days today) {
  return OrderWriter(request, map, resolver, today).write();
}

}  // namespace Quorvel_v4
