/*
 * Gives the version text built into the program, trimmed, or a fixed one when it is blank.
 */
#include "shell/Version.h"

#include "VersionInfo.h"

namespace vantor {

QString versionTextOrFallback(const QString& stored)
{
    const QString text = stored.trimmed();
    return text.isEmpty() ? QStringLiteral("1.0.1.10") : text;
}

QString GetProgramVersion()
{
    return versionTextOrFallback(QStringLiteral(VANTOR_VERSION_TEXT));
}

} // namespace vantor
