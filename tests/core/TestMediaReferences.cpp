// The media a draft uses, from its draft_meta_info.json.
#include "TestSupport.h"

#include "catalogue/MediaReferences.h"
#include "catalogue/TextFile.h"

#include <QDir>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace vantor;

namespace {

// Escapes only the backslash and the quote, which is enough for the paths used here. A line break
// or other control character in the text would make the JSON invalid.
QString jsonString(const QString& text)
{
    // QJsonDocument would reorder the keys; a value is escaped by hand instead.
    QString out = text;
    // The backslashes must be doubled first. In the other order the backslash that escapes a quote
    // would itself be doubled, and the quote would end the string early.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Metadata as the editor writes it: one material group per list, keys sorted, file_Path never last unless asked.
QByteArray metaInfo(const QList<QStringList>& groups, bool filePathLast = false)
{
    QStringList materials;
    // Counts on across the groups, so an id is not repeated within one document: two groups of two
    // references get M1 to M4.
    int n = 0;
    for (const QStringList& group : groups) {
        QStringList items;
        for (const QString& reference : group) {
            const QString id = QStringLiteral("\"id\":\"M%1\"").arg(++n);
            // In both layouts %1 is the id and %2 the quoted path. Both go in with one arg() call,
            // so a percent sign in a path is not taken for a marker. The "x, y" value puts a comma
            // inside a string ahead of the path.
            items << (filePathLast ? QStringLiteral("{\"extra_info\":\"x, y\",%1,\"file_Path\":%2}")
                                   : QStringLiteral("{\"create_time\":1712345678,\"file_Path\":%2,%1,\"type\":0}"))
                         .arg(id, jsonString(reference));
        }
        // The size is read before the append, so the first group gets type 0, the second type 1.
        // An empty group still yields an entry, with an empty "value" array.
        materials << QStringLiteral("{\"type\":%1,\"value\":[%2]}").arg(materials.size()).arg(items.join(u','));
    }
    return QStringLiteral("{\"draft_enterprise_info\":{\"draft_enterprise_extra\":\"\"},\"draft_materials\":[%1],"
                          "\"draft_name\":\"名\",\"tm_duration\":0}")
        .arg(materials.join(u','))
        .toUtf8();
}

} // namespace

// The tests write metadata into one draft folder below m_dir and read it back through
// getmediafiles. As the folder is shared, a test must write the content it needs before the call
// and not rely on what an earlier one left.
class TestMediaReferences : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The name holds Chinese characters, a comma and a blank, so a wrong text encoding or a split
    // at commas shows up in the resulting paths.
    QString draftFolder() const { return m_dir.filePath(QStringLiteral("7月2日, 草稿")); }
    QString metaFile() const { return draftFolder() + QStringLiteral("/draft_meta_info.json"); }

private slots:
    void references_data()
    {
        // The outer list is the material groups, the inner one the references of a group in
        // document order.
        QTest::addColumn<QList<QStringList>>("groups");
        QTest::addColumn<bool>("filePathLast");
        QTest::addColumn<QStringList>("expected"); // "<draft>" stands for the draft folder
#ifdef Q_OS_WIN
        const QString own = QStringLiteral("C:/Users/李雷/Videos/a, b.mp4");
        const QString ownNative = QStringLiteral("C:\\Users\\李雷\\Videos\\a, b.mp4");
        const QString foreign = QStringLiteral("/Users/lilei/Movies/c.mov");
#else
        const QString own = QStringLiteral("/Users/lilei/Movies/a, b.mp4");
        const QString ownNative = own;
        const QString foreign = QStringLiteral("C:/Users/李雷/Videos/c.mp4");
#endif
        using Groups = QList<QStringList>;
        QTest::newRow("copy in the draft folder") << Groups{{QStringLiteral("./0a1b2c3d.mp4")}} << false
                                                  << QStringList{QStringLiteral("<draft>/0a1b2c3d.mp4")};
        QTest::newRow("resources") << Groups{{QStringLiteral("./Resources/local/9f8e.png")}} << false
                                   << QStringList{QStringLiteral("<draft>/Resources/local/9f8e.png")};
        QTest::newRow("backslash form") << Groups{{QStringLiteral(".\\Resources\\local\\9f8e.png")}} << false
                                        << QStringList{QStringLiteral("<draft>/Resources/local/9f8e.png")};
        QTest::newRow("normalised") << Groups{{QStringLiteral("./Resources/../x.wav")}} << false
                                    << QStringList{QStringLiteral("<draft>/x.wav")};
        QTest::newRow("absolute, comma in the name") << Groups{{own}} << false << QStringList{ownNative};
        QTest::newRow("other platform's form skipped") << Groups{{foreign}} << false << QStringList{};
        // Only "./" marks a path relative to the draft. "Resources/x.png" and "../y.png" lack it
        // and are left out, as is the empty reference.
        QTest::newRow("empty and bare relative skipped")
            << Groups{{QStringLiteral(""), QStringLiteral("Resources/x.png"), QStringLiteral("../y.png")}} << false
            << QStringList{};
        // The absolute path stands in the first and third groups and is expected twice. The empty
        // group between them and the empty reference before the second occurrence must not disturb
        // the order.
        QTest::newRow("duplicates kept, document order")
            << Groups{{own, QStringLiteral("./a.mp4")}, {}, {QStringLiteral(""), own}, {QStringLiteral("./b.mp3")}}
            << false
            << QStringList{ownNative, QStringLiteral("<draft>/a.mp4"), ownNative, QStringLiteral("<draft>/b.mp3")};
        // Here a closing brace follows the path instead of a comma, so the end of the value cannot
        // be found by looking for the next member.
        QTest::newRow("file_Path as last member") << Groups{{QStringLiteral("./a.mp4"), own}} << true
                                                  << QStringList{QStringLiteral("<draft>/a.mp4"), ownNative};
    }
    void references()
    {
        QFETCH(QList<QStringList>, groups);
        QFETCH(bool, filePathLast);
        QFETCH(QStringList, expected);
        QVERIFY(test::writeFile(metaFile(), metaInfo(groups, filePathLast)));
        // Puts the real folder in place of the marker. Absolute paths hold no marker and are in
        // native form already, so they pass through unchanged.
        for (QString& path : expected)
            path = QDir::toNativeSeparators(path.replace(QLatin1String("<draft>"), draftFolder()));

        // The list starts filled to show that the call replaces its content: "left over" is in no
        // expected list.
        QStringList list{QStringLiteral("left over")};
        QString notice;
        QVERIFY(getmediafiles(draftFolder(), list, &notice));
        QCOMPARE(list, expected);
        // Skipped references are no reason for a notice; it stays empty in each row, even where
        // nothing is found.
        QCOMPARE(notice, QString());
    }

    // Valid JSON without "draft_materials" counts as success with an empty list. The call also
    // shows that the notice argument may be left out.
    void noMaterials()
    {
        QVERIFY(test::writeFile(metaFile(), R"({"draft_id":"X","draft_name":"无素材"})"));
        QStringList list;
        QVERIFY(getmediafiles(draftFolder(), list));
        QVERIFY(list.isEmpty());
    }

    // Newer macOS editors encrypt the metadata: no references, but a notice for the log.
    void encryptedMetadata()
    {
        // The content is not empty but is no JSON either. That still returns true, unlike the
        // zero-byte file in emptyInputs, and only the notice tells it from a draft without media.
        QVERIFY(test::writeFile(metaFile(), "U2FsdGVkX1+8b3Zlcmx5IGVuY3J5cHRlZCBtZXRhZGF0YQ=="));
        QStringList list;
        QString notice;
        QVERIFY(getmediafiles(draftFolder(), list, &notice));
        QVERIFY(list.isEmpty());
        QVERIFY2(notice.contains(QDir::toNativeSeparators(draftFolder()))
                     && notice.contains(QStringLiteral("不是 JSON")),
                 qPrintable(notice));
    }

    void emptyInputs()
    {
        QStringList list;
        QVERIFY(!getmediafiles(QString(), list)); // no file access: nothing is thrown
        QVERIFY(test::writeFile(metaFile(), QByteArray()));
        QVERIFY(!getmediafiles(draftFolder(), list));
    }

    void missingMetadataThrows()
    {
        QStringList list;
        // The folder is never created, so there is no metadata file to open.
        const QString folder = m_dir.filePath(QStringLiteral("没有元数据"));
        try {
            getmediafiles(folder, list);
            // Reached only when the call returns normally. An exception of another type is not
            // caught here and fails the test as well.
            QFAIL("no exception");
        } catch (const TextFileOpenError& e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(folder)));
        }
    }

    void guidHex()
    {
        // The form is 32 upper-case hex digits with no braces or hyphens.
        static const QRegularExpression form(QStringLiteral("^[0-9A-F]{32}$"));
        QSet<QString> seen;
        for (int i = 0; i < 100; ++i) {
            const QString guid = NewGuidHex();
            QVERIFY2(form.match(guid).hasMatch(), qPrintable(guid));
            seen.insert(guid);
        }
        // A repeated value would collapse in the set, so the size is 100 only if all the values
        // differ.
        QCOMPARE(seen.size(), 100);
    }
};

QTEST_GUILESS_MAIN(TestMediaReferences)
#include "TestMediaReferences.moc"
