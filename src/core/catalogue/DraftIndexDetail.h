#pragma once

// The index parse with a chosen reader, for tests that hold the two readers against each other. The program uses
// getroot_meta_infomsg (DraftIndex.h).

#include "catalogue/DraftIndex.h"

namespace vantor::detail {

enum class IndexReader {
    FastOrQt, // the streaming reader (IndexJson), QJsonDocument for what it does not take: getroot_meta_infomsg
    FastOnly, // the streaming reader alone: false (with an error text) for a document it does not take
    QtOnly,   // QJsonDocument alone
};

bool readDraftIndex(const QByteArray& indexUtf8, QChar dateSeparator, QChar timeSeparator, DraftIndexContent* content,
                    QString* error, const QString& indexFolder, IndexReader reader);

} // namespace vantor::detail
