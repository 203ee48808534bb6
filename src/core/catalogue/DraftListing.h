#pragma once

#include "catalogue/DraftRow.h"

#include <QChar>
#include <QString>

#include <vector>

namespace vantor {

class Connection;

// The drafts of draft_info as the drafts list groups them: by the month of their last modification
// (pc_draft_modified, "yyyy<sep>MM<sep>dd ..."), for the years firstYear to lastYear; within a month in the chosen
// order, equal times in index order. Drafts modified outside those years, or whose time does not read, are in no
// month.
struct DraftListing
{
    enum class Order { Modified, Created };
    struct Draft
    {
        QString name;
        QString folder;
    };

    int firstYear = 0;
    int lastYear = -1;
    // One list a month: January of firstYear is 0, the month m (1-12) of year y is (y - firstYear) * 12 + m - 1.
    std::vector<std::vector<Draft>> months;

    const std::vector<Draft>& month(int year, int month) const
    {
        return months[std::size_t((year - firstYear) * 12 + month - 1)];
    }
};

// Reads the listing in one ordered query (only the three columns it needs). Any thread, with a connection of that
// thread. False, with the reason, when draft_info cannot be read; `listing` is then left as it was. No year is listed
// when lastYear is below firstYear.
bool readDraftListing(Connection& store, DraftListing::Order order, int firstYear, int lastYear, QChar separator,
                      DraftListing* listing, QString* error = nullptr);

// The same listing made from the rows that have just replaced draft_info (in their order there, the index's), without
// reading them back: what readDraftListing would give for them.
DraftListing listDraftRows(const QList<DraftRow>& rows, DraftListing::Order order, int firstYear, int lastYear,
                           QChar separator);

} // namespace vantor
