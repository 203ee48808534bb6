// The support service's answers: the QR page (the picture address between "[[" and "]]"), the contact code page
// and the picture's first bytes. The first two lines of the input also serve as markers for TextBetween.
#include "FuzzSupport.h"

#include "notices/Support.h"
#include "support/StringCipher.h"

using namespace vantor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const SupportConfig config = [] {
        // ps.ini (the cipher key) in the scratch folder; the configured addresses enciphered as the file holds them.
        fuzz::dataDirInScratch();
        SupportConfig c;
        const std::string key = "vantorky";
        c.defaultContact = QString::fromStdString(EncipherText("docs/guide.html#contact", key));
        for (int i = 0; i < 4; ++i) {
            const std::string address = "https://example.com/contact/" + std::to_string(i);
            c.contacts[i] = QString::fromStdString(EncipherText(address, key));
        }
        c.vendorName = QStringLiteral("Vantor 支持");
        c.chatPrefix = QStringLiteral("tencent://message/?");
        return c;
    }();
    const QByteArray bytes = fuzz::inputBytes(data, size);
    const QString page = QString::fromUtf8(bytes);

    const QString address = TextBetween(page, QStringLiteral("[["), QStringLiteral("]]")).trimmed();
    if (!address.isEmpty() && !page.contains(address))
        fuzz::broken("a picture address that is not in the page", address);
    const QStringList lines = page.split(u'\n');
    const QString between = TextBetween(page, lines.value(0), lines.value(1));
    if (!between.isEmpty() && !page.contains(between, Qt::CaseInsensitive))
        fuzz::broken("a text between markers that is not in the page");

    // The contact code page as getpubkfqq takes it: trimmed; then what the messenger button would open.
    const QString code = page.trimmed();
    const QString contact = contactAddress(code, config);
    openableAddress(contact, config.chatPrefix, fuzz::scratch().path());
    openableAddress(address, config.chatPrefix, fuzz::scratch().path());
    decipherAddress(page);

    const int type = PictureType(bytes);
    if (type < 0 || type > 10)
        fuzz::broken("a picture type out of range");
    return 0;
}
