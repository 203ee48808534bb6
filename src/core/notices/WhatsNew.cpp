#include "notices/WhatsNew.h"

#include "shell/Settings.h"

namespace vantor {

bool whatsNewDue(const QString& programVersion)
{
    if (programVersion != Settings::noticeVersion()) {
        // The flag first: a start that fails between the two writes asks again next time.
        Settings::setNoticeAtStart(QStringLiteral("1"));
        Settings::setNoticeVersion(programVersion);
    }
    return Settings::noticeAtStart() == QLatin1String("1");
}

} // namespace vantor
