// Data link (.udl) files: any bytes as the file, read directly and through a "File Name=" connection string.
#include "FuzzSupport.h"

#include "store/ConnectionString.h"
#include "store/DataLinkFile.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::dataDirInScratch();
    // The same path is truncated and rewritten for each input, so the reads below see these bytes
    // alone.
    const QString path = fuzz::writeScratchFile(QStringLiteral("datalinks/vantor.udl"), fuzz::inputBytes(data, size));

    QString connectionString;
    QString error;
    // Refusing arbitrary bytes is fine; only a refusal with an empty error stops the run.
    if (!DataLinkFile::read(path, &connectionString, &error) && error.isEmpty())
        fuzz::broken("a data link file refused without a reason");

    ConnectionTarget target;
    // Text left by the direct read would hide a first reference refused without a reason.
    error.clear();
    // One reference carries the full path, the other a bare name under an upper-case keyword.
    for (const QString& reference :
         QStringList{QStringLiteral("File Name=") + path, QStringLiteral("FILE NAME=vantor.udl")}) {
        if (!ConnectionString::resolve(reference, fuzz::scratch().path(), &target, &error) && error.isEmpty())
            fuzz::broken("a data link reference refused without a reason");
    }
    return 0;
}
