#pragma once

#include <QString>
#include <QStringList>

namespace vantor {

// The media files a draft uses, read from <draft folder>/draft_meta_info.json: every file_Path value of
// draft_materials[].value[], in document order, duplicates kept. "./" references resolve inside the draft folder
// (normalised); absolute references in the platform's own form are listed as they are (native separators); empty
// values and other forms are skipped. Returns false when the folder text or the metadata text is empty; true
// otherwise, also with no references. Metadata that is not JSON (encrypted by newer editors) gives true, no
// entries and a reason in `notice`. Throws TextFileOpenError when the file cannot be opened.
bool getmediafiles(const QString& draftFolder, QStringList& list, QString* notice = nullptr);

// 32 upper-case hexadecimal digits of a new GUID, in the order of its registry form.
QString NewGuidHex();

} // namespace vantor
