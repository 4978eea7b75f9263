#pragma once
// A guide's source file: a short front matter of "key: value" lines between
// two "---" lines, then the guide itself in Markdown. The front matter holds
// the texts of the guide that are not part of its body (its title, the
// heading of the contents) and the sample pack that its window pictures show.
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace pivora::guide {

struct GuideSource {
    QMap<QString, QString> settings;
    QString markdown;

    // The setting, or the empty text.
    QString setting(const QString& key) const { return settings.value(key); }
};

// Reads the UTF-8 file; nothing, with the reason in `error`, when it cannot
// be read or its front matter is malformed.
std::optional<GuideSource> readGuideSource(const QString& path, QString* error);

// The settings a source must give; those missing, in this order.
QStringList missingSettings(const GuideSource& source, const QStringList& required);

}  // namespace pivora::guide
