#pragma once

#include <QString>

namespace vantor {

// The per-user folder under which the editor keeps its data: the local application-data folder on Windows,
// ~/Movies on macOS, the XDG data folder (QStandardPaths::GenericDataLocation, $XDG_DATA_HOME) elsewhere.
QString getUserDataPath();

// Puts the user-data folder that getbasedraftPath() starts from at `path` for this process (empty: the system's
// again). For tests: on Windows the system's folder comes from the shell and no variable moves it.
void setUserDataPathForTesting(const QString& path);

// The draft root: <user data>/JianyingPro/User Data/Projects/com.lveditor.draft (native separators, no trailing
// separator) — or, when the editor's settings file <user data>/JianyingPro/User Data/Config/globalSetting names a
// custom draft folder (section General, key currentCustomDraftPath) that holds a draft index, that folder.
QString getbasedraftPath();

// The editor's custom draft folder named by a globalSetting file, or an empty text. The file is a Qt-style INI
// file: backslashes doubled, values holding "," ";" or "=" double-quoted, non-ASCII as raw UTF-8.
QString customDraftPathFromSettings(const QString& globalSettingPath);

// The index file of a draft root: root_meta_info.json, or the older name root_draft_meta_info.json when only
// that one exists. Returns the current name when neither exists.
QString draftIndexPath(const QString& draftRoot);

} // namespace vantor
