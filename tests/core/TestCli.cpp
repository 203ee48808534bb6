// vantor-cli as scripts use it: the built program run on small fixtures, JSON on stdout, messages on stderr.
#include "TestSupport.h"

#include "catalogue/DraftIndex.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace vantor;

namespace {

const char kIndex[] =
    R"({"all_draft_store":[)"
    R"({"draft_cover":"D:/剪映/a\\draft_cover.jpg","draft_fold_path":"D:/剪映/a","draft_id":"A1",)"
    R"("draft_json_file":"D:/剪映/a\\draft_content.json","draft_name":"Tom's \"新\" 草稿, 1",)"
    R"("draft_root_path":"D:/剪映","tm_draft_create":1719900000123456,"tm_draft_modified":1719990000654321,)"
    R"("tm_duration":5},)"
    R"({"draft_fold_path":"D:/剪映/b","draft_name":"坏时间","tm_draft_create":"x","tm_draft_modified":0},)"
    R"({"draft_fold_path":"D:/剪映/c","draft_json_file":"D:/剪映/c\\draft_content.json","draft_name":"旧",)"
    R"("draft_root_path":"D:/剪映","tm_draft_create":0,"tm_draft_modified":1600000000123,"tm_duration":0})"
    R"(],"draft_ids":9,"root_path":"D:/剪映"})";

using Run = test::ProgramRun;

// The environment can be replaced for one run, so a test can redirect the child's folders without
// changing its own process.
Run runCli(const QStringList& arguments,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return test::runProgram(QStringLiteral(VANTOR_CLI_PATH), arguments, environment);
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and removed with the object. Each test writes under a subfolder name
    // of its own; a new test should do the same, or it may find another's files.
    QTemporaryDir m_dir;

    // Compares the printed drafts with what the import would store, key order included.
    static void checkDrafts(const Run& run)
    {
        // The draft with the bad time must not fail the run; its name has to turn up on stderr
        // instead. A failed check in this helper returns only from the helper, so both callers
        // make it their last step.
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains(QStringLiteral("坏时间")), qPrintable(run.err));
        DraftIndexContent content;
        // The expected rows come from parsing the same text in this process. This shows that the
        // program prints what the import reads, not that the parsing itself is right.
        QVERIFY(getroot_meta_infomsg(QString::fromUtf8(kIndex), LocaleDateSeparator(), LocaleTimeSeparator(), &content,
                                     nullptr));
        QJsonParseError error;
        // A text that does not parse also gives an empty array, so the parse error is checked on
        // its own.
        const QJsonArray printed = QJsonDocument::fromJson(run.out, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(printed.size(), content.rows.size());
        for (qsizetype i = 0; i < printed.size(); ++i) {
            const QJsonObject object = printed.at(i).toObject();
            // A missing key reads as an empty string and would pass for an empty column in the
            // loop below. The count here and the key names checked at the end rule that out.
            QCOMPARE(object.size(), DraftRow::columnNames().size());
            for (qsizetype c = 0; c < DraftRow::columnNames().size(); ++c)
                QCOMPARE(object.value(DraftRow::columnNames().at(c)).toString(), content.rows.at(i).values().at(c));
        }
        // QJsonObject does not keep the order in which keys were printed, so the order is read
        // from the raw output. The pattern relies on one space after the colon.
        QStringList keysInOrder;
        static const QRegularExpression key(QStringLiteral("\"(\\w+)\": "));
        for (auto it = key.globalMatch(QString::fromUtf8(run.out)); it.hasNext();)
            keysInOrder << it.next().captured(1);
        // Only the first draft's keys are compared. The 9 has to equal the number of columns, so
        // it changes when a column is added.
        QCOMPARE(keysInOrder.mid(0, 9), DraftRow::columnNames());
    }

private slots:
    // The folder name has a space and Chinese characters, so the path must reach the program as
    // one argument, undamaged.
    void draftsFromRoot()
    {
        const QString root = m_dir.filePath(QStringLiteral("草稿 root"));
        QVERIFY(test::writeFile(root + QStringLiteral("/root_meta_info.json"), kIndex));
        checkDrafts(runCli({QStringLiteral("drafts"), QStringLiteral("--root"), root}));
    }

    void draftsFromDefaultRoot()
    {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QSKIP("the user-data folder follows XDG_DATA_HOME on Linux only");
#endif
        const QString userData = m_dir.filePath(QStringLiteral("share"));
        // The index has another file name here than in draftsFromRoot(), and it is the only one in
        // the folder, so each test covers one of the two names.
        QVERIFY(test::writeFile(
            userData + QStringLiteral("/JianyingPro/User Data/Projects/com.lveditor.draft/root_draft_meta_info.json"),
            kIndex));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set only in the copy handed to the child. Without it the program would look in the real
        // user's data folder.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), userData);
        checkDrafts(runCli({QStringLiteral("drafts")}, environment));
    }

    void media()
    {
        const QString folder = m_dir.filePath(QStringLiteral("7月2日"));
        // Three materials, two printed paths: the entry with the empty path is dropped, and the
        // "./" ones are resolved against the draft folder. The comma in "c, d.mp4" must not split
        // the name.
        QVERIFY(test::writeFile(folder + QStringLiteral("/draft_meta_info.json"),
                                R"({"draft_materials":[{"type":0,"value":[{"file_Path":"./Resources/local/ab.png",)"
                                R"("id":"1"},{"file_Path":"","id":"2"},{"file_Path":"./c, d.mp4","id":"3"}]}],)"
                                R"("draft_name":"x"})"));
        const Run run = runCli({QStringLiteral("media"), folder});
        QCOMPARE(run.exitCode, 0);
        const QJsonArray printed = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(printed.toVariantList(),
                 (QVariantList{QDir::toNativeSeparators(folder + QStringLiteral("/Resources/local/ab.png")),
                               QDir::toNativeSeparators(folder + QStringLiteral("/c, d.mp4"))}));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // in stderr
        // No test may create this folder, since two rows depend on its absence. Native separators
        // are used because the message is matched against the path as printed.
        const QString missing = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("无")));
        // The expected text stops after the folder, so the rest of the message, closing quote
        // included, is left open.
        QTest::newRow("missing index") << QStringList{QStringLiteral("drafts"), QStringLiteral("--root"), missing} << 1
                                       << QStringLiteral("cannot open \"%1").arg(missing);
        QTest::newRow("missing metadata") << QStringList{QStringLiteral("media"), missing} << 1 << "cannot open";
        // From here on the command line itself is wrong, which gives 2 and the usage text; the
        // rows above fail on a file and give 1.
        QTest::newRow("no command") << QStringList{} << 2 << "usage:";
        QTest::newRow("unknown command") << QStringList{QStringLiteral("mirror-all")} << 2 << "usage:";
        QTest::newRow("root without folder")
            << QStringList{QStringLiteral("drafts"), QStringLiteral("--root")} << 2 << "usage:";
        QTest::newRow("media without folder") << QStringList{QStringLiteral("media")} << 2 << "usage:";
    }
    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const Run run = runCli(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void badIndex()
    {
        const QString root = m_dir.filePath(QStringLiteral("bad"));
        // The file is there and opens, but its JSON breaks off inside the first draft. This takes
        // the parse failure path, which missing files never reach, and it must also end with 1 and
        // print no partial list.
        QVERIFY(test::writeFile(root + QStringLiteral("/root_meta_info.json"), "{\"all_draft_store\":[{"));
        const Run run = runCli({QStringLiteral("drafts"), QStringLiteral("--root"), root});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
        QVERIFY(run.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "TestCli.moc"
