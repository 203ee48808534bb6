/*
 * Alternates event delivery with short sleeps; the clock is checked after each pass, so slow
 * handlers lengthen the wait.
 */
#include "shell/Waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vantor {

void sleepn(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(10);
    } while (timer.elapsed() < milliseconds);
}

} // namespace vantor
