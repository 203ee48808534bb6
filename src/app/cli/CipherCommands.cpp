#include "cli/CipherCommands.h"

#include "support/StringCipher.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace vantor::cli {

namespace {

const char kUsage[] = "usage: vantor-cli encipher --key KEY TEXT\n"
                      "       vantor-cli decipher --key KEY HEX\n";

int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// The key and the one text of the command line, both as UTF-8; an empty key or text counts as given.
struct Arguments
{
    std::string key;
    std::string text;
};

std::optional<Arguments> parse(const QStringList& arguments)
{
    std::optional<QString> key;
    std::optional<QString> text;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && argument == QLatin1String("--key")) {
            if (key || i + 1 >= arguments.size())
                return std::nullopt;
            key = arguments.at(++i);
        } else if (!optionsEnded && argument.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            if (text)
                return std::nullopt;
            text = argument;
        }
    }
    if (!key || !text)
        return std::nullopt;
    return Arguments{key->toUtf8().toStdString(), text->toUtf8().toStdString()};
}

void writeLine(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int runEncipher(const QStringList& arguments)
{
    const std::optional<Arguments> parsed = parse(arguments);
    if (!parsed)
        return usage();
    writeLine(EncipherText(parsed->text, parsed->key));
    return 0;
}

int runDecipher(const QStringList& arguments)
{
    const std::optional<Arguments> parsed = parse(arguments);
    if (!parsed)
        return usage();
    // DecipherText answers a malformed cipher text with an empty text, as it does a cipher text of an empty text;
    // only the first is an error here.
    const std::string& cipher = parsed->text;
    if (cipher.empty() || !std::all_of(cipher.begin(), cipher.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        })) {
        const QByteArray message = "decipher: \"" + QByteArray::fromStdString(cipher)
                                   + "\" is not a cipher text (hexadecimal digits)\n";
        std::fwrite(message.constData(), 1, std::size_t(message.size()), stderr);
        return 1;
    }
    writeLine(DecipherText(cipher, parsed->key));
    return 0;
}

} // namespace vantor::cli
