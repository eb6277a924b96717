#include "cds/card_writer.h"

#include <algorithm>
#include <array>
#include <optional>

#include "support/json_text.h"
#include "support/random_uuid.h"

namespace Quorvel_v4 {

namespace {

using Kind = ovFinding::Kind;

// Summaries stay under 140 characters, the most a CDS Hooks card may show.
constexpr std::size_t kSummaryLimit = 139;

// Cards are written at some millions a second; a clock read per this many costs nothing.
constexpr std::size_t kCardsPerDeadlineCheck = 256;

struct OverrideReason {
  const char* code;
  const char* display;
};
constexpr OverrideReason kOverrideReasons[] = {
    {"benefit-outweighs-risk", "Benefit outweighs the risk"},
    {"patient-monitored", "The patient will be monitored"},
    {"tolerated-before", "The patient has tolerated this before"},
    {"not-relevant", "Not relevant for this patient"},
};

void appendEscapedMarkdown(std::string& out, std::string_view text) {
  // Texts stand inside a line after a heading, never at a line's start, so only what opens
  // markup within a line needs escaping: emphasis, code, links and images, raw HTML, entity
  // references, strike-through and table cells.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (const char c : std::string_view("\\`*_[]<>~|&!\n\r"))
      special[static_cast<unsigned char>(c)] = true;
    return special;
  }();
  out.reserve(out.size() + text.size() + text.size() / 8);
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!kSpecial[static_cast<unsigned char>(c)]) continue;
    out.append(text, plain, i - plain);
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += '\\';
      out += c;
    }
    plain = i + 1;
  }
  out.append(text, plain);
}

void appendDrugNames(std::string& out, const ovFinding& f) {
  bool first = true;
  for (const ovFinding::Drug& d : f.drugs) {
    if (!first) out += " + ";
    first = false;
    out += d.name.empty() ? d.reference : d.name;
  }
}

// Appends each piece in turn.
void append(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (const std::string_view piece : pieces)
    out += piece;
}

void appendSummary(std::string& out, const ovFinding& f, std::string_view drugs) {
  const std::string_view severity = f.severity;
  const std::string_view space = f.severity.empty() ? "" : " ";
  switch (f.kind) {
    case Kind::kDrugDrug:
      return append(out, {severity, space, "interaction: ", drugs});
    case Kind::kFood:
      return append(out, {severity, space, "food interaction: ", drugs, " with ", f.subject});
    case Kind::kHealth:
      return append(out, {severity, space, "interaction with ", f.subject, ": ", drugs});
    case Kind::kAllergy:
      return append(out, {"Allergy to ", f.subject, ": ", drugs});
    case Kind::kCrossSensitivity:
      return append(out, {"Possible cross-sensitivity (allergy to ", f.subject, "): ", drugs});
    case Kind::kPregnancy:
      return append(out, {"Pregnancy: ", drugs});
    case Kind::kChildbearingAge:
      return append(out, {"Woman of childbearing age: ", drugs});
    case Kind::kLactation:
      return append(out, {"Breastfeeding: ", drugs});
    case Kind::kDuplicateTherapy:
      return append(out, {"Duplicate therapy (", f.subject, "): ", drugs});
    case Kind::kDuplicateIngredient:
      return append(out, {"Duplicate ingredient ", f.subject, ": ", drugs});
    case Kind::kDose: {
      std::string_view what;
      if (!f.sections.empty()) what = f.sections.front().second;
      return append(out, {"Dose of ", drugs, ": ", what});
    }
  }
  out += drugs;
}

void appendDetail(std::string& out, const ovFinding& f, std::string_view drugs) {
  out += "**Drugs:** ";
  appendEscapedMarkdown(out, drugs);
  auto line = [&](std::string_view heading, std::string_view text) {
    if (text.empty()) return;
    out += "\n\n**";
    appendEscapedMarkdown(out, heading);
    out += ":** ";
    appendEscapedMarkdown(out, text);
  };
  if (f.kind == Kind::kFood) line("Food", f.subject);
  if (f.kind == Kind::kHealth) line("Condition", f.subject);
  if (f.kind == Kind::kAllergy || f.kind == Kind::kCrossSensitivity) line("Allergen", f.subject);
  if (f.kind == Kind::kDuplicateTherapy) line("ATC codes", f.subject);
  if (f.kind == Kind::kDuplicateIngredient) line("Ingredient", f.subject);
  line("Severity", f.severity);
  line("Documentation", f.documentation);
  for (const auto& [heading, text] : f.sections)
    line(heading, text);
}

// The kinds whose finding goes away with one of its draft orders, so that removing one is a
// plain answer to the card. A dose, a pregnancy or a food finding asks for another dose, a
// decision or advice, which the service cannot compute.
bool suggestsRemoval(Kind kind) {
  switch (kind) {
    case Kind::kDrugDrug:
    case Kind::kDuplicateTherapy:
    case Kind::kDuplicateIngredient:
    case Kind::kAllergy:
    case Kind::kCrossSensitivity:
    case Kind::kHealth:
      return true;
    default:
      return false;
  }
}

// A draft order a card suggests removing.
struct Removal {
  std::string_view drug;        // as the card names it
  std::string_view resourceId;  // "MedicationRequest/<id>"
};

// A reference as compared: the engine reads references without regard to case.
void lowerAscii(std::string& out, std::string_view reference) {
  out.assign(reference);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The call's draft orders by the product each was screened as, made once per response: a
// screening has a few draft orders and dozens of findings.
struct DraftOrders {
  struct Order {
    std::string reference;  // lower case
    std::string_view resourceId;
  };
  std::vector<Order> orders;

  explicit DraftOrders(const std::vector<ScreeningOrder::Item>* items) {
    if (items == nullptr) return;
    for (const ScreeningOrder::Item& item : *items) {
      if (item.draftOrder.empty()) continue;
      orders.push_back({{}, item.draftOrder});
      lowerAscii(orders.back().reference, item.reference);
    }
  }

  // Adds the draft orders screened as one of `f`'s drugs, each once, in the order the finding
  // names its drugs and the call its orders. Two orders of one product are both involved.
  void addRemovals(const ovFinding& f, std::vector<Removal>& out, std::string& key) const {
    const std::size_t first = out.size();
    for (const ovFinding::Drug& d : f.drugs) {
      lowerAscii(key, d.reference);
      for (const Order& order : orders) {
        if (order.reference != key) continue;
        const bool named =
            std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                        [&](const Removal& r) { return r.resourceId == order.resourceId; });
        if (!named) out.push_back({d.name.empty() ? d.reference : d.name, order.resourceId});
      }
    }
  }
};

void member(std::string& out, std::string_view name, std::string_view value, bool last = false) {
  appendJsonString(out, name);
  out += ':';
  appendJsonString(out, value);
  if (!last) out += ',';
}

// The JSON every card of one response shares, written once per response: the source up to its
// topic code, and what follows the code (the override reasons).
struct CardConstants {
  std::string sourceUpToTopicCode;
  std::string afterTopicCode;

  explicit CardConstants(const CardSettings& settings) {
    sourceUpToTopicCode = "\"source\":{";
    member(sourceUpToTopicCode, "label", "Quorvel, knowledge file " + settings.buildId);
    sourceUpToTopicCode += "\"topic\":{";
    member(sourceUpToTopicCode, "system", "urn:quorvel:finding-kind");
    appendJsonString(sourceUpToTopicCode, "code");
    sourceUpToTopicCode += ':';
    afterTopicCode = "}},\"overrideReasons\":[";
    bool first = true;
    for (const OverrideReason& r : kOverrideReasons) {
      if (!first) afterTopicCode += ',';
      first = false;
      afterTopicCode += '{';
      member(afterTopicCode, "system", kOverrideReasonSystem);
      member(afterTopicCode, "code", r.code);
      member(afterTopicCode, "display", r.display, true);
      afterTopicCode += '}';
    }
    afterTopicCode += ']';
  }
};

// ,"suggestions":[...],"selectionBehavior":"at-most-one" for removing each draft order in turn:
// one at most, since removing one order already ends the finding.
void appendSuggestions(std::string& out, const Removal* removals, std::size_t count,
                       const std::string* uuids) {
  out += ",\"suggestions\":[";
  for (std::size_t i = 0; i < count; ++i) {
    const Removal& r = removals[i];
    if (i > 0) out += ',';
    out += '{';
    member(out, "label", "Remove " + std::string(r.drug) + " from the order");
    member(out, "uuid", uuids[i]);
    out += "\"isRecommended\":false,\"actions\":[{";
    member(out, "type", "delete");
    member(
        out, "description",
        "Delete the draft order " + std::string(r.resourceId) + " (" + std::string(r.drug) + ")");
    member(out, "resourceId", r.resourceId, true);
    out += "}]}";
  }
  out += "],\"selectionBehavior\":\"at-most-one\"";
}

void appendLink(std::string& out, const WorkbenchLink& link) {
  out += ",\"links\":[{";
  member(out, "label", link.label);
  member(out, "url", link.url);
  member(out, "type", "absolute", true);
  out += "}]";
}

// `actions`: the card's suggestions and links, as appendSuggestions and appendLink write them.
void writeCard(std::string& out, const std::string& uuid, std::string_view summary,
               std::string_view detail, CardIndicator indicator, std::string_view topicCode,
               const CardConstants& constants, std::string_view actions = {}) {
  out += '{';
  member(out, "uuid", uuid);
  // A summary no longer in bytes than the limit is within it in characters too.
  if (summary.size() <= kSummaryLimit) {
    member(out, "summary", summary);
  } else {
    member(out, "summary", shortened(summary, kSummaryLimit));
  }
  member(out, "detail", detail);
  member(out, "indicator", indicatorName(indicator));
  out += constants.sourceUpToTopicCode;
  appendJsonString(out, topicCode);
  out += constants.afterTopicCode;
  out += actions;
  out += '}';
}

// "40 of 540 conditions (limit health-issue-codes 500)".
std::string notScreenedCount(const ovNotScreened& n) {
  return std::to_string(n.entries.size()) + " of " + std::to_string(n.of) + " " + n.what +
         " (limit " + std::string(requestLimitInfo(n.limit).name) + " " +
         std::to_string(n.limitValue) + ")";
}

// "Not screened: conditions (the record could not search them), 40 of 540 allergies (limit
// allergies 500)": what the record did not give, then what did not fit.
std::string notScreenedSummary(const std::vector<PrefetchGap>& gaps,
                               const std::vector<ovNotScreened>& notScreened) {
  std::string summary = "Not screened: ";
  bool first = true;
  for (const PrefetchGap& g : gaps) {
    if (!first) summary += ", ";
    first = false;
    summary += g.name + " (" + g.reason + ")";
  }
  for (const ovNotScreened& n : notScreened) {
    if (!first) summary += ", ";
    first = false;
    summary += notScreenedCount(n);
  }
  return summary;
}

std::string notScreenedDetail(const std::vector<PrefetchGap>& gaps,
                              const std::vector<ovNotScreened>& notScreened) {
  std::string detail;
  if (!gaps.empty()) {
    detail = "The record did not give all the screening asks for; these were not screened:";
    for (const PrefetchGap& g : gaps) {
      detail += "\n\n- **";
      appendEscapedMarkdown(detail, g.name);
      detail += ":** ";
      appendEscapedMarkdown(detail, g.reason);
    }
  }
  if (notScreened.empty()) return detail;
  if (!detail.empty()) detail += "\n\n";
  detail += "The record holds more than one screening may take; these were not screened:";
  for (const ovNotScreened& n : notScreened) {
    detail += "\n\n**";
    appendEscapedMarkdown(detail, notScreenedCount(n));
    detail += ":**";
    for (const std::string& entry : n.entries) {
      detail += "\n\n- ";
      appendEscapedMarkdown(detail, entry);
    }
  }
  return detail;
}

}  // namespace

std::string escapeMarkdown(std::string_view text) {
  std::string out;
  appendEscapedMarkdown(out, text);
  return out;
}

std::string shortened(std::string_view text, std::size_t limit) {
  std::size_t characters = 0, cut = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (characters == limit - 1) cut = i;                                // room for the ellipsis
    if (++characters > limit) return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
  }
  return std::string(text);
}

std::string writeCards(const std::vector<ovFinding>& findings,
                       const std::vector<std::string>& unmatched, const CardSettings& settings,
                       std::vector<IssuedCard>* issued,
                       const std::vector<ovNotScreened>& notScreened,
                       const std::vector<PrefetchGap>& gaps) {
  const bool anyNotScreened = !notScreened.empty() || !gaps.empty();
  std::vector<const ovFinding*> shown;
  for (const ovFinding& f : findings) {
    if (f.indicator >= settings.minimum) shown.push_back(&f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const ovFinding* a, const ovFinding* b) {
    return a->indicator > b->indicator;
  });
  // The draft orders each card suggests removing, gathered first so that one read of the random
  // source makes every uuid of the response.
  std::vector<Removal> removals;
  std::vector<std::size_t> removalsEnd;  // per shown card, where its removals end
  const DraftOrders drafts(settings.items);
  if (!drafts.orders.empty()) {
    removalsEnd.reserve(shown.size());
    std::string key;
    for (const ovFinding* f : shown) {
      if (suggestsRemoval(f->kind)) drafts.addRemovals(*f, removals, key);
      removalsEnd.push_back(removals.size());
    }
  }
  std::vector<std::string> uuids = randomPlainUuids(shown.size() + (anyNotScreened ? 1 : 0) +
                                                    (unmatched.empty() ? 0 : 1) + removals.size());
  const std::string* suggestionUuids = uuids.data() + (uuids.size() - removals.size());
  const CardConstants constants(settings);
  std::string out = "{\"cards\":[";
  // A suggestion takes some 250 bytes beside its drug's name twice, a link some 150 beside the
  // names and references; a response that outgrows its reserve is copied whole.
  const std::size_t linkBytes = settings.links.base.empty() ? 0 : settings.links.base.size() + 400;
  out.reserve((shown.size() + 1) * (constants.sourceUpToTopicCode.size() +
                                    constants.afterTopicCode.size() + 640 + linkBytes) +
              removals.size() * 400);
  bool first = true;
  std::size_t next = 0;
  std::string drugs, summary, detail, actions;  // for each card in turn
  for (std::size_t card = 0; card < shown.size(); ++card) {
    const ovFinding* f = shown[card];
    if (settings.bounds != nullptr && next % kCardsPerDeadlineCheck == 0) {
      settings.bounds->checkDeadline();
    }
    if (!first) out += ',';
    first = false;
    const std::string& uuid = uuids[next++];
    const std::string_view kind = findingKindName(f->kind);
    drugs.clear();
    appendDrugNames(drugs, *f);
    summary.clear();
    appendSummary(summary, *f, drugs);
    detail.clear();
    appendDetail(detail, *f, drugs);
    actions.clear();
    std::vector<std::string> suggestions;
    if (!removalsEnd.empty()) {
      const std::size_t from = card == 0 ? 0 : removalsEnd[card - 1];
      const std::size_t count = removalsEnd[card] - from;
      if (count > 0) {
        appendSuggestions(actions, removals.data() + from, count, suggestionUuids + from);
        if (issued != nullptr)
          suggestions.assign(suggestionUuids + from, suggestionUuids + from + count);
      }
    }
    if (const std::optional<WorkbenchLink> link = workbenchLink(*f, settings.links))
      appendLink(actions, *link);
    writeCard(out, uuid, summary, detail, f->indicator, kind, constants, actions);
    if (issued != nullptr)
      issued->push_back({uuid, std::string(kind), f->indicator, drugs, std::move(suggestions)});
  }
  if (anyNotScreened) {
    if (!first) out += ',';
    first = false;
    const std::string& uuid = uuids[next++];
    writeCard(out, uuid, notScreenedSummary(gaps, notScreened),
              notScreenedDetail(gaps, notScreened), CardIndicator::kInfo, "not-screened",
              constants);
    if (issued != nullptr) issued->push_back({uuid, "not-screened", CardIndicator::kInfo, ""});
  }
  if (!unmatched.empty()) {
    if (!first) out += ',';
    std::string list = "These were not screened:";
    for (const std::string& u : unmatched)
      list += "\n\n- " + escapeMarkdown(u);
    const std::string count =
        unmatched.size() == 1
            ? std::string(
                  "1 item of the order or the record could not be matched and was not "
                  "screened")
            : std::to_string(unmatched.size()) +
                  " items of the order or the record could not be matched and were not screened";
    const std::string& uuid = uuids[next++];
    writeCard(out, uuid, count, list, CardIndicator::kInfo, "unmatched", constants);
    if (issued != nullptr) issued->push_back({uuid, "unmatched", CardIndicator::kInfo, ""});
  }
  out += "]}";
  return out;
}

}  // namespace Quorvel_v4
