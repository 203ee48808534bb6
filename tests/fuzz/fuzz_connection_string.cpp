// Connection strings as the connection files and the settings dialog hold them: parsed, composed again, resolved
// into a driver target, and their passwords masked.
#include "FuzzSupport.h"

#include "store/ConnectionString.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::dataDirInScratch();
    const QString text = QString::fromUtf8(fuzz::inputBytes(data, size));

    const ConnectionString::Pairs pairs = ConnectionString::parse(text);
    if (ConnectionString::parse(ConnectionString::compose(pairs)) != pairs)
        fuzz::broken("parse(compose(pairs)) differs from pairs", ConnectionString::compose(pairs));

    ConnectionTarget target;
    QString error;
    if (!ConnectionString::resolve(text, fuzz::scratch().path(), &target, &error) && error.isEmpty())
        fuzz::broken("a connection string refused without a reason");

    // What reaches the log shows none of the passwords. Masked as it is (passwords made of '*' must not make the
    // masking slow), and then with every '*' of the text turned into a character the text does not hold: there
    // every '*' of the shown text is a mask's, so a password found in it (it holds no '*') was shown. Looked for
    // in the text as it is, a password such as "*x" may be read off a mask and the character beside it.
    ConnectionString::hidePasswords(ConnectionString::maskPasswords(text), ConnectionString::passwords(text));
    QChar apart(0xE000);
    while (text.contains(apart))
        apart = QChar(apart.unicode() + 1);
    const QString starless = QString(text).replace(u'*', apart);
    const QStringList passwords = ConnectionString::passwords(starless);
    const QString shown = ConnectionString::hidePasswords(ConnectionString::maskPasswords(starless), passwords);
    for (const QString& password : passwords) {
        if (shown.contains(password))
            fuzz::broken("a password left in the shown text", shown);
    }
    ConnectionString::isDataLinkReference(text);
    ConnectionString::dataLinkPath(text);
    return 0;
}
