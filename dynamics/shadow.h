// Wind shadow: is a cell in the lee of higher ground upwind of it?
#pragma once

#include "model/model.h"

int round_half_up(float x);

// 1 when the cell at pos lies in the wind shadow for the hop (dx, dy) of wind,
// else 0. pos lies on the grid; (dx, dy) is not (0, 0).
int in_shadow(const landscape& land, wind_period wind, cell_pos pos);
