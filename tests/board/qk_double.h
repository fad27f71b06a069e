#pragma once

#include "qk/bus.h"
#include "qk/clock.h"

namespace qkdouble {
bool Level(uint32_t vector);
int Assertions(uint32_t vector);  // times the line went from deasserted to asserted
qk::BusRegion* Find(qk::BusSpace space, uint64_t address, uint64_t* offset);
void Reset();
}  // namespace qkdouble
