// Whether two runs stand at the very same bits: every cell (vegetation by its
// bits) and the generator's whole state.
#pragma once

#include <cstring>
#include <string>

#include "model/model.h"
#include "random/ranmar.h"

namespace test_support {

// The same, saying where the first difference lies ("size", "cell (x, y)").
inline bool same_cells(const landscape& a, const landscape& b, std::string& where) {
    if (a.size_x != b.size_x || a.size_y != b.size_y) {
        where = "size";
        return false;
    }
    for (int x = 0; x < a.size_x; ++x) {
        for (int y = 0; y < a.size_y; ++y) {
            const cell& p = a.cells[x][y];
            const cell& q = b.cells[x][y];
            if (p.height != q.height || p.net_change != q.net_change ||
                std::memcmp(&p.vegetation, &q.vegetation, sizeof(float)) != 0) {
                where = "cell (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                return false;
            }
        }
    }
    return true;
}

inline bool same_cells(const landscape& a, const landscape& b) {
    std::string where;
    return same_cells(a, b, where);
}

inline bool same_generator(const ranmar_state& a, const ranmar_state& b) {
    return std::memcmp(a.u, b.u, sizeof a.u) == 0 && std::memcmp(&a.c, &b.c, sizeof a.c) == 0 &&
           std::memcmp(&a.cd, &b.cd, sizeof a.cd) == 0 && std::memcmp(&a.cm, &b.cm, sizeof a.cm) == 0 &&
           a.i97 == b.i97 && a.j97 == b.j97 && a.seeded == b.seeded;
}

} // namespace test_support
