// DoseWorkingState: what dose checking keeps while it works through the items of one screening.
//
// Owned by the screening run and handed to the dose stage, which resets what it needs per item;
// nothing in it outlives the request. Dose checking fills it in.
#pragma once

namespace Quorvel_v4 {

struct DoseWorkingState {};

}  // namespace Quorvel_v4
