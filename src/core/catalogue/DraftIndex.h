#pragma once

#include "catalogue/DraftRow.h"

#include <QChar>
#include <QDateTime>
#include <QStringList>

namespace vantor {

// The date separator of the user's locale (its first character); the catalogue's month keys use the same one.
QChar LocaleDateSeparator();
// The time separator of the user's locale.
QChar LocaleTimeSeparator();

// The calendar time at UTC+8 of `seconds` after 1970-01-01 00:00:00 UTC, whatever the machine's time zone.
// 64-bit: no 2038 limit.
QDateTime DraftTimeToDateTime(qint64 seconds);

// An index time text (16 digits of microseconds, 13 of milliseconds, 0, ...) as calendar text:
// "yyyy<date sep>MM<date sep>dd HH<time sep>mm<time sep>ss" at UTC+8. The first ten characters are the seconds.
// False when they are not a decimal number.
bool draftTimeText(const QString& indexTime, QChar dateSeparator, QChar timeSeparator, QString* text);

// What the import would store from an index text.
struct DraftIndexContent
{
    QList<DraftRow> rows;  // in index order
    QStringList skipped;   // one log line per draft left out (a time that cannot be read)
};

// Parses the editor's index JSON ({"all_draft_store":[{...}, ...], ...}): the fields of each draft come from its
// own entry; a missing key leaves that field empty. Path fields get native separators; names and identifiers keep
// their characters. A relative path field (indexes re-saved by other tools write "draft_fold_path":"PLANTA" and
// "root_path":".") is taken inside `indexFolder`, the folder of the index file, never the working folder; with no
// `indexFolder` it stays relative. A path with a drive letter counts as absolute on every platform.
// False with a reason when the text is not such JSON.
bool getroot_meta_infomsg(const QString& indexText, QChar dateSeparator, QChar timeSeparator,
                          DraftIndexContent* content, QString* error, const QString& indexFolder = QString());
// The same for the index as UTF-8 bytes (ReadTextFileUtf8), which spares decoding a large index twice.
bool getroot_meta_infomsg(const QByteArray& indexUtf8, QChar dateSeparator, QChar timeSeparator,
                          DraftIndexContent* content, QString* error, const QString& indexFolder = QString());

} // namespace vantor
