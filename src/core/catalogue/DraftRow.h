#pragma once

#include <QList>
#include <QString>

#include <array>

namespace vantor {

// One row of draft_info: a draft of the editor's index. The nine texts in the table's column order.
struct DraftRow
{
    QString draft_name;
    QString draft_id;
    QString draft_fold_path;   // native separators
    QString draft_json_file;   // native separators
    QString draft_root_path;   // native separators
    QString tm_draft_create;   // the index's raw number text
    QString tm_draft_modified; // the index's raw number text
    QString pc_draft_create;   // "yyyy<d>MM<d>dd HH<t>mm<t>ss" at UTC+8, locale separators
    QString pc_draft_modified; // same form; the catalogue groups by its month

    // The column names of draft_info in the order above.
    static const QStringList& columnNames();
    // The nine values in column order.
    QStringList values() const;
    // The nine fields in column order, without copies.
    std::array<const QString*, 9> fields() const
    {
        return {&draft_name,      &draft_id,          &draft_fold_path, &draft_json_file,  &draft_root_path,
                &tm_draft_create, &tm_draft_modified, &pc_draft_create, &pc_draft_modified};
    }
    std::array<QString*, 9> fields()
    {
        return {&draft_name,      &draft_id,          &draft_fold_path, &draft_json_file,  &draft_root_path,
                &tm_draft_create, &tm_draft_modified, &pc_draft_create, &pc_draft_modified};
    }
    bool operator==(const DraftRow&) const = default;
};

} // namespace vantor
