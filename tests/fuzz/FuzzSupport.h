// Shared by the fuzz targets: a scratch folder for readers that take a path, and a check that stops the run.
#pragma once

#include "shell/Locations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vantor::fuzz {

// One folder per fuzzing process (libFuzzer's workers are processes), below $TMPDIR: scripts/fuzz points it at
// memory where it can. Removed at exit; a crashed run leaves it behind in $TMPDIR.
inline const QTemporaryDir& scratch()
{
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vantor-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "fuzz: cannot make a scratch folder in %s\n", qPrintable(QDir::tempPath()));
        std::abort();
    }
    return dir;
}

// Points the program's data folder at the scratch folder, once: what a reader takes from the data folder (a data
// link file named without a folder, ps.ini) is taken there, never from the user's.
inline void dataDirInScratch()
{
    static const bool pointed = [] {
        Locations::setDataDirForTesting(scratch().path());
        return true;
    }();
    (void)pointed;
}

// `name` below the scratch folder (folders made as needed), holding `bytes`.
inline QString writeScratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = scratch().filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

inline QByteArray inputBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A property of the reader that the input broke: reported like a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail.left(400)));
    std::abort();
}

} // namespace vantor::fuzz
