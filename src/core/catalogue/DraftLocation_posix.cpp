#include "catalogue/DraftLocation.h"

#include <QDir>
#include <QStandardPaths>

namespace vantor {

QString getUserDataPath()
{
#ifdef Q_OS_MACOS
    // The editor keeps its data under the user's Movies folder on macOS.
    return QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Movies"));
#else
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
#endif
}

} // namespace vantor
