#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace vantor {

// One plain HTTP GET, waited for while the event loop keeps running (the window paints and answers meanwhile).
struct HttpGet
{
    QUrl url;
    int timeoutMs = 9000;     // longest wait for the next bytes
    QByteArray userAgent;
    QByteArray accept = "*/*";
    QByteArray referer;       // sent when not empty
    qint64 maxBytes = 64 * 1024;
    int maxRedirects = 5;     // followed only to http and https addresses
};

struct HttpResult
{
    bool ok = false;
    QByteArray body;
    QString error; // why it failed
};

// Only http and https addresses are requested; a body larger than maxBytes, a redirect to another scheme or
// beyond maxRedirects, an HTTP error status and a timeout are failures.
HttpResult httpGet(const HttpGet& request);

// Replaces every timeout with `ms` (0 restores them), for tests.
void setHttpTimeoutForTesting(int ms);

} // namespace vantor
