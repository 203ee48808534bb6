#pragma once

#include <QString>

namespace vantor {

// Protection of a stored connection string for the current user. On Windows the text is enciphered with the
// system's data-protection service and stored as "dpapi:<base64>"; elsewhere protect() returns the text unchanged
// (the file holding it is made readable by its owner only). unprotect() accepts both forms, so a plain string found
// in an existing file still works; false when a protected text cannot be deciphered (another user, another machine).
class UserSecret
{
public:
    static QString protect(const QString& plain);
    static bool unprotect(const QString& stored, QString* plain);
    static bool isProtected(const QString& stored);

private:
    static QLatin1String protectedPrefix() { return QLatin1String("dpapi:"); }
};

} // namespace vantor
