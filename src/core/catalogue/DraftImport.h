#pragma once

#include "catalogue/DraftIndex.h"
#include "catalogue/DraftListing.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vantor {

class Connection;

struct DraftImportResult
{
    bool ok = false;        // the index was read; draft_info replaced, or kept when the index lists no drafts
    int imported = 0;       // drafts of the index now in draft_info (0: draft_info kept as it was)
    QStringList logLines;   // lines for the log pane: skipped drafts, or the one reason the list did not change
    QString error;          // when !ok: why (also the first log line)
};

// Reads and parses the whole index of `draftRoot` first, then replaces draft_info (replaceDraftRows). An index
// that cannot be opened or parsed leaves draft_info as it was (ok false). An index without drafts also leaves it
// as it was, with a log line, and is no error: the list is then filled from the previous import.
// `progress` (optional) is called with (rows written, rows to write) while the table is filled.
using ImportProgress = std::function<void(int done, int total)>;
DraftImportResult importDraftIndex(Connection& connection, const QString& draftRoot,
                                   const ImportProgress& progress = {});

// What the drafts list does before it is rebuilt: the import, and the listing, made from the rows to be written
// (what reading them back would give) or, when the import keeps draft_info as it was, read from it. With `early`,
// the listing of the rows is handed to it before they are written, so that a list can show them meanwhile; the
// load's own listing then stays empty. Any thread, with a connection of that thread.
struct CatalogueLoad
{
    DraftImportResult import;
    bool listed = false;      // the listing is there, or went to `early`, and the import is ok
    bool listedEarly = false; // the listing went to `early` (also when the write then failed)
    QString listError;        // when the import was ok but draft_info could not be read
    DraftListing listing;
};
using EarlyListing = std::function<void(DraftListing listing)>;
CatalogueLoad loadDraftCatalogue(Connection& connection, const QString& draftRoot, DraftListing::Order order,
                                 int firstYear, int lastYear, QChar separator, const ImportProgress& progress = {},
                                 const EarlyListing& early = {});

// Makes draft_info hold exactly `rows`, in their order (ids ascending), in one transaction; false (and nothing
// changed) on failure. Writes only what differs from the stored rows: rows equal at the front and at the end stay
// as they are (with their ids), differing rows between them are updated in place, rows left over are deleted or
// inserted at the end; when that would take many updates (a draft added at the front, another library) the table
// is written anew. An index that did not change costs one read of the table and no write.
bool replaceDraftRows(Connection& connection, const QList<DraftRow>& rows, QString* error);

} // namespace vantor
