#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>

namespace vantor {

// The log: every line "YYYYMMDD-HH:MM:SS  message" is announced through lineAdded (the log pane listens) and
// appended to the daily file "YYYYMMDD.log" (UTF-8) in the data folder. The file is named after the line's own
// time stamp, so lines on either side of midnight go to two files. log() may be called from any thread; lineAdded
// then reaches the window queued.
class Logger : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit Logger(QObject* parent = nullptr);

    // Replaces the clock (tests); an empty clock means the local time.
    void setClock(Clock clock);

    static QString formatLine(const QDateTime& time, const QString& message);
    static QString dailyFilePath(const QDate& date);

    // Emits lineAdded first, then appends the line to the daily file. False, with the reason, when the file
    // cannot be written; the line has been announced all the same.
    bool log(const QString& message, QString* error = nullptr);

signals:
    void lineAdded(const QString& line);

private:
    Clock m_clock;
    QMutex m_fileMutex;
};

} // namespace vantor
