#include "catalogue/DraftIndex.h"

#include "catalogue/DraftIndexDetail.h"
#include "catalogue/IndexJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

namespace vantor {

namespace {

constexpr qint64 kUtc8 = 8 * 3600;
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kJulianDayOf1970 = 2440588;

// The first character of a date or time format that is neither a pattern letter, a blank nor a quote.
QChar formatSeparator(const QString& format, QChar fallback)
{
    for (const QChar ch : format) {
        const bool patternLetter = ch.unicode() < 0x80 && ch.isLetter();
        if (!patternLetter && !ch.isSpace() && ch != QLatin1Char('\'') && !ch.isDigit())
            return ch;
    }
    return fallback;
}

// Writes `number` as `width` decimal digits at `out`, returns the position after them.
QChar* putDigits(QChar* out, qint64 number, int width)
{
    for (int i = width - 1; i >= 0; --i, number /= 10)
        out[i] = QChar(char16_t(u'0' + number % 10));
    return out + width;
}

// A value as text: strings as they are, integers with all their digits (a 16-digit time must not pass through a
// double), anything else empty.
QString valueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return QString::number(number.toDouble(), 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// The index writes "C:/Users/.../<folder>\\draft_content.json": both separators become the native one, and the
// doubled ones that result are collapsed. On Windows a leading pair (a UNC path) is kept.
QString indexPath(QString path)
{
    // Empty, never null, as it always was.
    if (path.isEmpty())
        return QStringLiteral("");
    const QChar separator = QDir::separator();
    // One pass in place (the text is the reader's own, so nothing is copied), as the index holds three paths for
    // each of many thousands of drafts. The writing position never passes the reading one.
    QChar* const begin = path.data();
    const qsizetype size = path.size();
    QChar* at = begin;
    for (qsizetype i = 0; i < size; ++i) {
        QChar ch = begin[i];
        if (ch == QLatin1Char('/') || ch == QLatin1Char('\\')) {
            ch = separator;
#ifdef Q_OS_WIN
            const bool uncStart = i == 1;
#else
            const bool uncStart = false;
#endif
            if (at != begin && at[-1] == separator && !uncStart)
                continue;
        }
        *at++ = ch;
    }
    path.truncate(at - begin);
    return path;
}

// A path that names no root: neither a leading separator nor a drive letter. A Windows index read elsewhere keeps
// its "C:/..." paths as they are.
bool isRelativeIndexPath(const QString& path)
{
    if (path.isEmpty() || path.front() == QLatin1Char('/') || path.front() == QLatin1Char('\\'))
        return false;
    const bool driveLetter =
        path.size() >= 2 && path.at(0).unicode() < 0x80 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':');
    return !driveLetter;
}

// `path` (native separators) inside the index's folder, when it is relative and the folder is known.
QString inIndexFolder(const QString& path, const QString& indexFolder)
{
    if (indexFolder.isEmpty() || !isRelativeIndexPath(path))
        return path;
    return QDir::toNativeSeparators(
        QDir::cleanPath(QDir::fromNativeSeparators(indexFolder) + QLatin1Char('/') + QDir::fromNativeSeparators(path)));
}

// The seven fields of every entry of the draft list through QJsonDocument, as texts (valueText); paths as written.
// False with QJsonDocument's error text and offset, or when there is no draft list.
bool readEntriesWithQt(const QByteArray& indexUtf8, QList<DraftRow>* entries, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(indexUtf8, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonValue store = document.object().value(QLatin1String("all_draft_store"));
    if (!store.isArray())
        return fail(QStringLiteral("no all_draft_store array"));

    // Keys as QString: QJsonObject finds them faster than Latin-1 keys, which counts for many thousands of drafts.
    static const QString kName = QStringLiteral("draft_name"), kId = QStringLiteral("draft_id"),
                         kFolder = QStringLiteral("draft_fold_path"), kJson = QStringLiteral("draft_json_file"),
                         kRoot = QStringLiteral("draft_root_path"), kCreate = QStringLiteral("tm_draft_create"),
                         kModified = QStringLiteral("tm_draft_modified");
    const QJsonArray array = store.toArray();
    entries->clear();
    entries->reserve(array.size());
    for (const QJsonValue& entryValue : array) {
        const QJsonObject entry = entryValue.toObject();
        DraftRow row;
        row.draft_name = valueText(entry.value(kName));
        row.draft_id = valueText(entry.value(kId));
        row.draft_fold_path = valueText(entry.value(kFolder));
        row.draft_json_file = valueText(entry.value(kJson));
        row.draft_root_path = valueText(entry.value(kRoot));
        row.tm_draft_create = valueText(entry.value(kCreate));
        row.tm_draft_modified = valueText(entry.value(kModified));
        entries->append(std::move(row));
    }
    return true;
}

QString skippedLine(const QString& name, const QString& folder, const QString& time)
{
    return QCoreApplication::translate("vantor::DraftIndex", "草稿“%1”（%2）的时间“%3”无法读取，未列出")
        .arg(name, folder, time);
}

} // namespace

QChar LocaleDateSeparator()
{
    return formatSeparator(QLocale::system().dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar LocaleTimeSeparator()
{
    return formatSeparator(QLocale::system().timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

QDateTime DraftTimeToDateTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(int(kUtc8)));
}

bool draftTimeText(const QString& indexTime, QChar dateSeparator, QChar timeSeparator, QString* text)
{
    const QStringView digits = QStringView(indexTime).left(10);
    if (digits.isEmpty())
        return false;
    qint64 seconds = 0;
    for (const QChar ch : digits) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        seconds = seconds * 10 + (ch.unicode() - '0');
    }
    // Calendar arithmetic rather than a QDateTime per draft: an index of many thousands of drafts is read at once.
    // The result equals DraftTimeToDateTime(seconds).
    const qint64 local = seconds + kUtc8;
    const QDate date = QDate::fromJulianDay(kJulianDayOf1970 + local / kSecondsPerDay);
    const qint64 secondOfDay = local % kSecondsPerDay;
    QString out(19, Qt::Uninitialized);
    QChar* at = out.data();
    at = putDigits(at, date.year(), 4);
    *at++ = dateSeparator;
    at = putDigits(at, date.month(), 2);
    *at++ = dateSeparator;
    at = putDigits(at, date.day(), 2);
    *at++ = QLatin1Char(' ');
    at = putDigits(at, secondOfDay / 3600, 2);
    *at++ = timeSeparator;
    at = putDigits(at, secondOfDay / 60 % 60, 2);
    *at++ = timeSeparator;
    putDigits(at, secondOfDay % 60, 2);
    *text = std::move(out);
    return true;
}

bool getroot_meta_infomsg(const QString& indexText, QChar dateSeparator, QChar timeSeparator,
                          DraftIndexContent* content, QString* error, const QString& indexFolder)
{
    return getroot_meta_infomsg(indexText.toUtf8(), dateSeparator, timeSeparator, content, error, indexFolder);
}

bool getroot_meta_infomsg(const QByteArray& indexUtf8, QChar dateSeparator, QChar timeSeparator,
                          DraftIndexContent* content, QString* error, const QString& indexFolder)
{
    return detail::readDraftIndex(indexUtf8, dateSeparator, timeSeparator, content, error, indexFolder,
                                  detail::IndexReader::FastOrQt);
}

bool detail::readDraftIndex(const QByteArray& indexUtf8, QChar dateSeparator, QChar timeSeparator,
                            DraftIndexContent* content, QString* error, const QString& indexFolder,
                            IndexReader reader)
{
    QList<DraftRow> entries;
    const bool read = reader != IndexReader::QtOnly && readIndexEntries(indexUtf8, &entries);
    if (!read && reader == IndexReader::FastOnly) {
        if (error)
            *error = QStringLiteral("not taken by the fast reader");
        return false;
    }
    // Whatever the fast reader is not sure of goes to QJsonDocument, which also names what is wrong.
    if (!read && !readEntriesWithQt(indexUtf8, &entries, error))
        return false;

    // The rows in place of the entries: the drafts left out are dropped and the others moved up.
    DraftIndexContent result;
    DraftRow* const rows = entries.data();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        DraftRow& row = rows[i];
        row.draft_fold_path = inIndexFolder(indexPath(std::move(row.draft_fold_path)), indexFolder);
        row.draft_json_file = inIndexFolder(indexPath(std::move(row.draft_json_file)), indexFolder);
        row.draft_root_path = inIndexFolder(indexPath(std::move(row.draft_root_path)), indexFolder);
        // Both times must read: the catalogue sorts and groups by them, and a draft without them has no month.
        if (!draftTimeText(row.tm_draft_create, dateSeparator, timeSeparator, &row.pc_draft_create)) {
            result.skipped.append(skippedLine(row.draft_name, row.draft_fold_path, row.tm_draft_create));
            continue;
        }
        if (!draftTimeText(row.tm_draft_modified, dateSeparator, timeSeparator, &row.pc_draft_modified)) {
            result.skipped.append(skippedLine(row.draft_name, row.draft_fold_path, row.tm_draft_modified));
            continue;
        }
        if (kept != i)
            rows[kept] = std::move(row);
        ++kept;
    }
    entries.resize(kept);
    result.rows = std::move(entries);
    *content = std::move(result);
    return true;
}

} // namespace vantor
