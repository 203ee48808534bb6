#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace vantor {

class Connection;
enum class ProjectType;

// One project that keeps a copy of a draft folder: its type and its target folder.
struct DraftProject
{
    ProjectType type;
    QString target;
    bool operator==(const DraftProject&) const = default;
};

// The draft folders that already have a backup or sync project, by draftFolderKey(folder), each with its projects
// in the order they were made. The store keeps no time of a project's runs, so only the type and the target are
// known. Reads the draft entries of tb_draft_info only (media entries belong to their draft). False, with the
// reason, when the store cannot be read; the map is then empty. User-interface thread (the first connection).
bool readDraftProjects(Connection& store, QHash<QString, QList<DraftProject>>& projects, QString* error = nullptr);

// The key under which a draft folder is looked up: native separators, no trailing separator, and on Windows the
// letter case folded (one folder, whichever way it was typed).
QString draftFolderKey(const QString& folder);

} // namespace vantor
