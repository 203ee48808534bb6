#include "catalogue/DraftListing.h"

#include "store/Sql.h"

#include <QSqlQuery>

#include <algorithm>
#include <numeric>

namespace vantor {

namespace {

// The slot of a modification time's month in the listing, or -1 when the time lies outside its years or does not
// read as "yyyy<separator>MM...".
int monthSlot(const QString& time, QChar separator, int firstYear, int lastYear)
{
    if (time.size() < 7 || time.at(4) != separator)
        return -1;
    auto number = [&time](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t ch = time.at(i).unicode();
            if (ch < u'0' || ch > u'9')
                return -1;
            value = value * 10 + (ch - u'0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    if (year < firstYear || year > lastYear || month < 1 || month > 12)
        return -1;
    return (year - firstYear) * 12 + month - 1;
}

DraftListing emptyListing(int firstYear, int lastYear)
{
    DraftListing listing;
    listing.firstYear = firstYear;
    listing.lastYear = lastYear;
    listing.months.resize(lastYear >= firstYear ? std::size_t(lastYear - firstYear + 1) * 12 : 0);
    return listing;
}

} // namespace

bool readDraftListing(Connection& store, DraftListing::Order order, int firstYear, int lastYear, QChar separator,
                      DraftListing* listing, QString* error)
{
    // One query for all months, its rows handed out to the months in query order: within a month the drafts keep
    // the chosen order. The id settles equal times in index order.
    static const QString byModification = QStringLiteral(
        "SELECT draft_name, draft_fold_path, pc_draft_modified FROM draft_info ORDER BY pc_draft_modified, id");
    static const QString byCreation = QStringLiteral(
        "SELECT draft_name, draft_fold_path, pc_draft_modified FROM draft_info ORDER BY pc_draft_create, id");
    DraftListing read = emptyListing(firstYear, lastYear);
    const bool ok = ForEachRow(
        store, order == DraftListing::Order::Created ? byCreation : byModification, {},
        [&](const QSqlQuery& row) {
            const int slot = monthSlot(row.value(2).toString(), separator, firstYear, lastYear);
            if (slot >= 0)
                read.months[std::size_t(slot)].push_back({row.value(0).toString(), row.value(1).toString()});
        },
        error);
    if (ok)
        *listing = std::move(read);
    return ok;
}

DraftListing listDraftRows(const QList<DraftRow>& rows, DraftListing::Order order, int firstYear, int lastYear,
                           QChar separator)
{
    // The query's order: by the time text, equal times in id order (the rows' own). The texts are digits with the
    // same separators at the same places, so comparing them as UTF-16 orders them as the database does.
    std::vector<int> sorted(std::size_t(rows.size()));
    std::iota(sorted.begin(), sorted.end(), 0);
    const bool byCreation = order == DraftListing::Order::Created;
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
        const DraftRow& first = rows.at(a);
        const DraftRow& second = rows.at(b);
        return byCreation ? first.pc_draft_create < second.pc_draft_create
                          : first.pc_draft_modified < second.pc_draft_modified;
    });
    DraftListing listing = emptyListing(firstYear, lastYear);
    for (const int i : sorted) {
        const DraftRow& row = rows.at(i);
        const int slot = monthSlot(row.pc_draft_modified, separator, firstYear, lastYear);
        if (slot >= 0)
            listing.months[std::size_t(slot)].push_back({row.draft_name, row.draft_fold_path});
    }
    return listing;
}

} // namespace vantor
