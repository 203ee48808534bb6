#pragma once

#include "catalogue/DraftIndex.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vantor {

class Connection;

struct DraftImportResult
{
    bool ok = false;        // the index was read; draft_info replaced, or kept when the index lists no drafts
    int imported = 0;       // rows written (0: draft_info kept as it was)
    QStringList logLines;   // lines for the log pane: skipped drafts, or the one reason the list did not change
    QString error;          // when !ok: why (also the first log line)
};

// Reads and parses the whole index of `draftRoot` first, then replaces draft_info in one transaction. An index
// that cannot be opened or parsed leaves draft_info as it was (ok false). An index without drafts also leaves it
// as it was, with a log line, and is no error: the list is then filled from the previous import.
// `progress` (optional) is called with (rows written, rows to write) while the table is filled.
using ImportProgress = std::function<void(int done, int total)>;
DraftImportResult importDraftIndex(Connection& connection, const QString& draftRoot,
                                   const ImportProgress& progress = {});

// Replaces every row of draft_info with `rows`, in one transaction; false (and nothing changed) on failure.
bool replaceDraftRows(Connection& connection, const QList<DraftRow>& rows, QString* error);

} // namespace vantor
