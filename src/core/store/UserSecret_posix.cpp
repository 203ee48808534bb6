#include "store/UserSecret.h"

namespace vantor {

// No per-user data-protection service here: the text stays readable and the file holding it is made the owner's
// alone (IniFile::Access::OwnerOnly).
QString UserSecret::protect(const QString& plain)
{
    return plain;
}

bool UserSecret::unprotect(const QString& stored, QString* plain)
{
    // Enciphered on Windows for a Windows user: nothing here can decipher it.
    if (isProtected(stored))
        return false;
    if (plain)
        *plain = stored;
    return true;
}

} // namespace vantor
