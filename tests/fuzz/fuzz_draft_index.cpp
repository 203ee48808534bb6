// The editor's draft index as it is read for the import: found under either of its names in a draft root, decoded
// (ReadTextFileUtf8), parsed with relative paths taken inside the root, and every time turned into calendar text.
#include "FuzzSupport.h"

#include "catalogue/DraftIndex.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/TextFile.h"

using namespace vantor;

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
    const QString roots[2] = {currentRoot, olderRoot};
    for (int i = 0; i < 2; ++i) {
        const QString indexFile = draftIndexPath(roots[i]);
        const QByteArray text = ReadTextFileUtf8(indexFile);
        QString error;
        parsed[i] = getroot_meta_infomsg(text, u'/', u':', &contents[i], &error, roots[i]);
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
    // The text overload is what the companion program uses.
    DraftIndexContent fromText;
    getroot_meta_infomsg(decodeText(bytes), LocaleDateSeparator(), LocaleTimeSeparator(), &fromText, nullptr);
    return 0;
}
