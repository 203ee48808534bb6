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
// `progress` (optional) is called with (rows written, rows to write) while the table is filled. `written` (optional)
// receives the rows that now make up draft_info, in their order there; it is left empty when the table was kept.
using ImportProgress = std::function<void(int done, int total)>;
DraftImportResult importDraftIndex(Connection& connection, const QString& draftRoot,
                                   const ImportProgress& progress = {}, QList<DraftRow>* written = nullptr);

// What the drafts list does before it is rebuilt: the import, then the listing, made from the rows just written (what
// reading them back would give) or, when the import kept draft_info as it was, read from it. Any thread, with a
// connection of that thread.
struct CatalogueLoad
{
    DraftImportResult import;
    bool listed = false; // the listing is there (only after an import that is ok)
    QString listError;   // when the import was ok but draft_info could not be read
    DraftListing listing;
};
CatalogueLoad loadDraftCatalogue(Connection& connection, const QString& draftRoot, DraftListing::Order order,
                                 int firstYear, int lastYear, QChar separator, const ImportProgress& progress = {});

// Makes draft_info hold exactly `rows`, in their order (ids ascending), in one transaction; false (and nothing
// changed) on failure. Writes only what differs from the stored rows: rows equal at the front and at the end stay
// as they are (with their ids), differing rows between them are updated in place, rows left over are deleted or
// inserted at the end; when that would take many updates (a draft added at the front, another library) the table
// is written anew. An index that did not change costs one read of the table and no write.
bool replaceDraftRows(Connection& connection, const QList<DraftRow>& rows, QString* error);

} // namespace vantor
