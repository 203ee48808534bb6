/*
 * Turns a draft row into parallel lists of column names and texts, matched by position alone.
 */
#include "catalogue/DraftRow.h"

namespace vantor {

const QStringList& DraftRow::columnNames()
{
    // Built once, on the first call; the order must match fields().
    static const QStringList names = {
        QStringLiteral("draft_name"),        QStringLiteral("draft_id"),        QStringLiteral("draft_fold_path"),
        QStringLiteral("draft_json_file"),   QStringLiteral("draft_root_path"), QStringLiteral("tm_draft_create"),
        QStringLiteral("tm_draft_modified"), QStringLiteral("pc_draft_create"), QStringLiteral("pc_draft_modified"),
    };
    return names;
}

QStringList DraftRow::values() const
{
    QStringList texts;
    // The pointers lead into this row, so only append copies.
    for (const QString* field : fields())
        texts.append(*field);
    return texts;
}

} // namespace vantor
