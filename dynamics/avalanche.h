// Avalanching: a walk from a disturbed cell that brings slopes back within the
// angle of repose, one slab at a time.
#pragma once

#include "model/model.h"

// pos is the cell whose height has just changed; on return it holds the cell
// at which the walk stopped.
void avalanche(landscape& land, cell_pos& pos);
