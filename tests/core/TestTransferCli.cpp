// vantor-cli mirror, copytree and count: the built program run on small trees, one JSON object on stdout.
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// One run of the program with its stdout parsed. It stays an aggregate: runCli fills the
// ProgramRun base first and `json` second by brace initialisation, which a constructor added here
// would break.
struct Run : vantor::test::ProgramRun
{
    // Empty when stdout is not a JSON object, so every lookup then falls back to its default and
    // the checks on counters fail.
    QJsonObject json;
};

Run runCli(const QStringList& arguments)
{
    Run run{vantor::test::runProgram(QStringLiteral(VANTOR_CLI_PATH), arguments), {}};
    run.json = QJsonDocument::fromJson(run.out).object();
    return run;
}

// Every file under `root` (relative path → content) and every folder (relative path → "<dir>").
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> tree;
    const QDir base(root);
    // Hidden is needed for `.hidden/e.dat`: without it the entry would be missing from both
    // snapshots and a copy that lost it would still compare equal.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative keys make snapshots of two different roots comparable, and the folder entries
        // make a missing or left-over empty folder show up. Times are not part of a snapshot.
        tree.insert(base.relativeFilePath(path),
                    it.fileInfo().isDir() ? QByteArray("<dir>") : vantor::test::readFile(path));
    }
    return tree;
}

// Stops at the first file that cannot be written and leaves the earlier ones in place; callers
// wrap it in QVERIFY.
bool writeFiles(const QString& root, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it)
        if (!vantor::test::writeFile(root + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

// The counters of a run that copies, in the order processed, updated, deleted, failed (-1 for a missing one).
QList<int> counters(const Run& run)
{
    QList<int> list;
    // The -1 keeps an absent or non-numeric counter from passing for a real 0.
    for (const char* key : {"processed", "updated", "deleted", "failed"})
        list << run.json.value(QLatin1String(key)).toInt(-1);
    return list;
}

// The form in which paths go to the program, and in which failures() compares the paths that come
// back.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The source tree of every case: a larger file, an empty one, a hidden folder, and names with
// spaces and Chinese characters. Its five files are the 5 in the expected counters and in
// count()'s total, so a file added here changes those numbers too.
const QMap<QString, QByteArray> kSource{
    {QStringLiteral("a.txt"), "alpha"},
    {QStringLiteral("sub/b.bin"), QByteArray(70000, 'b')},
    {QStringLiteral("sub/深 层/c.json"), "{\"c\":1}"},
    {QStringLiteral("sub/深 层/d e.txt"), ""},
    {QStringLiteral(".hidden/e.dat"), "eeee"},
};

} // namespace

class TestTransferCli : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Numbers the case folders, so no test sees files that an earlier one left in the shared
    // temporary folder.
    int m_case = 0;
    QString m_src;
    QString m_dst;

private slots:
    // Qt Test calls this before each test function and each data row. Only the source tree is
    // written; `m_dst` does not exist until a test or the program creates it.
    void init()
    {
        const QString base = m_dir.filePath(QStringLiteral("case%1").arg(++m_case));
        m_src = base + QStringLiteral("/源");
        m_dst = base + QStringLiteral("/dst");
        QVERIFY(writeFiles(m_src, kSource));
    }

    // A first mirror copies what differs and removes what is stale; a second one changes nothing; a file with the
    // same size but another last-write time is copied again.
    void mirror()
    {
        // "old alpha" has 9 bytes against the 5 of "alpha", so the sizes alone already tell the
        // two files apart.
        QVERIFY(writeFiles(m_dst, {{QStringLiteral("a.txt"), "old alpha"},
                                   {QStringLiteral("stale.txt"), "x"},
                                   {QStringLiteral("old/gone/x.txt"), "x"}}));
        const QStringList arguments{QStringLiteral("mirror"), native(m_src), native(m_dst)};

        Run run = runCli(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.json.value(QLatin1String("failures")).toArray().isEmpty(), run.out.constData());
        // deleted: stale.txt and the stale folder old/, removed as a whole
        QCOMPARE(counters(run), (QList<int>{5, 5, 2, 0}));
        QCOMPARE(snapshot(m_dst), snapshot(m_src));

        run = runCli(arguments);
        QCOMPARE(run.exitCode, 0);
        // Unchanged files still count as processed: 5 looked at, none copied.
        QCOMPARE(counters(run), (QList<int>{5, 0, 0, 0}));

        QFile changed(m_src + QStringLiteral("/sub/深 层/c.json"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        // The 7 new bytes replace all 7 of `{"c":1}`, so the size stays the same and cannot give
        // the change away.
        QCOMPARE(changed.write("{\"c\":2}"), qint64(7));
        // QFile sets a time only on an open file, so this comes before the close.
        QVERIFY(changed.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
        changed.close();
        run = runCli(arguments);
        QCOMPARE(counters(run), (QList<int>{5, 1, 0, 0}));
        QCOMPARE(snapshot(m_dst), snapshot(m_src));
    }

    // Without --overwrite an existing target file keeps its content; nothing in the target is deleted.
    void copyTree_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<QByteArray>("alpha");
        QTest::addColumn<int>("updated");
        // Of the five source files only a.txt already exists in the target: keeping it leaves 4 to
        // copy, overwriting it makes 5.
        QTest::newRow("keep") << false << QByteArray("old alpha") << 4;
        QTest::newRow("overwrite") << true << QByteArray("alpha") << 5;
    }
    void copyTree()
    {
        QFETCH(bool, overwrite);
        QFETCH(QByteArray, alpha);
        QFETCH(int, updated);
        QVERIFY(writeFiles(m_dst, {{QStringLiteral("a.txt"), "old alpha"}, {QStringLiteral("extra.txt"), "x"}}));
        QStringList arguments{QStringLiteral("copytree"), native(m_src), native(m_dst)};
        if (overwrite)
            arguments << QStringLiteral("--overwrite");

        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(counters(run), (QList<int>{5, updated, 0, 0}));
        // The expected target is the source tree with a.txt as the row says, plus the target's own
        // extra.txt, which must survive in both rows.
        QMap<QString, QByteArray> expected = snapshot(m_src);
        expected.insert(QStringLiteral("a.txt"), alpha);
        expected.insert(QStringLiteral("extra.txt"), "x");
        QCOMPARE(snapshot(m_dst), expected);
    }

    void count()
    {
        // Two more folders but no more files: the total below stays 5, so folders are not counted.
        QVERIFY(QDir().mkpath(m_src + QStringLiteral("/empty/deeper")));
        const Run run = runCli({QStringLiteral("count"), native(m_src), QStringLiteral("--hook-gaps")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.json.value(QLatin1String("total")).toInt(-1), 5);
        QCOMPARE(counters(run), (QList<int>{0, 0, 0, 0}));
        // Only the key is checked, since the measured gap differs from run to run.
        QVERIFY2(run.json.contains(QLatin1String("longest_hook_gap_ms")), run.out.constData());
    }

    // A failed operation: exit code 1, counted, and listed with its action, a path in one of the two trees and the
    // system's reason; the path survives the trip through JSON unchanged.
    void failures_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("source"); // relative to the case folder; "源" is the prepared tree
        QTest::addColumn<QString>("target");
        // The test writes 文件 as a regular file, so no folder can be made beneath it.
        QTest::newRow("mirror under a file") << "mirror" << "源" << "文件/目标";
        QTest::newRow("mirror from nothing") << "mirror" << "无" << "dst";
        QTest::newRow("copytree under a file") << "copytree" << "源" << "文件/目标";
        QTest::newRow("copytree from nothing") << "copytree" << "无" << "dst";
        // Overlapping folders are refused, whichever lies inside the other: nothing is deleted or nested.
        QTest::newRow("mirror onto the folder around it") << "mirror" << "源/sub" << "源";
        QTest::newRow("mirror into a folder inside") << "mirror" << "源" << "源/sub/bak/源";
        QTest::newRow("copytree into a folder inside") << "copytree" << "源" << "源/bak";
        // Both spellings name the same folder, so comparing the arguments as plain text would not
        // find the overlap.
        QTest::newRow("mirror onto itself") << "mirror" << "源/./sub" << "源/sub/";
    }
    void failures()
    {
        QFETCH(QString, command);
        QFETCH(QString, source);
        QFETCH(QString, target);
        const QString base = QFileInfo(m_src).path() + QLatin1Char('/');
        QVERIFY(vantor::test::writeFile(base + QStringLiteral("文件"), "a regular file"));
        // Taken before the run because in the overlap rows the target lies in or around the
        // source: a deletion or a nested copy would change this tree.
        const auto before = snapshot(m_src);

        const Run run = runCli({command, native(base + source), native(base + target)});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.json.value(QLatin1String("outcome")).toString(), QStringLiteral("failures"));
        QCOMPARE(snapshot(m_src), before);
        QVERIFY2(run.json.value(QLatin1String("failed")).toInt() >= 1, run.out.constData());
        const QJsonArray failures = run.json.value(QLatin1String("failures")).toArray();
        QVERIFY2(!failures.isEmpty(), run.out.constData());
        for (const QJsonValue& value : failures) {
            const QJsonObject failure = value.toObject();
            QVERIFY2(!failure.value(QLatin1String("action")).toString().isEmpty(), run.out.constData());
            QVERIFY2(!failure.value(QLatin1String("reason")).toString().isEmpty(), run.out.constData());
            const QString path = failure.value(QLatin1String("path")).toString();
            // A prefix is enough, as the failure may concern an entry below either folder.
            QVERIFY2(path.startsWith(native(base + source)) || path.startsWith(native(base + target)),
                     run.out.constData());
        }
        // Matters for the two rows that copy from nothing, the only ones with dst as their target.
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("dst/a.txt")));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("mirror one folder") << QStringList{QStringLiteral("mirror"), QStringLiteral("a")};
        QTest::newRow("mirror three folders")
            << QStringList{QStringLiteral("mirror"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // The flag belongs to copytree; mirror must refuse it rather than ignore it.
        QTest::newRow("mirror --overwrite") << QStringList{QStringLiteral("mirror"), QStringLiteral("a"),
                                                           QStringLiteral("b"), QStringLiteral("--overwrite")};
        QTest::newRow("copytree unknown flag") << QStringList{QStringLiteral("copytree"), QStringLiteral("a"),
                                                              QStringLiteral("b"), QStringLiteral("--force")};
        QTest::newRow("count nothing") << QStringList{QStringLiteral("count")};
        QTest::newRow("count two folders")
            << QStringList{QStringLiteral("count"), QStringLiteral("a"), QStringLiteral("b")};
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        const Run run = runCli(arguments);
        // Wrong usage has its own exit code, 2, apart from the 1 of a failed operation, and leaves
        // stdout empty: the usage text goes to stderr.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(QStringLiteral("usage:")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTransferCli)
#include "TestTransferCli.moc"
