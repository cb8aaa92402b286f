// Pure questions about a wind scenario, asked by the loader and the run alike.
#pragma once

#include "model/model.h"

// True when some period has iterations > 0, so that a run with a positive
// length can advance; a scenario without one would cycle for ever.
inline bool scenario_can_advance(const model_record& record) {
    for (const wind_period& period : record.periods) {
        if (period.iterations > 0) return true;
    }
    return false;
}

// The first windy period that lasts, (1, 0) when every period is calm: the wind
// the tools measure shadows and crests against.
inline wind_period prevailing_wind(const model_record& record) {
    for (const wind_period& period : record.periods) {
        if ((period.dx != 0 || period.dy != 0) && period.iterations > 0) return period;
    }
    return wind_period{1, 0, 0};
}
