// Converting a dose into the unit of a limit through the data file's Convert table.
//
// Convert rows ("U" rows) say that one unit of Entity is Multiply units of NEntity. A conversion
// walks them from the dose's unit towards the limit's base unit (the part before a "/"), forward
// (Entity to NEntity, multiplying) or in reverse (dividing), through intermediate units, trying
// each unit once per conversion. A limit "per kg" or "per m2" then takes the patient's weight or
// body surface as its factor. Units are compared without regard to ASCII case; the table is
// searched with the dose's unit escaped for XML, as the store holds its texts, and with a unit
// reached through a row as it stands.
#pragma once

#include <string_view>

#include "dose/dose_context.h"
#include "dose/dose_request.h"

namespace Quorvel_v4 {

enum class ConvertDirection { kForward, kReverse };

// Converts `amount` into `target`. On success `amount` holds the converted value and the base
// unit (spelt as the store spells units: escaped for XML), and `factor` the limit's factor: the
// patient's weight for a "/kg" limit, BSA for "/m2", unchanged otherwise. Reaching the base unit
// without the weight or BSA a limit needs sets `factor` to -1 (weight) or -2 (BSA) and fails. A
// unit equal to the base unit is reached at once. Each conversion tries each unit once; the path
// it finds from a unit to a base unit is kept for the rest of the request.
bool convertUnit(DoseContext& context, DoseAmount& amount, std::string_view target, double& factor,
                 ConvertDirection direction);

// Forward, then in reverse: the conversion every limit check makes.
bool convertEitherWay(DoseContext& context, DoseAmount& amount, std::string_view target,
                      double& factor);

// Whether Convert knows `unit` as a unit (as Entity, else as NEntity).
bool isKnownUnit(DoseContext& context, std::string_view unit);

}  // namespace Quorvel_v4
