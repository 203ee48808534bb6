#include "catalogue/DraftListing.h"

#include "store/Sql.h"

#include <QSqlQuery>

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
    DraftListing read;
    read.firstYear = firstYear;
    read.lastYear = lastYear;
    read.months.resize(lastYear >= firstYear ? std::size_t(lastYear - firstYear + 1) * 12 : 0);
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

} // namespace vantor
