#pragma once

#include "catalogue/DraftRow.h"

#include <QByteArrayView>
#include <QList>

namespace vantor {

// The draft list of the editor's index read straight from its UTF-8 bytes in one pass, without a QJsonDocument:
// one row per element of the top-level object's "all_draft_store" array, in order, holding the element's
// draft_name, draft_id, draft_fold_path, draft_json_file, draft_root_path, tm_draft_create and tm_draft_modified
// as QJsonValue would give them as text: strings with their escapes decoded (a lone surrogate escape stays a lone
// UTF-16 unit), integers with all their digits, other numbers as QString::number(value, 'g', 17) unless they are
// whole and fit in 64 bits (then as integers, as QJsonDocument keeps them), true and false; null, objects, arrays,
// missing keys and elements that are no objects give null texts. Of keys that occur twice the last one counts.
// Paths are as written and the calendar fields stay empty.
//
// False, with `entries` unspecified, for every document that it cannot be sure to read as QJsonDocument does:
// anything but strict JSON (RFC 8259; no byte order mark, raw control characters or lenient escapes), invalid
// UTF-8, arrays and objects nested more than 512 deep, a number that QByteArray::toDouble refuses (1e400), a top
// level that is no object or has no "all_draft_store" array. The caller reads those with QJsonDocument, which
// gives the error text.
bool readIndexEntries(QByteArrayView indexUtf8, QList<DraftRow>* entries);

} // namespace vantor
