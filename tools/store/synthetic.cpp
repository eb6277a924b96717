/*
 * Declares one table whose rows hold a random 16-byte identifier, a drug-like name and a short XML
 * fragment, then adds two indices. Every random value comes from one generator seeded by the
 * options and drawn in a fixed order, so a seed always gives the same declaration.
 */
#include "tools/store/synthetic.h"

#include <array>
#include <string_view>

#include "tools/store/seeded_random.h"

namespace Quorvel_v4::storewriter {
namespace {

using Generator = SeededRandom;

constexpr std::array<std::string_view, 24> kSyllables = {
    "ta",  "vo", "rex", "in",  "mo", "xi",   "cil", "lin",  "pa", "ra",  "ce",  "ta",
    "mol", "di", "clo", "fen", "ac", "ator", "va",  "stat", "lo", "sar", "tan", "zol"};
constexpr std::array<std::string_view, 10> kStrengths = {"5",   "10",  "20",  "25",  "50",
                                                         "100", "125", "250", "500", "1000"};

std::string drugName(Generator& g) {
  std::string name;
  const uint32_t syllables = 2 + g.below(3);
  for (uint32_t i = 0; i < syllables; ++i)
    name += kSyllables[g.below(kSyllables.size())];
  // Every syllable starts with a lower-case ASCII letter, so this upper-cases the first one, e.g.
  // "ta"+"vo" gives "Tavo".
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  name += ' ';
  name += kStrengths[g.below(kStrengths.size())];
  name += " mg";
  return name;
}

}  // namespace

StoreDeclaration makeSyntheticStore(const SyntheticOptions& options) {
  StoreDeclaration declaration(ReleaseDate{2024, 1, 1});
  TableDeclaration& t = declaration.addTable(options.table, {{"SynRef", FieldKind::kReference},
                                                             {"SynName", FieldKind::kText},
                                                             {"Data", FieldKind::kText}});
  // Widening to std::size_t before multiplying keeps the u32 row count from overflowing.
  t.reserve(options.rows, std::size_t{options.rows} * 56);
  Generator g(options.seed);
  std::array<unsigned char, 16> id{};
  std::array<Value, 3> row{Value(""), Value(""), Value("")};
  for (uint32_t r = 0; r < options.rows; ++r) {
    // Two 64-bit draws fill the 16 bytes, low byte first, so the bytes are the same whatever the
    // host's byte order.
    for (std::size_t i = 0; i < id.size(); i += 8) {
      const uint64_t v = g.next();
      for (std::size_t b = 0; b < 8; ++b)
        id[i + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    row[0] = Value(ovGUID(id.data()));
    row[1] = Value(drugName(g));
    row[2] = Value("<Item n=\"" + std::to_string(r) + "\"/>");
    t.addRowInOrder(row);
  }
  t.addIndex({"SynRef", {"SynRef"}});
  t.addIndex({"SynName", {"SynName"}});
  return declaration;
}

}  // namespace Quorvel_v4::storewriter
