// What a manifest may say about its members. A manifest is a text file anyone
// can edit; its rows are taken only as far as they keep each member inside the
// ensemble, in a directory of its own, with a seed a run accepts.
#pragma once

#include <string>

#include "ensemble/manifest.h"

namespace ensemble {

// Refuses (refusal, "PATH line N: ...") a row whose member id or directory is
// not a plain relative name inside the ensemble (no "..", no absolute path, no
// blank, control character or other character a shell or a batch script would
// read), whose directory leads out of the ensemble through a link, whose seed
// is not a whole number from 0 to SEED_MAX, or that names the id or the
// directory of an earlier row (two processes would run in one directory).
void check_members(const std::string& ensemble_dir, const std::string& manifest_path, const manifest& m);

// Why the member cannot be run as it stands ("its directory members/m0003 is
// missing"), empty when it can: its directory exists and holds a run-file list.
std::string member_missing(const std::string& ensemble_dir, const member& row);

} // namespace ensemble
