#include "cds/engine_code_resolver.h"

#include <string>

#include "engine/request_engine.h"
#include "xml/reader.h"

namespace Quorvel_v4 {

namespace {

// More products than any code of a knowledge file names; a list stops there.
constexpr const char* kMostProducts = "1000";

std::string criterion(
    std::string_view element,
    std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
  std::string out = "<";
  out += element;
  for (const auto& [name, value] : attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    appendXmlText(out, value);
    out += '"';
  }
  return out + "/>";
}

}  // namespace

ovEngineCodeResolver::ovEngineCodeResolver(RequestEngine& engine)
    : request_([&engine](std::string_view request, ovString& information, ovString& result) {
        return engine.RequestXML(request, &information, &result);
      }) {}

std::vector<ovCodeResolver::Product> ovEngineCodeResolver::list(const std::string& criterion) {
  const std::string request = "<Request><List><Product>" + criterion +
                              "</Product><Select><Filter><Range from=\"0\" to=\"" + kMostProducts +
                              "\"/></Filter></Select></List></Request>";
  ovString information, result;
  if (!request_(request, information, result)) return {};
  std::vector<Product> products;
  const ovXML_Element list = parseXmlText(result).child("List");
  for (const ovXML_Element& product : list.elements()) {
    if (product.name() != "Product") continue;
    products.push_back({product.attribute("reference").value(), product.attribute("name").value(),
                        product.attribute("offMarket").value() == "true"});
  }
  return products;
}

std::vector<ovCodeResolver::Product> ovEngineCodeResolver::productsByAtc(std::string_view code) {
  return list(criterion("ByAtcClassification", {{"code", code}}));
}

std::vector<ovCodeResolver::Product> ovEngineCodeResolver::productsByIdentifier(
    std::string_view identifierType, std::string_view identifier) {
  return list(
      criterion("ByIdentifier", {{"identifier", identifier}, {"identifierType", identifierType}}));
}

std::vector<ovCodeResolver::Product> ovEngineCodeResolver::productsByPackageIdentifier(
    std::string_view identifierType, std::string_view identifier) {
  return list(criterion("ByPackageIdentifier",
                        {{"identifier", identifier}, {"identifierType", identifierType}}));
}

}  // namespace Quorvel_v4
