/*
 * Cuts a guide's text into trimmed key and value pairs and the Markdown after them, in one pass
 * over its lines. The index that stops at the closing "---" also marks where the body starts.
 */
#include "guide/guide_source.h"

#include <QFile>

namespace pivora::guide {

std::optional<GuideSource> readGuideSource(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    // trim() keeps this mark, so left in place it would make the first line differ from "---".
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.front().trimmed() != QLatin1String("---")) {
        *error = path + QStringLiteral(": the first line must be \"---\", opening the front matter");
        return std::nullopt;
    }
    GuideSource source;
    qsizetype i = 1;
    for (; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line == QLatin1String("---")) break;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Refuses a line with no colon (-1) and one with an empty key (0).
        if (colon <= 0) {
            *error = QStringLiteral("%1:%2: expected \"key: value\"").arg(path).arg(i + 1);
            return std::nullopt;
        }
        // Only the first colon splits: "title: A: B" gives "A: B". A repeated key keeps its last
        // value.
        source.settings.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    if (i == lines.size()) {
        *error = path + QStringLiteral(": the front matter has no closing \"---\"");
        return std::nullopt;
    }
    source.markdown = lines.mid(i + 1).join(QLatin1Char('\n'));
    return source;
}

QStringList missingSettings(const GuideSource& source, const QStringList& required) {
    QStringList missing;
    // A key given with no value counts as missing too.
    for (const QString& key : required)
        if (source.setting(key).isEmpty()) missing.push_back(key);
    return missing;
}

}  // namespace pivora::guide
