#include "notices/Support.h"

#include "notices/HttpFetch.h"
#include "shell/IniFile.h"
#include "shell/Locations.h"
#include "shell/Settings.h"
#include "support/StringCipher.h"

#include <QDir>
#include <QFileInfo>

namespace vantor {

namespace {

const QString kSection = QStringLiteral("support");
const QByteArray kOldAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
const QByteArray kNewAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; WOW64; Trident/6.0)";

// Built-in defaults are enciphered too, so that decipherAddress handles them like values from the
// file. Both functions ask for the key at each call: a key changed after load() no longer fits the
// defaults made with the earlier one.
QString enciphered(const QString& plain)
{
    return QString::fromLatin1(EncipherText(plain.toStdString(), Settings::cipherKey().toStdString()));
}

// The value of the key, or `fallback` when the file does not list it.
QString configValue(const QString& path, const char* key, const QString& fallback)
{
    const QString name = QLatin1String(key);
    return IniFile::hasKey(path, kSection, name) ? IniFile::read(path, kSection, name) : fallback;
}

// `base` with `page` appended as a path below it; invalid when there is no base.
QUrl pageOf(const QString& base, const QString& page)
{
    if (base.trimmed().isEmpty())
        return QUrl();
    QString text = base.trimmed();
    // The page is appended rather than resolved against the base, because resolving would replace
    // the base's last part: "…/app" becomes "…/app/pubkfqq.html" here, not "…/pubkfqq.html".
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return QUrl(text + page);
}

bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        // ASCII digits only; QChar::isDigit would also let digits of other scripts into the link.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

static QString& filePathOverride()
{
    static QString path;
    return path;
}

QString SupportConfig::filePath()
{
    if (!filePathOverride().isEmpty())
        return filePathOverride();
    return Locations::shippedDir() + QStringLiteral("/vantor-support.ini");
}

void SupportConfig::setFilePathForTesting(const QString& path)
{
    filePathOverride() = path;
}

SupportConfig SupportConfig::load()
{
    const QString path = filePath();
    SupportConfig config;
    config.help = configValue(path, "help", enciphered(QStringLiteral("docs/guide.html")));
    config.defaultContact = configValue(path, "defaultcontact", enciphered(QStringLiteral("docs/guide.html#contact")));
    const char* contactKeys[] = {"contact1", "contact2", "contact3", "contact4"};
    for (int i = 0; i < 4; ++i)
        config.contacts[i] = configValue(path, contactKeys[i], QString());
    config.vendorSite = configValue(path, "vendorsite", QString());
    config.supportSite = configValue(path, "supportsite", QString());
    config.vendorName = configValue(path, "vendorname", QStringLiteral("Vantor"));
    config.chatPrefix = configValue(path, "chatprefix", QStringLiteral("tencent://message/?"));
    return config;
}

QString decipherAddress(const QString& cipherText)
{
    return QString::fromUtf8(DecipherText(cipherText.trimmed().toStdString(), Settings::cipherKey().toStdString()));
}

QString TextBetween(const QString& text, const QString& start, const QString& end)
{
    if (text.trimmed().isEmpty())
        return QString();
    // p: where the text after the start marker begins (0-based); without the marker, start.size() - 1.
    const qsizetype found = text.indexOf(start, 0, Qt::CaseInsensitive);
    // With the marker found, the +1 and -1 cancel out: in "a[[b]]" with "[[" found is 1, p is 1 +
    // 1 + 2 - 1 = 3, q is 4, and mid(3, 1) gives "b".
    const qsizetype p = (found >= 0 ? found + 1 : 0) + start.size() - 1;
    const qsizetype q = text.indexOf(end, p, Qt::CaseInsensitive);
    if (q < 0 || q <= p)
        return QString();
    return text.mid(p, q - p);
}

int PictureType(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return kPictureNone;
    const auto byte = [&bytes](int i) { return i < bytes.size() ? quint8(bytes.at(i)) : quint8(0); };
    // The first byte is the low half, so the constants below read backwards from the file: a
    // bitmap's bytes 42 4D make 0x4D42. A single byte gets 0 as its high half and matches no case.
    const quint16 mark = quint16(byte(0) | (byte(1) << 8));
    switch (mark) {
    case 0x4D42: return kPictureBitmap;
    case 0xD8FF: return kPictureJpeg;
    case 0x4947: return kPictureGif;
    case 0x050A: return 5;
    case 0x5089: return kPicturePng;
    case 0x4238: return 7;
    case 0xA659: return 8;
    case 0xDA01: return 9;
    case 0x4949: return 10;
    default: return 0;
    }
}

bool getpubkfqq(QString& code, const SupportConfig& config)
{
    code = QStringLiteral("0");
    const QUrl page = pageOf(config.vendorSite, QStringLiteral("pubkfqq.html"));
    if (!page.isValid())
        return true;
    HttpGet request;
    request.url = page;
    request.timeoutMs = 9000;
    request.userAgent = kOldAgent;
    const HttpResult answer = httpGet(request);
    // A page file usually ends with a line break; it is not part of the code.
    const QString text = answer.ok ? QString::fromUtf8(answer.body).trimmed() : QStringLiteral("0");
    if (text.isEmpty())
        return true;
    static const QStringList kCodes = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                       QStringLiteral("3"), QStringLiteral("4")};
    if (kCodes.contains(text) || text.size() > 1)
        code = text;
    return true;
}

QString getwxkf(const SupportConfig& config)
{
    const QUrl page = pageOf(config.supportSite, QStringLiteral("wxkf/wxkf.html"));
    if (!page.isValid())
        return QString();
    HttpGet request;
    request.url = page;
    request.timeoutMs = 3000;
    request.userAgent = kNewAgent;
    request.accept = "text/html, application/xhtml+xml, */*";
    const HttpResult answer = httpGet(request);
    const QString body = answer.ok ? QString::fromUtf8(answer.body) : QStringLiteral("[[]]");
    if (body.isEmpty())
        return QString();
    return TextBetween(body, QStringLiteral("[["), QStringLiteral("]]")).trimmed();
}

QByteArray fetchSupportPicture(const QString& address, const SupportConfig& config)
{
    HttpGet request;
    // An empty or relative address needs no test here: httpGet refuses it before sending anything,
    // and the result is empty.
    request.url = QUrl(address);
    request.timeoutMs = 9000;
    request.userAgent = kOldAgent;
    request.referer = config.supportSite.trimmed().toUtf8();
    request.maxBytes = 2 * 1024 * 1024;
    const HttpResult answer = httpGet(request);
    return answer.ok ? answer.body : QByteArray();
}

QString contactAddress(const QString& code, const SupportConfig& config)
{
    if (code.size() > 1) {
        if (!allDigits(code))
            return decipherAddress(config.defaultContact);
        // The name is percent-encoded so that its characters cannot split the query: "A&B" goes in
        // as "A%26B".
        return config.chatPrefix + QStringLiteral("uin=") + code + QStringLiteral("&amp;Site=")
            + QString::fromLatin1(QUrl::toPercentEncoding(config.vendorName)) + QStringLiteral("&amp;Menu=yes");
    }
    // Code "3" opens contacts[2]. An empty code or a letter gives -1 and, like "0", falls through
    // to the default contact.
    const int number = code.size() == 1 ? code.at(0).digitValue() : -1;
    if (number >= 1 && number <= 4)
        return decipherAddress(config.contacts[number - 1]);
    return decipherAddress(config.defaultContact);
}

QUrl openableAddress(const QString& address, const QString& chatPrefix, const QString& baseDir)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    const QString chatScheme = QUrl(chatPrefix.trimmed()).scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url.host().isEmpty() ? QUrl() : url;
    // The test for an empty chatScheme matters: with a blank prefix, a relative path, whose scheme
    // is empty as well, would match and be returned without the check that the file exists.
    if (url.isValid() && !chatScheme.isEmpty() && scheme == chatScheme)
        return url;
    // Local files only when they exist: a text that deciphers to noise opens nothing.
    if (scheme == QLatin1String("file"))
        return url.isLocalFile() && QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
    // A path: no scheme, or a drive letter.
    if (scheme.size() > 1)
        return QUrl();
    // The part after '#' has to come off before the file is looked for: "docs/guide.html#contact"
    // is cut at 15, "docs/guide.html" is checked, and "contact" returns as the fragment.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString path = hash >= 0 ? text.left(hash) : text;
    // A text of only "#part" would otherwise resolve to baseDir itself, which may exist and would
    // be opened as a folder.
    if (path.isEmpty())
        return QUrl();
    const QString absolute = QDir(baseDir).absoluteFilePath(QDir::fromNativeSeparators(path));
    if (!QFileInfo::exists(absolute))
        return QUrl();
    QUrl file = QUrl::fromLocalFile(absolute);
    if (hash >= 0)
        file.setFragment(text.mid(hash + 1));
    return file;
}

} // namespace vantor
