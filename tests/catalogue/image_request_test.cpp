#include <gtest/gtest.h>

#include "common/well_formed.h"
#include "engine/engine_fixture.h"

namespace Quorvel_v4 {
namespace {

using storewriter::FieldKind;
using storewriter::Value;

constexpr const char* kLogoRef = "{00000000-0000-0000-0000-00000000000A}";
const std::string kLogoBytes("\x89PNG\r\n\x1a\n\0\x01\x02", 11);

// An image table named `table` holding a logo and a second image; the caption and name fields
// may be left out.
std::function<void(storewriter::StoreDeclaration&)> images(std::string table,
                                                           bool withCaption = true,
                                                           bool withName = true) {
  return [=](storewriter::StoreDeclaration& d) {
    std::vector<storewriter::FieldDeclaration> fields = {
        {"ImgRef", FieldKind::kReference}, {"Image", FieldKind::kBytes},
        {"ImgMimeType", FieldKind::kText}, {"ImgWidth", FieldKind::kU16},
        {"ImgHeight", FieldKind::kU16},    {"ImgColorDepth", FieldKind::kU16}};
    if (withName) fields.push_back({"ImgName", FieldKind::kText});
    if (withCaption) fields.push_back({"ImgCaption", FieldKind::kText});
    auto& t = d.addTable(table, fields);
    for (const auto& [ref, name, bytes] : {std::tuple{kLogoRef, "Logo", kLogoBytes},
                                           std::tuple{"{00000000-0000-0000-0000-00000000000B}",
                                                      "Pill & \"box\"", std::string("GIF8")}}) {
      std::vector<std::pair<std::string, Value>> row = {{"ImgRef", ref},
                                                        {"Image", Value::bytes(bytes)},
                                                        {"ImgMimeType", "image/png"},
                                                        {"ImgWidth", 16},
                                                        {"ImgHeight", 8},
                                                        {"ImgColorDepth", 24}};
      if (withName) row.emplace_back("ImgName", name);
      if (withCaption) row.emplace_back("ImgCaption", std::string("Caption of ") + name);
      t.addRow(row);
    }
    t.addIndex({"ImgRef", {"ImgRef"}});
    if (withName) t.addIndex({"ImgName", {"ImgName"}});
  };
}

struct ImageAnswer {
  bool delivered;
  std::string information;
  std::string bytes;
};

ImageAnswer image(const testing::EngineFixture& f, const std::string& request) {
  ImageAnswer a;
  std::vector<unsigned char> bytes = {1, 2, 3};
  a.delivered = f.engine->RequestBINARY(request, &a.information, &bytes);
  a.bytes.assign(bytes.begin(), bytes.end());
  EXPECT_EQ(testing::wellFormedError(a.information), "") << a.information;
  return a;
}

std::string byReference(const std::string& reference) {
  return "<Request><Content><Image><ByReference reference=\"" + reference +
         "\"/></Image></Content></Request>";
}

TEST(ImageRequest, FindsImagesByReferenceOrByFoldedName) {
  testing::DataFileOptions options;
  options.extend = images("CnImage");
  const testing::EngineFixture f(options);
  const std::string logoData =
      R"(<ResultInformation><Xml requestName="Content"><ImageData name="Logo" mimeType="image/png" )"
      R"(width="16" height="8" colorDepth="24" sizeInBytes="11" caption="Caption of Logo"/></Xml></ResultInformation>)";
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"by reference", byReference(kLogoRef)},
      {"by name in another case",
       "<Request><Content><Image><ByName>LOGO</ByName></Image></Content></Request>"},
      {"reference wins over name",
       std::string("<Request><Content><Image><ByName>Pill</ByName><ByReference reference=\"") +
           kLogoRef + "\"/></Image></Content></Request>"},
  };
  for (const Case& c : cases) {
    const ImageAnswer a = image(f, c.request);
    EXPECT_TRUE(a.delivered) << c.what;
    EXPECT_EQ(a.bytes, kLogoBytes) << c.what;
    EXPECT_EQ(a.information, logoData) << c.what;
  }
  // Stored names and captions are escaped into the description.
  const ImageAnswer pill = image(f, byReference("{00000000-0000-0000-0000-00000000000B}"));
  EXPECT_NE(pill.information.find(R"(name="Pill &amp; &quot;box&quot;")"), std::string::npos);
}

TEST(ImageRequest, FailuresCarryNoBytes) {
  testing::DataFileOptions options;
  options.extend = images("CnImage");
  const testing::EngineFixture f(options);
  struct Case {
    std::string request;
    std::string information;
  };
  const std::string exception = "<ResultInformation><Exception requestName=\"Content\">";
  const Case cases[] = {
      {byReference("{00000000-0000-0000-0000-0000000000FF}"),
       exception +
           R"(<InternalError errorMessage="Image not present in datafile"/></Exception></ResultInformation>)"},
      {byReference("{00000000-0000-0000-0000-00000000000a}"),
       exception +
           R"(<InternalError errorMessage="Bad GUID value."/></Exception></ResultInformation>)"},
      {"<Request><Content><Image><ByReference/></Image></Content></Request>",
       exception +
           R"(<InternalError errorMessage="Required path not found. 'Request/Content/Image/ByReference/@reference'"/></Exception></ResultInformation>)"},
      {"<Request><Content><Image/></Content></Request>",
       exception +
           R"(<InternalError errorMessage="Invalid Request Document"/></Exception></ResultInformation>)"},
      {"<Request><Content/></Request>",
       exception +
           R"(<InternalError errorMessage="Invalid Request Document"/></Exception></ResultInformation>)"},
      {"<Request/>",
       R"(<ResultInformation><Exception><InternalError errorMessage="Invalid Request Document"/></Exception></ResultInformation>)"},
      {"<Query><Content><Image/></Content></Query>",
       R"(<ResultInformation><Exception><InternalError errorMessage="Invalid Request Document"/></Exception></ResultInformation>)"},
  };
  for (const Case& c : cases) {
    const ImageAnswer a = image(f, c.request);
    EXPECT_FALSE(a.delivered) << c.request;
    EXPECT_EQ(a.bytes, "") << c.request;
    EXPECT_EQ(a.information, c.information) << c.request;
  }
}

TEST(ImageRequest, CompleteTableIsPreferredAndOptionalFieldsMayBeMissing) {
  testing::DataFileOptions options;
  options.extend = [](storewriter::StoreDeclaration& d) {
    images("CnImage")(d);
    images("CnImageComplete", /*withCaption=*/false)(d);
  };
  const testing::EngineFixture f(options);
  const ImageAnswer a = image(f, byReference(kLogoRef));
  EXPECT_TRUE(a.delivered);
  EXPECT_NE(a.information.find(R"(sizeInBytes="11" caption=""/>)"), std::string::npos)
      << a.information;
}

TEST(ImageRequest, RecordWithoutANameFailsAndDeliversNothing) {
  testing::DataFileOptions options;
  options.extend = images("CnImage", true, /*withName=*/false);
  const testing::EngineFixture f(options);
  const ImageAnswer a = image(f, byReference(kLogoRef));
  EXPECT_FALSE(a.delivered);
  EXPECT_EQ(a.bytes, "");
  EXPECT_NE(a.information.find(R"(errorMessage="field does not exist in")"), std::string::npos);
}

TEST(ImageRequest, ImagesTravelOnlyThroughTheBinaryPath) {
  const std::vector<std::string> allowed = {"Request-Content-Image"};
  testing::DataFileOptions options;
  options.extend = images("CnImage");
  options.privileges = &allowed;
  const testing::EngineFixture f(options);
  const std::string request = byReference(kLogoRef);
  EXPECT_TRUE(image(f, request).delivered);
  EXPECT_EQ(f.request(request).information,
            "<ResultInformation><Exception><InternalError errorMessage=\"Request-Content-Image "
            "request is not allowed to access.\r\n\"/></Exception></ResultInformation>");

  const std::vector<std::string> none;
  options.privileges = &none;
  const testing::EngineFixture refused(options);
  const ImageAnswer a = image(refused, request);
  EXPECT_FALSE(a.delivered);
  EXPECT_EQ(a.information,
            "<ResultInformation><Exception><InternalError errorMessage=\"Request-Content-Image "
            "request is not allowed to access.\r\n\"/></Exception></ResultInformation>");
}

}  // namespace
}  // namespace Quorvel_v4
