// vantor-cli: what the draft import would store, a draft's media references, a mirror, tree copy or count of
// folders, and the sync and backup runs of the window's pages on the ticked entries, as JSON on standard output, for
// scripts, nightly jobs and support; also a configuration text enciphered or deciphered, as one line. Messages and
// the runs' log lines go to standard error; exit code 0 on success, 1 when a file cannot be read or parsed, a file
// operation failed, the store cannot be opened, a run was stopped or a cipher text is malformed, 2 on bad usage.
#include "catalogue/DraftIndex.h"
#include "catalogue/DraftLocation.h"
#include "catalogue/MediaReferences.h"
#include "catalogue/TextFile.h"
#include "cli/BackupCommands.h"
#include "cli/CipherCommands.h"
#include "cli/DemoTree.h"
#include "cli/JsonText.h"
#include "cli/SyncCommands.h"
#include "cli/TransferCommands.h"
#include "shell/Version.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <signal.h>
#endif

using vantor::cli::jsonString;

namespace {

const char kUsage[] = "usage: vantor-cli drafts [--root DIR]\n"
                      "       vantor-cli media DRAFT_FOLDER\n"
                      "       vantor-cli make-demo DIR [--drafts N] [--years Y] [--seed S] [--index-only]\n"
                      "       vantor-cli mirror SRC DST [--hook-gaps]\n"
                      "       vantor-cli copytree SRC DST [--overwrite] [--hook-gaps]\n"
                      "       vantor-cli count DIR [--hook-gaps]\n"
                      "       vantor-cli sync [--reverse --yes] [--data-dir DIR]\n"
                      "       vantor-cli delete-sync-targets --yes [--data-dir DIR]\n"
                      "       vantor-cli backup [--keep] [--data-dir DIR]\n"
                      "       vantor-cli restore --yes [--data-dir DIR]\n"
                      "       vantor-cli delete-backups --yes [--data-dir DIR]\n"
                      "       vantor-cli move --yes [--data-dir DIR]\n"
                      "       vantor-cli encipher --key KEY TEXT\n"
                      "       vantor-cli decipher --key KEY HEX\n"
                      "       vantor-cli --help | --version\n"
                      "\n"
                      "sync and delete-sync-targets work on the ticked sync entries, backup, restore, delete-backups\n"
                      "and move on the ticked backup entries of the store Vantor opens (DBSetting.dat in its data\n"
                      "folder, or in DIR). Log lines go to standard error and to the daily log, the run's status at\n"
                      "most every 5 s when it changed; one JSON object goes to standard output. Without --yes the\n"
                      "commands that need it say what they would do and exit 2. Ctrl+C, SIGINT or SIGTERM stops the\n"
                      "run at the next file (exit code 1).\n";

void writeOut(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
}

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}


// Drafts as objects whose keys keep draft_info's column order (QJsonObject would sort them).
QString draftsJson(const QList<vantor::DraftRow>& rows)
{
    const QStringList& columns = vantor::DraftRow::columnNames();
    QString out = QStringLiteral("[");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        out += r == 0 ? QStringLiteral("\n  {") : QStringLiteral(",\n  {");
        const QStringList values = rows.at(r).values();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            out += c == 0 ? QStringLiteral("\n    ") : QStringLiteral(",\n    ");
            out += jsonString(columns.at(c)) + QStringLiteral(": ") + jsonString(values.at(c));
        }
        out += QStringLiteral("\n  }");
    }
    out += rows.isEmpty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
    return out;
}

QString stringsJson(const QStringList& list)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < list.size(); ++i)
        out += (i == 0 ? QStringLiteral("\n  ") : QStringLiteral(",\n  ")) + jsonString(list.at(i));
    out += list.isEmpty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n");
    return out;
}

// The rows the import would write from the index of `root`, read and parsed the same way.
int runDrafts(const QStringList& arguments)
{
    QString root;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--root") && i + 1 < arguments.size() && root.isEmpty())
            root = arguments.at(++i);
        else
            return usage();
    }
    if (root.isEmpty())
        root = vantor::getbasedraftPath();

    const QString indexFile = vantor::draftIndexPath(root);
    QString text;
    try {
        text = vantor::ReadTextFile(indexFile);
    } catch (const vantor::TextFileOpenError& e) {
        writeErr(QString::fromUtf8(e.what()));
        return 1;
    }
    vantor::DraftIndexContent content;
    QString error;
    // Relative paths in the index are taken inside the index's own folder, as the import takes them.
    if (!vantor::getroot_meta_infomsg(text, vantor::LocaleDateSeparator(), vantor::LocaleTimeSeparator(), &content,
                                      &error, QFileInfo(indexFile).absolutePath())) {
        writeErr(QStringLiteral("\"%1\": %2").arg(indexFile, error));
        return 1;
    }
    for (const QString& line : content.skipped)
        writeErr(line);
    writeOut(draftsJson(content.rows));
    return 0;
}

int runMedia(const QStringList& arguments)
{
    if (arguments.size() != 1 || arguments.first().isEmpty())
        return usage();
    QStringList list;
    QString notice;
    try {
        if (!vantor::getmediafiles(arguments.first(), list, &notice)) {
            writeErr(QStringLiteral("draft_meta_info.json of \"%1\" is empty").arg(arguments.first()));
            return 1;
        }
    } catch (const vantor::TextFileOpenError& e) {
        writeErr(QString::fromUtf8(e.what()));
        return 1;
    }
    if (!notice.isEmpty())
        writeErr(notice);
    writeOut(stringsJson(list));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef Q_OS_WIN
    SetConsoleOutputCP(CP_UTF8);
#else
    // A reader of our output that goes away (vantor-cli restore --yes 2>&1 | head -1) must not end the process in
    // the middle of a run: writes to it fail with EPIPE, the lines are dropped, and the run goes to its end.
    ::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vantor-cli"));

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    const QString command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("drafts"))
        return runDrafts(rest);
    if (command == QLatin1String("media"))
        return runMedia(rest);
    if (command == QLatin1String("make-demo"))
        return vantor::cli::runMakeDemo(rest);
    if (command == QLatin1String("mirror"))
        return vantor::cli::runMirror(rest);
    if (command == QLatin1String("copytree"))
        return vantor::cli::runCopyTree(rest);
    if (command == QLatin1String("count"))
        return vantor::cli::runCount(rest);
    if (command == QLatin1String("sync"))
        return vantor::cli::runSync(rest);
    if (command == QLatin1String("delete-sync-targets"))
        return vantor::cli::runDeleteSyncTargets(rest);
    if (command == QLatin1String("backup"))
        return vantor::cli::runBackup(rest);
    if (command == QLatin1String("restore"))
        return vantor::cli::runRestore(rest);
    if (command == QLatin1String("delete-backups"))
        return vantor::cli::runDeleteBackups(rest);
    if (command == QLatin1String("move"))
        return vantor::cli::runMove(rest);
    if (command == QLatin1String("encipher"))
        return vantor::cli::runEncipher(rest);
    if (command == QLatin1String("decipher"))
        return vantor::cli::runDecipher(rest);
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version") && rest.isEmpty()) {
        writeOut(QStringLiteral("vantor-cli %1\n").arg(vantor::GetProgramVersion()));
        return 0;
    }
    return usage();
}
