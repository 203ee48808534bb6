// vantor-cli sync under sustained change: rounds of 100 random changes to a draft of 5,000 files (added, deleted,
// grown, shrunk, touched, renamed, a file replaced by a folder and back), each followed by `vantor-cli sync` of the
// ticked entry and `rsync -a --delete` on a copy of the draft: the sync's copy and rsync's agree in every entry,
// time (to the nanosecond) and mode after every round, and the memory of the vantor-cli process (its peak resident
// size) stays flat: no round after the 20th above the highest of the first 20 by more than 10 %.
// VANTOR_LOAD_ROUNDS=200 runs more rounds than the default 25. GoogleTest, on the engine tests' random trees.
#include "RandomTrees.h"

#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"

#include <QCoreApplication>
#include <QDir>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#endif

using namespace vantor;
using namespace vantor::test;

namespace {

#ifndef _WIN32
// Runs vantor-cli with `arguments` (its output thrown away) and returns its exit status, or -1 when it did not end
// normally; `peakKiB` gets the process's peak resident size.
int runCli(const std::vector<std::string>& arguments, long& peakKiB)
{
    std::vector<char*> argv{const_cast<char*>(VANTOR_CLI_PATH)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(VANTOR_CLI_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

} // namespace

TEST(SyncCliLoad, CopyMatchesRsyncRoundAfterRoundInFlatMemory)
{
#ifdef _WIN32
    GTEST_SKIP() << "rsync is a POSIX tool";
#else
    if (!rsyncRuns())
        GTEST_SKIP() << "rsync is not installed";
    const int rounds = loadRounds();
    constexpr int kSettled = kLoadSettledRounds;
    TempDir trees(memoryTempBase());
    const fs::path draft = trees / "drafts" / "长片 第一版", copies = trees / "copies", theirs = trees / "theirs";
    ChangingTree tree(draft, 20241215);
    tree.create(5000);

    TempDataDir data;
    ASSERT_TRUE(data.isValid());
    {
        const std::unique_ptr<Connection> store =
            openFirstStore(data, connectionStringFor(QStringLiteral("sqlite"), data.path()));
        ASSERT_TRUE(store);
        ASSERT_TRUE(insertProjectEntry(*store, ProjectType::Sync, QStringLiteral("长片 第一版"),
                                       QString::fromStdString(draft.string()), QString::fromStdString(copies.string()),
                                       true));
        ASSERT_TRUE(setProjectChecks(*store, ProjectType::Sync, true));
    }
    const fs::path copy = copies / "长片 第一版";
    const std::vector<std::string> sync{"sync", "--data-dir", data.path().toStdString()};

    long settled = 0, highest = 0, first = 0;
    for (int round = 0; round <= rounds && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(tree.changeThenRsync(round, theirs));
        long peak = 0;
        ASSERT_EQ(runCli(sync, peak), 0);
        EXPECT_EQ(tree.differencesFrom(copy, theirs), "");

        first = round == 0 ? peak : first;
        if (round <= kSettled) {
            settled = std::max(settled, peak);
        } else {
            highest = std::max(highest, peak);
            EXPECT_LE(peak, settled + settled / 10) << "vantor-cli sync took more memory than in the first rounds";
        }
    }
    std::printf("%d rounds of 100 changes on %zu files, each followed by vantor-cli sync: peak resident size "
                "%ld KiB in round 0, at most %ld KiB in rounds 0-%d, %ld KiB after\n",
                rounds, tree.fileCount(), first, settled, kSettled, highest);
#endif
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv); // the store's SQL driver is a plugin
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
