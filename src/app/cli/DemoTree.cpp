/*
 * Builds a synthetic user-data tree for demos: a draft index, one folder per draft and placeholder
 * media files. The arguments are parsed into options first, then a single pass over the drafts
 * adds an index entry for each and, unless only the index is wanted, writes that draft's files;
 * the index itself is written last. One generator, started from the seed, is passed by reference
 * through the helpers, so adding, dropping or reordering a draw changes the values that follow.
 * The seed does not fix everything: the ids are fresh UUIDs and the times count back from the
 * current moment.
 */
#include "cli/DemoTree.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTextStream>
#include <QUuid>

#include <random>

namespace vantor::cli {

namespace {

// Up to 18 drafts take these names as they stand; with more, the list is reused and the draft's
// number is appended, so draft 19 gets the first name followed by " 19". The names also become
// part of the clips' file names, so each must stay valid in a path.
const char* const kNames[] = {
    "旅行vlog-云南",  "毕业典礼",       "美食探店 第3期", "宝宝周岁",         "产品开箱：耳机",   "婚礼快剪",
    "城市夜景延时",   "健身打卡 Day 30", "读书分享《活着》", "猫咪日常 🐱",      "春节家庭聚会",     "滑雪教学'初级'",
    "咖啡拉花,入门",  "海边日落",       "自驾318",        "周末露营",         "钢琴练习曲",       "开学第一天",
};

// An empty dir means that no directory was given; the parser relies on this both to accept the
// first plain argument and to report the usage.
struct Options
{
    QString dir;
    int drafts = 12;
    int years = 3;
    quint32 seed = 20261214;
    bool indexOnly = false;
};

// On failure the comma expression stores the message and yields false; options may then be half
// filled and must not be used. A repeated option overwrites the earlier value, while a second
// directory counts as an unknown argument.
bool parseOptions(const QStringList& arguments, Options* options, QString* error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Consumes the following argument by advancing the loop's own index, so the loop does not
        // see the value again. ok stays false when nothing follows, and toInt clears it for text
        // or a number too large for int; zero and negative numbers are refused by the last test.
        auto next = [&](int* value) {
            bool ok = false;
            if (i + 1 < arguments.size())
                *value = arguments[++i].toInt(&ok);
            return ok && *value > 0;
        };
        int number = 0;
        if (argument == QLatin1String("--drafts")) {
            if (!next(&options->drafts))
                return *error = QStringLiteral("--drafts takes a positive number"), false;
        } else if (argument == QLatin1String("--years")) {
            if (!next(&options->years))
                return *error = QStringLiteral("--years takes a positive number"), false;
        } else if (argument == QLatin1String("--seed")) {
            if (!next(&number))
                return *error = QStringLiteral("--seed takes a positive number"), false;
            options->seed = quint32(number);
        } else if (argument == QLatin1String("--index-only")) {
            options->indexOnly = true;
        } else if (options->dir.isEmpty() && !argument.startsWith(QLatin1String("--"))) {
            options->dir = argument;
        } else {
            return *error = QStringLiteral("unknown argument: %1").arg(argument), false;
        }
    }
    if (options->dir.isEmpty())
        return *error = QStringLiteral("usage: vantor-cli make-demo DIR [--drafts N] [--years Y] [--seed S] [--index-only]"),
               false;
    return true;
}

// Creates the parent folders first, so callers can name files in folders that don't exist yet. If
// that fails, the open fails too and gives the false result. An existing file is replaced.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool writeJson(const QString& path, const QJsonObject& object)
{
    return writeBytes(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A small cover: a gradient in the draft's own colour with a play mark, no text (no fonts needed).
bool writeCover(const QString& path, std::mt19937& random)
{
    // A new QImage holds undefined pixels; the gradient fill over the whole rectangle is what
    // initialises them.
    QImage image(320, 180, QImage::Format_RGB32);
    const QColor base = QColor::fromHsv(int(random() % 360), 150, 200);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 180);
    gradient.setColorAt(0, base.darker(160));
    gradient.setColorAt(1, base);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(Qt::NoPen);
    const QPointF play[3] = {{145, 70}, {145, 110}, {180, 90}};
    painter.drawPolygon(play, 3);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "JPG", 80);
}

QString forwardSlashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Milliseconds become microseconds, plus a fixed 123 so that the value does not end in three
// zeros: one second after the epoch gives 1000123.
qint64 microseconds(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() * 1000 + 123;
}

QJsonObject material(const QString& filePath, const QString& kind, std::mt19937& random)
{
    // Keys in the editor's alphabetical order; file_Path is never the last member.
    QJsonObject value;
    value.insert(QStringLiteral("create_time"), qint64(1700000000 + random() % 10000000));
    value.insert(QStringLiteral("duration"), qint64(random() % 60000000));
    value.insert(QStringLiteral("extra_info"), QFileInfo(filePath).fileName());
    value.insert(QStringLiteral("file_Path"), filePath);
    value.insert(QStringLiteral("height"), 1080);
    value.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    value.insert(QStringLiteral("import_time"), qint64(1700000000 + random() % 10000000));
    value.insert(QStringLiteral("metetype"), kind);
    value.insert(QStringLiteral("type"), 0);
    value.insert(QStringLiteral("width"), 1920);
    return value;
}

} // namespace

int runMakeDemo(const QStringList& arguments)
{
    QTextStream err(stderr);
    Options options;
    QString error;
    if (!parseOptions(arguments, &options, &error)) {
        err << error << '\n';
        return 2;
    }

    std::mt19937 random(options.seed);
    // The paths are made absolute here, so those stored in the JSON do not depend on the working
    // directory even when DIR is relative.
    const QString root = QDir(options.dir).absoluteFilePath(QStringLiteral("JianyingPro/User Data/Projects/com.lveditor.draft"));
    const QString mediaDir = QDir(options.dir).absoluteFilePath(QStringLiteral("素材 Media"));
    if (!QDir().mkpath(root)) {
        err << "cannot create " << root << '\n';
        return 1;
    }

    // Times spread over the last `years` years up to today, in UTC+8 like the editor's users; newest first.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // One day less than the full years: 3 years give 1094 days, or 94521600 seconds. With at least
    // one year the span stays positive, which the modulo below needs. The 64-bit cast comes first
    // because the product would overflow int from 69 years on.
    const qint64 span = qint64(options.years) * 365 * 86400 - 86400;
    std::vector<qint64> modified(std::size_t(options.drafts));
    for (qint64& seconds : modified)
        seconds = now.toSecsSinceEpoch() - qint64(random() % quint64(span));
    std::sort(modified.begin(), modified.end(), std::greater<>());

    QJsonArray store;
    // Once a write fails, the && chains skip all later writes, the index included; the loop still
    // runs to its end and the failure is reported once after it.
    bool ok = true;
    for (int i = 0; i < options.drafts; ++i) {
        const QString name = options.drafts <= int(std::size(kNames))
            ? QString::fromUtf8(kNames[i])
            : QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[i % std::size(kNames)])).arg(i + 1);
        // The running number keeps apart the folders of drafts that fall on the same day.
        const QString folderName = QStringLiteral("%1月%2日 草稿%3")
                                       .arg(QDateTime::fromSecsSinceEpoch(modified[std::size_t(i)]).date().month())
                                       .arg(QDateTime::fromSecsSinceEpoch(modified[std::size_t(i)]).date().day())
                                       .arg(i + 1);
        const QString folder = QDir(root).filePath(folderName);
        const QDateTime modifiedAt = QDateTime::fromSecsSinceEpoch(modified[std::size_t(i)], Qt::UTC);
        // Up to just under 40 days before the modification, so a draft is never created after it
        // was modified.
        const QDateTime createdAt = modifiedAt.addSecs(-qint64(random() % (40 * 86400)));

        QJsonObject entry;
        entry.insert(QStringLiteral("draft_cloud_last_action_download"), false);
        // The folder part has forward slashes and only the separator before the file name is a
        // backslash; draft_json_file below is built the same way.
        entry.insert(QStringLiteral("draft_cover"),
                     QString(forwardSlashes(folder) + QStringLiteral("\\draft_cover.jpg")));
        entry.insert(QStringLiteral("draft_fold_path"), forwardSlashes(folder));
        entry.insert(QStringLiteral("draft_id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        entry.insert(QStringLiteral("draft_is_invisible"), false);
        entry.insert(QStringLiteral("draft_json_file"),
                     QString(forwardSlashes(folder) + QStringLiteral("\\draft_content.json")));
        entry.insert(QStringLiteral("draft_name"), name);
        entry.insert(QStringLiteral("draft_new_version"), QString());
        entry.insert(QStringLiteral("draft_root_path"), forwardSlashes(root));
        entry.insert(QStringLiteral("draft_timeline_materials_size_"), qint64(random() % 500000000));
        entry.insert(QStringLiteral("draft_type"), QString());
        entry.insert(QStringLiteral("tm_draft_cloud_completed"), QString());
        entry.insert(QStringLiteral("tm_draft_cloud_modified"), 0);
        entry.insert(QStringLiteral("tm_draft_create"), microseconds(createdAt));
        entry.insert(QStringLiteral("tm_draft_modified"), microseconds(modifiedAt));
        entry.insert(QStringLiteral("tm_draft_removed"), 0);
        entry.insert(QStringLiteral("tm_duration"), qint64(random() % 600000000));
        store.append(entry);

        // The entry is already stored, so the index lists folders that are not created. The draws
        // for covers and media are skipped too, so from the second draft on the same seed gives
        // other values than a full run.
        if (options.indexOnly)
            continue;
        // The draft's own files, and media it uses from outside the draft folder.
        ok = ok && writeCover(QDir(folder).filePath(QStringLiteral("draft_cover.jpg")), random);
        ok = ok && writeBytes(QDir(folder).filePath(QStringLiteral("draft_content.json")), "{\"materials\":{}}");
        QJsonArray videos;
        QJsonArray pictures;
        const QString clip = QDir(mediaDir).filePath(QStringLiteral("%1 片段%2.mp4").arg(name).arg(i + 1));
        ok = ok && writeBytes(clip, QByteArray(int(2048 + random() % 4096), char('a' + i % 26)));
        videos.append(material(clip, QStringLiteral("video"), random));
        // Four tracks are shared in turn: drafts 1, 5 and 9 all refer to track 1. Each is written
        // only if it is not there yet, so a second run keeps the existing ones.
        const QString music = QDir(mediaDir).filePath(QStringLiteral("背景音乐 %1.mp3").arg(i % 4 + 1));
        if (!QFile::exists(music))
            ok = ok && writeBytes(music, QByteArray(3000, char('m')));
        videos.append(material(music, QStringLiteral("music"), random));
        if (i == 0) {
            // A copy the editor keeps inside the draft folder, referenced relatively.
            const QByteArray bytes(1500, 'p');
            // The file is named after the MD5 of its own content, and the material entry must use
            // the same name to find it.
            const QString md5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
            ok = ok && writeBytes(QDir(folder).filePath(QStringLiteral("Resources/local/%1.png").arg(md5)), bytes);
            pictures.append(material(QStringLiteral("./Resources/local/%1.png").arg(md5), QStringLiteral("photo"), random));
        }
        QJsonObject meta;
        meta.insert(QStringLiteral("draft_fold_path"), forwardSlashes(folder));
        // Music sits in the type 0 list beside the clips, told apart by its metetype. The type 1
        // list is present but empty for every draft except the first.
        meta.insert(QStringLiteral("draft_materials"),
                    QJsonArray{QJsonObject{{QStringLiteral("type"), 0}, {QStringLiteral("value"), videos}},
                               QJsonObject{{QStringLiteral("type"), 1}, {QStringLiteral("value"), pictures}}});
        meta.insert(QStringLiteral("draft_name"), name);
        meta.insert(QStringLiteral("tm_draft_modified"), microseconds(modifiedAt));
        ok = ok && writeJson(QDir(folder).filePath(QStringLiteral("draft_meta_info.json")), meta);
    }

    QJsonObject index;
    index.insert(QStringLiteral("all_draft_store"), store);
    // Deliberately not the number of entries: 12 drafts give 19.
    index.insert(QStringLiteral("draft_ids"), options.drafts + 7);
    index.insert(QStringLiteral("root_path"), forwardSlashes(root));
    ok = ok && writeJson(QDir(root).filePath(QStringLiteral("root_meta_info.json")), index);
    if (!ok) {
        err << "cannot write the demo tree under " << options.dir << '\n';
        return 1;
    }
    // Standard output gets only the root path, and only on success, so a script can read it
    // directly.
    QTextStream(stdout) << root << '\n';
    return 0;
}

} // namespace vantor::cli
