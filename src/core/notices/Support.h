#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vantor {

// Where the help and contact buttons lead, from "vantor-support.ini" in the program's folder, section [support]:
//   help, defaultcontact, contact1 … contact4   address texts, enciphered (EncipherText) with the key text
//   vendorsite      base address of the service that answers "pubkfqq.html" (the contact code)
//   supportsite     base address of the service that answers "wxkf/wxkf.html" (the QR page)
//   vendorname      the Site value of the messenger link
//   chatprefix      the messenger's link up to its uin parameter
// A key missing from the file takes its built-in default; a key present with an empty value is empty. The key text
// is the setting [support] cipherkey of ps.ini.
struct SupportConfig
{
    QString help;           // enciphered
    QString defaultContact; // enciphered
    QString contacts[4];    // enciphered, codes "1" to "4"
    QString vendorSite;
    QString supportSite;
    QString vendorName;
    QString chatPrefix;

    static QString filePath();
    static SupportConfig load();
    // Reads the configuration from `path` instead (an empty text restores the program's file), for tests.
    static void setFilePathForTesting(const QString& path);
};

// The deciphered text of a configured address; empty when it does not decipher.
QString decipherAddress(const QString& enciphered);

// The text between the first `start` and the next `end` after it, compared without regard to case; empty when the
// text is blank, when `end` does not follow, or when nothing lies between them. Without `start` in the text the
// search begins at the length of `start`.
QString TextBetween(const QString& text, const QString& start, const QString& end);

// The kind of picture from its first two bytes: 1 none (empty), 2 bitmap, 3 JPEG, 4 GIF, 5 PCX, 6 PNG,
// 7 Photoshop, 8 Sun raster, 9 SGI, 10 TIFF (Intel order), 0 unknown.
int PictureType(const QByteArray& bytes);
enum PictureTypeCode { kPictureNone = 1, kPictureBitmap = 2, kPictureJpeg = 3, kPictureGif = 4, kPicturePng = 6 };

// Asks the vendor site for the contact code ("0" to "4", or a messenger account number). Always true; the code is
// "0" when there is no site, no answer or an answer of another form.
bool getpubkfqq(QString& code, const SupportConfig& config);
// The picture address of the QR page on the support site; empty when there is none.
QString getwxkf(const SupportConfig& config);
// Downloads the QR picture (at most 2 MiB); empty when it cannot be fetched.
QByteArray fetchSupportPicture(const QString& address, const SupportConfig& config);

// What the messenger button opens for a contact code: the default contact ("0" and any code of another form), a
// numbered contact ("1" to "4"), or for an account number (two or more digits) the messenger's chat link. An
// account that is not all digits never goes into a link: the default contact applies.
QString contactAddress(const QString& code, const SupportConfig& config);

// The address as something the desktop may open: an http or https address, a link of the messenger's scheme (from
// `chatPrefix`), or an existing local file (a relative path is taken from `baseDir`; "#part" is kept). Invalid
// otherwise.
QUrl openableAddress(const QString& address, const QString& chatPrefix, const QString& baseDir);

} // namespace vantor
