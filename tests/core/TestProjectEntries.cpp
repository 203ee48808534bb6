// Project entries in the store on both engines, the folder checks that come before them, and the names of the media
// copies.
#include "TestSupport.h"

#include "projects/ProjectEntries.h"
#include "store/Connection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <utility>

using namespace vantor;

// This has to be a macro: the QFETCH, skip and QVERIFY steps leave the test function itself, and
// the connection must live on in its scope. The argument becomes the variable's name, while engine
// and connString are declared beside it, so a test can use it once and must not reuse those names.
// The test's _data function must supply the engine column.
#define FETCH_STORE(connection)                                                                                        \
    QFETCH(QString, engine);                                                                                           \
    const QString connString = test::connectionStringFor(engine, m_dir->path());                                       \
    VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);                                                                    \
    Connection connection(QStringLiteral("projects"));                                                                 \
    QVERIFY(test::openEmptyStore(connection, connString))

// The folder checks and media names need only the disk or plain texts. The entry tests run once
// for each engine row and start from an emptied store, so they can rely on exact row counts.
class TestProjectEntries : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    // The paths are relative to the data folder; folderChecks creates the folders and the file
    // they name, apart from "drafts/none" and "none", which must stay absent.
    void folderChecks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        using R = FolderRefusal;
        QTest::newRow("separate folders") << "drafts/a" << "bak" << int(R::None);
        QTest::newRow("source missing") << "drafts/none" << "bak" << int(R::SourceMissing);
        QTest::newRow("target missing") << "drafts/a" << "none" << int(R::TargetMissing);
        // The path exists, but a file does not count as a source folder.
        QTest::newRow("source is a file") << "file.txt" << "bak" << int(R::SourceMissing);
        QTest::newRow("same text") << "drafts/a" << "drafts/a" << int(R::SameFolder);
        // Both folders are created, and on a disk that tells case apart they are two. The pair is
        // refused all the same, because the text comparison folds ASCII letters.
        QTest::newRow("same but ASCII case") << "Case/x" << "case/X" << int(R::SameFolder);
        QTest::newRow("target below source") << "drafts" << "drafts/a" << int(R::TargetInsideSource);
        // The text check goes by the prefix alone: "Backup2" begins with "Backup" and is refused
        // as lying inside it, although the two are siblings. The check on real folders is stricter
        // about this, as the row with src2 below shows.
        QTest::newRow("target shares a prefix") << "Backup" << "Backup2" << int(R::TargetInsideSource);
        QTest::newRow("source below target") << "bak/drafts/x" << "bak" << int(R::SourceInsideTarget);
        QTest::newRow("source below, other case") << "Case/x" << "case" << int(R::SourceInsideTarget);
#ifdef Q_OS_WIN
        // The texts differ (only ASCII letters fold), but Windows names ignore all case: one real folder.
        QTest::newRow("only ASCII letters fold") << "Ä" << "ä" << int(R::SameFolder);
#else
        // Ä and ä are outside the ASCII letters that the comparison folds, so the texts count as
        // different folders.
        QTest::newRow("only ASCII letters fold") << "Ä" << "ä" << int(R::None);
#endif
    }
    void folderChecks()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, expected);
        const QDir root(m_dir->path());
        // mkpath creates the parents too, which is how "drafts", "bak" and "case" come to exist
        // for the rows that name them.
        for (const char* folder : {"drafts/a", "bak/drafts/x", "Backup", "Backup2", "Case/x", "case/X", "Ä", "ä"})
            QVERIFY(root.mkpath(QString::fromUtf8(folder)));
        QVERIFY(test::writeFile(root.filePath(QStringLiteral("file.txt")), "x"));
        const FolderRefusal refusal = checkProjectFolders(root.filePath(source), root.filePath(target));
        QCOMPARE(int(refusal), expected);
        // A refusal text must exist for each refusal and be empty for None, so callers can show it
        // without a check of their own.
        QCOMPARE(refusalText(refusal).isEmpty(), refusal == FolderRefusal::None);
    }

    // Texts that pass the text checks but name one folder or nested folders on disk, found on the real folders.
    void realFolderChecks_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("expected");
        using R = FolderRefusal;
        // The text "links/to-sub" shares nothing with "src". Only resolving the link to src/sub
        // shows that the target lies in the source.
        QTest::newRow("target links into the source") << "src" << "links/to-sub" << int(R::TargetInsideSource);
        QTest::newRow("target links to the source") << "src" << "links/to-src" << int(R::SameFolder);
        // The link is the source here: it resolves to dst/inner, which lies in the target.
        QTest::newRow("source linked from inside the target") << "links/in-dst" << "dst" << int(R::SourceInsideTarget);
        // No link is involved. The text starts with "other", and the nesting shows only once the
        // ".." is resolved.
        QTest::newRow("dot-dot into the source") << "src" << "other/../src/sub" << int(R::TargetInsideSource);
        QTest::newRow("different folders") << "src" << "other" << int(R::None);
        // Real paths "…/src" and "…/src2" share a prefix, yet they are two folders.
        QTest::newRow("link to a prefix-sharing folder") << "src" << "links/to-src2" << int(R::None);
        // The texts already refuse this pair; their refusal stands although the link makes the target the outer one.
        QTest::newRow("text refusal comes first") << "dst" << "dst/up" << int(R::TargetInsideSource);
    }
    void realFolderChecks()
    {
#ifdef Q_OS_WIN
        QSKIP("folder links are made here as POSIX symbolic links");
#else
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(int, expected);
        const QDir root(m_dir->path());
        // These come before the links, because a link can only be made in a folder that exists:
        // "links" and "dst" hold them.
        for (const char* folder : {"src/sub", "src2", "dst/inner", "other", "links"})
            QVERIFY(root.mkpath(QString::fromUtf8(folder)));
        // Each pair is the link and then the folder it leads to. The last one points from inside
        // dst to the data folder, so its real path is a parent of dst.
        const QList<std::pair<const char*, const char*>> links = {{"links/to-sub", "src/sub"},
                                                                  {"links/to-src", "src"},
                                                                  {"links/to-src2", "src2"},
                                                                  {"links/in-dst", "dst/inner"},
                                                                  {"dst/up", "."}};
        // QFile::link takes the existing path first and the link's name second, the reverse of the
        // order in the pairs.
        for (const auto& [link, folder] : links)
            QVERIFY(QFile::link(root.filePath(QString::fromUtf8(folder)), root.filePath(QString::fromUtf8(link))));
        QCOMPARE(int(checkProjectFolders(root.filePath(source), root.filePath(target))), expected);
#endif
    }

    void mediaTargets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("extension");
        QTest::newRow("extension") << "/v/clip.MP4" << ".MP4";
        // Only the part from the last dot counts: "a.b.wav" gives ".wav", not ".b.wav".
        QTest::newRow("last dot") << "/v/a.b.wav" << ".wav";
        QTest::newRow("no dot") << "/v/noext" << "";
        // The search for a dot must stop at the file name; otherwise the result would be
        // ".d/noext", with a separator in it.
        QTest::newRow("dot in the folder only") << "/v.d/noext" << "";
        // A name that starts with its only dot is taken as all extension, so the copy still ends
        // in ".png".
        QTest::newRow("hidden file") << "/v/.png" << ".png";
    }
    void mediaTargets()
    {
        QFETCH(QString, file);
        QFETCH(QString, extension);
        const QString target = QDir::toNativeSeparators(QStringLiteral("/e/bak"));
        const QString sep = QDir::separator();
        // The path parts are escaped because backslashes and dots have a meaning in a pattern. The
        // closing "$" matters most for an empty extension: the name must then end right after its
        // 32 digits.
        const QRegularExpression form(QRegularExpression::escape(target + sep + QStringLiteral("media") + sep)
                                      + QStringLiteral("[0-9A-F]{32}") + QRegularExpression::escape(extension)
                                      + QLatin1Char('$'));
        const QString first = mediaTargetPath(target, QDir::toNativeSeparators(file));
        QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
        // The same file asked for twice gets two names, so media files that share a name do not
        // overwrite each other in the media folder.
        QVERIFY(mediaTargetPath(target, file) != first);
    }

    void entriesAndLookup_data() { test::addEngineRows(); }
    void entriesAndLookup()
    {
        FETCH_STORE(store);
        // The apostrophes here and in the source would break a statement that had the values
        // pasted in between quotes; the Chinese text checks the encoding on both engines.
        const QString name = QStringLiteral("O'Brien 草稿");
        const QString source = QStringLiteral("/d/it's");
        // The blanks at both ends are deliberate: they must survive storing, and the lookup must
        // not trim them.
        const QString target = QStringLiteral(" /e/bak ");
        QCOMPARE(findProject(store, ProjectType::Backup, source, target), ProjectLookup::Absent);
        // The last argument tells a draft (true) from a media file (false). It ends up in ifdraft
        // as 草稿 or 媒体.
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, name, source, target, true));
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, name, QStringLiteral("/m/a.mp4"),
                                   QStringLiteral("/e/bak/media/X.mp4"), false));

        // Exact texts: the stored target keeps its blanks, and another type or target is another project.
        QCOMPARE(findProject(store, ProjectType::Backup, source, target), ProjectLookup::Exists);
        QCOMPARE(findProject(store, ProjectType::Backup, source, QStringLiteral("/e/bak")), ProjectLookup::Absent);
        QCOMPARE(findProject(store, ProjectType::Sync, source, target), ProjectLookup::Absent);
        // The same source and target may be stored once more under another type, and each type
        // then finds its own entry.
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, name, source, target, true));
        QCOMPARE(findProject(store, ProjectType::Sync, source, target), ProjectLookup::Exists);

        Dataset rows;
        QVERIFY(OpenQuery(store, rows,
                          QStringLiteral("SELECT draft_name, draft_fold_path_src, bf_draft_fold_path, "
                                         "tb_draft_fold_path, btype, ifdraft, ifcheck FROM tb_draft_info ORDER BY id")));
        QCOMPARE(rows.recordCount(), 3);
        // Reads one row as texts by column name. The ifcheck value goes through sqlBool first, so
        // that both engines give the same "True" or "False".
        auto row = [&rows](int i) {
            QStringList texts;
            for (const char* column : {"draft_name", "draft_fold_path_src", "bf_draft_fold_path", "tb_draft_fold_path",
                                       "btype", "ifdraft"})
                texts << rows.text(i, QLatin1String(column));
            texts << boolText(sqlBool(rows.value(i, QStringLiteral("ifcheck"))));
            return texts;
        };
        // A backup keeps its target in bf_draft_fold_path and leaves tb_draft_fold_path empty. A
        // new entry starts unticked.
        QCOMPARE(row(0), QStringList({name, source, target, QString(), QStringLiteral("备份"), QStringLiteral("草稿"),
                                      QStringLiteral("False")}));
        QCOMPARE(row(1), QStringList({name, QStringLiteral("/m/a.mp4"), QStringLiteral("/e/bak/media/X.mp4"), QString(),
                                      QStringLiteral("备份"), QStringLiteral("媒体"), QStringLiteral("False")}));
        // For a sync the two target columns change roles: bf_draft_fold_path is empty and
        // tb_draft_fold_path holds the target.
        QCOMPARE(row(2), QStringList({name, source, QString(), target, QStringLiteral("同步"), QStringLiteral("草稿"),
                                      QStringLiteral("False")}));

        // A store that cannot answer is a failed lookup with a reason, never "absent".
        test::dropTables(store);
        QString reason;
        QCOMPARE(findProject(store, ProjectType::Backup, source, target, &reason), ProjectLookup::Failed);
        QVERIFY(!reason.isEmpty());
        // An insert without its table reports false as well, so a caller can tell that nothing was
        // stored.
        QVERIFY(!insertProjectEntry(store, ProjectType::Backup, name, source, target, true));
    }

    void listsAndChecks_data() { test::addEngineRows(); }
    void listsAndChecks()
    {
        FETCH_STORE(store);
        // Inserted out of order: the list orders by name, then draft before media.
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("b"), QStringLiteral("/m/b1"),
                                   QStringLiteral("/t/media/1"), false));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("b"), QStringLiteral("/d/b"),
                                   QStringLiteral("/t"), true));
        QVERIFY(insertProjectEntry(store, ProjectType::Sync, QStringLiteral("a"), QStringLiteral("/d/a"),
                                   QStringLiteral("/t"), true));
        // Has the same name and source as the sync draft above. It must not show up in the sync
        // list, nor change when the sync entries are ticked.
        QVERIFY(insertProjectEntry(store, ProjectType::Backup, QStringLiteral("a"), QStringLiteral("/d/a"),
                                   QStringLiteral("/u"), true));

        // Kept open for the whole test, because setEntryCheck further down takes an id from it.
        Dataset sync;
        QVERIFY(openProjectEntries(store, ProjectType::Sync, sync));
        QStringList listed;
        for (int i = 0; i < sync.recordCount(); ++i)
            listed << sync.text(i, QStringLiteral("draft_name")) + QLatin1Char(' ')
                          + sync.text(i, QStringLiteral("ifdraft")) + QLatin1Char(' ')
                          + sync.text(i, QStringLiteral("target"));
        // Within "b" the draft comes before its media file, although the media file was inserted
        // first.
        QCOMPARE(listed, QStringList({QStringLiteral("a 草稿 /t"), QStringLiteral("b 草稿 /t"),
                                      QStringLiteral("b 媒体 /t/media/1")}));

        // Queries the store anew on each call, so it sees the ticks just written. If the list
        // cannot be opened, the result is empty and matches none of the expected lists.
        auto checks = [&store](ProjectType type) {
            Dataset entries;
            QList<bool> flags;
            if (openProjectEntries(store, type, entries)) {
                for (int i = 0; i < entries.recordCount(); ++i)
                    flags << sqlBool(entries.value(i, QStringLiteral("ifcheck")));
            }
            return flags;
        };
        // Ticks drafts and media files alike, but only those of the given type; the backup entry
        // stays unticked.
        QVERIFY(setProjectChecks(store, ProjectType::Sync, true));
        QCOMPARE(checks(ProjectType::Sync), QList<bool>({true, true, true}));
        QCOMPARE(checks(ProjectType::Backup), QList<bool>({false}));
        // Row 1 is the draft of "b". Only its own flag is cleared: the media entry of the same
        // project, row 2, stays ticked.
        QVERIFY(setEntryCheck(store, sync.value(1, QStringLiteral("id")).toLongLong(), false));
        QCOMPARE(checks(ProjectType::Sync), QList<bool>({true, false, true}));
        // Starts from mixed flags and must leave all three cleared, the one that was already off
        // included.
        QVERIFY(setProjectChecks(store, ProjectType::Sync, false));
        QCOMPARE(checks(ProjectType::Sync), QList<bool>({false, false, false}));
    }
};

// No window system is needed: the macro sets up a core application, so the tests also run on a
// machine without a display.
QTEST_GUILESS_MAIN(TestProjectEntries)
#include "TestProjectEntries.moc"
