#include <QDesktopServices>
#include <QUrl>

#include "platform/documents.h"
#include "platform/qt/registry.h"

namespace pivora {

bool openDocument(std::u16string_view pathOrAddress) {
    if (pathOrAddress.empty()) return false;
    const QString text = qt::toQString(pathOrAddress);
    if (text.contains(QStringLiteral("://"))) {
        const QUrl url(text, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // Only web pages: an address may not start a program or reach other
        // handlers of the desktop.
        if (!url.isValid() || url.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return false;
        return QDesktopServices::openUrl(url);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(text));
}

}  // namespace pivora
