// CDS Hooks calls and feedback on the service over the demonstration store. Medications are coded
// by ATC (each screened as the first product on the market under its code), conditions by
// ICD-10, allergies by ATC or by reference. The service remembers what its List requests
// answered per file, so a dimension whose codes must be resolved anew sends new ones in every
// repetition.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dimension.h"
#include "host/cds_api.h"
#include "request_text.h"

namespace Quorvel_v4::complexity {
namespace {

// Capped dimensions below pass kItemLimit + 1 = 301, one past this limit, and kItemLimitName
// spells it as "items per Interaction (300)".
constexpr int kItemLimit = 300;
const std::string kItemLimitName = "items per Interaction (" + std::to_string(kItemLimit) + ")";
// hook() posts to whichever of these two paths it is given; freshHook always posts to kOrderSign.
constexpr std::string_view kOrderSign = "/cds-services/quorvel-order-sign";
constexpr std::string_view kOrderSelect = "/cds-services/quorvel-order-select";

// The ATC codes of the demo's first 40 products, in product order.
const char* const kAtc[] = {
    "B01AA03", "B01AA03", "B01AC06", "N02BA01", "B01AC04", "C10AA01", "C10AA01", "C10AA05",
    "J01FA09", "J01FA01", "J01CA04", "J01CA04", "J01CR02", "J01CE02", "J01DB01", "J01DD04",
    "P01AB01", "J01XD01", "J01MA02", "J01AA02", "N02BE01", "N02BE01", "N02BE01", "M01AE01",
    "M01AE01", "M01AE02", "M01AB05", "M02AA15", "A10BA02", "A10BA02", "A02BC01", "C09AA03",
    "C09AA05", "C08CA01", "C07AB02", "C03CA01", "C01AA05", "H03AA01", "R03AC02", "N06AB06"};

// Builds a Coding as JSON text, adding "display" only when it is non-empty: coding("urn:x", "c1")
// gives {"system":"urn:x","code":"c1"}. Values are spliced in without escaping, so they must hold
// no quote or backslash.
std::string coding(const std::string& system, const std::string& code,
                   const std::string& display = "") {
  return R"({"system":")" + system + R"(","code":")" + code + "\"" +
         (display.empty() ? "" : R"(,"display":")" + display + "\"") + "}";
}

// The "broad allergies" dimension passes the one-letter group "J" here, not a full seven-character
// code.
std::string atc(const std::string& code) {
  return coding("http://www.whocc.no/atc", code);
}

// A MedicationRequest entry; `codings` and `dosage` are the inside of its arrays.
std::string order(const std::string& id, const std::string& codings,
                  const std::string& status = "draft", const std::string& dosage = "") {
  // The dosageInstruction array is written only when `dosage` is non-empty; status defaults to
  // draft, and the active-medications dimension passes "active" for the prefetched medications.
  return R"({"resource":{"resourceType":"MedicationRequest","id":")" + id + R"(","status":")" +
         status + R"(","intent":"order","medicationCodeableConcept":{"coding":[)" + codings + "]}" +
         (dosage.empty() ? "" : R"(,"dosageInstruction":[)" + dosage + "]") + "}}";
}

// Every condition carries the same code, K25, and differs only in display, so n conditions share
// one code.
std::string condition(const std::string& display) {
  return R"({"resource":{"resourceType":"Condition","code":{"coding":[)" +
         coding("http://hl7.org/fhir/sid/icd-10", "K25", display) + "]}}}";
}

std::string allergy(const std::string& codingText) {
  return R"({"resource":{"resourceType":"AllergyIntolerance","code":{"coding":[)" + codingText +
         "]}}}";
}

// The month is i % 12 + 1, zero-padded below 10, and the value 50 + i % 40 kg: i = 13 gives
// 2026-02-01 and 63 kg, while i = 9 gives 2026-10-01 and 59 kg.
std::string weight(int i) {
  return R"({"resource":{"resourceType":"Observation","status":"final",)"
         R"("effectiveDateTime":"2026-)" +
         std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) +
         R"(-01","valueQuantity":{"value":)" + std::to_string(50 + i % 40) + R"(,"code":"kg"}}})";
}

// One 5 mg dose; the dosage-instructions dimension repeats it n times.
constexpr std::string_view kDose =
    R"({"doseAndRate":[{"doseQuantity":{"value":5,"unit":"mg","code":"mg"}}]})";

// Empty entries give JSON null rather than an empty Bundle, so any list a Call leaves empty is
// sent as null.
std::string bundle(const std::string& entries) {
  return entries.empty() ? "null" : R"({"resourceType":"Bundle","entry":[)" + entries + "]}";
}

// Every list field holds comma-separated entry text made by entries(); body() wraps each in a
// Bundle or in null.
struct Call {
  std::string hook = "order-sign";
  std::string drafts;      // the entries of context.draftOrders
  std::string selections;  // order-select: the inside of context.selections
  std::string conditions, allergies, medications, weights;
};

// The hookInstance, user, patient (female, born 1954-06-01) and the null statements, height,
// pregnancy, gestationalAge and breastfeeding are the same in every call; "selections" is written
// only when hook is order-select.
std::string body(const Call& c) {
  return R"({"hook":")" + c.hook + R"(","hookInstance":"d2c0a6c2-8a1e-4f7b-9c55-4c1b8d0f6e21",)" +
         R"("context":{"userId":"Practitioner/1","patientId":"p",)" +
         (c.hook == "order-select" ? R"("selections":[)" + c.selections + "]," : "") +
         R"("draftOrders":)" + bundle(c.drafts) + R"(},"prefetch":{)" +
         R"("patient":{"resourceType":"Patient","id":"p","gender":"female",)"
         R"("birthDate":"1954-06-01"},)" +
         R"("conditions":)" + bundle(c.conditions) + R"(,"allergies":)" + bundle(c.allergies) +
         R"(,"medications":)" + bundle(c.medications) + R"(,"statements":null,"weight":)" +
         bundle(c.weights) +
         R"(,"height":null,"pregnancy":null,"gestationalAge":null,"breastfeeding":null}})";
}

// n entries made by `entry`, separated by commas.
template <class Entry>
std::string entries(int n, Entry entry) {
  // For n of 0 or less the result is empty, which bundle() then sends as null; n = 3 gives
  // "e0,e1,e2" for entries e0 to e2.
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ',';
    out += entry(i);
  }
  return out;
}

// An order's identifier: all of one length, so that comparing two reads all of it.
std::string id(int i) {
  // "d%06d" gives seven characters for i from 0 to 999999, such as d000042 for 42; a larger i gets
  // more digits and no longer matches that length.
  char text[16];
  std::snprintf(text, sizeof text, "d%06d", i);
  return text;
}

std::string drafts(int n) {
  // Order ids are "d" plus i unpadded, unlike id(), and codes cycle through kAtc by i % 40, so n =
  // 41 repeats the first product's code.
  return entries(n, [](int i) { return order("d" + std::to_string(i), atc(kAtc[i % 40])); });
}

// A fixed pair of drafts, B01AA03 and M01AE01, for dimensions that grow another part of the call.
const std::string kTwoDrafts = order("a", atc("B01AA03")) + "," + order("b", atc("M01AE01"));

std::function<Work(Fixture&, int)> hook(std::string_view path, std::function<Call(int)> build) {
  // The body is built once from build(n) when the Work is made and captured by copy; each
  // repetition only posts that same text, with no preparation step.
  return [path, build = std::move(build)](Fixture& f, int n) {
    return Work{nullptr, [&f, path, text = body(build(n))] { return f.cds(path, text); }};
  };
}

// A call whose codes are new in every repetition, so that each is resolved again: `build` gets
// the repetition's prefix for its codes.
std::function<Work(Fixture&, int)> freshHook(std::function<Call(int, const std::string&)> build) {
  return [build = std::move(build)](Fixture& f, int n) {
    // `text` and `round` are shared by the preparation and the call, so the body the preparation
    // writes is the one the following call posts.
    auto text = std::make_shared<std::string>();
    auto round = std::make_shared<int>(0);
    return Work{[text, round, build, n] {
                  char prefix[8];
                  // The prefix is Z and two digits of the round count modulo 100: round 1 gives
                  // Z01 and round 100 gives Z00, so prefixes recur after 100 repetitions.
                  std::snprintf(prefix, sizeof prefix, "Z%02d", ++*round % 100);
                  *text = body(build(n, prefix));
                },
                [&f, text] { return f.cds(kOrderSign, *text); }};
  };
}

long long fileSize(const std::string& path) {
  struct stat s {};
  // A file that stat cannot read counts as 0 bytes, so a missing write-ahead log adds nothing.
  return stat(path.c_str(), &s) == 0 ? static_cast<long long>(s.st_size) : 0;
}

// Feedback to a service with a store of its own, new for every repetition; what the call left
// on disk is the size of the database and its write-ahead log.
std::function<Work(Fixture&, int)> feedback(std::function<std::string(int)> build) {
  return [build = std::move(build)](Fixture& f, int n) {
    struct State {
      std::unique_ptr<CdsApi> service;
      std::string file;
      int round = 0;
    };
    // Shared by both callables: the preparation replaces the service and its file, and the call
    // measures them.
    auto state = std::make_shared<State>();
    const std::string text = build(n);
    return Work{[&f, state] {
                  // The previous repetition's service is released before a new one is made, so at
                  // most one of them holds a feedback file at a time.
                  state->service.reset();
                  CdsSettings settings = f.cdsSettings();
                  // The process id and round number make the name new in each repetition, such as
                  // feedback-1234-3.sqlite for process 1234 in its third round.
                  settings.feedbackFile = f.tempDir() + "/feedback-" + std::to_string(getpid()) +
                                          "-" + std::to_string(++state->round) + ".sqlite";
                  state->file = settings.feedbackFile;
                  state->service = std::make_unique<CdsApi>(settings, 1, f.metrics(), f.quietLog());
                },
                [state, text] {
                  Fixture::checkBody(text);
                  const HttpAnswer a =
                      state->service->handle({"POST", "/cds-services/quorvel-order-sign/feedback",
                                              text, "application/json"});
                  Outcome o;
                  // Any status of 400 or more counts as refused; the disk size adds the database
                  // and its -wal file, each 0 when absent.
                  o.refused = a.status >= 400;
                  o.answerBytes = a.body.size();
                  o.diskBytes = fileSize(state->file) + fileSize(state->file + "-wal");
                  return o;
                }};
  };
}

std::string feedbackEntry(int i, const std::string& reasons = "") {
  // The card id ends in 100000000000 + i, which stays twelve digits for any non-negative int i, so
  // the ids keep one length; with no `reasons` the entry has one overrideReason, otherwise an
  // overrideReasons array holding them.
  return R"({"card":"0b6d5b9e-0d0c-4a5f-8c61-)" + std::to_string(100000000000LL + i) +
         R"(","outcome":"overridden","outcomeTimestamp":"2026-12-01T10:00:00Z")" +
         (reasons.empty() ? R"(,"overrideReason":{"reason":{"code":"benefit",)"
                            R"("display":"Benefit outweighs risk"}})"
                          : R"(,"overrideReasons":[)" + reasons + "]") +
         "}";
}

}  // namespace

std::vector<Dimension> cdsDimensions() {
  return {
      capped("cds", "draft orders", "order-sign with n draft orders, the demo's first 40 in turn",
             37, kItemLimitName, kItemLimit + 1,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = drafts(n);
                    return c;
                  })),
      capped("cds", "draft orders x conditions",
             "order-sign with n draft orders and n conditions: one code (K25) under n displays", 37,
             kItemLimitName + ", health issue codes (500)", kItemLimit + 1,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = drafts(n);
                    c.conditions = entries(
                        n, [](int i) { return condition("Condition " + std::to_string(i)); });
                    return c;
                  })),
      linear("cds", "conditions",
             "2 draft orders and n conditions: one code (K25) under n displays", 62,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = kTwoDrafts;
                    c.conditions = entries(
                        n, [](int i) { return condition("Condition " + std::to_string(i)); });
                    return c;
                  })),
      linear("cds", "allergies",
             "2 draft orders and n allergies coded by substance class (the demo's 17, then "
             "unknown ones)",
             125,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = kTwoDrafts;
                    // Allergy i is demo substance class i + 1 for the first 17 and
                    // unknownRef(0x02, i) after, so n = 20 holds three unknown classes.
                    c.allergies = entries(n, [](int i) {
                      return allergy(coding("urn:quorvel:substance-class",
                                            i < 17 ? demoRef(0x02, i + 1) : unknownRef(0x02, i)));
                    });
                    return c;
                  })),
      capped("cds", "broad allergies",
             "2 draft orders and n allergies coded by ATC J, each standing for every J product",
             125, "allergies (1000)", 1001,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = kTwoDrafts;
                    // All n allergies are the same ATC group J.
                    c.allergies = entries(n, [](int) { return allergy(atc("J")); });
                    return c;
                  }),
             PastLimit::kNoDearer),
      capped("cds", "active medications",
             "2 draft orders and n active medications, the demo's first 40 in turn", 37,
             kItemLimitName, kItemLimit + 1,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = kTwoDrafts;
                    c.medications = entries(n, [](int i) {
                      // Medication ids are m0, m1 and so on, with codes cycling through kAtc by i
                      // % 40 and status active.
                      return order("m" + std::to_string(i), atc(kAtc[i % 40]), "active");
                    });
                    return c;
                  }),
             PastLimit::kNoDearer),
      linear("cds", "selections x draft orders",
             "order-select with n draft orders without a medication, every one selected", 1400,
             hook(kOrderSelect,
                  [](int n) {
                    Call c;
                    c.hook = "order-select";
                    // Drafts carry only an id from id(), so no order has a medication, and each
                    // selection names one of them by that same id.
                    c.drafts = entries(n, [](int i) {
                      return R"({"resource":{"resourceType":"MedicationRequest","id":")" + id(i) +
                             "\"}}";
                    });
                    c.selections =
                        entries(n, [](int i) { return "\"MedicationRequest/" + id(i) + "\""; });
                    return c;
                  })),
      linear("cds", "selections",
             "order-select with 2 draft orders and n selections naming other orders", 4000,
             hook(kOrderSelect,
                  [](int n) {
                    Call c;
                    c.hook = "order-select";
                    c.drafts = kTwoDrafts;
                    // The first selection names draft a; the other n name orders x0 to x(n-1),
                    // which match no draft.
                    c.selections = "\"MedicationRequest/a\"," + entries(n, [](int i) {
                                     return "\"MedicationRequest/x" + std::to_string(i) + "\"";
                                   });
                    return c;
                  })),
      linear("cds", "unknown codes",
             "order-sign with n draft orders, each of a 7-character ATC code the store does not "
             "hold (new ones in every repetition)",
             600, freshHook([](int n, const std::string& prefix) {
               Call c;
               c.drafts = entries(n, [&prefix](int i) {
                 char code[16];
                 // The code is the prefix and four digits of i % 10000, seven characters in all:
                 // prefix Z03 and i = 7 give Z030007.
                 std::snprintf(code, sizeof code, "%s%04d", prefix.c_str(), i % 10000);
                 return order("d" + std::to_string(i), atc(code));
               });
               return c;
             })),
      linear("cds", "codings per medication",
             "2 draft orders, the first with n codings of an unknown system before its ATC code",
             2000,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    // The first draft lists n codings c0 to c(n-1) of urn:x, with its ATC code
                    // last.
                    c.drafts = order("a", entries(n,
                                                  [](int i) {
                                                    return coding("urn:x", "c" + std::to_string(i));
                                                  }) +
                                              "," + atc("B01AA03")) +
                               "," + order("b", atc("M01AE01"));
                    return c;
                  })),
      linear("cds", "dosage instructions", "2 draft orders, the first with n dosage instructions",
             1500,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = order("a", atc("B01AA03"), "draft",
                                     entries(n, [](int) { return std::string(kDose); })) +
                               "," + order("b", atc("M01AE01"));
                    return c;
                  })),
      linear("cds", "weight observations", "2 draft orders and n weight observations", 700,
             hook(kOrderSign,
                  [](int n) {
                    Call c;
                    c.drafts = kTwoDrafts;
                    c.weights = entries(n, weight);
                    return c;
                  })),

      // Each entry is a row on disk, so a call's entries are capped and the store's size too.
      capped("feedback", "entries per call",
             "one feedback call with n entries, each an override with its reason (bytes on disk)",
             12, "entries per feedback call (100)", 101, feedback([](int n) {
               // The cap is 100 entries, and 101 is one past it.
               return R"({"feedback":[)" + entries(n, [](int i) { return feedbackEntry(i); }) +
                      "]}";
             })),
      linear("feedback", "override reasons per entry", "one feedback entry with n override reasons",
             2000, feedback([](int n) {
               // One entry carries n identical reasons in its overrideReasons array.
               return R"({"feedback":[)" +
                      feedbackEntry(
                          0, entries(n,
                                     [](int) {
                                       return std::string(R"({"reason":{"code":"benefit"}})");
                                     })) +
                      "]}";
             })),
  };
}

}  // namespace Quorvel_v4::complexity
