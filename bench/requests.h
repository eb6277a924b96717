// Requests that more than one benchmark times: an Interaction request of the size clients usually
// send, and on the demonstration knowledge file a Detail of warfarin with every section, Lists by
// name and a 10-item screening, each answering there without an exception.
#pragma once

#include <cstdio>
#include <string>

namespace Quorvel_v4::bench {

// An Interaction request of the size clients usually send (415 bytes): a patient profile, two
// items, one with a dose.
inline const std::string kTypicalRequest =
    "<Request>\n"
    "  <Interaction screen=\"all\" report=\"true\">\n"
    "    <PatientProfile gender=\"F\" age=\"34\" ageUnit=\"year\" weight=\"62.5\"/>\n"
    "    <Prescription>\n"
    "      <Item id=\"1\" ref=\"{3F2504E0-4F89-11D3-9A0C-0305E82C3301}\" route=\"oral\">\n"
    "        <Dosing dose=\"500\" unit=\"mg\" frequency=\"3\" period=\"day\"/>\n"
    "      </Item>\n"
    "      <Item id=\"2\" ref=\"{3F2504E0-4F89-11D3-9A0C-0305E82C3302}\"/>\n"
    "    </Prescription>\n"
    "  </Interaction>\n"
    "</Request>\n";

// The reference of demonstration product number n.
inline std::string demoProduct(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "{05000000-0000-0000-0000-%012d}", n);
  return text;
}

inline const std::string kDemoDetail =
    "<Request><Detail><Product reference=\"" + demoProduct(1) +
    "\"><Items/><Packages/><Images/><TherapeuticClasses/><ATCCodes/>"
    "<Companies/><Identifiers/></Product></Detail></Request>";

// Every product by name, the first 20.
inline const std::string kDemoList =
    "<Request><List><Product><ByName></ByName></Product><Select><Filter><Range from=\"0\" "
    "to=\"20\"/></Filter></Select></List></Request>";

// The products whose name starts with "war", the first 20.
inline const std::string kDemoListPrefix =
    "<Request><List><Product><ByName>war</ByName></Product><Select><Filter><Range from=\"0\" "
    "to=\"20\"/></Filter></Select></List></Request>";

// Warfarin, acetylsalicylic acid, simvastatin, clarithromycin, ibuprofen, clopidogrel,
// omeprazole, digoxin, furosemide, lisinopril, for a woman of 72 with a peptic ulcer and a
// penicillin allergy: drug-drug, food, health, allergy, duplicates and the profile.
inline std::string demoScreening() {
  std::string text = "<Request><Interaction><Prescribing><Product reference=\"" + demoProduct(1) +
                     "\"/></Prescribing><Prescribed>";
  for (const int n : {3, 7, 9, 24, 5, 31, 37, 36, 32})
    text += "<Product reference=\"" + demoProduct(n) + "\"/>";
  return text +
         "</Prescribed><HealthIssues><HealthIssue "
         "reference=\"{10000000-0000-0000-0000-000000000001}\"/></HealthIssues><Allergies>"
         "<SubstanceClass reference=\"{02000000-0000-0000-0000-000000000001}\"/></Allergies>"
         "<Food/><DuplicateTherapy level=\"3\"/><DuplicateIngredient/></Interaction>"
         "<PatientProfile><Gender>f</Gender><Age><Year>72</Year></Age><Weight>61</Weight>"
         "<Height>163</Height></PatientProfile></Request>";
}

inline const std::string kDemoScreening = demoScreening();

}  // namespace Quorvel_v4::bench
