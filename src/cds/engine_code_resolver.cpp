/*
 * Finds products by sending engine List requests through the request function the resolver holds
 * and reading the Product elements of each answer. The three public lookups only build one
 * criterion element and hand it to list, which asks the shared cache first and stores an answer
 * only when the engine's information held no Exception. The cache is one lock-guarded map per
 * knowledge file, cleared whole once it reaches its capacity.
 */
#include "cds/engine_code_resolver.h"

#include <string>

#include "cds/hook_request.h"
#include "engine/request_engine.h"
#include "xml/reader.h"

namespace Quorvel_v4 {

namespace {

// More products than any code of a knowledge file names; a list stops there.
constexpr const char* kMostProducts = "1000";

// Builds one self-closing element with the attributes in the order given, each value appended
// through appendXmlText; ("ByAtcClassification", {{"code", "N02"}}) gives <ByAtcClassification
// code="N02"/>.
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

// The engine is captured by reference, so it must outlive the resolver; this constructor sets no
// cache, so every lookup goes to the engine.
ovEngineCodeResolver::ovEngineCodeResolver(RequestEngine& engine)
    : request_([&engine](std::string_view request, ovString& information, ovString& result) {
        return engine.RequestXML(request, &information, &result);
      }) {}

bool ovResolutionCache::find(const std::string& request,
                             std::vector<ovCodeResolver::Product>& products) const {
  const std::lock_guard lock(mutex_);
  const auto it = answers_.find(request);
  if (it == answers_.end()) return false;
  products = it->second;
  return true;
}

void ovResolutionCache::store(const std::string& request,
                              const std::vector<ovCodeResolver::Product>& products) {
  const std::lock_guard lock(mutex_);
  // A full cache is emptied rather than trimmed, so after this store it holds one answer and
  // earlier requests miss until asked again.
  if (answers_.size() >= capacity_) answers_.clear();
  answers_.emplace(request, products);
}

std::vector<ovCodeResolver::Product> ovEngineCodeResolver::list(const std::string& criterion) {
  // The whole request text is the cache key, so the same criterion with its attributes in the same
  // order always finds the same answer.
  const std::string request = "<Request><List><Product>" + criterion +
                              "</Product><Select><Filter><Range from=\"0\" to=\"" + kMostProducts +
                              "\"/></Filter></Select></List></Request>";
  std::vector<Product> products;
  // A hit returns the remembered products without calling the engine at all.
  if (cache_ != nullptr && cache_->find(request, products)) return products;
  ovString information, result;
  // An engine that could not serve the List at all must not make the medication look unknown.
  if (!request_(request, information, result)) {
    throw ovHookError(500, "the engine could not resolve the codes");
  }
  // Only Product children of the List count; other elements are skipped, and offMarket is true
  // only for the exact text "true".
  const ovXML_Element list = parseXmlText(result).child("List");
  for (const ovXML_Element& product : list.elements()) {
    if (product.name() != "Product") continue;
    products.push_back({product.attribute("reference").value(), product.attribute("name").value(),
                        product.attribute("offMarket").value() == "true"});
  }
  // A request the engine refused is not remembered: it may have been a passing failure.
  if (cache_ != nullptr && !parseXmlText(information).child("Exception").isValid()) {
    cache_->store(request, products);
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
