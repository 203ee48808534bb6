// The editor's draft index: where it is, what a draft row holds, and the import into draft_info on both engines.
#include "TestSupport.h"

#include "catalogue/DraftImport.h"
#include "catalogue/DraftIndex.h"
#include "catalogue/DraftIndexDetail.h"
#include "catalogue/DraftLocation.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/Sql.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <memory>
#include <utility>

using namespace vantor;

namespace {

// Newest first, keys sorted, key sets of different editor versions. The second entry has no draft_id and ends on
// a string; the fourth has a time that cannot be read.
const char kIndex[] =
    R"({"all_draft_store":[)"
    R"({"draft_cloud_last_action_download":false,)"
    R"("draft_cover":"C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft/7月2日\\draft_cover.jpg",)"
    R"("draft_fold_path":"C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft/7月2日",)"
    R"("draft_id":"5E8C2B1A-0D3F-4C6B-9A77-1F2E3D4C5B6A",)"
    R"("draft_json_file":"C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft/7月2日\\draft_content.json",)"
    R"("draft_name":"Tom's 旅行, 第2集 😀",)"
    R"("draft_root_path":"C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft",)"
    R"("draft_segment_extra_info":"{\"segment\":[1,2]}","draft_timeline_materials_size_":52428800,)"
    R"("tm_draft_create":1719900000123456,"tm_draft_modified":1719990000654321,"tm_duration":45000000},)"
    R"({"draft_cover":"D:/JianyingPro Drafts/Привет\\draft_cover.jpg","draft_fold_path":"D:/JianyingPro Drafts/Привет",)"
    R"("draft_json_file":"D:/JianyingPro Drafts/Привет\\draft_content.json","draft_name":"Привет \"мир\" C:\\temp",)"
    R"("draft_root_path":"D:/JianyingPro Drafts","tm_draft_create":1600000000123,"tm_draft_modified":0,)"
    R"("tm_draft_removed":"none"},)"
    R"({"draft_fold_path":"D:/JianyingPro Drafts/0101","draft_id":"0B6F0C1E-2A3B-4C5D-8E9F-A0B1C2D3E4F5",)"
    R"("draft_json_file":"D:/JianyingPro Drafts/0101\\draft_content.json","draft_name":"한국어 초안",)"
    R"("draft_root_path":"D:/JianyingPro Drafts","tm_draft_create":2147483648000000,)"
    R"("tm_draft_modified":4102444800000000,"tm_duration":0},)"
    R"({"draft_fold_path":"D:/JianyingPro Drafts/坏","draft_id":"C0FFEE00-0000-4000-8000-000000000000",)"
    R"("draft_json_file":"D:/JianyingPro Drafts/坏\\draft_content.json","draft_name":"坏时间",)"
    R"("draft_root_path":"D:/JianyingPro Drafts","tm_draft_create":1700000000000000,"tm_draft_modified":"soon",)"
    R"("tm_duration":0},)"
    R"({"draft_fold_path":"D:/JianyingPro Drafts/末尾","draft_id":"FFFFFFFF-0000-4000-8000-000000000001",)"
    R"("draft_json_file":"D:/JianyingPro Drafts/末尾\\draft_content.json","draft_name":"末尾",)"
    R"("draft_root_path":"D:/JianyingPro Drafts","tm_draft_create":1712345678000000,)"
    R"("tm_draft_modified":1712345678000000,"tm_duration":0})"
    R"(],"draft_ids":12,"root_path":"C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft"})";

// Turns slashes into backslashes on Windows and changes nothing elsewhere, so one expected text
// serves every platform.
QString native(const char* path)
{
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

// Four rows for the five entries of kIndex, in the same order: the one with the unreadable time is
// left out. A row lists name, id, folder, content file, root, the two times as the index has them,
// then both as text at UTC+8. So 1719900000 seconds, 06:00 UTC, is expected as 14:00:00.
QList<DraftRow> expectedRows()
{
    const char* lilei = "C:/Users/李雷/AppData/Local/JianyingPro/User Data/Projects/com.lveditor.draft";
    const QString lileiRoot = native(lilei);
    const QString dRoot = native("D:/JianyingPro Drafts");
    // The index joins the content file to its folder with a backslash, while these paths use the
    // platform's separator. Both kinds of slash must therefore be converted, off Windows too.
    return {
        {QStringLiteral("Tom's 旅行, 第2集 😀"), QStringLiteral("5E8C2B1A-0D3F-4C6B-9A77-1F2E3D4C5B6A"),
         lileiRoot + native("/7月2日"), lileiRoot + native("/7月2日/draft_content.json"), lileiRoot,
         QStringLiteral("1719900000123456"), QStringLiteral("1719990000654321"), QStringLiteral("2024/07/02 14:00:00"),
         QStringLiteral("2024/07/03 15:00:00")},
        {QStringLiteral("Привет \"мир\" C:\\temp"), QString(), dRoot + native("/Привет"),
         dRoot + native("/Привет/draft_content.json"), dRoot, QStringLiteral("1600000000123"), QStringLiteral("0"),
         QStringLiteral("2020/09/13 20:26:40"), QStringLiteral("1970/01/01 08:00:00")},
        {QStringLiteral("한국어 초안"), QStringLiteral("0B6F0C1E-2A3B-4C5D-8E9F-A0B1C2D3E4F5"), dRoot + native("/0101"),
         dRoot + native("/0101/draft_content.json"), dRoot, QStringLiteral("2147483648000000"),
         QStringLiteral("4102444800000000"), QStringLiteral("2038/01/19 11:14:08"),
         QStringLiteral("2100/01/01 08:00:00")},
        {QStringLiteral("末尾"), QStringLiteral("FFFFFFFF-0000-4000-8000-000000000001"), dRoot + native("/末尾"),
         dRoot + native("/末尾/draft_content.json"), dRoot, QStringLiteral("1712345678000000"),
         QStringLiteral("1712345678000000"), QStringLiteral("2024/04/06 03:34:38"),
         QStringLiteral("2024/04/06 03:34:38")},
    };
}

// The index as another tool re-saves it: indented, a blank after each colon, every path with backslashes.
QByteArray resavedIndex()
{
    // Qt's JSON values are copies: a changed entry has to be put back into the array, and the
    // array back into the root, or the edits are lost.
    QJsonObject root = QJsonDocument::fromJson(kIndex).object();
    QJsonArray store = root.value(QLatin1String("all_draft_store")).toArray();
    for (qsizetype i = 0; i < store.size(); ++i) {
        QJsonObject entry = store.at(i).toObject();
        for (const char* key : {"draft_cover", "draft_fold_path", "draft_json_file", "draft_root_path"}) {
            const QString key16 = QLatin1String(key);
            // Some entries have no draft_cover. Inserting without this check would add the field
            // with an empty text.
            if (entry.contains(key16))
                entry.insert(key16, entry.value(key16).toString().replace(QLatin1Char('/'), QLatin1Char('\\')));
        }
        store.replace(i, entry);
    }
    root.insert(QLatin1String("all_draft_store"), store);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Reads the stored list in id order, which is the order of the drafts. A failed query gives an
// empty list, so it shows up as a mismatch where rows are expected.
QList<DraftRow> storedRows(Connection& connection)
{
    // The query and the loop below both rely on columnNames() and fields() having the same order.
    const QStringList& columns = DraftRow::columnNames();
    Dataset rows;
    if (!OpenQuery(connection, rows, QStringLiteral("SELECT %1 FROM draft_info ORDER BY id").arg(columns.join(u','))))
        return {};
    QList<DraftRow> result;
    for (int r = 0; r < rows.recordCount(); ++r) {
        DraftRow row;
        int c = 0;
        // fields() gives pointers to the members of this row, so each text is written straight
        // into it; c moves on to the matching column.
        for (QString* field : row.fields())
            *field = rows.text(r, columns.at(c++));
        result.append(row);
    }
    return result;
}

// The ids alone, to tell rows that stayed in place from rows that were written again.
QList<qint64> storedIds(Connection& connection)
{
    QList<qint64> ids;
    ForEachRow(connection, QStringLiteral("SELECT id FROM draft_info ORDER BY id"), {},
               [&ids](const QSqlQuery& row) { ids.append(row.value(0).toLongLong()); });
    return ids;
}

// Rows that differ in name, id and paths for different numbers: 7 gives the id "7" and the folder
// "/d/7". The four time fields hold the bare number, since replaceDraftRows() is tested here with
// text it has no need to read as a time.
DraftRow numberedRow(int i)
{
    const QString n = QString::number(i);
    return {QStringLiteral("草稿 ") + n,
            n,
            QStringLiteral("/d/") + n,
            QStringLiteral("/d/%1/draft_content.json").arg(n),
            QStringLiteral("/d"),
            n,
            n,
            n,
            n};
}

QString editorDataDir(const QString& userData)
{
    return userData + QStringLiteral("/JianyingPro/User Data");
}

// The bytes of a literal, NULs inside it included.
template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the closing NUL of the literal, which is left off. A QByteArray made from the
    // pointer alone would end at the first NUL inside.
    return QByteArray(text, N - 1);
}

// An index of one draft with readable times, then `fields` (which may name the times again: the last one counts).
QByteArray oneDraft(const QByteArray& fields)
{
    // The fixed part ends in a comma, so `fields` must hold at least one field. The two times come
    // first, which lets a test override them further on.
    return R"({"all_draft_store":[{"tm_draft_create":1712345678000000,"tm_draft_modified":1712345678000000,)" + fields
           + "}]}";
}

// What a reader made of an index, line by line: refused and why, or every field of every row (a null text apart
// from an empty one), then the lines of the drafts left out.
QStringList outcome(const QByteArray& index, detail::IndexReader reader)
{
    // Separators and folder are the same for every reader, so two outcomes can differ only through
    // the reader itself.
    DraftIndexContent content;
    QString error;
    // readersAgree() recognises a refusal by this prefix on the first line, so it must stay the
    // same in both places.
    if (!detail::readDraftIndex(index, u'/', u':', &content, &error, QStringLiteral("/drafts"), reader))
        return {QStringLiteral("refused: ") + error};
    QStringList lines;
    const QStringList& columns = DraftRow::columnNames();
    for (qsizetype r = 0; r < content.rows.size(); ++r) {
        const QStringList values = content.rows.at(r).values();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString& value = values.at(c);
            // Comparing QStrings takes a null text and an empty one as equal. Writing the
            // difference out makes it visible to the comparison of lines.
            lines << QStringLiteral("%1 %2 ").arg(r).arg(columns.at(c))
                         + (value.isNull() ? QStringLiteral("null") : QStringLiteral("= ") + value);
        }
    }
    for (const QString& line : content.skipped)
        lines << QStringLiteral("skipped: ") + line;
    return lines;
}

} // namespace

// A macro, not a function, because QVERIFY has to return from the test itself and because
// `connection` must live on in the test's scope. The test's table needs a column named "engine".
// The closing semicolon is left to the place of use.
#define FETCH_ENGINE(connection)                                                                                       \
    QFETCH(QString, engine);                                                                                           \
    const QString connString = test::connectionStringFor(engine, m_dir->path());                                       \
    VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);                                                                    \
    Connection connection(QStringLiteral("catalogue"));                                                                \
    QVERIFY(test::openEmptyStore(connection, connString))

// The tests go from the inside out. First come the time texts and the reading of a whole index,
// where the streaming reader is held against Qt's own. Then comes the search for the draft root
// and its index file. The last group imports into an empty store, once for each engine, and reads
// the table back through storedRows(). Temporary files go under m_dir, which the base class
// provides.
class TestDraftIndex : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void timeText_data()
    {
        QTest::addColumn<QString>("indexTime");
        QTest::addColumn<QString>("separators");
        QTest::addColumn<QString>("expected"); // empty: cannot be read
        // Sixteen digits, of which the first ten are the seconds: 1719900000 is 06:00 UTC, eight
        // hours before the expected text.
        QTest::newRow("microseconds") << "1719900000123456"
                                      << "/:"
                                      << "2024/07/02 14:00:00";
        // Thirteen digits, and again the first ten are the seconds. The unit follows from the
        // length, so nothing has to name it.
        QTest::newRow("milliseconds") << "1600000000123"
                                      << "/:"
                                      << "2020/09/13 20:26:40";
        QTest::newRow("seconds") << "1600000000"
                                 << "/:"
                                 << "2020/09/13 20:26:40";
        // Zero is a time like others, not a missing one: midnight UTC in 1970 is 08:00 at UTC+8.
        QTest::newRow("zero") << "0"
                              << "/:"
                              << "1970/01/01 08:00:00";
        // 4102444800 seconds are more than a signed 32-bit number can hold, whose limit is
        // 2147483647.
        QTest::newRow("past 2038") << "4102444800000000"
                                   << "/:"
                                   << "2100/01/01 08:00:00";
        // 1704038400 is 16:00 UTC on 31 December 2023, so the offset moves the day, the month and
        // the year.
        QTest::newRow("day change at UTC+8") << "1704038400000000"
                                             << "/:"
                                             << "2024/01/01 00:00:00";
        // The first character separates the parts of the date and the second those of the time.
        QTest::newRow("locale separators") << "1719900000123456"
                                           << ".-"
                                           << "2024.07.02 14-00-00";
        QTest::newRow("empty") << ""
                               << "/:"
                               << "";
        // The letter stands sixth, within the digits for the seconds. The text must be refused,
        // not read up to that point.
        QTest::newRow("letters") << "17199x0000123456"
                                 << "/:"
                                 << "";
        QTest::newRow("negative") << "-1"
                                  << "/:"
                                  << "";
        // As text this is not a row of digits. The same form as a JSON number is another matter;
        // readersAgree covers it.
        QTest::newRow("exponent") << "1.7e+15"
                                  << "/:"
                                  << "";
    }
    void timeText()
    {
        QFETCH(QString, indexTime);
        QFETCH(QString, separators);
        QFETCH(QString, expected);
        QString text;
        // The call must succeed exactly when an expected text is given. After a failure the text
        // is not looked at.
        QCOMPARE(draftTimeText(indexTime, separators.at(0), separators.at(1), &text), !expected.isEmpty());
        if (expected.isEmpty())
            return;
        QCOMPARE(text, expected);
        // The quotes make Qt take the separators as plain characters: with "/:" the format is
        // yyyy'/'MM'/'dd HH':'mm':'ss.
        const QString format =
            QStringLiteral("yyyy'%1'MM'%1'dd HH'%2'mm'%2'ss").arg(separators.at(0), separators.at(1));
        // DraftTimeToDateTime takes whole seconds, hence the first ten digits. This keeps the two
        // ways of showing a time in step.
        QCOMPARE(DraftTimeToDateTime(indexTime.left(10).toLongLong()).toString(format), expected);
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::newRow("as the editor writes it") << QByteArray(kIndex);
        // The same rows are expected as for the editor's own form, so indentation, blanks and
        // backslashes must make no difference.
        QTest::newRow("re-saved by another tool") << resavedIndex();
    }
    void parse()
    {
        QFETCH(QByteArray, index);
        DraftIndexContent content;
        QString error;
        // This entry point takes decoded text, while readersAgree passes bytes to the readers.
        QVERIFY2(getroot_meta_infomsg(QString::fromUtf8(index), u'/', u':', &content, &error), qPrintable(error));
        const QList<DraftRow> expected = expectedRows();
        QCOMPARE(content.rows.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(content.rows.at(i).values(), expected.at(i).values());
        // The draft with "soon" as its time is dropped without failing the rest. Its line must
        // give name and folder, so that the user can find it.
        QCOMPARE(content.skipped.size(), 1);
        QVERIFY(content.skipped.first().contains(QStringLiteral("坏时间")));
        QVERIFY(content.skipped.first().contains(native("D:/JianyingPro Drafts/坏")));
    }

    // The streaming reader against QJsonDocument on documents chosen to trip one of them. `fast`: the streaming
    // reader takes the document itself; the others go to QJsonDocument, and the program's result must be its.
    void readersAgree_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<bool>("fast");
        // 500 arrays in one another; with the top object, the list and the entry around them the
        // document is 503 levels deep.
        const QByteArray deep500 = R"("deep":)" + QByteArray(500, '[') + QByteArray(500, ']');
        // 300 arrays around 300 objects. An object needs a key before its value, so each brace is
        // replaced by a brace with the key "k"; the text put in is not searched again.
        const QByteArray deep600 = R"("deep":)" + QByteArray(300, '[') + QByteArray(300, '{').replace("{", "{\"k\":")
                                   + "1" + QByteArray(300, '}') + QByteArray(300, ']');
        // More than the 1024 levels QJsonDocument accepts.
        const QByteArray deep1100 = R"("deep":)" + QByteArray(1100, '[') + QByteArray(1100, ']');

        // Plain literals where a raw one would hold \" (moc reads raw literals as plain ones).
        QTest::newRow("escapes") << oneDraft(
            "\"draft_name\":\"\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9\\u4E2D\","
            R"("draft_json_file":"D:/a\\b\\draft_content.json",)"
            R"("draft_id":"\u0041\u0000z","draft_root_path":"\\\\server\\share")") << true;
        // The first pair is the same character as the emoji behind it. The others do not form
        // pairs: they are split by an x, stand alone, or come in reverse order. Both readers must
        // make the same text of them.
        QTest::newRow("surrogate pairs, lone surrogates") << oneDraft(
            R"("draft_name":"\ud83d\ude00 😀","draft_id":"\ud800x\udc00","draft_fold_path":"\uDBFF",)"
            R"("draft_root_path":"\ude00\ud83d")") << true;
        // The first and last characters of each length, such as C2 80 and DF BF for two bytes. ED
        // 9F BF and EE 80 80 lie on either side of the surrogates, and F4 8F BF BF is U+10FFFF,
        // the last code point.
        QTest::newRow("UTF-8 of every length")
            << oneDraft(bytes("\"draft_name\":\"\x7F \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 "
                              "\xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF é 中 😀\",\"draft_id\":\"\xC3\xA9\""))
            << true;
        // QString::fromUtf8 drops a leading U+FEFF, so QJsonDocument does so in a string without escapes (and
        // keeps it in one with escapes); a name that begins with it is not the field's.
        QTest::newRow("leading U+FEFF")
            << oneDraft(bytes("\"draft_name\":\"\xEF\xBB\xBFmarked\",\"draft_id\":\"\xEF\xBB\xBF\\n\","
                              "\"draft_root_path\":\"\xEF\xBB\xBF\","
                              "\"\xEF\xBB\xBF" "draft_fold_path\":\"not the folder\","
                              "\"draft_json_file\":\"a\xEF\xBB\xBF\""))
            << true;
        // 9007199254740993 is 2 to the power of 53 plus one, which a double cannot hold, so the
        // rounding has to match as well. The times are readable: 1.712345678e15 is
        // 1712345678000000.
        QTest::newRow("whole numbers in other forms") << oneDraft(
            R"("draft_name":1.0,"draft_id":-0,"draft_fold_path":1e3,"draft_json_file":-0.0,)"
            R"("draft_root_path":9007199254740993.0,"tm_draft_create":1.712345678e15,)"
            R"("tm_draft_modified":1712345678000000.000)") << true;
        // The first two values are the largest and smallest 64-bit integers. The next two lie one
        // beyond them, where a number can no longer be kept as an integer and has to become a
        // double.
        QTest::newRow("integers at the 64-bit limits") << oneDraft(
            R"("draft_name":9223372036854775807,"draft_id":-9223372036854775808,)"
            R"("draft_fold_path":9223372036854775808,"draft_json_file":-9223372036854775809,)"
            R"("draft_root_path":12345678901234567890,"tm_draft_create":123456789012345678)") << true;
        // 4.9e-324 is the smallest double above zero, and 1.00000000000000000001 has more digits
        // than a double keeps. 0e999 is plain zero in spite of its exponent.
        QTest::newRow("fractions and exponents") << oneDraft(
            R"("draft_name":0.1,"draft_id":-1.5e300,"draft_fold_path":4.9e-324,"draft_json_file":1E+2,)"
            R"("draft_root_path":1.00000000000000000001,"tm_draft_modified":0e999)") << true;
        // The object given for draft_json_file holds a draft_name of its own, which must not be
        // taken for the entry's name.
        QTest::newRow("other kinds of value") << oneDraft(
            R"("draft_name":true,"draft_id":false,"draft_fold_path":null,"draft_root_path":[],)"
            R"("draft_json_file":{"draft_name":"inner","x":[1,{"y":"z"}]},"tm_draft_create":"1712345678")") << true;
        // The last one counts even if it is null, as for draft_id. The second time repairs the
        // unreadable "soon", so the draft must not be skipped.
        QTest::newRow("a field twice: the last counts") << oneDraft(
            R"("draft_name":"first","draft_id":"x","draft_name":"second","draft_id":null,)"
            R"("tm_draft_create":"soon","tm_draft_create":1712345678)") << true;
        QTest::newRow("names written with escapes") << oneDraft(
            R"("draft\u005fname":"escaped","draft_id":"plain","draft_\u0069d":"escaped id",)"
            R"("\u0064raft_fold_path":"D:/x","draft_name\u0000":"not the name","draft_root_p\u00e4th":"no")") << true;
        // Known names inside an unknown field must be passed over. The string that ends in an
        // escaped backslash is a trap as well: its last quote closes it.
        QTest::newRow("unknown values of every shape") << oneDraft(
            R"("draft_cover":{"draft_name":"cover","all_draft_store":[{"draft_id":"inner"}]},"draft_name":"outer",)"
            R"("extra":[[[]],{},"\u0000\\",-0.5e-5,true,false,null,{"a":{"b":[]}}],"tm_duration":123)") << true;
        // Neither the second nor the third entry has a name, and none has times. What becomes of
        // such drafts has to be the same for both readers.
        QTest::newRow("missing fields")
            << QByteArray(R"({"all_draft_store":[{"draft_name":"only a name"},{},{"draft_id":"7"}]})") << true;
        // Anything but an object is no draft. The object inside the inner array must not be taken
        // for one either.
        QTest::newRow("elements that are no objects")
            << QByteArray(R"({"all_draft_store":[1,"x",null,true,[],[{"draft_name":"inner"}],)"
                          R"({"draft_name":"real","tm_draft_create":1,"tm_draft_modified":2}]})") << true;
        // The text in first place does no harm, since a later list replaces it; of the two lists
        // only "second" may remain.
        QTest::newRow("the draft list three times: the last counts")
            << QByteArray(R"({"all_draft_store":"none","all_draft_store":[{"draft_name":"first"}],"draft_ids":1,)"
                          R"("all_draft_store":[{"draft_name":"second","tm_draft_create":1,"tm_draft_modified":1}]})")
            << true;
        // An empty list is still a valid index. The list inside "more" is not at the top level and
        // does not count.
        QTest::newRow("empty draft list among other keys")
            << QByteArray(R"({"draft_ids":0,"all_draft_store":[],"root_path":"C:/x","more":{"all_draft_store":[]}})")
            << true;
        // Space, tab, carriage return and line feed are the only blanks JSON knows, and they may
        // stand between any two tokens.
        QTest::newRow("blanks of every JSON kind")
            << QByteArray(" \t\r\n{ \"all_draft_store\" \t:\r\n[ {\n\"draft_name\" : \"n\" ,\t\"tm_draft_create\":1 "
                          ", \"tm_draft_modified\"\r:\n-2 } , [ ] , { } ] } \n\t ")
            << true;
        QTest::newRow("500 deep in an unknown field") << oneDraft(deep500) << true;

        // Taken by QJsonDocument alone: lenient forms that it reads its own way.
        QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + oneDraft(R"("draft_name":"marked")") << false;
        // \a and \q are no JSON escapes, and neither is \U with a capital letter.
        QTest::newRow("escapes JSON does not have") << oneDraft(R"("draft_name":"\a\q\U0041")") << false;
        // JSON wants control characters escaped. The helper is needed here for the NUL, at which a
        // plain literal would end.
        QTest::newRow("raw control characters") << oneDraft(bytes("\"draft_name\":\"tab\there\x01 nul\0\"")) << false;
        QTest::newRow("numbers JSON does not have") << oneDraft(R"("draft_name":1.,"draft_id":.5)") << false;
        // Deeper than the streaming reader goes but within QJsonDocument's limit, so the document
        // has to be handed over, not refused.
        QTest::newRow("600 deep in an unknown field") << oneDraft(deep600) << false;
        // Refused by QJsonDocument; the streaming reader leaves the error text to it.
        QTest::newRow("1e400 in an unknown field") << oneDraft(R"("size":1e400)") << false;
        // Below the range of a double, whose smallest value the row with 4.9e-324 still reads.
        QTest::newRow("1e-400 in a field") << oneDraft(R"("draft_name":1e-400)") << false;
        // The largest double has 309 digits, so a whole number of 400 is out of range without
        // having an exponent.
        QTest::newRow("400 digits") << oneDraft("\"size\":" + QByteArray(400, '7')) << false;
        QTest::newRow("1100 deep") << oneDraft(deep1100) << false;
        // Several of these lie just past the limits that "UTF-8 of every length" accepts: E0 9F BF
        // comes before E0 A0 80, ED A0 80 is the surrogate U+D800, and F4 90 80 80 would be
        // U+110000.
        const std::pair<const char*, const char*> illFormedUtf8[] = {
            {"overlong, 2 bytes", "\xC1\xBF"},         {"overlong, 3 bytes", "\xE0\x9F\xBF"},
            {"overlong, 4 bytes", "\xF0\x8F\xBF\xBF"}, {"surrogate", "\xED\xA0\x80"},
            {"beyond U+10FFFF", "\xF4\x90\x80\x80"}, {"lead byte F5", "\xF5\x80\x80\x80"},
            {"lone continuation", "\x80"},            {"cut short", "\xE4\xB8"},
            {"continuation missing", "\xC3("},
        };
        // Each sequence is tried in a known field and in an unknown one, since a reader that skips
        // unknown text without checking it would accept the second. In the known field the closing
        // quote follows at once, so trusting the length a lead byte promises would swallow it.
        for (const auto& [name, sequence] : illFormedUtf8) {
            QTest::addRow("UTF-8 %s", name) << oneDraft(QByteArray("\"draft_name\":\"a") + sequence + "\"") << false;
            QTest::addRow("UTF-8 %s, unknown field", name)
                << oneDraft(QByteArray("\"x\":[\"") + sequence + "b\"]") << false;
        }
        QTest::newRow("leading zero") << oneDraft(R"("draft_name":01)") << false;
        QTest::newRow("minus alone") << oneDraft(R"("draft_name":-)") << false;
        QTest::newRow("trailing comma in an entry") << QByteArray(R"({"all_draft_store":[{"draft_name":"x",}]})")
                                                    << false;
        QTest::newRow("trailing comma in the list") << QByteArray(R"({"all_draft_store":[{},]})") << false;
        QTest::newRow("comment") << QByteArray(R"({/* index */"all_draft_store":[]})") << false;
        QTest::newRow("garbage after the top value") << QByteArray(R"({"all_draft_store":[]} x)") << false;
        // C counts a form feed as white space, JSON does not.
        QTest::newRow("form feed after the top value") << QByteArray("{\"all_draft_store\":[]}\f") << false;
        QTest::newRow("NUL after the top value") << bytes("{\"all_draft_store\":[]}\0") << false;
        QTest::newRow("unterminated string") << QByteArray("{\"all_draft_store\":[{\"draft_name\":\"x}]}") << false;
        QTest::newRow("literal cut short") << QByteArray(R"({"all_draft_store":[{"draft_name":tru}]})") << false;
        QTest::newRow("array at the top") << QByteArray(R"([{"all_draft_store":[]}])") << false;
        QTest::newRow("number at the top") << QByteArray("12") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Well-formed JSON from here on, but not an index: the draft list is missing or is no
        // array.
        QTest::newRow("no draft list") << QByteArray(R"({"draft_ids":3})") << false;
        QTest::newRow("draft list not an array") << QByteArray(R"({"all_draft_store":{"draft_name":"x"}})") << false;
        // The last one counts here too, so the good list before it does not save the document.
        QTest::newRow("draft list twice, the last no array")
            << QByteArray(R"({"all_draft_store":[{"draft_name":"x"}],"all_draft_store":null})") << false;
    }
    void readersAgree()
    {
        QFETCH(QByteArray, index);
        QFETCH(bool, fast);
        const QStringList qt = outcome(index, detail::IndexReader::QtOnly);
        const QStringList streamed = outcome(index, detail::IndexReader::FastOnly);
        // An index without drafts gives no lines at all. value(0) is then an empty text, which
        // rightly counts as not refused.
        QCOMPARE(!streamed.value(0).startsWith(QStringLiteral("refused: ")), fast);
        if (fast)
            QCOMPARE(streamed, qt);
        // The program's own mode must give Qt's result on every row, down to the text of the
        // error, whichever reader did the work.
        QCOMPARE(outcome(index, detail::IndexReader::FastOrQt), qt);
    }

    void notAnIndex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not json") << "eyJhbGwiOiJlbmNyeXB0ZWQifQ==";
        // Cut after decoding, so 200 characters and not bytes: no character is split, and the text
        // ends inside the first entry.
        QTest::newRow("cut off") << QString::fromUtf8(kIndex).left(200);
        QTest::newRow("no draft list") << R"({"draft_ids":3,"root_path":"C:/x"})";
        QTest::newRow("draft list not an array") << R"({"all_draft_store":{"draft_name":"x"}})";
        QTest::newRow("array at the top") << R"([{"all_draft_store":[]}])";
    }
    void notAnIndex()
    {
        QFETCH(QString, text);
        DraftIndexContent content;
        // Filled beforehand to show that a failed read leaves the caller's content as it was.
        content.skipped = QStringList{QStringLiteral("untouched")};
        QString error;
        QVERIFY(!getroot_meta_infomsg(text, u'/', u':', &content, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(content.skipped, QStringList{QStringLiteral("untouched")});
    }

    void indexFileName_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("current") << QStringList{QStringLiteral("root_meta_info.json")} << "root_meta_info.json";
        // The current name wins when both files are there.
        QTest::newRow("both") << QStringList{QStringLiteral("root_meta_info.json"),
                                             QStringLiteral("root_draft_meta_info.json")}
                              << "root_meta_info.json";
        QTest::newRow("only the old name")
            << QStringList{QStringLiteral("root_draft_meta_info.json")} << "root_draft_meta_info.json";
        // With no file present the path with the current name is returned, so the caller has a
        // file name to report when opening it fails.
        QTest::newRow("neither") << QStringList{} << "root_meta_info.json";
    }
    void indexFileName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        // The rows need a folder free of the files of the row before: a root_meta_info.json left
        // over from "both" would win in "only the old name".
        const QString root = m_dir->filePath(QStringLiteral("草稿 root"));
        QVERIFY(QDir().mkpath(root));
        for (const QString& name : present)
            QVERIFY(test::writeFile(root + u'/' + name, kIndex));
        QCOMPARE(draftIndexPath(root), QDir::toNativeSeparators(root + u'/' + expected));
    }

    void customPathFromSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // The file itself has two backslashes after the colon, and the path is expected with one.
        QTest::newRow("doubled backslashes")
            << QByteArray("[General]\ncurrentCustomDraftPath=D:\\\\JianyingPro Drafts\n") << R"(D:\JianyingPro Drafts)";
        // Inside quotes the comma and the equals sign are part of the value. The carriage return
        // at the line's end is not.
        QTest::newRow("quoted, comma, non-ASCII, CRLF")
            << QByteArray("[General]\r\nlanguage=zh\r\ncurrentCustomDraftPath=\"E:\\\\剪映, 草稿=2\"\r\n")
            << R"(E:\剪映, 草稿=2)";
        // The mark stands right before the section heading, which must be recognised all the same.
        QTest::newRow("mark, blanks around")
            << QByteArray("\xEF\xBB\xBF[General]\n currentCustomDraftPath = D:/Drafts \n") << "D:/Drafts";
        // An escaped quote does not end the value, so the semicolon after it still belongs to the
        // path.
        QTest::newRow("escaped quote inside quotes")
            << QByteArray("[General]\ncurrentCustomDraftPath=\"D:\\\\a \\\"b\\\";c\"\n") << R"(D:\a "b";c)";
        // \n and \t are folder names here and must not turn into a line feed and a tab.
        QTest::newRow("single backslashes kept")
            << QByteArray("[General]\ncurrentCustomDraftPath=D:\\new\\tmp\n") << R"(D:\new\tmp)";
        // The key counts in the General section alone, even if another section has it first.
        QTest::newRow("other section only")
            << QByteArray("[Other]\ncurrentCustomDraftPath=D:/x\n[General]\na=1\n") << "";
        QTest::newRow("no key") << QByteArray("[General]\ncurrentDraftPath=D:/x\n") << "";
    }
    void customPathFromSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const QString file = m_dir->filePath(QStringLiteral("globalSetting"));
        QVERIFY(test::writeFile(file, content));
        QCOMPARE(customDraftPathFromSettings(file), expected);
        // A missing settings file means no custom folder, the same answer as for a missing key.
        QCOMPARE(customDraftPathFromSettings(m_dir->filePath(QStringLiteral("missing"))), QString());
    }

    // The draft root under a user-data folder prepared the way the editor leaves it.
    void draftRoot_data()
    {
        QTest::addColumn<QString>("configFolder"); // empty: no settings file
        QTest::addColumn<QString>("indexName");    // in the custom folder; empty: none
        QTest::addColumn<bool>("customWins");
        QTest::newRow("no settings") << ""
                                     << "" << false;
        QTest::newRow("custom folder with index") << "Config"
                                                  << "root_meta_info.json" << true;
        QTest::newRow("custom folder with old index") << "Config"
                                                      << "root_draft_meta_info.json" << true;
        // A custom folder is used only if it holds an index; otherwise the default root is kept.
        QTest::newRow("custom folder without index") << "Config"
                                                     << "" << false;
#ifndef Q_OS_WIN
        // Matters where file names are case-sensitive. On Windows both spellings are the same
        // folder, so the row would test nothing new.
        QTest::newRow("lower-case config folder") << "config"
                                                  << "root_meta_info.json" << true;
#endif
    }
    void draftRoot()
    {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
        QSKIP("the user-data folder follows XDG_DATA_HOME on Linux only");
#endif
        QFETCH(QString, configFolder);
        QFETCH(QString, indexName);
        QFETCH(bool, customWins);
        const QString userData = m_dir->filePath(QStringLiteral("home/.local/share"));
        QVERIFY(QDir().mkpath(userData));
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(userData));
        // A guard, because a failing check returns from the middle of the function and the tests
        // after it would go on with this folder.
        auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });

        // Shows that the variable took effect before the checks below rely on it.
        QCOMPARE(getUserDataPath(), userData);
        const QString defaultRoot = editorDataDir(userData) + QStringLiteral("/Projects/com.lveditor.draft");
        // The default root has an index in every row, so a custom folder has to win against a
        // usable one.
        QVERIFY(test::writeFile(defaultRoot + QStringLiteral("/root_meta_info.json"), kIndex));

        // A custom folder whose name needs quotes in the settings file.
        const QString custom = m_dir->filePath(QStringLiteral("剪映, 草稿=备份"));
        QVERIFY(QDir().mkpath(custom));
        if (!indexName.isEmpty())
            QVERIFY(test::writeFile(custom + u'/' + indexName, kIndex));
        if (!configFolder.isEmpty()) {
            // Written as the editor does it: quoted, with backslashes doubled. On Windows the
            // temporary path contains some.
            const QByteArray setting =
                "[General]\ncurrentCustomDraftPath=\"" + custom.toUtf8().replace("\\", "\\\\") + "\"\n";
            QVERIFY(test::writeFile(editorDataDir(userData) + u'/' + configFolder + QStringLiteral("/globalSetting"),
                                    setting));
        }
        QCOMPARE(getbasedraftPath(), customWins ? custom : defaultRoot);
    }

    void importReplacesRows_data()
    {
        // Adds the "engine" column that FETCH_ENGINE reads.
        test::addEngineRows();
    }
    void importReplacesRows()
    {
        FETCH_ENGINE(connection);
        // Two rows from an earlier list, which must be gone after the import.
        QVERIFY(replaceDraftRows(connection, {numberedRow(1), numberedRow(2)}, nullptr));
        const QString root = m_dir->filePath(QStringLiteral("drafts"));
        QVERIFY(test::writeFile(root + QStringLiteral("/root_meta_info.json"), kIndex));

        // What the import should store, read with the locale's separators. The import has to use
        // the same ones for the rows to match, whatever the locale.
        DraftIndexContent content;
        QVERIFY(getroot_meta_infomsg(QString::fromUtf8(kIndex), LocaleDateSeparator(), LocaleTimeSeparator(), &content,
                                     nullptr));
        QList<int> progress;
        // The second run finds its own rows already stored. It must report and leave the same as
        // the first.
        for (int run = 0; run < 2; ++run) {
            progress.clear();
            const DraftImportResult result =
                importDraftIndex(connection, root, [&](int done, int total) { progress << done << total; });
            QVERIFY2(result.ok, qPrintable(result.error));
            // Four of the five entries; the fifth appears in the log lines instead.
            QCOMPARE(result.imported, 4);
            QCOMPARE(result.logLines, content.skipped);
            QCOMPARE(storedRows(connection), content.rows);
        }
        // The list holds the arguments of the calls one after another, so its last two numbers are
        // the last call: 4 done of 4. The extra parentheses keep the macro from splitting the list
        // at its comma.
        QCOMPARE(progress.mid(progress.size() - 2), (QList<int>{4, 4}));
    }

    // Other tools re-save the index with paths relative to its folder ("PLANTA", root "."): they are taken inside
    // the draft root, whatever the working folder; absolute paths, a Windows index's included, stay as they are.
    void importTakesRelativePathsInTheIndexFolder_data()
    {
        test::addEngineRows();
    }
    void importTakesRelativePathsInTheIndexFolder()
    {
        FETCH_ENGINE(connection);
        const QString root = m_dir->filePath(QStringLiteral("drafts"));
        // The first entry is plainly relative, the second has dot segments and an empty root, and
        // the third mixes absolute paths of Windows and Unix.
        QVERIFY(test::writeFile(root + QStringLiteral("/root_meta_info.json"),
            R"({"all_draft_store":[)"
            R"({"draft_fold_path":"PLANTA","draft_json_file":"PLANTA\\draft_content.json","draft_root_path":".",)"
            R"("draft_name":"PLANTA","tm_draft_create":1712345678000000,"tm_draft_modified":1712345678000000},)"
            R"({"draft_fold_path":"./sub/../B","draft_json_file":"../elsewhere/B/draft_content.json",)"
            R"("draft_root_path":"","draft_name":"B","tm_draft_create":1712345678,"tm_draft_modified":1712345678},)"
            R"({"draft_fold_path":"D:/JianyingPro Drafts/C","draft_json_file":"/home/li/C/draft_content.json",)"
            R"("draft_root_path":"/srv/drafts","draft_name":"C","tm_draft_create":1712345678,)"
            R"("tm_draft_modified":1712345678}],"root_path":"."})"));
        const QString working = QDir::currentPath();
        // Moves the working folder away from the draft root, so a path resolved against it would
        // come out wrong.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        const DraftImportResult result = importDraftIndex(connection, root);
        // Moved back before the first check, which may return early and leave the later tests in
        // the wrong folder.
        QDir::setCurrent(working);
        QVERIFY2(result.ok, qPrintable(result.error));

        const QList<DraftRow> rows = storedRows(connection);
        QCOMPARE(rows.size(), 3);
        const auto in = [&root](const char* path) {
            return QDir::toNativeSeparators(root + QLatin1Char('/') + QString::fromUtf8(path));
        };
        // The root "." becomes the draft root itself, with no dot left at its end.
        QCOMPARE((QStringList{rows[0].draft_fold_path, rows[0].draft_json_file, rows[0].draft_root_path}),
                 (QStringList{in("PLANTA"), in("PLANTA/draft_content.json"), QDir::toNativeSeparators(root)}));
        const QString elsewhere =
            QDir::toNativeSeparators(m_dir->filePath(QStringLiteral("elsewhere/B/draft_content.json")));
        // "./sub/../B" shortens to B inside the root, and "../elsewhere" leads out of it to the
        // folder beside. The empty root stays empty and is not taken for a relative path.
        QCOMPARE((QStringList{rows[1].draft_fold_path, rows[1].draft_json_file, rows[1].draft_root_path}),
                 (QStringList{in("B"), elsewhere, QString()}));
        // D:/ has to count as absolute off Windows too, where Qt would call such a path relative.
        QCOMPARE((QStringList{rows[2].draft_fold_path, rows[2].draft_json_file, rows[2].draft_root_path}),
                 (QStringList{native("D:/JianyingPro Drafts/C"), native("/home/li/C/draft_content.json"),
                              native("/srv/drafts")}));
    }

    // Nothing replaces the list unless a whole index was read.
    void importKeepsRows_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("index"); // "-": no index file
        QTest::addColumn<QString>("logText");
        for (const char* engine : {"sqlite", "postgresql"}) {
            const QString e = QLatin1String(engine);
            QTest::addRow("%s, no index", engine)
                << e << QByteArray("-") << "读取草稿索引失败，列表未更新：cannot open";
            QTest::addRow("%s, bad json", engine)
                << e << QByteArray(kIndex).left(300) << "草稿索引无法解析，列表未更新";
            // The test recognises this case by the end of its name, ", no drafts", so the two must
            // be changed together.
            QTest::addRow("%s, no drafts", engine)
                << e << QByteArray(R"({"all_draft_store":[],"draft_ids":4})") << "没有可列出的草稿，保留上次导入的草稿";
        }
    }
    void importKeepsRows()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, logText);
        FETCH_ENGINE(connection);
        const QList<DraftRow> before = {numberedRow(1), numberedRow(2)};
        QVERIFY(replaceDraftRows(connection, before, nullptr));
        const QString root = m_dir->filePath(QStringLiteral("drafts"));
        // The folder is made in any case, so in the row without an index it is the file that is
        // missing, not its folder.
        QVERIFY(QDir().mkpath(root));
        if (index != "-")
            QVERIFY(test::writeFile(root + QStringLiteral("/root_meta_info.json"), index));

        const DraftImportResult result = importDraftIndex(connection, root);
        // No drafts is no error (the list is filled from the kept rows); the others are.
        QCOMPARE(result.ok, QByteArray(QTest::currentDataTag()).endsWith(", no drafts"));
        QCOMPARE(result.imported, 0);
        QVERIFY2(result.logLines.value(0).contains(logText), qPrintable(result.logLines.value(0)));
        // The log opens with the same text as the error, so the user reads the reason there too.
        if (!result.ok)
            QCOMPARE(result.logLines.value(0), result.error);
        QCOMPARE(storedRows(connection), before);
    }

    // A new import writes only what changed: rows that stay keep their ids, changed rows are updated in place, ids
    // ascend in the new order whatever happens, and the stored rows are exactly the new ones afterwards.
    void replaceWritesOnlyChanges_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("keptIds"); // stored rows of the 300 before that still have their id afterwards
        // Removing rows leaves the others with their ids, and appending gives higher ones. A row
        // put in before others would need an id between theirs, so then the whole table is written
        // again: 0 ids are kept, even those of the 100 rows before the place.
        const struct
        {
            const char* change;
            int keptIds;
        } cases[] = {
            {"unchanged", 300},       {"one changed", 300},     {"five appended", 300},
            {"five removed at the end", 295}, {"five removed inside", 295}, {"five removed at the front", 295},
            {"one inserted at the front", 0}, {"five inserted inside", 0}, {"every row changed", 0},
            {"none left", 0},         {"a stored NULL", 300},
        };
        for (const char* engine : {"sqlite", "postgresql"}) {
            for (const auto& c : cases)
                QTest::addRow("%s, %s", engine, c.change) << QString::fromLatin1(engine)
                                                           << QString::fromLatin1(c.change) << c.keptIds;
        }
    }
    void replaceWritesOnlyChanges()
    {
        QFETCH(QString, change);
        QFETCH(int, keptIds);
        FETCH_ENGINE(connection);
        QList<DraftRow> before;
        for (int i = 0; i < 300; ++i) {
            DraftRow row = numberedRow(i);
            row.draft_name += QStringLiteral(" 剪辑 😀"); // text beyond ASCII, a pair of surrogates included
            row.draft_root_path.clear();                  // stored as an empty text
            before.append(row);
        }
        QVERIFY(replaceDraftRows(connection, before, nullptr));
        const QList<qint64> idsBefore = storedIds(connection);

        // A copy: editing it leaves `before` and the stored rows alone.
        QList<DraftRow> after = before;
        // The edit is chosen by its name in the table. A name that matches no branch changes
        // nothing and would run as "unchanged", so the spellings must agree. The rows inserted
        // inside end up in reverse order, 1004 first, and that is the order to be stored. The last
        // branch edits the database instead of the list.
        if (change == QLatin1String("one changed"))
            after[150].tm_draft_modified = QStringLiteral("99");
        else if (change == QLatin1String("five appended"))
            for (int i = 300; i < 305; ++i)
                after.append(numberedRow(i));
        else if (change == QLatin1String("five removed at the end"))
            after.remove(295, 5);
        else if (change == QLatin1String("five removed inside"))
            after.remove(100, 5);
        else if (change == QLatin1String("five removed at the front"))
            after.remove(0, 5);
        else if (change == QLatin1String("one inserted at the front"))
            after.prepend(numberedRow(1000));
        else if (change == QLatin1String("five inserted inside"))
            for (int i = 0; i < 5; ++i)
                after.insert(100, numberedRow(1000 + i));
        else if (change == QLatin1String("every row changed"))
            for (DraftRow& row : after)
                row.draft_id += u'x';
        else if (change == QLatin1String("none left"))
            after.clear();
        else if (change == QLatin1String("a stored NULL")) // as another tool may leave it: stored as text again
            QVERIFY(ExecSql(connection, QStringLiteral("UPDATE draft_info SET draft_id = NULL WHERE id = ?"),
                            {idsBefore.at(7)}));

        QString error;
        QVERIFY2(replaceDraftRows(connection, after, &error), qPrintable(error));
        // The rows are read back by id, so this also shows that the ids ascend in the new order.
        QCOMPARE(storedRows(connection), after);
        const QList<qint64> idsAfter = storedIds(connection);
        QVERIFY(std::is_sorted(idsAfter.begin(), idsAfter.end()));
        // Counts the ids that were there before. New rows must get fresh ones, since a reused id
        // of a deleted row would count as kept.
        QCOMPARE(std::count_if(idsAfter.begin(), idsAfter.end(), [&](qint64 id) { return idsBefore.contains(id); }),
                 keptIds);
        // No NULL may be left behind, least of all in the case that put one there: the row has to
        // be written again though the list itself did not change.
        Dataset nulls;
        QVERIFY(OpenQuery(connection, nulls, QStringLiteral("SELECT COUNT(*) FROM draft_info WHERE draft_id IS NULL")));
        QCOMPARE(nulls.record(0).value(0).toInt(), 0);
    }

    // Many rows keep their order across statements; a row the database refuses rolls the whole list back.
    void replaceIsAllOrNothing_data()
    {
        test::addEngineRows();
    }
    void replaceIsAllOrNothing()
    {
        FETCH_ENGINE(connection);
        // draft_info made here with a check that refuses one name; ensureSchema leaves an existing table alone.
        QSqlQuery(connection.database()).exec(QStringLiteral("DROP TABLE IF EXISTS draft_info"));
        // The engines number rows in different ways: PostgreSQL through SERIAL, SQLite through
        // AUTOINCREMENT.
        const QString id = connection.isPostgres() ? QStringLiteral("id SERIAL PRIMARY KEY")
                                                   : QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT");
        QStringList columns;
        for (const QString& column : DraftRow::columnNames())
            columns << column + QStringLiteral(" TEXT");
        // The check is added to the first column, which has to be draft_name.
        columns[0] += QStringLiteral(" CHECK (draft_name <> 'refused')");
        QVERIFY(ExecSql(connection, QStringLiteral("CREATE TABLE draft_info (%1, %2)").arg(id, columns.join(u','))));

        QList<DraftRow> rows;
        for (int i = 0; i < 250; ++i)
            rows.append(numberedRow(i));
        QString error;
        QVERIFY2(replaceDraftRows(connection, rows, &error), qPrintable(error));
        QCOMPARE(storedRows(connection), rows);

        // A shorter list with one bad row near its end: 70 rows would go and one would change. If
        // the change is refused, the removals must be undone as well.
        QList<DraftRow> refused = rows.mid(0, 180);
        refused[170].draft_name = QStringLiteral("refused");
        QVERIFY(!replaceDraftRows(connection, refused, &error));
        QVERIFY(!error.isEmpty());
        // The full 250 rows are expected, neither the shorter list nor a part of it.
        QCOMPARE(storedRows(connection), rows);
        // The same when every row is new and the table is written anew.
        for (DraftRow& row : refused)
            row.draft_id += u'x';
        // With every id changed no stored row can stay. The refused row comes after 170 good ones,
        // none of which may remain, and the old rows must be back.
        QVERIFY(!replaceDraftRows(connection, refused, &error));
        QCOMPARE(storedRows(connection), rows);
        // An empty list does clear the table here. Keeping the rows when an index has no drafts is
        // up to importDraftIndex().
        QVERIFY(replaceDraftRows(connection, {}, &error));
        QCOMPARE(storedRows(connection), QList<DraftRow>());
    }
};

// Provides a main() without a GUI application. The include after it is needed because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDraftIndex)
#include "TestDraftIndex.moc"
