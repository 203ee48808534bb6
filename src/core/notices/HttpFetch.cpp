/*
 * Performs a GET as one blocking call: the address is checked, the request sent, and a nested
 * event loop runs until the reply finishes. Lambdas on the reply's signals judge redirects and
 * size on the way; a refusal stores its reason in `refusal` and aborts the reply, which ends the
 * wait as well. Afterwards that reason goes ahead of the network error, and a result is ok when
 * there is neither. Other events are handled during the wait, so a caller's own state may have
 * changed by the time it returns.
 */
#include "notices/HttpFetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace vantor {

namespace {

int& timeoutOverride()
{
    static int ms = 0;
    return ms;
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

void setHttpTimeoutForTesting(int ms)
{
    timeoutOverride() = ms;
}

HttpResult httpGet(const HttpGet& request)
{
    HttpResult result;
    if (!request.url.isValid() || !isWebScheme(request.url) || request.url.host().isEmpty()) {
        result.error = QStringLiteral("not an http or https address: %1").arg(request.url.toDisplayString());
        return result;
    }

    QNetworkRequest get(request.url);
    // An override of 0 or less leaves the request's own limit in force; with 50 set, a request for
    // 9000 ms gets 50.
    get.setTransferTimeout(timeoutOverride() > 0 ? timeoutOverride() : request.timeoutMs);
    get.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Under this policy Qt holds a redirect until redirectAllowed is emitted, so the handler below
    // decides before the next address is contacted.
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    get.setMaximumRedirectsAllowed(request.maxRedirects);
    get.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    get.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    get.setRawHeader("Connection", "Keep-Alive");
    get.setRawHeader("Accept", request.accept);
    get.setRawHeader("Accept-Language", "zh-cn");
    if (!request.referer.isEmpty())
        get.setRawHeader("Referer", request.referer);

    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(get);
    QString refusal;
    int redirects = 0;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
        // With maxRedirects 5, the sixth redirect raises the count to 6 and is refused.
        if (!isWebScheme(target) || ++redirects > request.maxRedirects) {
            refusal = QStringLiteral("redirect refused: %1").arg(target.toDisplayString());
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    auto tooLarge = [&](qint64 size) {
        if (size <= request.maxBytes)
            return false;
        refusal = QStringLiteral("more than %1 bytes").arg(request.maxBytes);
        reply->abort();
        return true;
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Counting the waiting bytes before reading them keeps the body within maxBytes: at the
        // default, 65536 bytes pass and 65537 are refused.
        if (!tooLarge(result.body.size() + reply->bytesAvailable()))
            result.body += reply->readAll();
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and exec() would wait for
    // a quit that never comes.
    if (!reply->isFinished())
        loop.exec();

    // Bytes may still be unread at the end. This last size check can set `refusal` itself, so the
    // outcome is chosen only after it.
    if (refusal.isEmpty() && reply->error() == QNetworkReply::NoError
        && !tooLarge(result.body.size() + reply->bytesAvailable()))
        result.body += reply->readAll();
    if (!refusal.isEmpty()) {
        result.error = refusal;
        result.body.clear();
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        result.body.clear();
    } else {
        result.ok = true;
    }
    return result; // the manager takes its reply with it
}

} // namespace vantor
