// The drafts list's listing: read from draft_info, and made from the rows just written there, which must agree in
// every order, month and tie.
#include "catalogue/DraftImport.h"
#include "catalogue/DraftListing.h"
#include "store/Connection.h"
#include "TestSupport.h"

#include <QtTest>

using namespace vantor;

namespace {

// Sets only the name, folder and two times; the other DraftRow fields keep their defaults. Both
// times are raw text, so a test can pass an empty or unreadable one.
DraftRow row(const QString& name, const QString& created, const QString& modified)
{
    DraftRow made;
    made.draft_name = name;
    made.draft_fold_path = QStringLiteral("/drafts/") + name;
    made.pc_draft_create = created;
    made.pc_draft_modified = modified;
    return made;
}

// Flattens a listing into one string per draft, so that a single QCOMPARE checks month, position
// within the month, name and folder together. Months are walked in calendar order and not padded,
// giving "2024-5 d /drafts/d". Name and folder go into one arg() call so that a percent sign in a
// name is not taken for a placeholder.
QStringList lines(const DraftListing& listing)
{
    QStringList out;
    for (int year = listing.firstYear; year <= listing.lastYear; ++year)
        for (int month = 1; month <= 12; ++month)
            for (const DraftListing::Draft& draft : listing.month(year, month))
                out << QStringLiteral("%1-%2 %3 %4").arg(year).arg(month).arg(draft.name, draft.folder);
    return out;
}

} // namespace

class TestDraftListing : public test::DataDirTestCase
{
    Q_OBJECT

private slots:
    void rowsJustWrittenListAsReadBack_data() { test::addEngineRows(); }
    void rowsJustWrittenListAsReadBack()
    {
        QFETCH(QString, engine);
        const QString connString = test::connectionStringFor(engine, m_dir->path());
        // Has to come before the store is opened, since an engine that is not available ends the
        // test here.
        VANTOR_SKIP_OR_FAIL_ENGINE(connString, engine);
        Connection store(QStringLiteral("listing"));
        QVERIFY(test::openEmptyStore(store, connString));
        // Ties in both times (index order decides), months out of order, years outside 2021-2026, times that do
        // not read, a month of another separator.
        const QList<DraftRow> rows = {
            row(QStringLiteral("b"), QStringLiteral("2024/03/01 10:00:00"), QStringLiteral("2024/05/02 09:00:00")),
            row(QStringLiteral("a"), QStringLiteral("2024/01/01 10:00:00"), QStringLiteral("2024/05/02 09:00:00")),
            row(QStringLiteral("c"), QStringLiteral("2024/01/01 10:00:00"), QStringLiteral("2023/12/31 23:59:59")),
            row(QStringLiteral("old"), QStringLiteral("2019/01/01 10:00:00"), QStringLiteral("2020/12/31 23:59:59")),
            row(QStringLiteral("future"), QStringLiteral("2027/01/01 10:00:00"), QStringLiteral("2027/01/01 10:00:00")),
            row(QStringLiteral("odd"), QString(), QStringLiteral("2024-05-02 09:00:00")),
            row(QStringLiteral("d"), QStringLiteral("2021/01/01 00:00:00"), QStringLiteral("2024/05/01 00:00:00")),
            row(QStringLiteral("草稿"), QStringLiteral("2026/06/15 12:00:00"), QStringLiteral("2026/06/15 12:00:00")),
        };
        QString error;
        QVERIFY2(replaceDraftRows(store, rows, &error), qPrintable(error));
        // Each order is compared over the same rows, with a fresh listing per pass so that nothing
        // carries over from the one before.
        for (const DraftListing::Order order : {DraftListing::Order::Modified, DraftListing::Order::Created}) {
            DraftListing read;
            QVERIFY(readDraftListing(store, order, 2021, 2026, u'/', &read, &error));
            const DraftListing made = listDraftRows(rows, order, 2021, 2026, u'/');
            QCOMPARE(lines(made), lines(read));
        }
        DraftListing modified;
        QVERIFY(readDraftListing(store, DraftListing::Order::Modified, 2021, 2026, u'/', &modified, &error));
        // Agreement alone would also hold if both paths made the same mistake, so the result is
        // spelled out. In May 2024, d (1 May) precedes b and a, which tie on 2 May and keep their
        // row order. The rows modified in 2020 and 2027 are absent, as is the one dated with
        // dashes.
        QCOMPARE(lines(modified), QStringList({QStringLiteral("2023-12 c /drafts/c"), QStringLiteral("2024-5 d /drafts/d"),
                                               QStringLiteral("2024-5 b /drafts/b"), QStringLiteral("2024-5 a /drafts/a"),
                                               QStringLiteral("2026-6 草稿 /drafts/草稿")}));
        DraftListing created;
        QVERIFY(readDraftListing(store, DraftListing::Order::Created, 2021, 2026, u'/', &created, &error));
        // Months still come from the modified time; creation time only orders drafts inside one.
        // So d (2021), a (January 2024) and b (March 2024) all stay under 2024-5, and mid(1, 3)
        // steps over c in 2023-12.
        QCOMPARE(lines(created).mid(1, 3), QStringList({QStringLiteral("2024-5 d /drafts/d"), QStringLiteral("2024-5 a /drafts/a"),
                                                        QStringLiteral("2024-5 b /drafts/b")}));
    }
};

QTEST_GUILESS_MAIN(TestDraftListing)
#include "TestDraftListing.moc"
