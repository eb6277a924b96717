// List requests served straight by the List framework over a store in memory, with their answers
// read back as entries and counts; and the identifiers the list fixtures use.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/messages.h"
#include "lists/list_framework.h"
#include "store/database.h"
#include "support/ov_exception.h"
#include "xml/reader.h"
#include "xml/tree.h"

namespace Quorvel_v4::testing {

// The reference text of entry `n` of group `group` (products, lines, molecules, ... each have
// their own group, so a test reads which kind a reference is).
inline std::string ref(unsigned group, unsigned n) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-0000-0000-0000-%012X}", group, n);
  return text;
}

struct ListAnswer {
  std::vector<std::string> entries;  // each entry's text, in answer order
  std::string total;
  std::string from;
  std::string to;
  std::string information;  // what the request added to the "Xml" element
  std::string error;        // the ovException's message; empty when the request succeeded
};

// Serves `list`, the text of a "List" request element.
inline ListAnswer runList(const ovDatabase& store, std::string_view list) {
  setLanguage("en");
  const ovXML_Element request = parseXmlText(list);
  const ovXML_Element information = newElement("Xml");
  const ovXML_Element output = newElement("List");
  ListAnswer answer;
  try {
    serveList(store, request, information, output);
  } catch (const ovException& error) {
    answer.error = error.message();
    return answer;
  }
  for (const ovXML& child : output.children())
    answer.entries.push_back(toXmlText(child));
  answer.total = output.attribute("total").value();
  answer.from = output.attribute("from").value();
  answer.to = output.attribute("to").value();
  answer.information = information.textContent();
  return answer;
}

// The value of the attribute `name="..."` of each entry, for comparing lists by name.
inline std::vector<std::string> attributeOf(const std::vector<std::string>& entries,
                                            std::string_view attribute = "name") {
  std::vector<std::string> out;
  const std::string opening = " " + std::string(attribute) + "=\"";
  for (const std::string& e : entries) {
    const std::size_t start = e.find(opening);
    if (start == std::string::npos) {
      out.push_back("?");
      continue;
    }
    const std::size_t from = start + opening.size();
    out.push_back(e.substr(from, e.find('"', from) - from));
  }
  return out;
}

// A catalogue message as requests fail with it.
inline std::string message(int id) {
  setLanguage("en");
  return messageText(id);
}

}  // namespace Quorvel_v4::testing
