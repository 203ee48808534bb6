// The editor's draft index as it is read for the import: found under either of its names in a draft root, decoded
// (ReadTextFileUtf8), parsed with relative paths taken inside the root, and every time turned into calendar text.
// The streaming reader is held against QJsonDocument on the raw bytes, on the decoded text and on an index in strict
// JSON made from the bytes (IndexRecipe).
#include "FuzzSupport.h"

#include "catalogue/DraftIndex.h"
#include "catalogue/DraftIndexDetail.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"

using namespace vantor;

namespace {

// An index that the streaming reader takes reads as QJsonDocument reads it: the same rows, every field the same
// text (a null one null), the same lines for the drafts left out. What it does not take goes to QJsonDocument.
void compareReaders(const QByteArray& index, const QString& indexFolder)
{
    DraftIndexContent streamed, qt;
    QString error;
    if (!detail::readDraftIndex(index, u'/', u':', &streamed, &error, indexFolder, detail::IndexReader::FastOnly))
        return;
    if (!detail::readDraftIndex(index, u'/', u':', &qt, &error, indexFolder, detail::IndexReader::QtOnly))
        fuzz::broken("the streaming reader takes an index that QJsonDocument refuses", error);
    if (streamed.rows.size() != qt.rows.size())
        fuzz::broken("the streaming reader lists another number of drafts");
    if (streamed.skipped != qt.skipped)
        fuzz::broken("the streaming reader leaves out other drafts", streamed.skipped.join(u'\n'));
    for (qsizetype r = 0; r < qt.rows.size(); ++r) {
        const QStringList fast = streamed.rows.at(r).values(), reference = qt.rows.at(r).values();
        for (qsizetype c = 0; c < reference.size(); ++c) {
            if (fast.at(c) != reference.at(c) || fast.at(c).isNull() != reference.at(c).isNull())
                fuzz::broken("the streaming reader gives another text", DraftRow::columnNames().at(c));
        }
    }
}

// An index in strict JSON made from the input's bytes, so that most inputs reach the streaming reader's whole path
// and not only its refusals: members and entries of every kind, field names plain, escaped and unknown, strings
// of escapes (surrogates lone and paired), raw UTF-8 of every length and path characters, numbers of every form,
// nested values, blanks. Past the input's end every choice is the first one, so the document ends.
class IndexRecipe
{
public:
    IndexRecipe(const std::uint8_t* data, std::size_t size) : m_at(data), m_end(data + size) {}

    QByteArray document()
    {
        QByteArray out = "{";
        const int members = 1 + next() % 4;
        for (int i = 0; i < members; ++i) {
            if (i)
                out += ',';
            if (next() % 4 == 0) {
                key(out);
                value(out, 1);
                continue;
            }
            out += "\"all_draft_store\":[";
            const int entries = next() % 6;
            for (int e = 0; e < entries; ++e) {
                if (e)
                    out += ',';
                entry(out);
            }
            out += ']';
        }
        return out + '}';
    }

private:
    std::uint8_t next() { return m_at < m_end ? *m_at++ : 0; }
    bool more() const { return m_at < m_end; }
    void blank(QByteArray& out)
    {
        static const char* const blanks[] = {"", " ", "\n", "\t", "\r\n  "};
        out += blanks[next() % 8 % 5];
    }
    void entry(QByteArray& out)
    {
        if (next() % 8 == 0) {
            value(out, 2);
            return;
        }
        // Mostly readable times first, so that drafts are listed (every field compared) as well as left out.
        const bool times = next() % 4 != 0;
        out += times ? R"({"tm_draft_create":1712345678000000,"tm_draft_modified":1712345678000000)" : "{";
        const int members = next() % 10;
        for (int i = 0; i < members && more(); ++i) {
            if (i || times)
                out += ',';
            key(out);
            if (next() % 3 == 0)
                out += QByteArray::number(qint64(1700000000000000) + next() * 1000003LL);
            else
                value(out, 3);
        }
        out += '}';
    }
    void key(QByteArray& out)
    {
        static const char* const names[] = {
            "draft_name", "draft_id", "draft_fold_path", "draft_json_file", "draft_root_path", "tm_draft_create",
            "tm_draft_modified", "draft_cover", "all_draft_store", "draft\\u005fname", "tm_draft_\\u0063reate",
            "draft_id\\u0000", "",
        };
        blank(out);
        const std::uint8_t choice = next();
        if (choice % 16 < std::size(names)) {
            out += '"';
            out += names[choice % 16];
            out += '"';
        } else {
            string(out);
        }
        blank(out);
        out += ':';
        blank(out);
    }
    void value(QByteArray& out, int depth)
    {
        blank(out);
        switch (next() % 9) {
        case 0: string(out); break;
        case 1: number(out); break;
        case 2: out += "true"; break;
        case 3: out += "false"; break;
        case 4: out += "null"; break;
        case 5:
        case 6: {
            const bool object = next() % 2;
            out += object ? '{' : '[';
            const int members = depth < 600 ? next() % 4 : 0;
            for (int i = 0; i < members && more(); ++i) {
                if (i)
                    out += ',';
                if (object)
                    key(out);
                value(out, depth + 1);
            }
            out += object ? '}' : ']';
            break;
        }
        default: string(out); break;
        }
        blank(out);
    }
    void string(QByteArray& out)
    {
        static const char* const pieces[] = {"\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t",
                                             "/", "\\\\", "C:", "17", "草稿", "😀", "a b", "\xEF\xBB\xBF"};
        out += '"';
        const int length = next() % 12;
        for (int i = 0; i < length && more(); ++i) {
            const std::uint8_t choice = next();
            if (choice < 64) {
                const char printable = char(0x20 + choice % 0x5F);
                out += printable == '"' || printable == '\\' ? 'x' : printable;
            } else if (choice < 96) {
                // Any UTF-16 unit, surrogates included.
                out += "\\u" + QByteArray::number(next() << 8 | next(), 16).rightJustified(4, '0');
            } else if (choice < 128) {
                // Any code point but the surrogates, as raw UTF-8.
                char32_t code = char32_t(next()) << 16 | char32_t(next()) << 8 | next();
                code %= 0x110000;
                if (code < 0x20 || (code >= 0xD800 && code < 0xE000) || code == '"' || code == '\\')
                    code = 0xE9;
                out += QString::fromUcs4(&code, 1).toUtf8();
            } else {
                out += pieces[choice % std::size(pieces)];
            }
        }
        out += '"';
    }
    void number(QByteArray& out)
    {
        if (next() % 2)
            out += '-';
        const int digits = next() % 24;
        if (digits == 0)
            out += '0';
        else
            out += char('1' + next() % 9);
        for (int i = 1; i < digits; ++i)
            out += char('0' + next() % 10);
        if (next() % 3 == 0) {
            out += '.';
            out += QByteArray::number(next());
        }
        if (next() % 4 == 0) {
            out += next() % 2 ? 'e' : 'E';
            out += "+-"[next() % 2];
            out += QByteArray::number(next() % 40);
        }
    }

    const std::uint8_t* m_at;
    const std::uint8_t* const m_end;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::inputBytes(data, size);
    // The same bytes under the current name and, in another root, under the older one: both read alike.
    const QString currentRoot = fuzz::scratch().filePath(QStringLiteral("current"));
    const QString olderRoot = fuzz::scratch().filePath(QStringLiteral("older"));
    fuzz::writeScratchFile(QStringLiteral("current/root_meta_info.json"), bytes);
    fuzz::writeScratchFile(QStringLiteral("older/root_draft_meta_info.json"), bytes);

    DraftIndexContent contents[2];
    bool parsed[2];
    QByteArray texts[2];
    const QString roots[2] = {currentRoot, olderRoot};
    for (int i = 0; i < 2; ++i) {
        const QString indexFile = draftIndexPath(roots[i]);
        texts[i] = ReadTextFileUtf8(indexFile);
        QString error;
        parsed[i] = getroot_meta_infomsg(texts[i], u'/', u':', &contents[i], &error, roots[i]);
        if (!parsed[i] && error.isEmpty())
            fuzz::broken("an index refused without a reason");
    }
    if (parsed[0] != parsed[1] || contents[0].rows.size() != contents[1].rows.size()
        || contents[0].skipped.size() != contents[1].skipped.size())
        fuzz::broken("the older index name reads differently");

    for (const DraftRow& row : contents[0].rows) {
        // Every listed draft has both calendar texts; the catalogue groups by their month.
        if (row.pc_draft_create.size() != 19 || row.pc_draft_modified.size() != 19)
            fuzz::broken("a listed draft without calendar times", row.draft_name);
        for (const QString* path : {&row.draft_fold_path, &row.draft_json_file, &row.draft_root_path}) {
            if (!path->isEmpty() && QDir::isRelativePath(*path) && !(path->size() >= 2 && path->at(1) == u':'))
                fuzz::broken("a relative path left relative", *path);
        }
    }
    compareReaders(bytes, currentRoot);
    if (texts[0] != bytes)
        compareReaders(texts[0], currentRoot);
    compareReaders(IndexRecipe(data, size).document(), currentRoot);

    // The text overload is what the companion program uses.
    DraftIndexContent fromText;
    getroot_meta_infomsg(decodeText(bytes), LocaleDateSeparator(), LocaleTimeSeparator(), &fromText, nullptr);
    return 0;
}
