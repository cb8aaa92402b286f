// A manifest is taken only as far as it keeps each member inside the ensemble,
// in a directory of its own, with a seed a run accepts; a missing member is
// said as such; the job script carries no value a directive or comment cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ensemble/manifest.h"
#include "ensemble/slurm.h"
#include "support/run_dir.h"
#include "tests/ensemble/ensemble_test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::run_dir;

// An ensemble of two members (seeds 1 and 2), made once.
struct two_members {
    // Declared before ens because members are initialised in declaration order and ens takes its
    // path from root.
    run_dir root;
    std::string ens = root.file("ens");
    // The manifest's text as first written. It stays unchanged while tests rewrite the file, so a
    // test can build a new variant from it; manifest_text() reads the file as it is now.
    std::string made;
    two_members() {
        ensemble::create_settings s = ensemble_test::small(ens, 2);
        s.seeds = {1, 2};
        ensemble_test::make(s);
        made = manifest_text();
    }
    std::string manifest_text() const { return root.read("ens/manifest.csv"); }
    // The manifest as made, its last row replaced.
    void set_last_row(const std::string& row) const {
        // The text ends in a line break, so the search starts one character before it and finds
        // the break that ends the row above. Keeping last + 1 characters keeps that break, and the
        // new row starts on its own line. Cutting from made rather than from the file keeps one
        // case's row out of the next.
        const std::size_t last = made.rfind('\n', made.size() - 2);
        root.write("ens/manifest.csv", made.substr(0, last + 1) + row + "\n");
    }
    // Reads the manifest and gives the refusal's text, or an empty string when the manifest is
    // taken. Another type of exception passes through and fails the test.
    std::string refusal() const {
        try {
            ensemble::read_manifest(ens);
        } catch (const ensemble::refusal& refused) {
            return refused.what();
        }
        return "";
    }
};

TEST(ManifestTrust, RowsThatLeaveTheEnsembleShareADirectoryOrBreakTheSeedAreRefused) {
    two_members e;
    const std::string text = e.manifest_text();
    // The cases below are variants of this row: id, seed, directory, state and an empty message.
    // If the format changed, they could be refused for the wrong reason, so the test stops here.
    ASSERT_NE(text.find("m0002,2,members/m0002,pending,"), std::string::npos) << text;
    struct row_case {
        const char* row;
        const char* refusal;
    };
    // A row departs from the good one in a single field, so the refusal can be traced to that
    // field. For example, m0001 given twice still has the free directory members/m0002, and 30082
    // is one past the highest seed.
    const row_case cases[] = {
        {"m0002,2,../outside,pending,", "the directory \"../outside\" has a part that is \"..\""},
        {"m0002,2,members/../../x,pending,", "has a part that is \"..\""},
        {"m0002,2,/tmp/elsewhere,pending,", "is an absolute path, outside the ensemble"},
        {"m0002,2,,pending,", "the directory \"\" is empty"},
        {"m0002,2,members/m 2,pending,", "holds a character other than"},
        {"m0002,2,members/m\tx,pending,", "holds a character other than"},
        {"m0002,2,members/-rf,pending,", "begins with '-'"},
        {"m0002,2,members/m0001,pending,", "is another member's too; each member runs in a directory of its own"},
        {"m0002,2,members/./m0001,pending,", "has a part that is \".\""},
        {"m0001,2,members/m0002,pending,", "the member id m0001 is given twice"},
        {"m 2,2,members/m0002,pending,", "the member id \"m 2\" holds a character other than"},
        {"m0002,-1,members/m0002,pending,", "the seed \"-1\" is not a whole number from 0 to 30081"},
        {"m0002,30082,members/m0002,pending,", "the seed 30082 lies outside 0 to 30081"},
        {"m0002,12abc,members/m0002,pending,", "the seed \"12abc\" is not a whole number"},
        {"m0002, 2,members/m0002,pending,", "the seed \" 2\" is not a whole number"},
    };
    for (const row_case& c : cases) {
        e.set_last_row(c.row);
        const std::string said = e.refusal();
        EXPECT_NE(said.find(c.refusal), std::string::npos) << c.row << "\n" << said;
    }
    // The good row goes through the same rewriting and is taken, which shows that the refusals
    // came from the rows' contents and not from set_last_row.
    e.set_last_row("m0002,2,members/m0002,pending,");
    EXPECT_EQ(e.refusal(), "");
}

TEST(ManifestTrust, CrlfLineEndsAndCarriageReturnsReadAsTheyAreWritten) {
    two_members e;
    std::string crlf;
    for (const char c : e.made) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // "pending," is 8 characters long, so at + 8 is the empty message field of the last row, just
    // before its line end. The carriage return put there has no line feed after it and so belongs
    // to the message.
    const std::size_t at = crlf.rfind("pending,");
    crlf.insert(at + 8, "two\rlines");
    e.root.write("ens/manifest.csv", crlf);
    const ensemble::manifest m = ensemble::read_manifest(e.ens);
    ASSERT_EQ(m.members.size(), 2u);
    // The carriage return of a line end is dropped, while the one inside the message is read as a
    // blank.
    EXPECT_EQ(m.members[1].dir, "members/m0002");
    EXPECT_EQ(m.members[1].message, "two lines");
    // Writing the manifest back and reading it again must leave the message as it was first read.
    ensemble::write_manifest(e.ens, m);
    EXPECT_EQ(ensemble::read_manifest(e.ens).members[1].message, "two lines");
}

TEST(ManifestTrust, AMemberDirectoryLinkedOutOfTheEnsembleIsRefused) {
    two_members e;
    e.root.make_dir("outside");
    // The real directory has to go first, as a link cannot be created over an existing path. The
    // manifest still says members/m0002, which is a valid relative path, so the refusal has to
    // come from where the link leads.
    fs::remove_all(e.ens + "/members/m0002");
    fs::create_directory_symlink(e.root.file("outside"), e.ens + "/members/m0002");
    const std::string said = e.refusal();
    EXPECT_NE(said.find("the directory members/m0002 leads out of the ensemble"), std::string::npos) << said;
}

TEST(ManifestTrust, AMissingMemberIsSaidAsMissingNotAsAMissingProgram) {
    two_members e;
    fs::remove_all(e.ens + "/members/m0002");
    ensemble::local_settings s;
    s.dir = e.ens;
    s.jobs = 1;
    s.program = ensemble::probe_run_program(ensemble_test::tool("vegdune-run"));
    std::ostringstream progress;
    const ensemble::local_summary summary = ensemble::run_locally(s, progress);
    // One missing directory does not end the run: the other member is still completed.
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(summary.done, 1);
    EXPECT_NE(progress.str().find("m0002 failed: its directory members/m0002 is missing"), std::string::npos)
        << progress.str();
    // 127 is the status a shell gives when it cannot find a command; reporting it would point at
    // the program instead of the directory.
    EXPECT_EQ(progress.str().find("127"), std::string::npos) << progress.str();
    // The failure is also kept in the manifest on disk, as the state and the message of the
    // member's row.
    EXPECT_NE(e.manifest_text().find("m0002,2,members/m0002,failed,its directory members/m0002 is missing"),
              std::string::npos)
        << e.manifest_text();

    // The job array takes the other course: the same missing directory refuses the whole script,
    // even for a dry run.
    ensemble::slurm_settings slurm;
    slurm.dir = e.ens;
    slurm.program = s.program;
    slurm.dry_run = true;
    try {
        ensemble::write_array_script(slurm, ensemble::read_manifest(e.ens));
        // Reached when no refusal was thrown; without it the test would pass silently.
        FAIL() << "submitted a missing member";
    } catch (const ensemble::refusal& refused) {
        EXPECT_EQ(std::string(refused.what()),
                  "member m0002: its directory members/m0002 is missing; nothing was submitted");
    }
}

TEST(BatchScript, ValuesADirectiveOrCommentCannotCarryAreRefused) {
    run_dir root;
    struct value_case {
        std::string ensemble;
        std::string partition;
        std::string sbatch_arg;
        const char* refusal;
    };
    // The expected text shows a line break as a backslash and an n, so the refusal quotes the
    // value without breaking its own line.
    const value_case cases[] = {
        {"ens\nrm -rf x", "", "", "the ensemble's path \"" },
        {"my ens", "", "", "holds a blank, which a #SBATCH line of the job script cannot carry"},
        {"ens\"q", "", "", "holds a quote"},
        {"ens\\b", "", "", "holds a backslash"},
        {"ens\tt", "", "", "holds a control character"},
        {"ens", "short\n#SBATCH --mem=1T", "", "--partition \"short\\n#SBATCH --mem=1T\" holds a line break"},
        {"ens", "", "--mem=1G\nhostname", "--sbatch-arg \"--mem=1G\\nhostname\" holds a line break"},
        {"ens", "", "--mail-user=a b", "--sbatch-arg \"--mail-user=a b\" holds a blank"},
    };
    for (const value_case& c : cases) {
        ensemble::slurm_settings s;
        s.dir = root.file(c.ensemble);
        s.partition = c.partition;
        // An empty string in the table stands for no argument at all, not for an empty one.
        if (!c.sbatch_arg.empty()) s.sbatch_args = {c.sbatch_arg};
        std::string said;
        try {
            // The manifest is empty and the ensemble was not created, so the refusal has to come
            // from the settings' values alone.
            ensemble::write_array_script(s, ensemble::manifest{});
        } catch (const ensemble::refusal& refused) {
            said = refused.what();
        }
        EXPECT_NE(said.find(c.refusal), std::string::npos) << c.ensemble << "|" << said;
        EXPECT_NE(said.find("nothing was submitted"), std::string::npos) << said;
    }
}

TEST(BatchScript, APercentInThePathIsNoPatternAndTheJobNameIsPlain) {
    run_dir root;
    const std::string ens = root.file("ens%A(1)");
    ensemble::create_settings made = ensemble_test::small(ens, 2);
    ensemble_test::make(made);
    ensemble::slurm_settings s;
    s.dir = ens;
    s.program = ensemble::probe_run_program(ensemble_test::tool("vegdune-run"));
    s.dry_run = true;
    const ensemble::slurm_array array = ensemble::write_array_script(s, ensemble::read_manifest(ens));
    // sbatch replaces patterns such as %A in an output path, so the percent sign of the
    // directory's name is doubled, while those of %A_%a stay single and are filled in for the
    // task.
    EXPECT_NE(array.script.find("#SBATCH --output=" + root.path() + "/ens%%A(1)/slurm/logs/%A_%a.out\n"),
              std::string::npos)
        << array.script;
    // The percent sign and both brackets become underscores: ens%A(1) gives ens_A_1_.
    EXPECT_NE(array.script.find("#SBATCH --job-name=vegdune-ens_A_1_\n"), std::string::npos) << array.script;
    // In the shell part the path stands unchanged, with a single percent sign; the quotes keep the
    // shell from reading the brackets as syntax.
    EXPECT_NE(array.script.find("ensemble='" + root.path() + "/ens%A(1)'\n"), std::string::npos) << array.script;
}

} // namespace
