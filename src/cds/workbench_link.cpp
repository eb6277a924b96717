/*
 * Builds the workbench link a card shows for a finding, and checks the base address links are
 * built on. The product view serves one drug and the prescription view serves several. Every value
 * is percent-encoded before it is appended to the base plus "/?".
 */
#include "cds/workbench_link.h"

#include "support/percent_encoding.h"

namespace Quorvel_v4 {

namespace {

// A drug without a name in the file is shown and labelled by its reference.
std::string_view drugName(const ovFinding::Drug& d) {
  return d.name.empty() ? d.reference : d.name;
}

void appendParameter(std::string& url, std::string_view name, std::string_view value) {
  // The URL always ends in "?" before its first parameter, so back() has a character to read, and
  // only later parameters get "&".
  url += url.back() == '?' ? "" : "&";
  url += name;
  url += '=';
  url += percentEncode(value);
}

}  // namespace

std::optional<WorkbenchLink> workbenchLink(const ovFinding& finding, const WorkbenchLinks& links) {
  if (links.base.empty() || finding.drugs.empty()) return std::nullopt;
  WorkbenchLink link;
  link.url = links.base + "/?";
  if (!links.file.empty()) appendParameter(link.url, "file", links.file);
  if (finding.drugs.size() == 1) {
    const ovFinding::Drug& drug = finding.drugs.front();
    appendParameter(link.url, "product", drug.reference);
    link.label = "Open " + std::string(drugName(drug)) + " in the Quorvel workbench";
    return link;
  }
  // A prescription entry is "reference~dose~unit~hours~days~route~indication~name": the drugs
  // alone, with their names for the page to show before it has screened them.
  appendParameter(link.url, "view", "rx");
  link.label = "Screen ";
  bool first = true;
  for (const ovFinding::Drug& drug : finding.drugs) {
    // Seven tildes leave the six middle fields empty: reference R named N becomes "R~~~~~~~N".
    appendParameter(link.url, "new", drug.reference + "~~~~~~~" + std::string(drugName(drug)));
    if (!first) link.label += " + ";
    first = false;
    link.label += drugName(drug);
  }
  link.label += " in the Quorvel workbench";
  return link;
}

std::string linkBaseProblem(std::string_view base) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::string_view rest;
  // The scheme matches without regard to case; a base shorter than the prefix gives a shorter
  // substring and fails the compare.
  if (lower(base.substr(0, 8)) == "https://") {
    rest = base.substr(8);
  } else if (lower(base.substr(0, 7)) == "http://") {
    rest = base.substr(7);
  } else {
    return "must be an absolute http:// or https:// URL";
  }
  for (const char c : base) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7F) return "must be visible ASCII without blanks";
  }
  if (base.find('?') != std::string_view::npos) return "must not have a query";
  if (base.find('#') != std::string_view::npos) return "must not have a fragment";
  // The authority runs to the first slash after the scheme, so a bare scheme, or a scheme followed
  // directly by a slash, names no host.
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return "names no host";
  if (authority.find('@') != std::string_view::npos) return "must not carry user information";
  return {};
}

std::string linkBaseOf(std::string_view base) {
  while (!base.empty() && base.back() == '/')
    base.remove_suffix(1);
  return std::string(base);
}

}  // namespace Quorvel_v4
