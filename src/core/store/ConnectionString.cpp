#include "store/ConnectionString.h"

#include "shell/Locations.h"
#include "store/DataLinkFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace vantor {

namespace {

// One "Key=Value" item with the place of its raw value in the text (quotes included), so that masking can replace
// exactly what the user wrote and leave the rest of the text as it was.
struct Item
{
    QString key;
    QString value;
    qsizetype rawStart = 0;
    qsizetype rawEnd = 0;
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// ADO's rules: items are separated by ';'; "==" in a key stands for '='; a value may be enclosed in '"' or '\''
// (then it may hold ';', and a doubled enclosing quote stands for one); unquoted values are trimmed. An item
// without '=' or with an empty key is skipped. An unterminated quote runs to the end of the text.
QList<Item> tokenize(const QString& text)
{
    QList<Item> items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (isBlank(text[i]) || text[i] == QLatin1Char(';')))
            ++i;
        if (i >= n)
            break;

        QString key;
        while (i < n && text[i] != QLatin1Char(';')) {
            if (text[i] == QLatin1Char('=')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('=')) {
                    key += QLatin1Char('=');
                    i += 2;
                    continue;
                }
                break;
            }
            key += text[i++];
        }
        if (i >= n || text[i] == QLatin1Char(';'))
            continue; // no '=': not an item
        ++i;          // the '='
        key = key.trimmed();

        while (i < n && isBlank(text[i]))
            ++i;
        Item item;
        item.key = key;
        item.value = QStringLiteral(""); // present, even when empty
        item.rawStart = i;
        if (i < n && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
            const QChar quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        item.value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.value += text[i++];
            }
            item.rawEnd = i;
            while (i < n && text[i] != QLatin1Char(';')) // anything between the closing quote and ';' is ignored
                ++i;
        } else {
            while (i < n && text[i] != QLatin1Char(';'))
                ++i;
            qsizetype end = i;
            while (end > item.rawStart && isBlank(text[end - 1]))
                --end;
            item.value += text.mid(item.rawStart, end - item.rawStart);
            item.rawEnd = end;
        }
        if (!key.isEmpty())
            items.append(item);
    }
    return items;
}

// "Password", "PWD" and provider-specific ones such as "Jet OLEDB:Database Password".
bool isPasswordKey(const QString& key)
{
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
        || key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

// A leading '=' needs quotes too: after the key's '=' it would make "==", which stands for a '=' in the key.
QString quoteValue(const QString& value)
{
    const bool needsQuotes = value.contains(QLatin1Char(';'))
        || (!value.isEmpty()
            && (isBlank(value.front()) || isBlank(value.back()) || value.front() == QLatin1Char('"')
                || value.front() == QLatin1Char('\'') || value.front() == QLatin1Char('=')));
    if (!needsQuotes)
        return value;
    const QChar quote = value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\'')) ? QLatin1Char('\'')
                                                                                             : QLatin1Char('"');
    QString doubled = value;
    doubled.replace(quote, QString(2, quote));
    return quote + doubled + quote;
}

const QStringList& hostKeys()
{
    static const QStringList keys{QStringLiteral("Host"), QStringLiteral("Server"), QStringLiteral("Data Source")};
    return keys;
}
const QStringList& databaseKeys()
{
    static const QStringList keys{QStringLiteral("Database"), QStringLiteral("Initial Catalog"),
                                  QStringLiteral("Location")};
    return keys;
}
const QStringList& userKeys()
{
    static const QStringList keys{QStringLiteral("User ID"), QStringLiteral("User"), QStringLiteral("Username"),
                                  QStringLiteral("UID")};
    return keys;
}
const QStringList& passwordKeys()
{
    static const QStringList keys{QStringLiteral("Password"), QStringLiteral("PWD")};
    return keys;
}

// A data link file may not lead to another one for ever.
constexpr int kMaxDataLinkDepth = 4;

bool resolvePairs(const QString& text, const QString& baseDir, ConnectionTarget* target, QString* error, int depth)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };

    ConnectionString::Pairs pairs = ConnectionString::parse(text);
    if (ConnectionString::isDataLinkReference(text)) {
        if (depth >= kMaxDataLinkDepth)
            return fail(QStringLiteral("data link files refer to each other too deeply"));
        QString path = ConnectionString::dataLinkPath(text);
        if (path.isEmpty())
            return fail(QStringLiteral("the data link reference names no file"));
        if (QFileInfo(path).isRelative())
            path = QDir(Locations::dataLinkDir()).filePath(path);
        QString linked;
        QString reason;
        if (!DataLinkFile::read(path, &linked, &reason))
            return fail(reason);
        // Items written beside FILE NAME win over those of the file (a password need not be kept in it).
        pairs.removeFirst();
        if (ConnectionString::isDataLinkReference(linked))
            return resolvePairs(linked, baseDir, target, error, depth + 1);
        pairs += ConnectionString::parse(linked);
    }

    if (pairs.isEmpty())
        return fail(QStringLiteral("the connection string is empty"));

    const QString provider = ConnectionString::value(pairs, {QStringLiteral("Provider")}).trimmed();
    ConnectionTarget result;
    if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0) {
        result.driver = QStringLiteral("QSQLITE");
        const QString file = ConnectionString::value(pairs, {QStringLiteral("Data Source")}).trimmed();
        if (file.isEmpty())
            return fail(QStringLiteral("the connection string names no data source"));
        if (file == QLatin1String(":memory:"))
            result.databaseName = file;
        else if (QFileInfo(file).isRelative())
            result.databaseName =
                QDir::cleanPath(QDir(baseDir.isEmpty() ? QDir::currentPath() : baseDir).absoluteFilePath(file));
        else
            result.databaseName = QDir::cleanPath(file);
    } else if (provider.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0) {
        result.driver = QStringLiteral("QPSQL");
        result.host = ConnectionString::value(pairs, hostKeys()).trimmed();
        result.databaseName = ConnectionString::value(pairs, databaseKeys()).trimmed();
        result.user = ConnectionString::value(pairs, userKeys()).trimmed();
        result.password = ConnectionString::value(pairs, passwordKeys());
        const QString port = ConnectionString::value(pairs, {QStringLiteral("Port")}).trimmed();
        if (!port.isEmpty()) {
            bool ok = false;
            result.port = port.toInt(&ok);
            if (!ok || result.port <= 0 || result.port > 65535)
                return fail(QStringLiteral("the port \"%1\" is not a port number").arg(port));
        }
        if (result.databaseName.isEmpty())
            return fail(QStringLiteral("the connection string names no database"));
        // A server that does not answer must not hold the program for minutes.
        QString timeout = ConnectionString::value(pairs, {QStringLiteral("Connect Timeout"), QStringLiteral("Timeout")})
                              .trimmed();
        bool timeoutOk = false;
        const int seconds = timeout.toInt(&timeoutOk);
        result.options = QStringLiteral("connect_timeout=%1").arg(timeoutOk && seconds > 0 ? seconds : 15);
    } else if (provider.isEmpty()) {
        return fail(QStringLiteral("the connection string names no provider"));
    } else {
        return fail(QStringLiteral("the provider \"%1\" is not supported (use SQLite or PostgreSQL)").arg(provider));
    }

    if (target)
        *target = result;
    return true;
}

} // namespace

ConnectionString::Pairs ConnectionString::parse(const QString& text)
{
    Pairs pairs;
    for (const Item& item : tokenize(text))
        pairs.append({item.key, item.value});
    return pairs;
}

QString ConnectionString::compose(const Pairs& pairs)
{
    QStringList items;
    for (const auto& [key, value] : pairs) {
        QString escapedKey = key;
        escapedKey.replace(QLatin1Char('='), QLatin1String("=="));
        items.append(escapedKey + QLatin1Char('=') + quoteValue(value));
    }
    return items.join(QLatin1Char(';'));
}

QString ConnectionString::value(const Pairs& pairs, const QStringList& keys)
{
    for (const auto& [key, value] : pairs) {
        for (const QString& wanted : keys) {
            if (key.compare(wanted, Qt::CaseInsensitive) == 0)
                return value;
        }
    }
    return QString();
}

bool ConnectionString::isDataLinkReference(const QString& text)
{
    const QList<Item> items = tokenize(text);
    return !items.isEmpty() && items.first().key.compare(QLatin1String("File Name"), Qt::CaseInsensitive) == 0;
}

QString ConnectionString::dataLinkPath(const QString& text)
{
    if (!isDataLinkReference(text))
        return QString();
    return tokenize(text).first().value.trimmed();
}

bool ConnectionString::resolve(const QString& text, const QString& baseDir, ConnectionTarget* target, QString* error)
{
    return resolvePairs(text, baseDir, target, error, 0);
}

QString ConnectionString::maskPasswords(const QString& text)
{
    QString masked = text;
    const QList<Item> items = tokenize(text);
    // From the back, so that the positions of earlier items stay valid.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        if (isPasswordKey(it->key) && it->rawEnd > it->rawStart)
            masked.replace(it->rawStart, it->rawEnd - it->rawStart, QStringLiteral("******"));
    }
    return masked;
}

QStringList ConnectionString::passwords(const QString& text)
{
    QStringList values;
    for (const Item& item : tokenize(text)) {
        if (isPasswordKey(item.key) && !item.value.isEmpty())
            values.append(item.value);
    }
    return values;
}

QString ConnectionString::hidePasswords(QString message, const QStringList& passwords)
{
    // One pass over the message, the longest password first where several start at one place; a mask written is
    // never searched again (a password of '*' would otherwise grow the line six-fold for every password).
    QStringList wanted;
    for (const QString& password : passwords) {
        if (!password.isEmpty() && !wanted.contains(password))
            wanted.append(password);
    }
    if (wanted.isEmpty())
        return message;
    std::sort(wanted.begin(), wanted.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString shown;
    shown.reserve(message.size());
    const QStringView text(message);
    for (qsizetype i = 0; i < text.size();) {
        const auto found = std::find_if(wanted.cbegin(), wanted.cend(),
                                        [&](const QString& password) { return text.sliced(i).startsWith(password); });
        if (found != wanted.cend()) {
            shown += QStringLiteral("******");
            i += found->size();
        } else {
            shown += text.at(i++);
        }
    }
    return shown;
}

} // namespace vantor
