/*
 * Recognises an enciphered string by its prefix alone, without decoding it.
 */
#include "store/UserSecret.h"

namespace vantor {

bool UserSecret::isProtected(const QString& stored)
{
    return stored.startsWith(protectedPrefix());
}

} // namespace vantor
