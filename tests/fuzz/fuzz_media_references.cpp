// A draft's draft_meta_info.json as getmediafiles reads it: any bytes, any JSON shape.
#include "FuzzSupport.h"

#include "catalogue/MediaReferences.h"
#include "catalogue/TextFile.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString draft = fuzz::scratch().filePath(QStringLiteral("草稿 1"));
    fuzz::writeScratchFile(QStringLiteral("草稿 1/draft_meta_info.json"), fuzz::inputBytes(data, size));
    QStringList list;
    QString notice;
    try {
        getmediafiles(draft, list, &notice);
    } catch (const TextFileOpenError&) {
        fuzz::broken("a written metadata file could not be opened");
    }
    for (const QString& file : list) {
        // Only absolute paths are listed: a relative one would name a file in the working folder.
        if (QDir::isRelativePath(file))
            fuzz::broken("a relative media reference listed", file);
    }
    return 0;
}
