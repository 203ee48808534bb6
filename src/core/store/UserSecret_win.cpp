#include "store/UserSecret.h"

#include <QByteArray>

#include <qt_windows.h>
#include <wincrypt.h>

namespace vantor {

namespace {


// Frees what CryptProtectData / CryptUnprotectData allocated, after wiping it.
struct LocalBlob
{
    DATA_BLOB blob{0, nullptr};
    LocalBlob() = default;
    LocalBlob(const LocalBlob&) = delete;
    LocalBlob& operator=(const LocalBlob&) = delete;
    ~LocalBlob()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
};

} // namespace

// The UTF-8 bytes enciphered for the current user; the result is "dpapi:" + base64. Should the service refuse, the
// text is stored as it is: the connection still works, and unprotect() reads it.
QString UserSecret::protect(const QString& plain)
{
    QByteArray bytes = plain.toUtf8();
    DATA_BLOB input{DWORD(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
    LocalBlob output;
    const BOOL ok = CryptProtectData(&input, L"Vantor connection string", nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &output.blob);
    SecureZeroMemory(bytes.data(), size_t(bytes.size()));
    if (!ok)
        return plain;
    const QByteArray cipher(reinterpret_cast<const char*>(output.blob.pbData), qsizetype(output.blob.cbData));
    return QString(protectedPrefix()) + QString::fromLatin1(cipher.toBase64());
}

bool UserSecret::unprotect(const QString& stored, QString* plain)
{
    if (!isProtected(stored)) {
        if (plain)
            *plain = stored;
        return true;
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(protectedPrefix().size()).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QByteArray cipher = decoded.decoded;
    DATA_BLOB input{DWORD(cipher.size()), reinterpret_cast<BYTE*>(cipher.data())};
    LocalBlob output;
    // Fails for another user or another machine, and for damaged text.
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output.blob))
        return false;
    if (plain)
        *plain = QString::fromUtf8(reinterpret_cast<const char*>(output.blob.pbData), qsizetype(output.blob.cbData));
    return true;
}

} // namespace vantor
