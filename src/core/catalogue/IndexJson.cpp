#include "catalogue/IndexJson.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string_view>

namespace vantor {

namespace {

// Arrays and objects open at once. Half of QJsonDocument's 1024, so that whatever this reader takes Qt takes too.
constexpr int kDepthLimit = 512;

// The keys read from an entry, in the order of DraftRow's fields, and what else the reader must tell apart.
enum class Key { Name, Id, Folder, JsonFile, Root, Created, Modified, Store, Other };

// Whether the bytes [text, text + size) are `name`; the name's length known at compile time keeps memcmp inline.
template <qsizetype N>
bool isName(const char* text, qsizetype size, const char (&name)[N])
{
    return size == N - 1 && std::memcmp(text, name, N - 1) == 0;
}

Key entryKey(const char* text, qsizetype size)
{
    struct Field
    {
        std::string_view name;
        Key key;
    };
    static constexpr Field kFields[] = {
        {"draft_name", Key::Name},         {"draft_id", Key::Id},          {"draft_fold_path", Key::Folder},
        {"draft_json_file", Key::JsonFile}, {"draft_root_path", Key::Root}, {"tm_draft_create", Key::Created},
        {"tm_draft_modified", Key::Modified},
    };
    const std::string_view key(text, std::size_t(size));
    for (const Field& field : kFields) {
        if (key == field.name)
            return field.key;
    }
    return Key::Other;
}

// True for the bytes that stand for themselves inside a string: printable ASCII but the quote and the backslash.
constexpr bool isPlainStringByte(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

struct PlainStringBytes
{
    bool plain[256];
    constexpr PlainStringBytes() : plain()
    {
        for (int c = 0; c < 256; ++c)
            plain[c] = isPlainStringByte(static_cast<unsigned char>(c));
    }
};
constexpr PlainStringBytes kPlain;

// Whether one of the eight bytes at `at` is no plain string byte: 0x80 or more, below 0x20, a quote or a backslash.
bool hasSpecialByte(const unsigned char* at)
{
    constexpr quint64 kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    quint64 word;
    std::memcpy(&word, at, sizeof word);
    // A byte below n sets its high bit in (word - n * kOnes) & ~word; no borrow arises unless there is one.
    const auto below = [word](quint64 n) { return (word - n * kOnes) & ~word & kHighs; };
    const auto hasZero = [](quint64 v) { return (v - kOnes) & ~v & kHighs; };
    return ((word & kHighs) | below(0x20) | hasZero(word ^ ('"' * kOnes)) | hasZero(word ^ ('\\' * kOnes))) != 0;
}

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at `at` that begins with a byte of 0x80 or more (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when it is not one. QJsonDocument refuses the same.
int utf8SequenceLength(const unsigned char* at, const unsigned char* end)
{
    const unsigned lead = at[0];
    auto continuation = [&](qsizetype i, unsigned low = 0x80, unsigned high = 0xBF) {
        return at + i < end && at[i] >= low && at[i] <= high;
    };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return continuation(1) ? 2 : 0;
    if (lead < 0xF0) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead < 0xF5) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// The UTF-16 unit of a one-letter escape (\" \\ \/ \b \f \n \r \t), from its letter.
char16_t escapedUnit(unsigned char letter)
{
    switch (letter) {
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default: // the quote, the backslash and the slash stand for themselves
        return char16_t(letter);
    }
}

// The UTF-16 text of a string's bytes between its quotes, which scanString has checked and found escapes in.
QString decodeEscapedString(const char* begin, const char* end)
{
    // Never more UTF-16 units than bytes: an escape of 2 or 6 bytes gives one, a UTF-8 sequence of n bytes one or
    // (n = 4) two.
    QString text(end - begin, Qt::Uninitialized);
    char16_t* const first = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = first;
    const auto* at = reinterpret_cast<const unsigned char*>(begin);
    const auto* const stop = reinterpret_cast<const unsigned char*>(end);
    while (at < stop) {
        const unsigned c = *at;
        if (c == '\\' && at[1] == 'u') {
            // Each escape is one UTF-16 unit, as in QJsonDocument: a pair makes a character, a lone one stays.
            unsigned unit = 0;
            for (int i = 2; i < 6; ++i)
                unit = unit * 16 + unsigned(hexValue(char(at[i])));
            *out++ = char16_t(unit);
            at += 6;
        } else if (c == '\\') {
            *out++ = escapedUnit(at[1]);
            at += 2;
        } else if (c < 0x80) {
            *out++ = char16_t(c);
            ++at;
        } else if (c < 0xE0) {
            *out++ = char16_t((c & 0x1F) << 6 | (at[1] & 0x3F));
            at += 2;
        } else if (c < 0xF0) {
            *out++ = char16_t((c & 0x0F) << 12 | (at[1] & 0x3F) << 6 | (at[2] & 0x3F));
            at += 3;
        } else {
            const char32_t code = (c & 0x07) << 18 | (at[1] & 0x3F) << 12 | (at[2] & 0x3F) << 6 | (at[3] & 0x3F);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
            at += 4;
        }
    }
    text.truncate(out - first);
    return text;
}

// The text of a number as QJsonDocument and valueText make it. QJsonDocument keeps a literal without fraction and
// exponent that QByteArray::toLongLong takes as that integer, and any other number that QByteArray::toDouble
// takes as a double — turned into an integer when it is whole and within 64 bits (1.0, 1e3, -0.0 are 1, 1000, 0).
// False where toDouble refuses the literal (1e400, 1e-400): QJsonDocument calls that an illegal number.
bool numberText(const char* begin, const char* end, bool integerForm, QString* text)
{
    const bool negative = *begin == '-';
    if (integerForm && end - begin - negative <= 18) {
        // Up to 18 digits always fit: the common case (times, sizes) without QByteArray's conversion.
        qint64 value = 0;
        for (const char* at = begin + negative; at < end; ++at)
            value = value * 10 + (*at - '0');
        if (text)
            *text = QString::number(negative ? -value : value);
        return true;
    }
    const QByteArray literal = QByteArray::fromRawData(begin, end - begin);
    bool ok = false;
    if (integerForm) {
        const qint64 value = literal.toLongLong(&ok);
        if (ok) {
            if (text)
                *text = QString::number(value);
            return true;
        }
    }
    const double value = literal.toDouble(&ok);
    if (!ok)
        return false;
    if (!text)
        return true;
    // As Qt's convertDoubleTo: within [-2^63, 2^63) and unchanged by the conversion.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (value >= -kTwoTo63 && value < kTwoTo63) {
        const auto whole = static_cast<qint64>(value);
        if (static_cast<double>(whole) == value) {
            *text = QString::number(whole);
            return true;
        }
    }
    *text = QString::number(value, 'g', 17);
    return true;
}

class IndexJsonReader
{
public:
    explicit IndexJsonReader(QByteArrayView bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    bool readDocument(QList<DraftRow>* entries);

private:
    // The byte at the reading position; NUL at the end, which no JSON token begins with.
    char peek() const { return m_at < m_end ? *m_at : '\0'; }
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    bool scanString(const char** begin, const char** end, bool* escaped);
    bool readString(QString* text);
    bool readKey(Key* key, bool inEntry);
    bool scanLiteral(const char* word, qsizetype size);
    bool scanNumber(QString* text);
    bool skipValue(int depth);
    bool readFieldValue(int depth, QString* text);
    bool readEntry(int depth, DraftRow* row);
    bool readStore(int depth, QList<DraftRow>* entries);

    const char* m_at;
    const char* const m_end;
};

// At an opening quote: checks the string and steps past its closing quote. The bytes between the quotes are
// [*begin, *end); `escaped` tells whether there is a backslash among them.
bool IndexJsonReader::scanString(const char** begin, const char** end, bool* escaped)
{
    if (peek() != '"')
        return false;
    const auto* at = reinterpret_cast<const unsigned char*>(m_at + 1);
    const auto* const stop = reinterpret_cast<const unsigned char*>(m_end);
    *begin = m_at + 1;
    *escaped = false;
    for (;;) {
        // Eight bytes at a time through the plain ASCII that most of an index is, then byte by byte.
        while (stop - at >= 8 && !hasSpecialByte(at))
            at += 8;
        while (at < stop && kPlain.plain[*at])
            ++at;
        if (at == stop)
            return false;
        const unsigned char c = *at;
        if (c == '"')
            break;
        if (c == '\\') {
            *escaped = true;
            if (stop - at < 2)
                return false;
            switch (at[1]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                at += 2;
                continue;
            case 'u':
                if (stop - at < 6)
                    return false;
                for (int i = 2; i < 6; ++i) {
                    if (hexValue(char(at[i])) < 0)
                        return false;
                }
                at += 6;
                continue;
            default: // QJsonDocument takes "\a" as "a"; JSON has no such escape
                return false;
            }
        }
        if (c < 0x20) // a raw control character, which QJsonDocument takes and JSON does not
            return false;
        const int length = utf8SequenceLength(at, stop);
        if (length == 0)
            return false;
        at += length;
    }
    *end = reinterpret_cast<const char*>(at);
    m_at = *end + 1;
    return true;
}

bool IndexJsonReader::readString(QString* text)
{
    const char* begin;
    const char* end;
    bool escaped;
    if (!scanString(&begin, &end, &escaped))
        return false;
    *text = escaped ? decodeEscapedString(begin, end) : QString::fromUtf8(begin, end - begin);
    return true;
}

// A member's name and its colon. `key` tells which of the entry's fields (inEntry) or whether the draft list it
// names; Other for any other name.
bool IndexJsonReader::readKey(Key* key, bool inEntry)
{
    skipSpace();
    const char* begin;
    const char* end;
    bool escaped;
    if (!scanString(&begin, &end, &escaped) || !take(':'))
        return false;
    QByteArray decoded;
    if (escaped) {
        // A name written with escapes ("draft\u005fname") is the same name to QJsonObject. The names looked for
        // are ASCII: a name that is not gives no match.
        const QString name = decodeEscapedString(begin, end);
        decoded = name.toUtf8();
        begin = decoded.constData();
        end = begin + decoded.size();
    }
    if (inEntry)
        *key = entryKey(begin, end - begin);
    else
        *key = isName(begin, end - begin, "all_draft_store") ? Key::Store : Key::Other;
    return true;
}

bool IndexJsonReader::scanLiteral(const char* word, qsizetype size)
{
    if (m_end - m_at < size || std::memcmp(m_at, word, size_t(size)) != 0)
        return false;
    m_at += size;
    return true;
}

// A number in JSON's form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. Its text to `text` unless that is null.
bool IndexJsonReader::scanNumber(QString* text)
{
    const char* const begin = m_at;
    if (peek() == '-')
        ++m_at;
    if (peek() == '0') {
        ++m_at;
    } else if (isDigit(peek())) {
        while (isDigit(peek()))
            ++m_at;
    } else {
        return false;
    }
    // One digit or more: the fraction's and the exponent's.
    auto digits = [this] {
        if (!isDigit(peek()))
            return false;
        while (isDigit(peek()))
            ++m_at;
        return true;
    };
    bool integerForm = true;
    if (peek() == '.') {
        ++m_at;
        if (!digits())
            return false;
        integerForm = false;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++m_at;
        if (peek() == '+' || peek() == '-')
            ++m_at;
        if (!digits())
            return false;
        integerForm = false;
    }
    return numberText(begin, m_at, integerForm, text);
}

// Steps over one value of any kind, checking it; `depth` arrays and objects are open around it. Iterative, with
// one byte per level open inside the value, so that deep nesting costs no stack.
bool IndexJsonReader::skipValue(int depth)
{
    bool isObject[kDepthLimit];
    int open = 0;
    Key ignored;
    for (;;) {
        skipSpace();
        switch (peek()) {
        case '{':
        case '[': {
            if (depth + open >= kDepthLimit)
                return false;
            const bool object = *m_at == '{';
            ++m_at;
            if (take(object ? '}' : ']'))
                break; // empty: a whole value
            isObject[open++] = object;
            if (object && !readKey(&ignored, false))
                return false;
            continue; // to the first member's or element's value
        }
        case '"': {
            const char* begin;
            const char* end;
            bool escaped;
            if (!scanString(&begin, &end, &escaped))
                return false;
            break;
        }
        case 't':
            if (!scanLiteral("true", 4))
                return false;
            break;
        case 'f':
            if (!scanLiteral("false", 5))
                return false;
            break;
        case 'n':
            if (!scanLiteral("null", 4))
                return false;
            break;
        default:
            if (!scanNumber(nullptr))
                return false;
            break;
        }
        // A value is complete: the next member or element of the innermost open container, or its end.
        for (;;) {
            if (open == 0)
                return true;
            skipSpace();
            const bool object = isObject[open - 1];
            if (peek() == ',') {
                ++m_at;
                if (object && !readKey(&ignored, false))
                    return false;
                break;
            }
            if (peek() != (object ? '}' : ']'))
                return false;
            ++m_at;
            --open;
        }
    }
}

// The value of one of an entry's fields as text; `depth` containers are open around it.
bool IndexJsonReader::readFieldValue(int depth, QString* text)
{
    skipSpace();
    switch (peek()) {
    case '"':
        return readString(text);
    case 't':
        *text = QStringLiteral("true");
        return scanLiteral("true", 4);
    case 'f':
        *text = QStringLiteral("false");
        return scanLiteral("false", 5);
    case 'n':
        *text = QString();
        return scanLiteral("null", 4);
    case '{':
    case '[':
        *text = QString();
        return skipValue(depth);
    default:
        return scanNumber(text);
    }
}

// One element of the draft list; `depth` containers are open around it. An element that is no object is a row
// of null texts, as QJsonValue::toObject gives an empty object for it.
bool IndexJsonReader::readEntry(int depth, DraftRow* row)
{
    skipSpace();
    if (peek() != '{')
        return skipValue(depth);
    if (depth + 1 > kDepthLimit)
        return false;
    ++m_at;
    if (take('}'))
        return true;
    // In the order of Key.
    QString* const fields[] = {&row->draft_name,      &row->draft_id,        &row->draft_fold_path,
                               &row->draft_json_file, &row->draft_root_path, &row->tm_draft_create,
                               &row->tm_draft_modified};
    for (;;) {
        Key key;
        if (!readKey(&key, true))
            return false;
        QString* const field = key < Key::Store ? fields[int(key)] : nullptr;
        // A field named twice is overwritten: the last one counts, as in QJsonObject.
        if (!(field ? readFieldValue(depth + 1, field) : skipValue(depth + 1)))
            return false;
        if (take(','))
            continue;
        return take('}');
    }
}

// At the draft list's opening bracket; `depth` containers are open around it.
bool IndexJsonReader::readStore(int depth, QList<DraftRow>* entries)
{
    if (depth + 1 > kDepthLimit)
        return false;
    ++m_at;
    if (take(']'))
        return true;
    for (;;) {
        DraftRow row;
        if (!readEntry(depth + 1, &row))
            return false;
        entries->append(std::move(row));
        if (take(','))
            continue;
        return take(']');
    }
}

bool IndexJsonReader::readDocument(QList<DraftRow>* entries)
{
    if (!take('{'))
        return false;
    bool store = false;
    if (!take('}')) {
        for (;;) {
            Key key;
            if (!readKey(&key, false))
                return false;
            skipSpace();
            if (key == Key::Store && peek() == '[') {
                // A draft list named twice: the last one counts, as in QJsonObject.
                entries->clear();
                if (!readStore(1, entries))
                    return false;
                store = true;
            } else {
                if (!skipValue(1))
                    return false;
                if (key == Key::Store)
                    store = false;
            }
            if (take(','))
                continue;
            if (!take('}'))
                return false;
            break;
        }
    }
    skipSpace();
    return store && m_at == m_end;
}

} // namespace

bool readIndexEntries(QByteArrayView indexUtf8, QList<DraftRow>* entries)
{
    entries->clear();
    return IndexJsonReader(indexUtf8).readDocument(entries);
}

} // namespace vantor
