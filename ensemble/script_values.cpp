/*
 * Guards the text that goes into a generated job script where shell quoting is no help. One
 * function refuses a value outright, while the other two rewrite: a path gets its percent signs
 * doubled, a job name its unusual characters replaced. They share no state, and doubling does no
 * checking of its own, so a path has to pass the check first.
 */
#include "ensemble/script_values.h"

#include "ensemble/plan.h"

namespace ensemble {

namespace {

// The value as a message can show it: a line break as \n, other control characters as '?'.
std::string shown(const std::string& value) {
    std::string text;
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            text += "\\n";
        } else {
            text += u < 0x20 || u == 0x7f ? '?' : c;
        }
    }
    return text;
}

} // namespace

void check_directive_value(const std::string& what, const std::string& value) {
    for (const char c : value) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 letters, do not compare as below 0x20
        // where char is signed.
        const unsigned char u = static_cast<unsigned char>(c);
        const char* kind = nullptr;
        if (c == '\n' || c == '\r') {
            kind = "a line break";
        } else if (u < 0x20 || u == 0x7f) {
            kind = "a control character";
        } else if (c == ' ') {
            kind = "a blank";
        } else if (c == '"' || c == '\'') {
            kind = "a quote";
        } else if (c == '\\') {
            kind = "a backslash";
        }
        if (kind) {
            throw refusal(what + " \"" + shown(value) + "\" holds " + kind +
                          ", which a #SBATCH line of the job script cannot carry; nothing was submitted");
        }
    }
}

std::string directive_path(const std::string& path) {
    std::string text;
    for (const char c : path) {
        text += c;
        if (c == '%') text += '%';
    }
    return text;
}

std::string plain_job_name(const std::string& name) {
    std::string text;
    for (const char c : name) {
        // Explicit ranges keep the locale out of it; a two-byte UTF-8 letter becomes two
        // underscores.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        text += plain ? c : '_';
    }
    return text;
}

} // namespace ensemble
