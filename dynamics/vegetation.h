// The seasonal response of vegetation to burial and erosion.
#pragma once

#include "model/model.h"

float vegetation_response(float vegetation, float burial, int veg_type);

// Every cell's vegetation responds to its season's net change, which is then cleared.
void seasonal_update(landscape& land);
