/*
 * Keeps an ensemble's manifest as a CSV table and works out the state of each member from the
 * files in its directory. read_manifest and write_manifest share the quoting rules of csv_split
 * and csv_field, so a row stays on one line. observe_member starts from the recorded state, lets
 * the run record correct it and then lets the exit status file overrule both; state_of_exit gives
 * exit statuses their meaning there, and for a runner that has just collected a child. The reading
 * functions leave the manifest alone: a caller stores the observed state and writes it.
 */
#include "ensemble/manifest.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ensemble/member_checks.h"
#include "ensemble/plan.h"
#include "io/run_files.h"
#include "observe/seeded_run.h"
#include "options/option_rules.h"

namespace ensemble {

namespace {

// The order must match the values of member_state, because the names are found and turned back by
// index. They are also what the state column holds, so a renamed state makes existing manifests
// unreadable. A new one needs the count in state_from_name raised as well.
const char* const STATE_NAMES[] = {"pending", "running", "stopped", "complete", "ended", "failed"};

std::string path_in(const std::string& dir, const std::string& name) { return dir + "/" + name; }

bool exists(const std::string& path) {
    std::error_code error;
    // The overload with an error code does not throw for a path it cannot examine; such a path
    // counts as absent.
    return std::filesystem::exists(path, error);
}

// The results a complete run leaves: output + the grid names of its list.
bool results_exist(const std::string& member_path) {
    // A run list that cannot be read counts as missing results, because without it the grid names
    // are unknown.
    try {
        const run_names names = read_run_list(member_path);
        for (const std::string* grid : {&names.height_grid, &names.vegetation_grid, &names.change_grid}) {
            if (!exists(path_in(member_path, RESULT_PREFIX + *grid))) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The last line a run wrote that names a refusal or a stop; else its last line.
std::string last_message(const std::string& log_path) {
    std::ifstream in(log_path);
    std::string line, last, named;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        last = line;
        // "vegdune-run:" may stand anywhere in the line, "Run stopped" only at its start. The
        // latest match wins over whatever plainer output follows it.
        if (line.find("vegdune-run:") != std::string::npos || line.rfind("Run stopped", 0) == 0) named = line;
    }
    return named.empty() ? last : named;
}

} // namespace

// Splits one line into fields and undoes csv_field's quoting: a,"b,""c""",d gives a, then b,"c"
// and then d. An empty line gives one empty field, and a quote left open takes in the rest of the
// line without a refusal.
std::vector<std::string> csv_split(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote, so both characters are
            // consumed. This test must precede the one for the closing quote.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c == '\r' ? ' ' : c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == '\r') {
            fields.back() += ' '; // as the writer puts it
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}


const char* state_name(member_state state) { return STATE_NAMES[static_cast<int>(state)]; }

member_state state_from_name(const std::string& name) {
    for (int i = 0; i < 6; ++i) {
        if (name == STATE_NAMES[i]) return static_cast<member_state>(i);
    }
    throw refusal("unknown member state \"" + name + "\"");
}

// An ended member counts as done and is not run again, unlike a stopped or failed one.
bool is_done(member_state state) { return state == member_state::complete || state == member_state::ended; }

// Quotes only text that needs it: a "b" becomes "a ""b""". Line breaks become spaces, since
// read_manifest takes one line as one row; such text does not come back exactly as it was.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n' || c == '\r') c = ' ';
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

bool has_manifest(const std::string& ensemble_dir) { return exists(path_in(ensemble_dir, MANIFEST_NAME)); }

void write_manifest(const std::string& ensemble_dir, const manifest& m) {
    std::string text = "member";
    for (const std::string& name : m.names) text.append(1, ',').append(csv_field(name));
    text += ",seed,dir,state,message\n";
    for (const member& row : m.members) {
        text += csv_field(row.id);
        for (const std::string& value : row.values) text.append(1, ',').append(csv_field(value));
        text.append(1, ',').append(std::to_string(row.seed)).append(1, ',').append(csv_field(row.dir));
        text.append(1, ',').append(state_name(row.state)).append(1, ',').append(csv_field(row.message)).append(1, '\n');
    }
    const std::string target = path_in(ensemble_dir, MANIFEST_NAME);
    // The table goes to a second file in the same directory, which is then renamed over the
    // manifest. A reader sees the old table or the new one, not half of one, and a failed write
    // leaves the old one in place.
    const std::string temporary = target + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the test, because an error such as a full disk may show only when the
        // buffer is written out. The block closes the file before it is renamed.
        out.flush();
        if (!out) throw refusal("cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) throw refusal("cannot write " + target + ": " + error.message());
}

manifest read_manifest(const std::string& ensemble_dir) {
    const std::string path = path_in(ensemble_dir, MANIFEST_NAME);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw refusal("not an ensemble: " + ensemble_dir + " holds no " + MANIFEST_NAME + " (make one with create)");
    std::string line;
    if (!std::getline(in, line)) throw refusal(path + " is empty");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> header = csv_split(line);
    const std::size_t columns = header.size();
    // One column at the front and four at the end are fixed, and those between are the varied
    // values. With member,wind,seed,dir,state,message there are 6 columns and the one name is
    // wind; 5 columns mean that nothing varies.
    if (columns < 5 || header[0] != "member" || header[columns - 4] != "seed" || header[columns - 3] != "dir" ||
        header[columns - 2] != "state" || header[columns - 1] != "message") {
        throw refusal(path + ": the header is not member,NAMES...,seed,dir,state,message");
    }
    manifest m;
    m.names.assign(header.begin() + 1, header.end() - 4);
    int row = 1;
    while (std::getline(in, line)) {
        ++row;
        if (!line.empty() && line.back() == '\r') line.pop_back(); // a manifest saved with CRLF line ends
        if (line.empty()) continue;
        const std::vector<std::string> fields = csv_split(line);
        const std::string where = path + " line " + std::to_string(row);
        // The fixed columns are found by counting from the end, so a row of another length must be
        // refused before any field is taken from it.
        if (fields.size() != columns) throw refusal(where + ": " + std::to_string(fields.size()) + " fields, the header has " + std::to_string(columns));
        member r;
        r.id = fields[0];
        r.values.assign(fields.begin() + 1, fields.end() - 4);
        const std::string& seed = fields[columns - 4];
        const std::optional<long long> seed_digits = tools::read_digits(seed, 9);
        if (!seed_digits) {
            throw refusal(where + ": the seed \"" + seed + "\" is not a whole number from 0 to " +
                          std::to_string(SEED_MAX));
        }
        r.seed = static_cast<int>(*seed_digits); // its range is check_members' to refuse
        r.dir = fields[columns - 3];
        try {
            r.state = state_from_name(fields[columns - 2]);
        } catch (const refusal& bad) {
            // Adds the file and line to the refusal, which state_from_name cannot know.
            throw refusal(where + ": " + bad.what());
        }
        r.message = fields[columns - 1];
        m.members.push_back(std::move(r));
    }
    // Runs once all rows are in, so a manifest is returned only after check_members has accepted
    // it as a whole.
    check_members(ensemble_dir, path, m);
    return m;
}

// Here status is a signal number when signalled is true and an exit code otherwise. The log is
// read only for codes whose message comes from what the run said, not for a clean end or a signal.
observed state_of_exit(int status, bool signalled, const std::string& log_path) {
    if (signalled) {
        // A forced kill or a crash counts as failed. Other signals, such as SIGTERM or SIGINT,
        // count as stopped.
        const member_state state = status == SIGKILL || status == SIGSEGV || status == SIGABRT || status == SIGBUS ||
                                           status == SIGFPE || status == SIGILL
                                       ? member_state::failed
                                       : member_state::stopped;
        return {state, std::string("killed by signal ") + std::to_string(status) + " (" + strsignal(status) + ")"};
    }
    if (status == 0) return {member_state::complete, ""};
    if (status == 2) return {member_state::ended, last_message(log_path)};
    // An exit code of 128 + N is the usual way to report signal N: 143 - 128 = 15, SIGTERM. The
    // bounds let through 129 to 192, that is signals 1 to 64.
    if (status > 128 && status < 128 + 65) {
        return {member_state::stopped, std::string("stopped by signal ") + std::to_string(status - 128) + " (" +
                                           strsignal(status - 128) + "); runs on from its checkpoint"};
    }
    const std::string said = last_message(log_path);
    return {member_state::failed, "exit status " + std::to_string(status) + (said.empty() ? "" : ": " + said)};
}

namespace {

// What the run record says, when the run program keeps one (run.json); its keys
// are read tolerantly, so that a record of a later shape still tells the state.
bool read_run_record(const std::string& member_path, member_state recorded, observed& seen) {
    // Returns true only when the record tells a state. The iteration counts may be filled in even
    // when it returns false, and observe_member passes them on.
    const std::string record_path = path_in(member_path, RUN_RECORD_NAME);
    if (!exists(record_path)) return false;
    nlohmann::json record;
    try {
        record = nlohmann::json::parse(read_text(record_path));
    } catch (const std::exception&) {
        return false; // being rewritten, or not a record: the exit status still tells
    }
    if (!record.is_object()) return false;
    // Takes the first of the keys that holds an integer, or -1 when none does. A key of another
    // type is passed over instead of throwing.
    const auto number = [&](std::initializer_list<const char*> keys) -> long long {
        for (const char* k : keys) {
            if (record.contains(k) && record[k].is_number_integer()) return record[k].get<long long>();
        }
        return -1;
    };
    const auto text = [&](std::initializer_list<const char*> keys) -> std::string {
        for (const char* k : keys) {
            if (record.contains(k) && record[k].is_string()) return record[k].get<std::string>();
        }
        return "";
    };
    seen.iterations_done = number({"iterations_done", "iterations"});
    seen.iterations_asked = number({"iterations_asked", "total_iterations"});
    // The status key may hold a word or an exit code. Only a word is taken here; an integer leaves
    // this empty and is used below.
    const std::string status = text({"status", "state"});
    const std::string ended = text({"ended_how", "how_it_ended", "how_ended", "outcome"});
    // How the run ended says more than its status, so it comes first when the record has both.
    const std::string said = ended.empty() ? status : ended;
    const std::string why = text({"message", "reason"});
    if (said.empty()) return false;
    // A finished segment keeps its exit status; it tells the state as the exit status file would.
    if (said != "running" && record.contains("status") && record["status"].is_number_integer()) {
        const int code = record["status"].get<int>();
        seen.state = state_of_exit(code, false, path_in(member_path, RUN_LOG_NAME)).state;
        // A run that was asked to stop can go on later, whatever state its exit code alone would
        // give.
        if (said.find("asked to stop") != std::string::npos) seen.state = member_state::stopped;
        seen.message = seen.state == member_state::complete ? "" : said;
        if (seen.state == member_state::stopped) seen.message += "; runs on from its checkpoint";
        return true;
    }
    // The order of these tests matters, as they look for words inside free text. "stopped by
    // signal" holds both "signal" and "stopped": tested in this order it is a stopped member that
    // can go on, in the other it would be an ended one, which is never run again.
    if (said == "running") {
        // A record left by a killed run still says "running", so it is believed only if the caller
        // also holds the member to be running. members_to_run passes stopped instead, as it holds
        // the lock.
        seen.state = recorded == member_state::running ? member_state::running : member_state::stopped;
        seen.message = recorded == member_state::running ? "" : "no longer running; runs on from its checkpoint";
    } else if (said.find("complete") != std::string::npos) {
        seen = {member_state::complete, "", seen.iterations_done, seen.iterations_asked};
    } else if (said.find("signal") != std::string::npos || said.find("interrupt") != std::string::npos ||
               said.find("stop request") != std::string::npos) {
        seen.state = member_state::stopped;
        seen.message = said + "; runs on from its checkpoint";
    } else if (said.find("refused") != std::string::npos || said.find("fail") != std::string::npos) {
        seen.state = member_state::failed;
        seen.message = said + (why.empty() ? "" : ": " + why);
    } else if (said.find("stopped") != std::string::npos || said.find("early") != std::string::npos) {
        seen.state = member_state::ended;
        seen.message = said + (why.empty() ? "" : ": " + why);
    } else {
        // Wording that fits none of the cases decides nothing, and the exit status file or the
        // recorded state is used.
        return false;
    }
    return true;
}

} // namespace

observed observe_member(const std::string& member_path, member_state recorded, const std::string& recorded_message) {
    // Starts from what the manifest says, so a member without a record or an exit status keeps its
    // recorded state and message.
    observed seen{recorded, recorded_message};
    const bool from_record = read_run_record(member_path, recorded, seen);
    // The exit status that whoever ran the member left beside it: what was seen
    // when the run ended, on this machine or a cluster node.
    const std::string exit_path = path_in(member_path, EXIT_STATUS_NAME);
    if (exists(exit_path)) {
        std::ifstream in(exit_path);
        std::string first;
        // An empty file leaves this empty; it is then neither "running" nor a number, and the
        // record decides.
        std::getline(in, first);
        // "running on HOST ..." while a run is under way, wherever it runs.
        if (first.rfind("running", 0) == 0) {
            seen.state = member_state::running;
            seen.message = first;
            return seen;
        }
        std::istringstream number(first);
        int status = -1;
        if (number >> status) {
            // Overrules the state and message of the run record but keeps its iteration counts.
            const observed ended = state_of_exit(status, false, path_in(member_path, RUN_LOG_NAME));
            seen.state = ended.state;
            seen.message = ended.message;
            // Exit status 0 is not enough: the height, vegetation and change grids must all exist,
            // or the member is failed and so is run again.
            if (seen.state == member_state::complete && !results_exist(member_path)) {
                seen.state = member_state::failed;
                seen.message = "the run ended well but its results are missing";
            }
            return seen;
        }
    }
    if (from_record) return seen;
    // No file told a state, so the manifest's own stands, with any iteration counts the record
    // gave.
    return {recorded, recorded_message, seen.iterations_done, seen.iterations_asked};
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed so that the test below also sees errors that appear only when the data leaves the
    // buffer.
    out.flush();
    if (!out) throw refusal("cannot write " + path);
}

// Does not refuse: a file that cannot be opened gives an empty string. read_run_record relies on
// the parser rejecting that.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ensemble
